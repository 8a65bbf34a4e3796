/*
 * A static bitmap control whose background is erased with the piece of a shared background image
 * behind it.
 */
#include "ui/widgets/msw/jt_static_bitmap.h"

#include "ui/widgets/msw/jt_background_erase.h"

wxBEGIN_EVENT_TABLE(JtStaticBitmap, JtStaticBitmapBase)
    EVT_ERASE_BACKGROUND(JtStaticBitmap::OnEraseBackground)
wxEND_EVENT_TABLE()

JtStaticBitmap::JtStaticBitmap()
    : bg_(nullptr),
      brush_(new wxBrush(wxNullColour, wxBRUSHSTYLE_TRANSPARENT)), bg_rect_{0, 0, 0, 0}
{
    // Erase style makes wx send the erase event handled below.
    SetBackgroundStyle(wxBG_STYLE_ERASE);
}

JtStaticBitmap::~JtStaticBitmap() { delete brush_; }

void JtStaticBitmap::OnEraseBackground(wxEraseEvent& event)
{
    EraseWithBackgroundPiece(this, JtErasedBackground{bg_, bg_rect_, bg_piece_, bg_offset_}, event);
}

#ifdef __WXMSW__
// The returned transparent brush keeps the native control from painting over the erased
// background.
WXHBRUSH JtStaticBitmap::DoMSWControlColor(WXHDC, wxColour, WXHWND)
{
    return static_cast<WXHBRUSH>(brush_->GetResourceHandle());
}
#endif
