// Line breaks for a label of a given width in every language the program
// speaks. The toolkit's own wrapping breaks only at spaces, so a Japanese or
// Chinese sentence, which has none, stays one line as wide as it is long.
#pragma once

#include <functional>

#include <wx/string.h>

class wxStaticText;

// The text with '\n' put where a line would pass `width`: at a space (which
// is dropped) or between two characters where one is Chinese, Japanese or a
// full-width form, never before closing punctuation ("。", "、", "」", ...)
// nor after opening punctuation. A word longer than the width stays whole.
// Line breaks already in the text are kept. `measure` gives a line's width.
wxString WrapText(const wxString& text, int width,
                  const std::function<int(const wxString&)>& measure);

// WrapText of the label in the label's own font; the label is set again.
void WrapLabel(wxStaticText* label, int width);
