#include "ui/results_screen.h"

#include <initializer_list>

#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/settings.h>
// Before the skinned text's header, which keeps the toolkit's own label
// class from being declared when it comes first.
#include <wx/stattext.h>

#include "common/file_util.h"
#include "common/image_util.h"
#include "domain/recovery_controller.h"
#include "domain/result_model.h"
#include "domain/results_view.h"
#include "domain/scan_context.h"
#include "domain/task_thread.h"
#include "theme/face.h"
#include "ui/widgets/jt_progress_bar.h"
#include "ui/widgets/jt_question.h"
#include "ui/widgets/jt_skin.h"
#include "ui/widgets/jt_word_button.h"
#include "ui/widgets/jt_static_text.h"
#include "ui/results_browser.h"

namespace {

// Gap between the word buttons and the bottom edge, and the row's left edge.
constexpr int kBottomGap = 10;
constexpr int kButtonsLeft = 30;
constexpr int kButtonGap = 10;
// Gap below the browser, above the word buttons.
constexpr int kBrowserBottomGap = 22;
// Point size of the word buttons' labels.
constexpr int kLabelPoints = 14;
// Colour of the frame around the progress row and the browser.
const wxColour kFrameColour(43, 144, 104);
// Gaps of the progress row: between the bar and the percentage, and
// between the percentage and the state lines.
constexpr int kPercentGap = 8;
constexpr int kTextGap = 14;
// The bar takes at most this share of the row and never less than this.
constexpr double kBarShare = 0.45;
constexpr int kBarLeast = 60;
// Milliseconds between two refreshes of speed, time left, counts and the
// open list while a scan runs.
constexpr int kStatusTickMs = 1000;
// Colour of the state line when the source failed.
const wxColour kFailedColour(190, 30, 30);

// Joins the non-empty parts of a status line.
wxString JoinParts(std::initializer_list<wxString> parts)
{
    wxString line;
    for (const wxString& part : parts) {
        if (part.empty()) continue;
        if (!line.empty()) line += wxString::FromUTF8("  \xc2\xb7  ");
        line += part;
    }
    return line;
}
// The selection line: its distance above the word buttons.
constexpr int kSelectionGap = 2;
// The frame around the progress row and the browser ends on the row this
// far above the buttons.
constexpr int kFrameAboveButtons = 20;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(ResultsScreen, wxControl);

wxBEGIN_EVENT_TABLE(ResultsScreen, wxControl)
    EVT_PAINT(ResultsScreen::OnPaint)
    EVT_BUTTON(JT_RESULTS_STOP_ID, ResultsScreen::OnStop)
    EVT_BUTTON(JT_RESULTS_PAUSE_ID, ResultsScreen::OnPauseResume)
    EVT_BUTTON(JT_RESULTS_BACK_ID, ResultsScreen::OnBack)
    EVT_BUTTON(JT_RESULTS_RECOVER_ID, ResultsScreen::OnRecover)
    EVT_TIMER(wxID_ANY, ResultsScreen::OnStatusTimer)
wxEND_EVENT_TABLE()

ResultsScreen::ResultsScreen()
    : browser_(nullptr), background_(nullptr), back_button_(nullptr), recover_button_(nullptr),
      width_(0), height_(0), context_(nullptr), gauge_(nullptr), percent_label_(nullptr),
      state_label_(nullptr), status_label_(nullptr), pause_button_(nullptr), stop_button_(nullptr),
      selection_label_(nullptr), status_timer_(this), parts_(0), files_found_(0),
      status_shown_(false), ended_phase_(-1), end_unreadable_(0), stale_events_(false)
{}

bool ResultsScreen::Create(wxWindow* parent, wxBitmap* background, const wxPoint& pos,
                           const wxValidator& validator)
{
    background_ = background;
    width_ = background && background->IsOk() ? background->GetWidth() : 0;
    height_ = background && background->IsOk() ? background->GetHeight() : 0;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, JT_RECOVERY_FILE_WINDOW_ID, pos, wxSize(width_, height_),
                           wxBORDER_NONE, validator, wxASCII_STR(wxControlNameStr)))
        return false;

    const wxBitmap normal = GetThemeBitmap("image/base/big-normal.png");
    const wxBitmap current = GetThemeBitmap("image/base/big-current.png");
    const wxBitmap pressed = GetThemeBitmap("image/base/big-pressed.png");
    const FaceRect& crop = *GetFaceRect("/face/base-button/big-button-crop");
    const wxColour label_colour =
        FaceColour(*GetFaceRect("/face/base-button/big-button-crop/textcolour"));
    const int buttons_top = height_ - (normal.IsOk() ? normal.GetHeight() : 0) - kBottomGap;
    JtWordButton** word_buttons[] = {&back_button_, &recover_button_};
    const wxWindowID word_ids[] = {JT_RESULTS_BACK_ID, JT_RESULTS_RECOVER_ID};
    for (int i = 0; i < 2; ++i) {
        JtWordButton* button = new JtWordButton;
        button->Create(this, word_ids[i], wxPoint(0, buttons_top));
        if (normal.IsOk()) button->SetImages(normal, crop.x, crop.width, current, pressed);
        button->background_mode_ = 0;
        if (background_) button->background_[0] = *background_;
        button->SetForegroundColour(label_colour);
        button->text_y_ = crop.y;
        *word_buttons[i] = button;
    }

    stop_button_ =
        new wxButton(this, JT_RESULTS_STOP_ID, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    pause_button_ =
        new wxButton(this, JT_RESULTS_PAUSE_ID, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);

    gauge_ = new JtProgressBar;
    gauge_->Create(this, wxID_ANY, wxPoint(0, 0), wxDefaultSize, kProgressWhole);

    const wxColour text_colour = FaceColour(*GetFaceRect("/face/file-window/progress/textcolour"));
    const wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    JtStaticText** labels[] = {&percent_label_, &state_label_, &status_label_};
    for (JtStaticText** label : labels) {
        *label = new JtStaticText;
        (*label)->Create(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxBORDER_NONE);
        (*label)->bg_ = background_;
        (*label)->SetForegroundColour(text_colour);
    }
    percent_label_->SetFont(bold);
    state_label_->SetFont(bold);
    ResetProgressRow();

    selection_label_ = new JtStaticText;
    selection_label_->Create(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxBORDER_NONE);
    selection_label_->bg_ = background_;
    // The screen's own green: readable on the light background.
    selection_label_->SetForegroundColour(kFrameColour);
    selection_label_->Hide();
    Bind(EVT_JT_SELECTION_CHANGED, &ResultsScreen::OnSelectionChanged, this);

    RefreshLabels();

    const wxPoint stop_at = stop_button_->GetPosition();
    const wxSize stop_size = stop_button_->GetSize();
    const int browser_top = 2 * stop_at.y + stop_size.y;
    browser_ = new ResultsBrowser(
        this, wxPoint(3, browser_top),
        wxSize(width_ - 4, back_button_->GetPosition().y - browser_top - kBrowserBottomGap),
        "splitter");
    return true;
}

