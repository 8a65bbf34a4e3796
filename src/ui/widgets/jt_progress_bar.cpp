/*
 * A skinned progress bar: a one-pixel frame in the fill colour around a track, filled from the
 * left in proportion to value_ out of range_. SetRange and SetValue clamp their inputs, and
 * SetValue repaints only when the filled width in pixels changes. Create reads both colours from
 * the face table.
 */
#include "ui/widgets/jt_progress_bar.h"

#include <wx/dcbuffer.h>

#include "theme/face.h"
#include "ui/widgets/jt_skin.h"

wxIMPLEMENT_DYNAMIC_CLASS(JtProgressBar, wxControl);

wxBEGIN_EVENT_TABLE(JtProgressBar, wxControl)
    EVT_PAINT(JtProgressBar::OnPaint)
wxEND_EVENT_TABLE()

JtProgressBar::JtProgressBar() : range_(100), value_(0) {}

bool JtProgressBar::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           int range)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE)) return false;
    fill_colour_ = FaceColour(*GetFaceRect("/face/file-window/progress/gauge/fill"));
    track_colour_ = FaceColour(*GetFaceRect("/face/file-window/progress/gauge/track"));
    SetRange(range);
    return true;
}

void JtProgressBar::SetRange(int range)
{
    // A range below 1 becomes 1, so FillWidth never divides by zero; the value is then pulled down
    // into the new range.
    range_ = range < 1 ? 1 : range;
    if (value_ > range_) value_ = range_;
    Refresh(false);
}

void JtProgressBar::SetValue(int value)
{
    if (value < 0) value = 0;
    if (value > range_) value = range_;
    if (value == value_) return;
    const int before = FillWidth();
    value_ = value;
    // Example: with 100 inner pixels and a range of 1000, values 500 to 509 all fill 50 pixels, so
    // only every tenth step repaints.
    if (FillWidth() != before) Refresh(false);
}

int JtProgressBar::FillWidth() const
{
    const int inner = GetClientSize().x - 2;
    if (inner <= 0) return 0;
    // The product is widened to long long so that inner * value_ cannot overflow int when the
    // range is large.
    return static_cast<int>(static_cast<long long>(inner) * value_ / range_);
}

wxSize JtProgressBar::DoGetBestSize() const { return wxSize(100, 16); }

void JtProgressBar::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(fill_colour_, 1));
    dc.SetBrush(wxBrush(track_colour_));
    dc.DrawRectangle(0, 0, size.x, size.y);
    const int fill = FillWidth();
    if (fill > 0) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(fill_colour_));
        dc.DrawRectangle(1, 1, fill, size.y - 2);
    }
}
