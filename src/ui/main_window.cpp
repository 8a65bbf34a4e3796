/*
 * Builds the application's single top-level frame and ends the process when it closes.
 * MainWindowBase creates the borderless shaped frame with the theme icon, answers the update check
 * with a message box, and on close runs PrepareExit and then stops the process at once. MainWindow
 * builds on it: Create applies the saved language and cuts the theme background into strips for
 * the title bar, the tool bar and the content area. It stacks the three screens in the content
 * area, with itself as their Navigator. A language change is saved, applied and pushed to each
 * child with an immediate repaint, and closing asks first while a recovery or scan is live.
 */
#include "ui/main_window.h"

#include <cstdio>
#include <cstdlib>

#include <wx/custombgwin.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/region.h>
#include <wx/utils.h>

#include "common/product_settings.h"
#include "common/language.h"
#include "common/update_check.h"
#include "common/cache_folder.h"
#include "common/image_util.h"
#include "common/paths.h"
#include "domain/recovery_controller.h"
#include "domain/results_view.h"
#include "domain/scan_context.h"
#include "theme/face.h"
#include "ui/widgets/jt_message_dialog.h"
#include "ui/widgets/jt_question.h"
#include "ui/widgets/jt_skin.h"
#include "ui/jt_toolbar.h"
#include "ui/results_screen.h"
#include "ui/drive_screen.h"
#include "ui/type_screen.h"
#include "ui/results_browser.h"
#include "ui/title_window.h"

namespace {

// Radius of the rounded corners that Create cuts into the frame's shape through
// RoundedWindowRegion.
const double kCornerRadius = 5.4;
// How long closing waits for a stopped recovery to remove its partial file.
const int kRecoveryWaitMs = 5000;

// A window repainted at once with its new labels.
void RepaintNow(wxWindow* window, bool erase)
{
    // Refresh only marks the window for repainting; Update then paints it before returning, so the
    // new labels show without waiting for the event loop to go idle.
    window->Refresh(erase);
    window->Update();
}

}  // namespace

// ---------------------------------------------------------------- MainWindowBase

wxIMPLEMENT_DYNAMIC_CLASS(MainWindowBase, wxFrame);

wxBEGIN_EVENT_TABLE(MainWindowBase, wxFrame)
    EVT_COMMAND(wxID_ANY, EVT_UPDATE_RESULT, MainWindowBase::OnUpdateResult)
    EVT_CLOSE(MainWindowBase::OnClose)
wxEND_EVENT_TABLE()

bool MainWindowBase::Create(wxWindowID id, const wxString& title)
{
    return Create(id, title, wxDefaultSize);
}

bool MainWindowBase::Create(wxWindowID id, const wxString& title, const wxSize& size)
{
    // The frame has no parent and no border. wxFRAME_SHAPED has to be given here for the SetShape
    // call in MainWindow::Create to take effect.
    if (!wxFrame::Create(nullptr, id, title, wxDefaultPosition, size,
                         wxBORDER_NONE | wxCLIP_CHILDREN | wxFRAME_SHAPED,
                         wxASCII_STR(wxFrameNameStr))) {
        return false;
    }
    const wxBitmap icon_image = GetThemeBitmap("application/application.png");
    // When the image is missing the frame keeps its default icon, and creation still succeeds.
    if (icon_image.IsOk()) {
        wxIcon icon;
        icon.CopyFromBitmap(icon_image);
        SetIcon(icon);
    }
    return true;
}

void MainWindowBase::OnUpdateResult(wxCommandEvent& event)
{
    // The event's string carries the update check's answer, which DescribeUpdateAnswer turns into
    // an outcome, a title and a message.
    const UpdateAnswer answer = DescribeUpdateAnswer(event.GetString());
    if (answer.outcome == UPDATE_NEWER) {
        // The home page opens only on Yes, and only when the settings exist and hold a non-empty
        // address.
        if (JtMessage(this, answer.message, answer.title, wxYES_NO | wxICON_QUESTION) == wxID_YES &&
            GetProductSettings() != nullptr && !GetProductSettings()->GetHomeUrl().empty()) {
            OpenAddressOrShowIt(this, GetProductSettings()->GetHomeUrl());
        }
        return;
    }
    JtMessage(this, answer.message, answer.title, wxOK | wxICON_INFORMATION);
}

