// A picture drawn straight on a skinned background: the piece of the
// parent's background image under the control shows around and through it.
#pragma once

#include <wx/bitmap.h>
// GTK's native picture has no window of its own to paint a background into;
// the generic one draws over what the erase handler drew.
#include <wx/generic/statbmpg.h>

// Declares the background transparent, nothing more.
class JtStaticBitmapBase : public wxGenericStaticBitmap {
public:
    bool HasTransparentBackground() override { return true; }
};

class JtStaticBitmap : public JtStaticBitmapBase {
public:
    // The window is created afterwards with the picture's own Create; the
    // owner then sets bg_ before the control is first shown.
    JtStaticBitmap();

    void OnEraseBackground(wxEraseEvent& event);

    wxBitmap* bg_;       // the parent's whole background image; not owned
    wxRect bg_rect_;     // the window rectangle bg_piece_ was cut for
    wxBitmap bg_piece_;  // the piece of bg_ under the control
    wxPoint bg_offset_;  // where bg_piece_ goes when the control overhangs bg_

private:
    wxDECLARE_NO_COPY_CLASS(JtStaticBitmap);
    wxDECLARE_EVENT_TABLE();
};
