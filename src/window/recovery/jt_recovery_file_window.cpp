/*
 * The scan results screen: a progress row (bar, percentage, status, Pause, Stop), the file
 * browser, and the Back and Recover word buttons, all laid out over a background bitmap whose size
 * becomes the window's. Update starts a scan thread on MSG_START_SCAN, and the scan posts
 * EVT_SCAN_PROGRESS events carrying a percentage, a FileRecord whose parent folder goes to the
 * browser, or an end marker (int -1, no client data). Back stops and discards the scan and marks
 * still-queued events stale, so they are dropped until that end marker arrives. RefreshLabels lays
 * everything out from the buttons' current sizes.
 */
#include "window/recovery/jt_recovery_file_window.h"

#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/settings.h>
// Before the skinned text's header, which keeps the toolkit's own label
// class from being declared when it comes first.
#include <wx/stattext.h>

#include "common/file_util.h"
#include "common/image_util.h"
#include "domain/domain_dr.h"
#include "domain/domain_events.h"
#include "domain/result_model.h"
#include "domain/results_view.h"
#include "domain/scan_context.h"
#include "domain/task_thread.h"
#include "theme/face.h"
#include "window/base/jt_question.h"
#include "window/base/jt_skin.h"
#include "window/base/jt_word_button.h"
#include "window/base/msw/jt_static_text.h"
#include "window/recovery/jt_splitter_window.h"