void ResultsScreen::RefreshLabels()
{
    if (!back_button_) return;
    wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    bold.SetPointSize(kLabelPoints);
    if (back_button_->normal_bitmap_[0].IsOk()) {
        back_button_->SetLabelAndFont(_("Back"), bold);
        recover_button_->SetLabelAndFont(_("Recover"), bold);
    }
    pause_button_->SetLabel(RecoveryController::scan_state.load() == SCAN_PAUSED ? _("Resume")
                                                                                 : _("Pause"));
    stop_button_->SetLabel(_("Stop"));
    // A relabelled native button keeps its old size unless told otherwise.
    pause_button_->SetSize(pause_button_->GetBestSize());
    stop_button_->SetSize(stop_button_->GetBestSize());

    const int buttons_top = recover_button_->GetPosition().y;
    back_button_->Move(kButtonsLeft, buttons_top);
    recover_button_->Move(kButtonsLeft + back_button_->GetSize().x + kButtonGap, buttons_top);
    if (browser_) selection_label_->SetLabel(ResultsBrowser::SelectionText(browser_->totals_));
    PlaceSelectionLabel();
    // The state lines are made again in the language now chosen.
    if (ended_phase_ >= 0)
        ShowEndedStatus();
    else if (status_shown_)
        ShowRunningStatus();
    LayOutProgressRow();
}