bool MainWindowBase::PrepareExit(ScanContext* ctx)
{
    // Silences wx logging until it goes out of scope, so failures inside Shutdown open no log
    // windows while the process is ending.
    wxLogNull quiet;
    return RecoveryController::Shutdown(ctx, kRecoveryWaitMs);
}

void MainWindowBase::ExitNow(ScanContext* ctx)
{
    PrepareExit(ctx);
    // The worker threads have stopped or are left behind: the process ends
    // here, without running destructors under their feet.
    std::fflush(nullptr);
    // _Exit does not flush stdio, which is why every stream is flushed just above. The exit status
    // is 0 even when PrepareExit returned false.
    std::_Exit(0);
}

// The base frame closes without asking and has no scan context to stop.
void MainWindowBase::OnClose(wxCloseEvent&) { ExitNow(nullptr); }

// ---------------------------------------------------- MainWindow

wxIMPLEMENT_DYNAMIC_CLASS(MainWindow, MainWindowBase);

wxBEGIN_EVENT_TABLE(MainWindow, MainWindowBase)
    EVT_COMMAND(wxID_ANY, EVT_LANGUAGE_CHANGED, MainWindow::OnLanguageChanged)
wxEND_EVENT_TABLE()

MainWindow::MainWindow()
    : toolbar_(nullptr), title_window_(nullptr), content_background_(nullptr),
      type_window_(nullptr), partition_window_(nullptr), file_window_(nullptr), locale_(nullptr),
      language_(DEFAULT_LANGUAGE_CODE), title_background_(nullptr)
{}

MainWindow::~MainWindow()
{
    // The children are gone before the bitmaps they were given.
    DestroyChildren();
    // The background is shared by all three screens, which is why DestroyChildren runs first. The
    // tool bar's cut is not deleted here because JtToolbar::Create takes ownership of it.
    delete content_background_;
    delete title_background_;
    delete locale_;
}

void MainWindow::SetLanguage(int code) { ApplyLanguage(locale_, code, GetCatalogDir()); }

