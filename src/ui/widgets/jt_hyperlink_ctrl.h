// A web link drawn straight on a skinned background: the piece of the
// parent's background image under the control shows behind the link text.
#pragma once

#include <wx/bitmap.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>

// Declares the background transparent, nothing more.
class JtHyperLinkCtrlBase : public wxGenericHyperlinkCtrl {
public:
    bool HasTransparentBackground() override { return true; }
};

class JtHyperLinkCtrl : public JtHyperLinkCtrlBase {
public:
    // The window is created afterwards with wxGenericHyperlinkCtrl::Create;
    // the owner then sets bg_ before the control is first shown.
    JtHyperLinkCtrl();

    void OnEraseBackground(wxEraseEvent& event);

    wxBitmap* bg_;       // the parent's whole background image; not owned
    wxRect bg_rect_;     // the window rectangle bg_piece_ was cut for
    wxBitmap bg_piece_;  // the piece of bg_ under the control
    wxPoint bg_offset_;  // where bg_piece_ goes when the control overhangs bg_

private:
    wxDECLARE_NO_COPY_CLASS(JtHyperLinkCtrl);
    wxDECLARE_EVENT_TABLE();
};
