/*
 * A static text control whose background is erased with the piece of a shared background image
 * behind it, drawing its text on MSW in its foreground colour.
 */
#include "ui/widgets/msw/jt_static_text.h"

#include "ui/widgets/msw/jt_background_erase.h"

#ifdef __WXMSW__
#include <wx/msw/private.h>
#endif

wxBEGIN_EVENT_TABLE(JtStaticText, JtStaticTextBase)
    EVT_ERASE_BACKGROUND(JtStaticText::OnEraseBackground)
wxEND_EVENT_TABLE()

JtStaticText::JtStaticText()
    : bg_(nullptr),
      brush_(new wxBrush(wxNullColour, wxBRUSHSTYLE_TRANSPARENT)), bg_rect_{0, 0, 0, 0}
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    // White by default; owners such as the recovery window override it.
    SetForegroundColour(*wxWHITE);
}

JtStaticText::~JtStaticText() { delete brush_; }

void JtStaticText::OnEraseBackground(wxEraseEvent& event)
{
    EraseWithBackgroundPiece(this, JtErasedBackground{bg_, bg_rect_, bg_piece_, bg_offset_}, event);
}

#ifdef __WXMSW__
WXHBRUSH JtStaticText::DoMSWControlColor(WXHDC dc, wxColour, WXHWND)
{
    ::SetTextColor(static_cast<HDC>(dc), wxColourToRGB(GetForegroundColour()));
    // The transparent brush keeps the native control from painting over the erased background.
    return static_cast<WXHBRUSH>(brush_->GetResourceHandle());
}
#endif