void ResultsScreen::LayOutProgressRow()
{
    if (!stop_button_ || !state_label_) return;

    const int row_top = GetFaceRect("/face/file-window/progress")->y;
    const int gauge_height = GetFaceRect("/face/file-window/progress/gauge")->height;
    const wxSize stop_size = stop_button_->GetSize();
    stop_button_->Move(width_ - stop_size.x - 10, row_top);
    pause_button_->Move(stop_button_->GetPosition().x - pause_button_->GetSize().x - 10, row_top);
    const int pause_x = pause_button_->GetPosition().x;
    // Bar, percentage (room for "100.0%"), then the two state lines up to
    // Pause; the bar gives way to long lines down to its least width.
    const int row_right = pause_x - 10;
    const int percent_width = percent_label_->GetTextExtent("100.0%").x;
    const wxSize state = state_label_->GetBestSize();
    const wxSize status = status_label_->GetBestSize();
    const int text_width = wxMax(state.x, status.x);
    const int free_width = row_right - 10 - kPercentGap - percent_width - kTextGap - text_width;
    const int gauge_width =
        wxMax(kBarLeast, wxMin(static_cast<int>((row_right - 10) * kBarShare), free_width));
    gauge_->SetSize(gauge_width, gauge_height);
    gauge_->Move(10, row_top + (stop_size.y - gauge_height) / 2);
    const wxSize percent = percent_label_->GetBestSize();
    const int percent_x = 10 + gauge_width + kPercentGap;
    percent_label_->SetSize(percent);
    percent_label_->Move(percent_x, row_top + (stop_size.y - percent.y) / 2);
    const int text_x = percent_x + percent_width + kTextGap;
    const int lines_height = state.y + status.y;
    const int text_top = row_top + (stop_size.y - lines_height) / 2;
    state_label_->SetSize(wxMax(1, wxMin(state.x, row_right - text_x)), state.y);
    state_label_->Move(text_x, text_top);
    status_label_->SetSize(wxMax(1, wxMin(status.x, row_right - text_x)), status.y);
    status_label_->Move(text_x, text_top + state.y);
    // A line cut at Pause is still there in full as its tool tip.
    status_label_->SetToolTip(status.x > row_right - text_x ? status_label_->GetLabel()
                                                            : wxString());
}

void ResultsScreen::PlaceSelectionLabel()
{
    wxSize text = selection_label_->GetBestSize();
    // Left-aligned with Recover, just above it, never over the frame around
    // the browser: the line of a CJK font is taller than the room between
    // them, and what it gives up then is the leading below its glyphs.
    const wxPoint recover = recover_button_->GetPosition();
    const int below_frame = back_button_->GetPosition().y - kFrameAboveButtons + 1;
    int top = recover.y - text.y - kSelectionGap;
    if (top < below_frame) {
        top = below_frame;
        text.y = wxMin(text.y, recover.y - top);
    }
    selection_label_->SetSize(text);
    selection_label_->Move(recover.x, top);
}

void ResultsScreen::OnSelectionChanged(wxCommandEvent& event)
{
    const wxString text = event.GetString();
    if (text != selection_label_->GetLabel()) {
        selection_label_->SetLabel(text);
        PlaceSelectionLabel();
        selection_label_->Refresh();
    }
    selection_label_->Show(!text.empty());
}

uint64_t ResultsScreen::FoundFiles() const
{
    return browser_ ? browser_->view_.Summarise().totals.found : 0;
}

bool ResultsScreen::ConfirmDiscard()
{
    const uint64_t found = FoundFiles();
    if (found == 0) return true;
    const wxString question = wxString::Format(
        wxPLURAL("Discard the %s found file?", "Discard the %s found files?", found),
        wxString::FromUTF8(FormatCount(found).c_str()));
    return AskYesNo(this, question);
}

void ResultsScreen::ShowStatus(const wxString& state, const wxString& details)
{
    if (state_label_->GetLabel() == state && status_label_->GetLabel() == details) return;
    state_label_->SetLabel(state);
    status_label_->SetLabel(details);
    LayOutProgressRow();
    Refresh(false);
}

