// The band under the title bar: the application logo and the product name
// on the left, the Home and Help buttons on the right.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

class JtBottomWordButton;

class JtToolbar : public wxControl {
public:
    enum { ID_TOOLBAR = 2003, ID_HELP = 2, ID_HOME = 3 };

    JtToolbar();
    ~JtToolbar() override;

    using wxControl::Create;
    // Takes ownership of `background`, the cut of the frame's background
    // under the tool bar. False when the window is not created.
    bool Create(wxBitmap* background, wxWindow* parent, const wxPoint& pos);

    // The button labels again from the current catalogue, then the buttons
    // placed again.
    void RefreshLabels();
    // Keeps the two buttons apart and inside the band: when they overlap or
    // Help reaches past 2 pixels from the right edge, both are right-aligned.
    void LayoutButtons();

    wxBitmap* toolbar_background_;  // owned
    int width_;
    int height_;
    wxBitmap* logo_;  // the application image at 48 x 48; owned
    JtBottomWordButton* home_button_;
    JtBottomWordButton* help_button_;

private:
    void OnPaint(wxPaintEvent& event);
    void OnHome(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);
    JtBottomWordButton* MakeButton(wxWindowID id, const wxString& stem, const wxPoint& pos);

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtToolbar);
    wxDECLARE_EVENT_TABLE();
};
