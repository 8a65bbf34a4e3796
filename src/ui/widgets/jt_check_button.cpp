/*
 * Implements an image check button that paints one of two bitmaps with an optional label and flips
 * its state on each left press. Create hands window creation and image storage to
 * CreateImageButton. OnPaint packs the button's fields into a JtImageLabelLook and passes it to
 * PaintImageLabel, with CurrentImage choosing the bitmap. OnToggle flips checked_, repaints at
 * once, then emits EVT_CHECK_BUTTON_TOGGLED through the button's own handler chain.
 */
#include "ui/widgets/jt_check_button.h"

#include <wx/dcbuffer.h>

#include "ui/widgets/jt_image_label.h"

wxDEFINE_EVENT(EVT_CHECK_BUTTON_TOGGLED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(JtCheckButton, wxControl);

wxBEGIN_EVENT_TABLE(JtCheckButton, wxControl)
    EVT_PAINT(JtCheckButton::OnPaint)
    EVT_LEFT_DOWN(JtCheckButton::OnToggle)
wxEND_EVENT_TABLE()

JtCheckButton::JtCheckButton() : index_(-1), checked_(false), label_below_(0), gap_(6), text_y_(0)
{}

bool JtCheckButton::Create(wxWindow* parent, wxWindowID id, const wxBitmap& normal,
                           const wxBitmap& checked, const wxPoint& pos, const wxSize& size,
                           const wxValidator& validator)
{
    return CreateImageButton(this, parent, id, normal, checked, pos, size, validator);
}

const wxBitmap& JtCheckButton::CurrentImage() const
{
    return checked_ ? checked_image_ : normal_image_;
}

void JtCheckButton::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    const JtImageLabelLook look{
        &background_piece_, &CurrentImage(), &label_, label_below_, gap_, text_y_};
    PaintImageLabel(dc, this, look);
}

void JtCheckButton::FitToLabel() { SetSize(ImageLabelFitSize(this, normal_image_, gap_, label_)); }

void JtCheckButton::OnToggle(wxMouseEvent&)
{
    // On press, not on release; a double-click's second press arrives as a
    // double-click event, which is not handled, so it toggles only once.
    checked_ = !checked_;
    // Refresh(false) skips the erase and Update paints the new state now, before ProcessEvent
    // below runs the handlers synchronously.
    Refresh(false);
    Update();
    wxCommandEvent toggled(EVT_CHECK_BUTTON_TOGGLED, GetId());
    toggled.SetEventObject(this);
    toggled.SetInt(checked_ ? 1 : 0);
    GetEventHandler()->ProcessEvent(toggled);
}
