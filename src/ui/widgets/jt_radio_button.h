// An image radio button: the look of the check button, but one of a group
// in which one button is selected. Also the group record and its operations.
#pragma once

#include <vector>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/string.h>

// Sent (id = the button's window id) when a radio button became selected.
wxDECLARE_EVENT(EVT_RADIO_BUTTON_SELECTED, wxCommandEvent);

class JtRadioButton;

// A group of radio buttons, created and owned by the window that holds them.
struct RadioGroup {
    int selection = -1;  // index of the selected button; -1 when none
    int last = -1;       // index of the button cleared at the next selection; -1 when none
    std::vector<JtRadioButton*> buttons;  // in index order; not owned (child windows)
    int count = 0;                        // number of buttons
};

// Appends a button: its index_ becomes the group's count, count grows by one
// and the button's group_ is the group.
void AddButton(RadioGroup* group, JtRadioButton* button);
// Selects `button` and clears the previously selected one; sends no event.
void SelectButton(RadioGroup* group, JtRadioButton* button);
// Points selection and last at the first checked button; unchanged when none.
void SyncSelection(RadioGroup* group);

class JtRadioButton : public wxControl {
public:
    JtRadioButton();
    // Borderless window of the given size, painted by the button alone;
    // stores both images, clears checked_, sets index_ to -1. False when the
    // window is not created.
    bool Create(wxWindow* parent, wxWindowID id, const wxBitmap& normal, const wxBitmap& checked,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                const wxValidator& validator = wxDefaultValidator);

    // checked_image_ when selected, else normal_image_.
    virtual const wxBitmap& CurrentImage() const;
    virtual void OnPaint(wxPaintEvent& event);
    // Sizes the window to the normal image, the gap and the label side by side.
    virtual void FitToLabel();

    int index_;                  // position in the group's list; -1 until added
    wxBitmap normal_image_;      // not selected
    wxBitmap checked_image_;     // selected
    wxBitmap background_piece_;  // the parent's background under the button
    wxString label_;             // may be empty
    bool checked_;               // selected
    int label_below_;            // 0: label right of the image; else under it at text_y_
    int gap_;                    // between the image and a label on its right
    int text_y_;                 // top of a label under the image
    RadioGroup* group_;          // the group the button belongs to; not owned

protected:
    wxSize DoGetBestSize() const override { return GetSize(); }

private:
    // Left press: selects the button unless it already is, then sends
    // EVT_RADIO_BUTTON_SELECTED.
    void OnSelect(wxMouseEvent& event);

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtRadioButton);
    wxDECLARE_EVENT_TABLE();
};
