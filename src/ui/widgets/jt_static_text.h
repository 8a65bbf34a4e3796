// A static text drawn straight on a skinned background: the piece of the
// parent's background image under the control shows behind the letters.
#pragma once

#include <wx/bitmap.h>
// GTK's native label has no window of its own to paint a background into;
// the generic label paints its text over whatever the erase handler drew.
#include <wx/generic/stattextg.h>

// Declares the background transparent, nothing more.
class JtStaticTextBase : public wxGenericStaticText {
public:
    bool HasTransparentBackground() override { return true; }
};

class JtStaticText : public JtStaticTextBase {
public:
    // The window is created afterwards with the label's own Create; the owner
    // then sets bg_ before the control is first shown. Text colour: white.
    JtStaticText();

    void OnEraseBackground(wxEraseEvent& event);

    wxBitmap* bg_;       // the parent's whole background image; not owned
    wxRect bg_rect_;     // the window rectangle bg_piece_ was cut for
    wxBitmap bg_piece_;  // the piece of bg_ under the control
    wxPoint bg_offset_;  // where bg_piece_ goes when the control overhangs bg_

private:
    wxDECLARE_NO_COPY_CLASS(JtStaticText);
    wxDECLARE_EVENT_TABLE();
};
