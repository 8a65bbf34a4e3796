// The application's only top-level window: a shaped, captionless frame
// painted with the theme's background, holding the title bar, the tool bar
// and the three recovery screens stacked in the content area.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/intl.h>

#include "ui/navigator.h"

class ResultsScreen;
class DriveScreen;
class TypeScreen;
class JtToolbar;
class TitleWindow;
struct ScanContext;

// The frame's chrome-independent part: shape-capable creation with the
// application icon, the answer of the update check and the end of the
// process when the frame closes.
class MainWindowBase : public wxFrame {
public:
    enum { ID_MAIN_FRAME = 2000 };

    MainWindowBase() = default;

    using wxFrame::Create;
    virtual bool Create(wxWindowID id, const wxString& title);
    virtual bool Create(wxWindowID id, const wxString& title, const wxSize& size);

    virtual void OnClose(wxCloseEvent& event);
    void OnUpdateResult(wxCommandEvent& event);

    // What closing does before the process ends: the scan of `ctx` (may be
    // null) is stopped, a running recovery is stopped and waited for until its
    // partial file is removed, extractions for the preview stop, and the
    // preview cache folder is removed. Returns true when the recovery has
    // ended and the cache folder is gone.
    static bool PrepareExit(ScanContext* ctx = nullptr);

protected:
    // PrepareExit, then the end of the process (exit status 0).
    [[noreturn]] static void ExitNow(ScanContext* ctx);

private:
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(MainWindowBase);
    wxDECLARE_EVENT_TABLE();
};

// Owns the three screens and moves between them: a screen that hands over
// hides itself and calls the window through Navigator.
class MainWindow : public MainWindowBase, public Navigator {
public:
    MainWindow();
    ~MainWindow() override;

    using MainWindowBase::Create;
    // Builds the whole window; false only when the frame itself is not
    // created.
    bool Create(wxWindowID id, const wxString& title) override;

    // Replaces the active locale with one for the language code (the codes
    // of the language file) and its "language" catalogue.
    void SetLanguage(int code);
    void OnLanguageChanged(wxCommandEvent& event);

    // The screens, one shown at a time.
    void ShowTypeScreen();
    // The drive list for these type flags, listed anew.
    void ShowDriveScreen(int type_mask);
    // The drive list as it was left.
    void ShowDriveScreen();
    // The results screen, scanning the context's partition.
    void ShowResults(ScanContext* ctx);

    void TypesChosen(int type_mask) override { ShowDriveScreen(type_mask); }
    void BackToTypes() override { ShowTypeScreen(); }
    void ScanChosen(ScanContext* ctx) override { ShowResults(ctx); }
    void BackToDrives() override { ShowDriveScreen(); }

    // Closing during a recovery or a scan asks first ("Stop the recovery and
    // quit?", "Discard the 1,204 found files?"); a refusal vetoes the close
    // when it can be vetoed.
    void OnClose(wxCloseEvent& event) override;
    // True when the window may close now: nothing would be lost, or the user
    // agreed.
    bool ConfirmClose();

    JtToolbar* toolbar_;
    TitleWindow* title_window_;
    wxBitmap* content_background_;  // owned: the background under the screens
    TypeScreen* type_window_;
    DriveScreen* partition_window_;
    ResultsScreen* file_window_;
    wxLocale* locale_;  // owned; null until the first SetLanguage
    int language_;      // the language code applied at start-up

private:
    wxBitmap* title_background_;  // owned: the cut given to the title bar

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(MainWindow);
    wxDECLARE_EVENT_TABLE();
};
