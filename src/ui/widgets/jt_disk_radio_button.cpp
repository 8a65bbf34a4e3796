#include "ui/widgets/jt_disk_radio_button.h"

#include <algorithm>
#include <cmath>

#include <wx/brush.h>
#include <wx/dcbuffer.h>
#include <wx/pen.h>

#include "theme/face.h"
#include "ui/widgets/jt_skin.h"

wxIMPLEMENT_DYNAMIC_CLASS(JtDiskRadioButton, JtRadioButton);

wxBEGIN_EVENT_TABLE(JtDiskRadioButton, JtRadioButton)
    EVT_PAINT(JtDiskRadioButton::OnPaint)
wxEND_EVENT_TABLE()

namespace {

// The usage bar: a white frame this wide and high, its top this far above
// the bottom of the button.
constexpr int kBarWidth = 180;
constexpr int kBarHeight = 18;
constexpr int kBarBottomOffset = 34;
// The fill when the proportion cannot be shown.
constexpr int kBarFallbackFill = 178;
// Picture and label keep this distance from the frame of a selected button.
constexpr int kInset = 4;
// The neutral bar's fill, and the caption: its size, its left margin in the
// bar, and its colour outside the used part (inside it is white).
const wxColour kNeutralFill(222, 222, 222);
constexpr int kCaptionPoints = 8;
constexpr int kCaptionMargin = 4;
const wxColour kCaptionColour(51, 51, 51);

}  // namespace

JtDiskRadioButton::JtDiskRadioButton()
    : record_(nullptr), used_(0.0f), total_(100.0f), usage_known_(true)
{}

int JtDiskRadioButton::UsageFillWidth(float used, float total)
{
    const double width = static_cast<double>(used / total) * kBarWidth;
    // Checked before the truncation, which is undefined for such values; a
    // width in (-1, 0) or [180, 181) truncates into the range.
    if (!std::isfinite(width) || width <= -1.0 || width >= 181.0) return kBarFallbackFill;
    return static_cast<int>(width);
}

void JtDiskRadioButton::Render(wxDC& dc)
{
    const wxSize size = GetClientSize();
    const wxColour background = GetBackgroundColour();
    dc.SetPen(wxPen(background, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, size.x, size.y);

    // Looked up at each paint: the face table is read-only after start-up.
    const FaceRect& selected_pen =
        *GetFaceRect("/face/partition-window/disk-radio-button/selected-pen");
    const FaceRect& selected_brush =
        *GetFaceRect("/face/partition-window/disk-radio-button/selected-brush");
    if (checked_) {
        dc.SetPen(wxPen(FaceColour(selected_pen), 1, wxPENSTYLE_SOLID));
        dc.SetBrush(wxBrush(FaceColour(selected_brush, selected_brush.height), wxBRUSHSTYLE_SOLID));
        dc.DrawRoundedRectangle(0, 0, size.x, size.y, 2.0);
    }

    const wxBitmap& image = CurrentImage();
    const int image_width = image.IsOk() ? image.GetWidth() : 0;
    if (image.IsOk()) dc.DrawBitmap(image, kInset, (size.y - image.GetHeight()) / 2, true);

    const int text_x = image_width + gap_ + kInset;
    if (!label_.empty()) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(GetForegroundColour());
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.DrawText(label_, text_x, kInset);
    }

    const wxColour used_colour =
        FaceColour(*GetFaceRect("/face/partition-window/disk-radio-button/used-pen"));
    dc.SetPen(wxPen(used_colour, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(text_x, size.y - kBarBottomOffset, kBarWidth, kBarHeight);
    const int bar_y = size.y - kBarBottomOffset;
    int fill = 0;
    if (usage_known_) {
        fill = UsageFillWidth(used_, total_);
        dc.SetBrush(wxBrush(used_colour, wxBRUSHSTYLE_SOLID));
        if (fill > 0) dc.DrawRectangle(text_x + 1, bar_y + 1, fill, kBarHeight - 2);
    } else {
        dc.SetPen(wxPen(kNeutralFill, 1, wxPENSTYLE_SOLID));
        dc.SetBrush(wxBrush(kNeutralFill, wxBRUSHSTYLE_SOLID));
        dc.DrawRectangle(text_x + 1, bar_y + 1, kBarWidth - 2, kBarHeight - 2);
    }
    if (caption_.empty()) return;

    // The caption sits on the empty part, dark, when it fits there; else in
    // the used part, white, when it fits there; else across both, dark on the
    // empty part and white on the used part.
    wxFont font = GetFont();
    font.SetPointSize(kCaptionPoints);
    dc.SetFont(font);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize extent = dc.GetTextExtent(caption_);
    const int inner_left = text_x + 1;
    const int inner_right = text_x + kBarWidth - 1;
    const int free_left = inner_left + std::max(fill, 0);
    wxPoint at(inner_left + kCaptionMargin, bar_y + (kBarHeight - extent.y) / 2);
    if (fill > 0 && free_left + kCaptionMargin + extent.x <= inner_right)
        at.x = free_left + kCaptionMargin;
    const wxRect used_part(inner_left, bar_y + 1, std::max(fill, 0), kBarHeight - 2);
    const wxRect free_part(free_left, bar_y + 1, std::max(inner_right - free_left, 0),
                           kBarHeight - 2);
    if (used_part.width > 0) {
        wxDCClipper clip(dc, used_part);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(caption_, at);
    }
    if (free_part.width > 0) {
        wxDCClipper clip(dc, free_part);
        dc.SetTextForeground(kCaptionColour);
        dc.DrawText(caption_, at);
    }
}

void JtDiskRadioButton::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    Render(dc);
}
