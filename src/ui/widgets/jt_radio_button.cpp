/*
 * Image radio buttons and the group record that ties them together. AddButton registers a button
 * and gives it its index. A left press runs OnSelect, which goes through SelectButton to clear the
 * button at the group's `last` index, check the new one and then send EVT_RADIO_BUTTON_SELECTED.
 * SyncSelection lets an owner that sets checked_ directly bring selection and last in line with
 * it. Painting hands the background piece, the image for the current state and the label to the
 * shared image-label helper.
 */
#include "ui/widgets/jt_radio_button.h"

#include <wx/dcbuffer.h>

#include "ui/widgets/jt_image_label.h"

wxDEFINE_EVENT(EVT_RADIO_BUTTON_SELECTED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(JtRadioButton, wxControl);

wxBEGIN_EVENT_TABLE(JtRadioButton, wxControl)
    EVT_PAINT(JtRadioButton::OnPaint)
    EVT_LEFT_DOWN(JtRadioButton::OnSelect)
wxEND_EVENT_TABLE()

namespace {

// Null for an index outside the list, so a `last` of -1 clears nothing.
JtRadioButton* ButtonAt(const RadioGroup& group, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= group.buttons.size()) return nullptr;
    return group.buttons[index];
}

}  // namespace

void AddButton(RadioGroup* group, JtRadioButton* button)
{
    if (group == nullptr || button == nullptr) return;
    // Indices follow the order of the calls: the first button added gets 0, the next 1.
    button->index_ = group->count;
    group->buttons.push_back(button);
    group->count += 1;
    button->group_ = group;
}

void SelectButton(RadioGroup* group, JtRadioButton* button)
{
    if (group == nullptr || button == nullptr) return;
    if (group->last >= 0) {
        JtRadioButton* old = ButtonAt(*group, group->last);
        if (old != nullptr) {
            old->checked_ = false;
            old->Refresh(true);
        }
    }
    // `last` follows every selection, also the first one of a group that had
    // none: otherwise the next selection would leave this button marked too.
    group->last = button->index_;
    button->checked_ = true;
    group->selection = button->index_;
    button->Refresh(true);
}

void SyncSelection(RadioGroup* group)
{
    if (group == nullptr) return;
    // Only the first checked button counts; any later checked ones keep their checked_ flag.
    for (size_t i = 0; i < group->buttons.size(); ++i) {
        if (group->buttons[i] != nullptr && group->buttons[i]->checked_) {
            group->selection = static_cast<int>(i);
            group->last = static_cast<int>(i);
            return;
        }
    }
}

JtRadioButton::JtRadioButton()
    : index_(-1), checked_(false), label_below_(0), gap_(6), text_y_(0), group_(nullptr)
{}

bool JtRadioButton::Create(wxWindow* parent, wxWindowID id, const wxBitmap& normal,
                           const wxBitmap& checked, const wxPoint& pos, const wxSize& size,
                           const wxValidator& validator)
{
    return CreateImageButton(this, parent, id, normal, checked, pos, size, validator);
}

const wxBitmap& JtRadioButton::CurrentImage() const
{
    return checked_ ? checked_image_ : normal_image_;
}

void JtRadioButton::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    const JtImageLabelLook look{
        &background_piece_, &CurrentImage(), &label_, label_below_, gap_, text_y_};
    PaintImageLabel(dc, this, look);
}

void JtRadioButton::FitToLabel() { SetSize(ImageLabelFitSize(this, normal_image_, gap_, label_)); }

void JtRadioButton::OnSelect(wxMouseEvent&)
{
    // Pressing the already selected button does nothing and sends no event.
    if (checked_) return;
    if (group_ != nullptr) {
        SelectButton(group_, this);
    } else {
        checked_ = true;
        Refresh(true);
    }
    // Update paints the new state at once, before the handlers of the event run.
    Update();
    wxCommandEvent selected(EVT_RADIO_BUTTON_SELECTED, GetId());
    selected.SetEventObject(this);
    GetEventHandler()->ProcessEvent(selected);
}
