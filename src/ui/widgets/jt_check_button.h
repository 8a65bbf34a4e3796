// An image check button: one of two pictures (not checked, checked) with an
// optional label to the right of or under the picture. It toggles on each
// left press. The four file type buttons.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/string.h>

// Sent (id = the button's window id) when a check button changed state.
wxDECLARE_EVENT(EVT_CHECK_BUTTON_TOGGLED, wxCommandEvent);

class JtCheckButton : public wxControl {
public:
    JtCheckButton();
    // Borderless window of the given size, painted by the button alone;
    // stores both images, clears checked_, sets index_ to -1. False when the
    // window is not created.
    bool Create(wxWindow* parent, wxWindowID id, const wxBitmap& normal, const wxBitmap& checked,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                const wxValidator& validator = wxDefaultValidator);

    // checked_image_ when checked, else normal_image_.
    virtual const wxBitmap& CurrentImage() const;
    virtual void OnPaint(wxPaintEvent& event);
    // Sizes the window to the normal image, the gap and the label side by side.
    virtual void FitToLabel();

    int index_;                  // unused by check buttons
    wxBitmap normal_image_;      // not checked
    wxBitmap checked_image_;     // checked
    wxBitmap background_piece_;  // the parent's background under the button
    wxString label_;             // may be empty
    bool checked_;
    int label_below_;  // 0: label right of the image; else under it at text_y_
    int gap_;          // between the image and a label on its right
    int text_y_;       // top of a label under the image

protected:
    wxSize DoGetBestSize() const override { return GetSize(); }

private:
    // Left press: toggle, paint at once, send EVT_CHECK_BUTTON_TOGGLED.
    void OnToggle(wxMouseEvent& event);

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtCheckButton);
    wxDECLARE_EVENT_TABLE();
};
