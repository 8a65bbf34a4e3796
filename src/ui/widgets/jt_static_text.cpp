/*
 * Erases the label's background with the piece of the parent's background under it; the generic
 * label then paints its white text over that.
 */
#include "ui/widgets/jt_static_text.h"

#include "ui/widgets/jt_background_erase.h"

wxBEGIN_EVENT_TABLE(JtStaticText, JtStaticTextBase)
    EVT_ERASE_BACKGROUND(JtStaticText::OnEraseBackground)
wxEND_EVENT_TABLE()

JtStaticText::JtStaticText() : bg_(nullptr)
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    SetForegroundColour(*wxWHITE);
}

void JtStaticText::OnEraseBackground(wxEraseEvent& event)
{
    EraseWithBackgroundPiece(this, JtErasedBackground{bg_, bg_rect_, bg_piece_, bg_offset_}, event);
}
