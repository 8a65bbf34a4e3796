/*
 * Erases the picture's background with the piece of the parent's background under it; the generic
 * bitmap then draws on top.
 */
#include "ui/widgets/jt_static_bitmap.h"

#include "ui/widgets/jt_background_erase.h"

wxBEGIN_EVENT_TABLE(JtStaticBitmap, JtStaticBitmapBase)
    EVT_ERASE_BACKGROUND(JtStaticBitmap::OnEraseBackground)
wxEND_EVENT_TABLE()

JtStaticBitmap::JtStaticBitmap() : bg_(nullptr) { SetBackgroundStyle(wxBG_STYLE_ERASE); }

void JtStaticBitmap::OnEraseBackground(wxEraseEvent& event)
{
    EraseWithBackgroundPiece(this, JtErasedBackground{bg_, bg_rect_, bg_piece_, bg_offset_}, event);
}
