// A push button whose face is one image cut into a left cap, a centre piece
// stretched under the label and a right cap; the label is drawn over the
// centre at paint time. Next, Back, Scan, Recover and the other big buttons.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/font.h>
#include <wx/string.h>

#include "ui/widgets/jt_skin.h"

class wxDC;

class JtWordButton : public wxControl {
public:
    JtWordButton();
    // Borderless window with wxDefaultSize; the button takes the size of its
    // face in SetLabelAndFont. False when the window is not created.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition);

    // The three images of the button (current and pressed may be invalid) and
    // the widths in pixels of the left cap and of the centre piece.
    virtual void SetImages(const wxBitmap& normal, int left_width, int center_width,
                           const wxBitmap& current, const wxBitmap& pressed);
    // Stores the label, sets the window font and builds all faces; the button
    // takes the size of its normal face. After SetImages, and again whenever
    // the label changes.
    void SetLabelAndFont(const wxString& label, const wxFont& font);

    bool Enable(bool enable = true) override;
    bool SetBackgroundColour(const wxColour& colour) override;

    virtual bool Disable();
    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnEnterWindow(wxMouseEvent& event);
    virtual void OnLeaveWindow(wxMouseEvent& event);
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnLeftDClick(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    // Draws `face` if valid, else `fallback`, at (0, 0) with its mask.
    virtual void DrawFace(wxDC& dc, const wxBitmap& face, const wxBitmap& fallback);
    virtual void DrawBackground(wxDC& dc);
    // The face built from the three pieces around a centre as wide as the label.
    virtual wxBitmap ComposeFace(const wxBitmap& left, const wxBitmap& center,
                                 const wxBitmap& right);
    virtual void LayoutTextX();
    virtual void LayoutTextY();

    // Everything a paint puts on the window (background, face by state,
    // label), on any DC; the paint handler draws this into its buffer.
    void Render(wxDC& dc);

    // [0] left cap, [1] centre piece, [2] right cap, [3] the composed face.
    wxBitmap normal_bitmap_[4];
    wxBitmap pressed_bitmap_[4];  // empty without a pressed image
    wxBitmap current_bitmap_[4];  // empty without a current image
    wxBitmap disabled_bitmap_;    // the normal face greyed
    int state_;                   // a JtButtonState
    // [0] the background source given by the owner; [1] the piece cut from
    // it for background_rect_.
    wxBitmap background_[2];
    int background_rect_[4];  // x, y, width, height in the parent
    // 0: cut from the parent's background image in background_[0];
    // 2: plain background colour.
    int background_mode_;
    wxString label_;
    int text_x_;
    int text_y_;

protected:
    wxSize DoGetBestSize() const override;
    // Width and height of the label in the window font.
    wxSize LabelExtent() const;
    void ShowState(int state, bool erase);

    // Where background_[1] goes in the window: not (0, 0) when the window
    // starts left of or above the source.
    wxPoint background_offset_;

private:
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtWordButton);
    wxDECLARE_EVENT_TABLE();
};