void ResultsScreen::ResetProgressRow()
{
    status_timer_.Stop();
    rate_.Restart();
    parts_ = 0;
    files_found_ = 0;
    gauge_->SetValue(0);
    percent_label_->SetLabel(wxString::FromUTF8(ProgressPercentText(0, 0).c_str()));
    state_label_->SetForegroundColour(
        FaceColour(*GetFaceRect("/face/file-window/progress/textcolour")));
    ended_phase_ = -1;
    end_why_.clear();
    end_unreadable_ = 0;
    status_shown_ = false;
    ShowStatus(wxEmptyString, wxEmptyString);
}

uint64_t ResultsScreen::RegionBytes() const
{
    return context_ && context_->partition ? context_->partition->size : 0;
}

void ResultsScreen::ShowEndedStatus()
{
    const ScanPhase phase = static_cast<ScanPhase>(ended_phase_);
    wxString unreadable;
    if (end_unreadable_ > 0)
        unreadable = wxString::Format(_("%s could not be read"), FormatSize(end_unreadable_));
    state_label_->SetForegroundColour(
        phase == PHASE_SOURCE_FAILED
            ? kFailedColour
            : FaceColour(*GetFaceRect("/face/file-window/progress/textcolour")));
    // Why a source failed comes first: a line cut at Pause loses the count.
    const wxString found = wxString::FromUTF8(FilesFoundText(files_found_, true).c_str());
    ShowStatus(wxString::FromUTF8(ScanStateText(phase, parts_, RegionBytes()).c_str()),
               phase == PHASE_SOURCE_FAILED ? JoinParts({end_why_, unreadable, found})
                                            : JoinParts({found, unreadable}));
}

void ResultsScreen::ShowRunningStatus()
{
    status_shown_ = true;
    const bool paused = RecoveryController::scan_state.load() == SCAN_PAUSED;
    const uint64_t region = RegionBytes();
    const uint64_t scanned =
        static_cast<uint64_t>(static_cast<long double>(region) * parts_ / kProgressWhole);
    wxString speed, left;
    if (!paused) {
        speed = wxString::FromUTF8(SpeedText(rate_.BytesPerSecond()).c_str());
        left = wxString::FromUTF8(
            TimeLeftText(rate_.SecondsLeft(region > scanned ? region - scanned : 0)).c_str());
    }
    const std::string state = ScanStateText(paused ? PHASE_PAUSED : PHASE_SCANNING, parts_, region);
    ShowStatus(
        wxString::FromUTF8(state.c_str()),
        JoinParts({wxString::FromUTF8(FilesFoundText(files_found_, false).c_str()), speed, left}));
}

void ResultsScreen::OnStatusTimer(wxTimerEvent&)
{
    if (stale_events_ || !context_) return;
    const int state = RecoveryController::scan_state.load();
    if (state != SCAN_RUNNING && state != SCAN_PAUSED) return;
    // A stall (bad sectors, a slow card) brings the speed down even when no
    // progress event comes.
    if (state == SCAN_RUNNING) {
        const uint64_t region = RegionBytes();
        rate_.Add(
            wxGetLocalTimeMillis().ToDouble() / 1000.0,
            static_cast<uint64_t>(static_cast<long double>(region) * parts_ / kProgressWhole));
    }
    ShowRunningStatus();
    browser_->RefreshFound();
}

void ResultsScreen::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (background_ && background_->IsOk()) dc.DrawBitmap(*background_, 0, 0, false);
    dc.SetPen(wxPen(kFrameColour, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, width_ - 2, back_button_->GetPosition().y - kFrameAboveButtons);
}

void ResultsScreen::StartScan(ScanContext* ctx)
{
    if (!ctx) return;
    // Calls of a scan left with Back that are still queued name freed
    // records: they go before the new scan's arrive.
    if (stale_events_) {
        DeletePendingEvents();
        stale_events_ = false;
    }

    Show();
    ctx->results_panel = browser_;
    ctx->results_screen = this;
    context_ = ctx;
    browser_->context_ = ctx;
    browser_->ShowPartition(ctx->partition_record);
    stop_button_->Enable();
    pause_button_->Enable();
    pause_button_->SetLabel(_("Pause"));
    ResetProgressRow();
    rate_.Add(wxGetLocalTimeMillis().ToDouble() / 1000.0, 0);
    ShowRunningStatus();
    status_timer_.Start(kStatusTickMs);
    RecoveryController::BeginScan(ctx);
    if (!RunDetached(RecoveryController::ScanJob, ctx)) RecoveryController::AbandonScan(ctx);
}

