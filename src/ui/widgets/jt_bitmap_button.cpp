/*
 * Draws a borderless button from one image per state and turns mouse events into state changes.
 * Entering shows the hover face, pressing shows the pressed face, and a release while still
 * pressed sends a click through SendButtonClick. Each change repaints and updates at once.
 * Painting lays the parent's background piece or a solid colour first, then the face for state_,
 * falling back to normal_ when that state has no image.
 */
#include "ui/widgets/jt_bitmap_button.h"

#include <wx/dcclient.h>
#include <wx/pen.h>
#include <wx/brush.h>

wxIMPLEMENT_DYNAMIC_CLASS(JtBitmapButton, wxControl);

wxBEGIN_EVENT_TABLE(JtBitmapButton, wxControl)
    EVT_PAINT(JtBitmapButton::OnPaint)
    EVT_ENTER_WINDOW(JtBitmapButton::OnEnterWindow)
    EVT_LEAVE_WINDOW(JtBitmapButton::OnLeaveWindow)
    EVT_LEFT_DOWN(JtBitmapButton::OnLeftDown)
    EVT_LEFT_DCLICK(JtBitmapButton::OnLeftDClick)
    EVT_LEFT_UP(JtBitmapButton::OnLeftUp)
wxEND_EVENT_TABLE()

JtBitmapButton::JtBitmapButton()
    : has_background_(false), normal_(nullptr), pressed_(nullptr), current_(nullptr),
      disabled_(nullptr), state_(JT_BUTTON_NORMAL)
{}

JtBitmapButton::JtBitmapButton(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size, const wxValidator& validator)
    : JtBitmapButton()
{
    wxControl::Create(parent, id, pos, size, wxBORDER_NONE, validator,
                      wxASCII_STR(wxControlNameStr));
}

// The button deletes its four faces, so the same bitmap pointer must not be given to two buttons
// or freed by the owner.
JtBitmapButton::~JtBitmapButton()
{
    delete normal_;
    delete pressed_;
    delete current_;
    delete disabled_;
}

bool JtBitmapButton::Enable(bool enable)
{
    // The state is set first so the repaint that follows shows the new look.
    state_ = enable ? JT_BUTTON_NORMAL : JT_BUTTON_DISABLED;
    Refresh(false);
    return wxControl::Enable(enable);
}

bool JtBitmapButton::Disable() { return Enable(false); }

bool JtBitmapButton::SetBackgroundColour(const wxColour& colour)
{
    // Once a colour is chosen, background_bitmap_ is no longer painted, even if it holds an image.
    has_background_ = false;
    return wxControl::SetBackgroundColour(colour);
}

// The best size is the current size, so the size given at creation is kept.
wxSize JtBitmapButton::DoGetBestSize() const { return GetSize(); }

void JtBitmapButton::ShowState(int state, bool erase)
{
    state_ = state;
    Refresh(erase);
    Update();
}

void JtBitmapButton::OnEnterWindow(wxMouseEvent&) { ShowState(JT_BUTTON_CURRENT, true); }

void JtBitmapButton::OnLeaveWindow(wxMouseEvent&)
{
    if (!IsEnabled()) return;
    // Leaving while pressed drops the pressed state, so releasing the mouse outside the button
    // sends no click.
    ShowState(JT_BUTTON_LEFT, true);
}

void JtBitmapButton::OnLeftDown(wxMouseEvent&) { ShowState(JT_BUTTON_PRESSED, true); }

// The second press of a double-click counts as a press, so the release that follows still clicks.
void JtBitmapButton::OnLeftDClick(wxMouseEvent&) { ShowState(JT_BUTTON_PRESSED, false); }

void JtBitmapButton::OnLeftUp(wxMouseEvent&)
{
    // No mouse capture: only a release that follows a press on this button
    // (without leaving it in between) is a click.
    if (state_ != JT_BUTTON_PRESSED) return;
    ShowState(JT_BUTTON_RELEASED, true);
    SendButtonClick(this);
}

void JtBitmapButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    if (has_background_ && background_bitmap_.IsOk()) {
        // Drawn with its mask, so transparent parts of the piece show what lies below.
        dc.DrawBitmap(background_bitmap_, 0, 0, true);
    } else {
        const wxColour colour = GetBackgroundColour();
        dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
        dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
        dc.DrawRectangle(0, 0, size.x, size.y);
    }

    // Normal, left and released states all use normal_.
    const wxBitmap* face = normal_;
    switch (state_) {
    case JT_BUTTON_CURRENT:
        if (current_ == nullptr) {
            // Without a hover image the hovered button shows a red frame in
            // place of its face. Drawn through the paint DC: on this toolkit a
            // second DC during the paint would be painted over.
            dc.SetPen(*wxRED_PEN);
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(0, 0, size.x, size.y);
            return;
        }
        face = current_;
        break;
    case JT_BUTTON_PRESSED:
        if (pressed_ != nullptr) face = pressed_;
        break;
    case JT_BUTTON_DISABLED:
        if (disabled_ != nullptr) face = disabled_;
        break;
    default:
        break;
    }
    // With no usable face, only the background or colour is left showing.
    if (face != nullptr && face->IsOk()) dc.DrawBitmap(*face, 0, 0, true);
}
