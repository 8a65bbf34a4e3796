// The one place where the program asks the user a yes-or-no question before
// work would be lost.
#pragma once

#include <wx/string.h>

class wxWindow;

// Shows the question over `parent` with Yes and No (No is the default);
// true when the user answers Yes.
bool AskYesNo(wxWindow* parent, const wxString& question);
