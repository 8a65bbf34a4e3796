// The erase handler shared by the static picture, text and link: paint the
// piece of the parent's background image that lies under the control.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

class wxEraseEvent;
class wxWindow;

// The background state each of those controls keeps.
struct JtErasedBackground {
    wxBitmap*& bg;       // the parent's whole background image; not owned
    wxRect& bg_rect;     // the window rectangle bg_piece was cut for
    wxBitmap& bg_piece;  // the piece of bg under the control
    wxPoint& bg_offset;  // where bg_piece goes in the window
};

// The piece is cut again only when the window's rectangle changed since the
// last cut; it is clamped to the image, never read outside it. Without a
// background image nothing is painted.
void EraseWithBackgroundPiece(wxWindow* window, const JtErasedBackground& state,
                              wxEraseEvent& event);
