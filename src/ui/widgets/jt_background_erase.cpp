/*
 * Paints, for an erase event, the part of a shared background image that lies under a window,
 * keeping the cut piece in the caller's state until the window's rectangle changes.
 */
#include "ui/widgets/jt_background_erase.h"

#include <wx/dcclient.h>
#include <wx/event.h>
#include <wx/window.h>

#include "ui/widgets/jt_skin.h"

void EraseWithBackgroundPiece(wxWindow* window, const JtErasedBackground& state,
                              wxEraseEvent& event)
{
    if (state.bg == nullptr) return;
    const wxRect rect = window->GetRect();
    if (rect != state.bg_rect) {
        // The state's members are references to the control's own fields, so these writes update
        // the control even though the state is passed as const.
        state.bg_rect = rect;
        const JtBackgroundPiece piece = CutBackgroundPiece(*state.bg, rect);
        state.bg_piece = piece.bitmap;
        state.bg_offset = piece.offset;
    }
    if (!state.bg_piece.IsOk()) return;
    wxDC* dc = event.GetDC();
    if (dc != nullptr) {
        dc->DrawBitmap(state.bg_piece, state.bg_offset, false);
    } else {
        wxClientDC client(window);
        client.DrawBitmap(state.bg_piece, state.bg_offset, false);
    }
}
