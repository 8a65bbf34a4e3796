// The creation, drawing and sizing shared by the check and radio buttons: a
// picture at the left edge, vertically centred, with an optional label to its
// right or under it.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/validate.h>

class wxDC;
class wxWindow;

struct JtImageLabelLook {
    const wxBitmap* background_piece;  // drawn first when valid
    const wxBitmap* image;             // the picture of the current state
    const wxString* label;
    int label_below;  // 0: label right of the image; else under it at text_y
    int gap;          // between the image and a label on its right
    int text_y;       // top of a label under the image
};

// Top-left corner of the label of `text` size in a window of `window` size.
wxPoint ImageLabelTextPosition(const JtImageLabelLook& look, const wxSize& window,
                               const wxSize& text);

// Background piece, picture and label, in the window's font and foreground
// colour.
void PaintImageLabel(wxDC& dc, wxWindow* window, const JtImageLabelLook& look);

// The size that fits the normal image, the gap and the label side by side.
wxSize ImageLabelFitSize(wxWindow* window, const wxBitmap& normal_image, int gap,
                         const wxString& label);

// Creates the button's borderless window, painted by the button alone, and
// stores both images, clears checked_ and sets index_ to -1. False when the
// window is not created.
template <class Button>
bool CreateImageButton(Button* button, wxWindow* parent, wxWindowID id, const wxBitmap& normal,
                       const wxBitmap& checked, const wxPoint& pos, const wxSize& size,
                       const wxValidator& validator)
{
    button->SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!button->wxControl::Create(parent, id, pos, size, wxBORDER_NONE, validator,
                                   wxASCII_STR(wxControlNameStr))) {
        return false;
    }
    button->normal_image_ = normal;
    button->checked_image_ = checked;
    button->checked_ = false;
    button->index_ = -1;
    return true;
}
