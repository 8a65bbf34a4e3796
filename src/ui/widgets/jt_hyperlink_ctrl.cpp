/*
 * Paints the link's background from a piece cut from the parent's skin image. The wxBG_STYLE_ERASE
 * style keeps erase events coming, and each one passes bg_, bg_rect_, bg_piece_ and bg_offset_ to
 * EraseWithBackgroundPiece.
 */
#include "ui/widgets/jt_hyperlink_ctrl.h"

#include "ui/widgets/jt_background_erase.h"

wxBEGIN_EVENT_TABLE(JtHyperLinkCtrl, JtHyperLinkCtrlBase)
    EVT_ERASE_BACKGROUND(JtHyperLinkCtrl::OnEraseBackground)
wxEND_EVENT_TABLE()

JtHyperLinkCtrl::JtHyperLinkCtrl() : bg_(nullptr) { SetBackgroundStyle(wxBG_STYLE_ERASE); }

void JtHyperLinkCtrl::OnEraseBackground(wxEraseEvent& event)
{
    EraseWithBackgroundPiece(this, JtErasedBackground{bg_, bg_rect_, bg_piece_, bg_offset_}, event);
}
