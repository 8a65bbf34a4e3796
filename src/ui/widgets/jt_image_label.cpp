/*
 * Shared painting and sizing for the image buttons. ImageLabelTextPosition places the label.
 * PaintImageLabel fills the window with the background piece or the background colour, draws the
 * picture at the left edge centred vertically, then the label at that position. ImageLabelFitSize
 * gives the window size for picture, gap and label side by side.
 */
#include "ui/widgets/jt_image_label.h"

#include <algorithm>

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/pen.h>
#include <wx/window.h>

wxPoint ImageLabelTextPosition(const JtImageLabelLook& look, const wxSize& window,
                               const wxSize& text)
{
    const int image_width =
        look.image != nullptr && look.image->IsOk() ? look.image->GetWidth() : 0;
    // Example: a 32-pixel-wide image, gap 6, a window 40 high and text 14 high give (38, 13).
    if (look.label_below == 0) return wxPoint(image_width + look.gap, (window.y - text.y) / 2);
    // Centred under the picture; a label wider than the picture starts at 0.
    return wxPoint(text.x > image_width ? 0 : (image_width - text.x) / 2, look.text_y);
}

void PaintImageLabel(wxDC& dc, wxWindow* window, const JtImageLabelLook& look)
{
    const wxSize size = window->GetClientSize();
    // The background piece is drawn at the origin with its mask.
    if (look.background_piece != nullptr && look.background_piece->IsOk()) {
        dc.DrawBitmap(*look.background_piece, 0, 0, true);
    } else {
        // Without a piece the buffer would show whatever it held before.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(window->GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
    if (look.image != nullptr && look.image->IsOk()) {
        dc.DrawBitmap(*look.image, 0, (size.y - look.image->GetHeight()) / 2, true);
    }
    dc.SetFont(window->GetFont());
    if (look.label == nullptr || look.label->empty()) return;
    const wxSize text = dc.GetTextExtent(*look.label);
    dc.SetTextForeground(window->GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(*look.label, ImageLabelTextPosition(look, size, text));
}

wxSize ImageLabelFitSize(wxWindow* window, const wxBitmap& normal_image, int gap,
                         const wxString& label)
{
    const wxSize text = label.empty() ? wxSize(0, 0) : window->GetTextExtent(label);
    const wxSize image = normal_image.IsOk() ? normal_image.GetSize() : wxSize(0, 0);
    // The size assumes the label sits beside the image; for example a 32x32 image, gap 6 and text
    // 50x14 give 88x32.
    return wxSize(image.x + gap + text.x, std::max(text.y, image.y));
}