void ResultsScreen::ShowProgress(int parts)
{
    parts_ = ClampProgress(parts);
    gauge_->SetValue(parts_);
    const wxString text = wxString::FromUTF8(ProgressPercentText(parts_, RegionBytes()).c_str());
    if (percent_label_->GetLabel() != text) percent_label_->SetLabel(text);
}

void ResultsScreen::FolderFound(FileRecord* last)
{
    CallAfter([this, last] { OnFolderFound(last); });
}

void ResultsScreen::Progress(int parts, unsigned long long files)
{
    CallAfter([this, parts, files] { OnProgress(parts, files); });
}

void ResultsScreen::Ended(uint64_t unreadable_bytes, const std::string& why)
{
    const wxString text = wxString::FromUTF8(why);
    CallAfter([this, unreadable_bytes, text] { OnEnded(unreadable_bytes, text); });
}

void ResultsScreen::OnFolderFound(FileRecord* last)
{
    // The records named were freed by Back: never read them.
    if (stale_events_) return;
    browser_->ScanChanged();
    if (last) browser_->AddFolder(last->parent);
}

void ResultsScreen::OnProgress(int parts, unsigned long long files)
{
    if (stale_events_) return;
    browser_->ScanChanged();
    files_found_ = files;
    ShowProgress(parts);
    rate_.Add(
        wxGetLocalTimeMillis().ToDouble() / 1000.0,
        static_cast<uint64_t>(static_cast<long double>(RegionBytes()) * parts_ / kProgressWhole));
}

void ResultsScreen::OnEnded(uint64_t unreadable_bytes, const wxString& why)
{
    if (stale_events_) {
        // The end of a scan left with Back: what follows is the next scan's.
        stale_events_ = false;
        RecoveryController::scan_state = SCAN_FINISHED;
        return;
    }
    browser_->ScanChanged();
    // The end: Done with a full bar only when the scan read to the end; a
    // stopped scan, or one whose source failed, keeps the percentage it
    // reached and says so. Bytes that could not be read are counted.
    status_timer_.Stop();
    int scan_end = RVN_SCAN_WHOLE;
    if (context_) {
        ResultsLock lock(context_);
        scan_end = context_->scan_end;
        files_found_ = context_->files_found;
    }
    const ScanPhase phase = EndedPhase(scan_end);
    if (phase == PHASE_DONE) ShowProgress(kProgressWhole);
    ended_phase_ = phase;
    end_why_ = why;
    end_unreadable_ = unreadable_bytes;
    ShowEndedStatus();
    RecoveryController::scan_state = SCAN_FINISHED;
    pause_button_->Disable();
    stop_button_->Disable();
    browser_->RefreshFound();
}

void ResultsScreen::OnPauseResume(wxCommandEvent&)
{
    if (!context_) return;
    const int state = RecoveryController::scan_state.load();
    if (state == SCAN_PAUSED) {
        if (RecoveryController::ResumeScan(context_)) pause_button_->SetLabel(_("Pause"));
    } else if (state == SCAN_RUNNING) {
        if (RecoveryController::PauseScan(context_)) pause_button_->SetLabel(_("Resume"));
    } else {
        return;
    }
    // Time spent paused is no reading time: the speed starts afresh.
    rate_.Restart();
    ShowRunningStatus();
}

void ResultsScreen::StopScanning()
{
    pause_button_->Disable();
    stop_button_->Disable();
    if (context_) RecoveryController::StopScan(context_);
}

void ResultsScreen::OnStop(wxCommandEvent&) { StopScanning(); }

void ResultsScreen::OnBack(wxCommandEvent&)
{
    if (!ConfirmDiscard()) return;
    StopScanning();
    ResetProgressRow();
    Hide();
    browser_->Reset();
    if (context_ && context_->partition_record) {
        // The scan has left the engine; its end (and maybe folder calls
        // naming the records freed below) may still be queued.
        stale_events_ = RecoveryController::scan_state.load() != SCAN_FINISHED;
        RecoveryController::DiscardScan(context_);
    }
    if (navigator_ != nullptr) navigator_->BackToDrives();
}

void ResultsScreen::OnRecover(wxCommandEvent&)
{
    if (context_) browser_->Recover(context_);
}
