/*
 * A hyperlink control whose background is erased with the piece of a shared background image that
 * lies behind it, and whose text on MSW is drawn in its foreground colour.
 */
#include "ui/widgets/msw/jt_hyperlink_ctrl.h"

#include "ui/widgets/msw/jt_background_erase.h"

#ifdef __WXMSW__
#include <wx/msw/private.h>
#endif

wxBEGIN_EVENT_TABLE(JtHyperLinkCtrl, JtHyperLinkCtrlBase)
    EVT_ERASE_BACKGROUND(JtHyperLinkCtrl::OnEraseBackground)
wxEND_EVENT_TABLE()

JtHyperLinkCtrl::JtHyperLinkCtrl()
    : bg_(nullptr),
      brush_(new wxBrush(wxNullColour, wxBRUSHSTYLE_TRANSPARENT)), bg_rect_{0, 0, 0, 0}
{
    // Erase style makes wx send the erase event that OnEraseBackground handles.
    SetBackgroundStyle(wxBG_STYLE_ERASE);
}

JtHyperLinkCtrl::~JtHyperLinkCtrl() { delete brush_; }

void JtHyperLinkCtrl::OnEraseBackground(wxEraseEvent& event)
{
    EraseWithBackgroundPiece(this, JtErasedBackground{bg_, bg_rect_, bg_piece_, bg_offset_}, event);
}

#ifdef __WXMSW__
// The returned transparent brush keeps the native control from filling over the erased background.
WXHBRUSH JtHyperLinkCtrl::DoMSWControlColor(WXHDC dc, wxColour, WXHWND)
{
    ::SetTextColor(static_cast<HDC>(dc), wxColourToRGB(GetForegroundColour()));
    return static_cast<WXHBRUSH>(brush_->GetResourceHandle());
}
#endif
