// A progress bar in the skin's colours: a light track with a thin frame and
// a deep fill from the left, drawn by the control itself (the toolkit's own
// gauge is a thin bar in the desktop theme's colours). Values are clamped to
// [0, range].
#pragma once

#include <wx/colour.h>
#include <wx/control.h>

class JtProgressBar : public wxControl {
public:
    JtProgressBar();
    // Colours come from "/face/file-window/progress/gauge/fill" (fill and
    // frame) and ".../track" (the empty part).
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int range);

    // The range must be at least 1; a smaller one is taken as 1.
    void SetRange(int range);
    int GetRange() const { return range_; }
    // Clamped to [0, range]; repaints only when the drawn fill changes.
    void SetValue(int value);
    int GetValue() const { return value_; }

    // Pixels of the inner width the fill covers for the current value.
    int FillWidth() const;

    wxColour fill_colour_;
    wxColour track_colour_;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);

    int range_;
    int value_;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtProgressBar);
    wxDECLARE_EVENT_TABLE();
};