namespace {

// Gap between the word buttons and the bottom edge, and the row's left edge.
constexpr int kBottomGap = 10;
constexpr int kButtonsLeft = 30;
// Horizontal gap between Back and Recover.
constexpr int kButtonGap = 10;
// Gap below the browser, above the word buttons.
constexpr int kBrowserBottomGap = 22;
// Point size of the word buttons' labels.
constexpr int kLabelPoints = 14;
// Colour of the frame around the progress row and the browser.
const wxColour kFrameColour(43, 144, 104);
// The selection line: its distance above the word buttons.
constexpr int kSelectionGap = 2;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(JtRecoveryFileWindow, wxControl);

wxBEGIN_EVENT_TABLE(JtRecoveryFileWindow, wxControl)
  EVT_PAINT(JtRecoveryFileWindow::OnPaint)
  EVT_BUTTON(JT_RESULTS_STOP_ID, JtRecoveryFileWindow::OnStop)
  EVT_BUTTON(JT_RESULTS_PAUSE_ID, JtRecoveryFileWindow::OnPauseResume)
  EVT_BUTTON(JT_RESULTS_BACK_ID, JtRecoveryFileWindow::OnBack)
  EVT_BUTTON(JT_RESULTS_RECOVER_ID, JtRecoveryFileWindow::OnRecover)
  EVT_COMMAND(wxID_ANY, EVT_SCAN_PROGRESS, JtRecoveryFileWindow::OnScanProgress)
wxEND_EVENT_TABLE()

JtRecoveryFileWindow::JtRecoveryFileWindow()
    : browser_(nullptr),
      background_(nullptr),
      back_button_(nullptr),
      recover_button_(nullptr),
      width_(0),
      height_(0),
      context_(nullptr),
      gauge_(nullptr),
      percent_label_(nullptr),
      status_label_(nullptr),
      pause_button_(nullptr),
      stop_button_(nullptr),
      selection_label_(nullptr),
      stale_events_(false) {}

// The window is 0 by 0 when the bitmap is null or invalid; only the pointer is kept, and OnPaint
// draws through it on each paint.
bool JtRecoveryFileWindow::Create(wxWindow* parent, wxBitmap* background, const wxPoint& pos,
                                  const wxValidator& validator) {
  background_ = background;
  width_ = background && background->IsOk() ? background->GetWidth() : 0;
  height_ = background && background->IsOk() ? background->GetHeight() : 0;
  // OnPaint covers the whole window with the background, so no separate erase is wanted.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, JT_RECOVERY_FILE_WINDOW_ID, pos, wxSize(width_, height_), wxBORDER_NONE, validator,
                         wxASCII_STR(wxControlNameStr)))
    return false;

  const wxBitmap normal = GetThemeBitmap("image/base/big-normal.png");
  const wxBitmap current = GetThemeBitmap("image/base/big-current.png");
  const wxBitmap pressed = GetThemeBitmap("image/base/big-pressed.png");
  const FaceRect& crop = *GetFaceRect("/face/base-button/big-button-crop");
  const wxColour label_colour = FaceColour(*GetFaceRect("/face/base-button/big-button-crop/textcolour"));
  // Example: a 600-high background and a 40-high button image put the buttons' top at 600 - 40 -
  // 10 = 550.
  const int buttons_top = height_ - (normal.IsOk() ? normal.GetHeight() : 0) - kBottomGap;
  JtWordButton** word_buttons[] = {&back_button_, &recover_button_};
  const wxWindowID word_ids[] = {JT_RESULTS_BACK_ID, JT_RESULTS_RECOVER_ID};
  // Both buttons cut their background from the same image (mode 0); crop.x and crop.width are the
  // widths of the left cap and the centre piece, and crop.y is the label's y.
  for (int i = 0; i < 2; ++i) {
    JtWordButton* button = new JtWordButton;
    // Only the top matters here: RefreshLabels moves the buttons to their x.
    button->Create(this, word_ids[i], wxPoint(0, buttons_top));
    // Without a normal image the buttons get no images, and RefreshLabels then labels them only if
    // normal_bitmap_[0] is valid.
    if (normal.IsOk()) button->SetImages(normal, crop.x, crop.width, current, pressed);
    button->background_mode_ = 0;
    if (background_) button->background_[0] = *background_;
    button->SetForegroundColour(label_colour);
    button->text_y_ = crop.y;
    *word_buttons[i] = button;
  }

  // Created unlabelled: RefreshLabels gives them their text and size.
  stop_button_ = new wxButton(this, JT_RESULTS_STOP_ID, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
  pause_button_ = new wxButton(this, JT_RESULTS_PAUSE_ID, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);

  gauge_ = new wxGauge(this, wxID_ANY, 100, wxPoint(0, 0), wxDefaultSize, wxGA_HORIZONTAL | wxBORDER_NONE);
  // Starts at 1 to match the "1%" label; Back restores both.
  gauge_->SetValue(1);

  percent_label_ = new JtStaticText;
  percent_label_->Create(this, wxID_ANY, "1%", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  // The labels erase their background from the same image the window paints.
  percent_label_->bg_ = background_;
  percent_label_->SetForegroundColour(*wxRED);

  status_label_ = new JtStaticText;
  status_label_->Create(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  status_label_->bg_ = background_;
  status_label_->SetForegroundColour(*wxRED);
  status_label_->Hide();

  selection_label_ = new JtStaticText;
  selection_label_->Create(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  selection_label_->bg_ = background_;
  // The screen's own green: readable on the light background.
  selection_label_->SetForegroundColour(kFrameColour);
  selection_label_->Hide();
  Bind(EVT_JT_SELECTION_CHANGED, &JtRecoveryFileWindow::OnSelectionChanged, this);

  // Runs before the browser exists, so the selection text is not set yet.
  RefreshLabels();

  const wxPoint stop_at = stop_button_->GetPosition();
  const wxSize stop_size = stop_button_->GetSize();
  // The browser starts as far below the Stop row as the row starts below the top: Stop at y 12 and
  // 30 high puts it at 2 * 12 + 30 = 54.
  const int browser_top = 2 * stop_at.y + stop_size.y;
  browser_ = new JtSplitterWindow(this, wxPoint(3, browser_top),
                                  wxSize(width_ - 4, back_button_->GetPosition().y - browser_top - kBrowserBottomGap),
                                  "splitter");
  return true;
}

// Re-applies all labels and lays out every control from the sizes they then have; ShowStatus calls
// it again because the status text takes width from the bar.
void JtRecoveryFileWindow::RefreshLabels() {
  // Returns early when called before Create has made the buttons.
  if (!back_button_) return;
  wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
  bold.SetPointSize(kLabelPoints);
  if (back_button_->normal_bitmap_[0].IsOk()) {
    back_button_->SetLabelAndFont(_("Back"), bold);
    recover_button_->SetLabelAndFont(_("Recover"), bold);
  }
  // The pause button names the action the current scan state allows.
  pause_button_->SetLabel(DomainDr::scan_state.load() == SCAN_PAUSED ? _("Resume") : _("Pause"));
  stop_button_->SetLabel(_("Stop"));
  // A relabelled native button keeps its old size unless told otherwise.
  pause_button_->SetSize(pause_button_->GetBestSize());
  stop_button_->SetSize(stop_button_->GetBestSize());

  // The buttons' top is read back from Recover, where Create placed it.
  const int buttons_top = recover_button_->GetPosition().y;
  back_button_->Move(kButtonsLeft, buttons_top);
  // Example: Back 120 wide puts Recover at x 30 + 120 + 10 = 160.
  recover_button_->Move(kButtonsLeft + back_button_->GetSize().x + kButtonGap, buttons_top);
  if (browser_) selection_label_->SetLabel(JtSplitterWindow::SelectionText(browser_->totals_));
  PlaceSelectionLabel();

  const int row_top = GetFaceRect("/face/file-window/progress")->y;
  const int gauge_height = GetFaceRect("/face/file-window/progress/gauge")->height;
  const wxSize stop_size = stop_button_->GetSize();
  // Stop is 10 pixels from the right edge, Pause 10 pixels left of Stop, and the percentage 40
  // pixels left of Pause.
  stop_button_->Move(width_ - stop_size.x - 10, row_top);
  pause_button_->Move(stop_button_->GetPosition().x - pause_button_->GetSize().x - 10, row_top);
  const int pause_x = pause_button_->GetPosition().x;
  percent_label_->Move(pause_x - 40, row_top + (stop_size.y - 16) / 2);
  // The status text, when there is one, sits between the bar and the
  // percentage; the bar gives way to it.
  int gauge_width = pause_x - 60;
  if (status_label_->IsShown()) {
    const wxSize text = status_label_->GetBestSize();
    status_label_->SetSize(text);
    status_label_->Move(pause_x - 50 - text.x, row_top + (stop_size.y - text.y) / 2);
    gauge_width -= text.x + 10;
    if (gauge_width < 20) gauge_width = 20;
  }
  gauge_->SetSize(gauge_width, gauge_height);
  gauge_->Move(10, row_top + (stop_size.y - gauge_height) / 2);
}

// Sizes the selection text to its best size and puts it just above Recover, aligned with its left
// edge.
void JtRecoveryFileWindow::PlaceSelectionLabel() {
  const wxSize text = selection_label_->GetBestSize();
  selection_label_->SetSize(text);
  // Left-aligned with Recover, just above it.
  const wxPoint recover = recover_button_->GetPosition();
  selection_label_->Move(recover.x, recover.y - text.y - kSelectionGap);
}

// Moves and repaints the label only when its text changes; an empty text hides it.
void JtRecoveryFileWindow::OnSelectionChanged(wxCommandEvent& event) {
  const wxString text = event.GetString();
  if (text != selection_label_->GetLabel()) {
    selection_label_->SetLabel(text);
    PlaceSelectionLabel();
    selection_label_->Refresh();
  }
  selection_label_->Show(!text.empty());
}

uint64_t JtRecoveryFileWindow::FoundFiles() const {
  // Zero before the browser has been made.
  return browser_ ? browser_->view_.Summarise().totals.found : 0;
}

// True without asking when nothing was found; otherwise the user's answer, with wxPLURAL choosing
// the singular or plural question by the count.
bool JtRecoveryFileWindow::ConfirmDiscard() {
  const uint64_t found = FoundFiles();
  if (found == 0) return true;
  const wxString question =
      wxString::Format(wxPLURAL("Discard the %s found file?", "Discard the %s found files?", found), FormatCount(found));
  return AskYesNo(this, question);
}

// An empty text hides the status; the relayout gives its width back to the bar.
void JtRecoveryFileWindow::ShowStatus(const wxString& text) {
  status_label_->SetLabel(text);
  status_label_->Show(!text.empty());
  RefreshLabels();
}

void JtRecoveryFileWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (background_ && background_->IsOk()) dc.DrawBitmap(*background_, 0, 0, false);
  dc.SetPen(wxPen(kFrameColour, 1, wxPENSTYLE_SOLID));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // The frame ends 20 pixels above the word buttons: with Back at y 550 it spans y 1 to 531.
  dc.DrawRectangle(1, 1, width_ - 2, back_button_->GetPosition().y - 20);
}

// Observer callback: only MSG_START_SCAN with a non-null context starts anything.
void JtRecoveryFileWindow::Update(TivSubject* subject, void* arg) {
  if (!subject || subject->message != MSG_START_SCAN) return;
  ScanContext* ctx = static_cast<ScanContext*>(arg);
  if (!ctx) return;
  // Events of a scan left with Back that are still queued name freed
  // records: they go before the new scan's arrive.
  if (stale_events_) {
    GetEventHandler()->DeletePendingEvents();
    stale_events_ = false;
  }

  // The context, the browser and this window are linked both ways before the scan begins.
  Show();
  ctx->results_panel = browser_;
  ctx->results_screen = this;
  context_ = ctx;
  browser_->context_ = ctx;
  browser_->ShowPartition(ctx->partition_record);
  stop_button_->Enable();
  pause_button_->Enable();
  pause_button_->SetLabel(_("Pause"));
  // The scan is registered before its thread starts.
  DomainDr::BeginScan(ctx);
  TaskThread* thread = new TaskThread(DomainDr::ScanJob, ctx);
  // A thread that could not be created or run is deleted here and the scan is handed to
  // AbandonScan.
  if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
    delete thread;
    DomainDr::AbandonScan(ctx);
  }
}

// Sets the bar and its "N%" label together.
void JtRecoveryFileWindow::ShowPercent(int percent) {
  gauge_->SetValue(percent);
  percent_label_->SetLabel(wxString::Format("%d", percent) + "%");
}

void JtRecoveryFileWindow::OnScanProgress(wxCommandEvent& event) {
  if (stale_events_) {
    // The records these events name were freed by Back: never read them.
    if (!event.GetClientData() && event.GetInt() == -1) {
      stale_events_ = false;
      DomainDr::scan_state = SCAN_FINISHED;
    }
    return;
  }
  // An event with client data is a FileRecord; only its parent folder is passed to the browser.
  if (FileRecord* last = static_cast<FileRecord*>(event.GetClientData())) {
    browser_->AddFolder(last->parent);
    return;
  }
  // int -1 without client data marks the end of the scan.
  if (event.GetInt() == -1) {
    // A scan that ended before the partition's end says why and keeps the
    // percentage it reached; bytes that could not be read are counted.
    const wxString why = event.GetString();
    // The bar jumps to 100% only when the scan ended without a reason and was not being stopped.
    if (why.empty() && DomainDr::scan_state.load() != SCAN_STOPPING) ShowPercent(100);
    wxString status = why;
    if (event.GetExtraLong() > 0) {
      const wxString unreadable =
          wxString::Format(_("%s could not be read"), FormatSize(static_cast<uint64_t>(event.GetExtraLong())));
      // The unreadable byte count goes after the reason, separated by a space, or stands alone.
      status = status.empty() ? unreadable : status + " " + unreadable;
    }
    ShowStatus(status);
    DomainDr::scan_state = SCAN_FINISHED;
    // The scan is over, so neither Pause nor Stop has anything left to act on.
    pause_button_->Disable();
    stop_button_->Disable();
    return;
  }
  ShowPercent(event.GetInt());
}

// The label changes only when DomainDr accepts the pause or resume; other states leave it alone.
void JtRecoveryFileWindow::OnPauseResume(wxCommandEvent&) {
  if (!context_) return;
  const int state = DomainDr::scan_state.load();
  if (state == SCAN_PAUSED) {
    if (DomainDr::ResumeScan(context_)) pause_button_->SetLabel(_("Pause"));
  } else if (state == SCAN_RUNNING) {
    if (DomainDr::PauseScan(context_)) pause_button_->SetLabel(_("Resume"));
  }
}

// The buttons are disabled before the stop request so it cannot be sent twice.
void JtRecoveryFileWindow::StopScanning() {
  pause_button_->Disable();
  stop_button_->Disable();
  if (context_) DomainDr::StopScan(context_);
}

void JtRecoveryFileWindow::OnStop(wxCommandEvent&) { StopScanning(); }

// Nothing changes if the user declines to discard the found files; otherwise the scan is stopped,
// the progress row reset and the browser emptied before the records are discarded.
void JtRecoveryFileWindow::OnBack(wxCommandEvent&) {
  if (!ConfirmDiscard()) return;
  StopScanning();
  gauge_->SetValue(1);
  percent_label_->SetLabel("1%");
  ShowStatus(wxEmptyString);
  Hide();
  browser_->Reset();
  if (context_ && context_->partition_record) {
    // The scan has left the engine; its end event (and maybe folder events
    // naming the records freed below) may still be queued.
    stale_events_ = DomainDr::scan_state.load() != SCAN_FINISHED;
    DomainDr::DiscardScan(context_);
  }
  // Observers are told to return to the drive list.
  message = MSG_BACK_TO_DRIVES;
  Notify(nullptr);
}

void JtRecoveryFileWindow::OnRecover(wxCommandEvent&) {
  // Recovers what is ticked in the browser; no-op before a scan has given a context.
  if (context_) browser_->Recover(context_);
}