bool MainWindow::Create(wxWindowID id, const wxString& title)
{
    // The language is applied before any window is built, so labels made during Create come from
    // the chosen catalogue.
    language_ = ReadLanguage();
    SetLanguage(language_);

    const wxBitmap background = GetThemeBitmap("image/base/bg.png");
    // The frame takes the size of the background image. When the image fails to load the size is 0
    // x 0, and the shape step below is skipped.
    const int width = background.IsOk() ? background.GetWidth() : 0;
    const int height = background.IsOk() ? background.GetHeight() : 0;
    if (!MainWindowBase::Create(id, title, wxSize(width, height))) return false;

    // The panel paints the whole background bitmap, and every part of the window is its child.
    wxCustomBackgroundWindow<wxPanel>* panel = new wxCustomBackgroundWindow<wxPanel>;
    panel->Create(this, wxID_ANY, wxPoint(0, 0), wxSize(width, height), wxBORDER_NONE,
                  wxASCII_STR(wxPanelNameStr));
    panel->SetBackgroundBitmap(background);

    const FaceRect& title_rect = *GetFaceRect("/face/titlewindow");
    // The title bar's cut runs from its x to the right edge. For example, a width of 800 with x
    // 120 gives a cut 680 wide.
    title_background_ = NewCroppedBitmap(background, title_rect.x, title_rect.y,
                                         width - title_rect.x, title_rect.height);
    title_window_ = new TitleWindow;
    title_window_->Create(title_background_, panel, wxPoint(title_rect.x, title_rect.y));
    title_window_->language_ = language_;

    const FaceRect& tool_rect = *GetFaceRect("/face/toolwindow");
    // The bands follow each other down. For example, a title bar at y 0 with height 40 puts the
    // tool bar at 40; a tool bar height of 50 puts the content at 90, with height - 90 rows left
    // for it.
    const int tool_top = title_rect.y + title_rect.height;
    toolbar_ = new JtToolbar;
    toolbar_->Create(NewCroppedBitmap(background, 0, tool_top, width, tool_rect.height), panel,
                     wxPoint(0, tool_top));

    const int content_top = tool_top + tool_rect.height;
    // One bitmap is handed to all three screens; this window owns it.
    content_background_ = NewCroppedBitmap(background, 0, content_top, width, height - content_top);

    // The three screens lie on top of each other; the file type screen is
    // the one shown first.
    const wxPoint content_at(0, content_top);
    type_window_ = new TypeScreen;
    type_window_->Create(panel, content_background_, content_at);
    partition_window_ = new DriveScreen;
    partition_window_->Create(panel, content_background_, content_at);
    partition_window_->Hide();
    file_window_ = new ResultsScreen;
    file_window_->Create(panel, content_background_, content_at);
    file_window_->Hide();

    // Each screen hides itself and then calls back through this Navigator to have the next one
    // shown.
    type_window_->SetNavigator(this);
    partition_window_->SetNavigator(this);
    file_window_->SetNavigator(this);

    Centre(wxBOTH);

    // Guarded so that a missing background never asks for a zero-sized region.
    if (width > 0 && height > 0) SetShape(RoundedWindowRegion(width, height, kCornerRadius));

    // Called only for its effect; the result is discarded.
    RecoveryController::Instance();
    Fit();
    return true;
}

// Only shows the screen: the screen that hands over has already hidden itself.
void MainWindow::ShowTypeScreen() { type_window_->Show(); }

void MainWindow::ShowDriveScreen(int type_mask) { partition_window_->ShowForTypes(type_mask); }

void MainWindow::ShowDriveScreen() { partition_window_->Show(); }

void MainWindow::ShowResults(ScanContext* ctx) { file_window_->StartScan(ctx); }

void MainWindow::OnLanguageChanged(wxCommandEvent& event)
{
    const int code = event.GetInt();
    // The code is saved before it is applied, and the locale is switched before any RefreshLabels
    // call, so every child reads the new catalogue.
    WriteLanguage(code);
    SetLanguage(code);
    toolbar_->RefreshLabels();
    // The tool bar is repainted with its background erased; the screens are repainted without
    // erasing.
    RepaintNow(toolbar_, true);
    type_window_->RefreshLabels();
    RepaintNow(type_window_, false);
    partition_window_->RefreshLabels();
    RepaintNow(partition_window_, false);
    // The results browser first: the screen lays out its rows after it.
    if (file_window_->browser_ != nullptr) file_window_->browser_->RefreshLabels();
    file_window_->RefreshLabels();
    RepaintNow(file_window_, false);
}

bool MainWindow::ConfirmClose()
{
    // A running recovery is asked about first. Otherwise a scan that is neither running nor paused
    // closes without a question.
    if (RecoveryController::RecoveryRunning())
        return AskYesNo(this, _("Stop the recovery and quit?"));
    const int state = RecoveryController::scan_state.load();
    if (state != SCAN_RUNNING && state != SCAN_PAUSED) return true;
    // When there is no results screen or it has found nothing, a plain question is asked;
    // otherwise the results screen asks about discarding its files.
    if (file_window_ == nullptr || file_window_->FoundFiles() == 0)
        return AskYesNo(this, _("Stop the scan and quit?"));
    return file_window_->ConfirmDiscard();
}

void MainWindow::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed skips the questions and goes straight to the exit.
    if (event.CanVeto() && !ConfirmClose()) {
        event.Veto();
        return;
    }
    // The results screen's context is passed so that its scan is stopped before the process ends.
    ExitNow(file_window_ != nullptr ? file_window_->context_ : nullptr);
}
