// A push button whose whole face is a ready-made image per state: the close,
// minimize and settings buttons of the title bar and the about dialog.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "ui/widgets/jt_skin.h"

class JtBitmapButton : public wxControl {
public:
    JtBitmapButton();
    // Creates the window at once (borderless, the given size).
    JtBitmapButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize,
                   const wxValidator& validator = wxDefaultValidator);
    ~JtBitmapButton() override;

    // Enabling returns the button to the normal state, disabling puts it in
    // the disabled state; both repaint without erasing.
    bool Enable(bool enable = true) override;
    // Paints the background colour from now on instead of background_bitmap_.
    bool SetBackgroundColour(const wxColour& colour) override;

    virtual void OnEnterWindow(wxMouseEvent& event);
    virtual void OnLeaveWindow(wxMouseEvent& event);
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnLeftDClick(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    virtual bool Disable();

    // The piece of the parent's background under the button, given by the owner.
    wxBitmap background_bitmap_;
    // Paint background_bitmap_ first (set), or the background colour (clear).
    bool has_background_;
    // The faces per look, assigned by the owner and owned by the button; each
    // may be null (normal_ must be set before the first paint).
    wxBitmap* normal_;
    wxBitmap* pressed_;
    wxBitmap* current_;
    wxBitmap* disabled_;
    // A JtButtonState.
    int state_;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    // Shared by the mouse handlers: a new state, painted at once.
    void ShowState(int state, bool erase);

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtBitmapButton);
    wxDECLARE_EVENT_TABLE();
};
