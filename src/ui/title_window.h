// The title bar that replaces the system caption of the main frame: it
// paints the background under it, moves the frame when dragged and carries
// the settings, minimize and close buttons with the settings menu.
#pragma once

#include "common/update_check.h"

#include <wx/bitmap.h>
#include <wx/control.h>

class JtBitmapButton;
class wxMenu;

// Queued to the top window when a language item was chosen: int, the chosen
// wxLanguage code; id, the top window's id.
extern const wxEventType EVT_LANGUAGE_CHANGED;

class TitleWindow : public wxControl {
public:
    // Window and button ids.
    enum {
        ID_TITLE_WINDOW = 2001,
        ID_CLOSE = 1,
        ID_MINIMIZE = 2,
        ID_SETTINGS = 5,
    };
    // The settings menu's commands (the language items carry language codes).
    enum MenuId {
        ID_MENU_HELP = 5000,
        ID_MENU_SUPPORT = 5003,
        ID_MENU_UPDATE = 5004,
        ID_MENU_ABOUT = 5014,
    };

    TitleWindow();

    using wxControl::Create;
    // `background` is the cut of the frame's background under the title bar;
    // it must outlive the window. False when the window is not created.
    bool Create(wxBitmap* background, wxWindow* parent, const wxPoint& pos);

    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    virtual void OnMotion(wxMouseEvent& event);
    virtual void OnLeftDClick(wxMouseEvent& event);

    // The settings menu as it is shown now (the caller owns it): help, the
    // language sub-menu with the current language checked, support, the
    // update check and about.
    wxMenu* BuildSettingsMenu() const;

    int drag_offset_[2];               // mouse minus frame position when a drag began
    JtBitmapButton* settings_button_;  // children
    JtBitmapButton* minimize_button_;
    JtBitmapButton* close_button_;
    wxBitmap* title_background_;  // given by the main frame; not owned
    int language_;                // the current interface language code

private:
    void OnCloseButton(wxCommandEvent& event);
    void OnMinimizeButton(wxCommandEvent& event);
    void OnSettingsButton(wxCommandEvent& event);
    void OnMenuCommand(wxCommandEvent& event);
    void OnLanguageItem(wxCommandEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    // The frame this title bar belongs to.
    wxWindow* TopWindow() const;

    // Sends its answer to the frame; the frame outlives its title bar.
    UpdateChecker update_checker_;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(TitleWindow);
    wxDECLARE_EVENT_TABLE();
};
