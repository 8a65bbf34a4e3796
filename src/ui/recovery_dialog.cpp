#include "ui/recovery_dialog.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "common/desktop_opener.h"
#include "common/file_util.h"
#include "domain/recovery_controller.h"
#include "domain/recovery_report.h"
#include "domain/scan_context.h"
#include "domain/task_thread.h"
#include "ui/widgets/jt_message_dialog.h"

namespace {

// How often the bar and the counts follow the job.
constexpr int kRefreshMs = 100;
// Steps of the bar: fine enough to move on a large recovery.
constexpr int kGaugeRange = 1000;
// The bar is at least this wide, room for the counts line.
constexpr int kGaugeWidth = 320;

// Proportion that lets the outcome row take the dialog's spare height.
constexpr int kGrow = 512;

// The summary's colours: the skin's green when every file was written.
const wxColour kAllWritten(0x1E, 0x7A, 0x52);
const wxColour kNotAll(0xC0, 0x1C, 0x1C);

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(RecoveryDialog, wxDialog);

wxBEGIN_EVENT_TABLE(RecoveryDialog, wxDialog)
    EVT_BUTTON(JT_RECOVERY_STOP_ID, RecoveryDialog::OnButton)
    EVT_BUTTON(JT_RECOVERY_CLOSE_ID, RecoveryDialog::OnButton)
    EVT_BUTTON(JT_RECOVERY_OPEN_ID, RecoveryDialog::OnButton)
    EVT_CLOSE(RecoveryDialog::OnClose)
wxEND_EVENT_TABLE()

RecoveryDialog::RecoveryDialog()
    : gauge_(nullptr), stop_button_(nullptr), context_(nullptr), started_(false),
      close_button_(nullptr), result_text_(nullptr), failed_text_(nullptr), counts_text_(nullptr),
      open_button_(nullptr), done_(false)
{}

RecoveryDialog::~RecoveryDialog() { refresh_.Stop(); }

bool RecoveryDialog::Create(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                            const wxString& title)
{
    // Caption only: no close box, no system menu.
    if (!wxDialog::Create(parent, wxID_ANY, title, pos, size, wxCAPTION,
                          wxASCII_STR(wxDialogNameStr)))
        return false;

    stop_button_ = new wxButton(this, JT_RECOVERY_STOP_ID, _("Stop"));
    gauge_ = new wxGauge(this, wxID_ANY, kGaugeRange, wxPoint(0, 0), wxSize(kGaugeWidth, 10),
                         wxGA_HORIZONTAL | wxBORDER_NONE);
    counts_text_ = new wxStaticText(this, wxID_ANY,
                                    wxString::FromUTF8(RecoveryCountsText(0, 0, 0, 0).c_str()));
    result_text_ = new wxStaticText(this, wxID_ANY, _("Recovery finish."));
    wxFont bold = result_text_->GetFont();
    bold.MakeBold();
    result_text_->SetFont(bold);
    result_text_->SetForegroundColour(kAllWritten);
    failed_text_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    failed_text_->SetForegroundColour(kNotAll);
    open_button_ = new wxButton(this, JT_RECOVERY_OPEN_ID, _("Open folder"));
    close_button_ = new wxButton(this, JT_RECOVERY_CLOSE_ID, _("Close"));
    result_text_->Hide();
    failed_text_->Hide();
    open_button_->Hide();
    close_button_->Hide();

    wxBoxSizer* row1 = new wxBoxSizer(wxHORIZONTAL);
    row1->AddSpacer(10);
    row1->Add(gauge_, 1, wxALIGN_CENTER);
    row1->AddSpacer(10);
    row1->Add(stop_button_);
    row1->AddSpacer(10);

    // The outcome, with the count of files that could not be written below it.
    wxBoxSizer* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(result_text_);
    texts->Add(failed_text_, 0, wxTOP, 4);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(open_button_);
    buttons->AddSpacer(10);
    buttons->Add(close_button_);
    wxBoxSizer* row2 = new wxBoxSizer(wxVERTICAL);
    row2->Add(texts, 0, wxLEFT | wxRIGHT, 10);
    row2->AddSpacer(10);
    row2->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(10);
    column->Add(row1, 0, wxEXPAND);
    column->AddSpacer(6);
    column->Add(counts_text_, 0, wxLEFT | wxRIGHT, 10);
    column->AddSpacer(10);
    column->Add(row2, kGrow, wxEXPAND);
    column->AddSpacer(10);
    SetSizer(column);
    FitAndCentre();

    refresh_.SetOwner(this);
    Bind(wxEVT_TIMER, &RecoveryDialog::OnTimer, this);
    Bind(wxEVT_IDLE, &RecoveryDialog::OnIdleStart, this);
    return true;
}

void RecoveryDialog::FitAndCentre()
{
    Layout();
    Fit();
    if (GetParent() != nullptr) CentreOnParent(wxBOTH);
}

void RecoveryDialog::OnIdleStart(wxIdleEvent& event)
{
    event.Skip();
    if (started_ || !context_) return;
    started_ = true;
    context_->recovery_dialog = this;
    // The counts start from this selection, not from an earlier job's.
    {
        ResultsLock lock(context_);
        CurrentRecovery().Reset(CountTicked(context_->partition_record));
    }
    ShowProgress();
    refresh_.Start(kRefreshMs);
    // Marked as running before its thread starts: a Stop pressed at once is
    // not lost.
    if (!RecoveryController::StartRecovery(context_)) {
        // A thread that never ran tells no end: say so here, or the dialog
        // could never be left.
        RecoveryOutcome failed;
        failed.refusal = std::string(_("Nothing selected.").utf8_str());
        OnRecoveryDone(failed);
    }
    Unbind(wxEVT_IDLE, &RecoveryDialog::OnIdleStart, this);
}

void RecoveryDialog::ShowProgress()
{
    const RecoveryProgress& progress = CurrentRecovery();
    const long files_total = progress.files_total;
    const long files_done = progress.files_done;
    const uint64_t bytes_total = progress.bytes_total;
    const uint64_t bytes_done = progress.bytes_done;
    // By bytes; by files when the files hold none.
    int value = 0;
    if (bytes_total > 0)
        value = static_cast<int>(static_cast<double>(bytes_done) * kGaugeRange /
                                 static_cast<double>(bytes_total));
    else if (files_total > 0)
        value = static_cast<int>(static_cast<double>(files_done) * kGaugeRange /
                                 static_cast<double>(files_total));
    gauge_->SetValue(wxMax(0, wxMin(kGaugeRange, value)));
    counts_text_->SetLabel(wxString::FromUTF8(
        RecoveryCountsText(files_done, files_total, bytes_done, bytes_total).c_str()));
}

void RecoveryDialog::OnTimer(wxTimerEvent&)
{
    if (!done_) ShowProgress();
}

void RecoveryDialog::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == JT_RECOVERY_STOP_ID) {
        // Once the job has ended a stop request has nothing to stop; it must not
        // linger and cancel the next extraction.
        if (done_ || !started_) return;
        RecoveryController::StopRecovery();
        stop_button_->Disable();
    } else if (event.GetId() == JT_RECOVERY_CLOSE_ID) {
        if (done_) Finish();
    } else if (event.GetId() == JT_RECOVERY_OPEN_ID) {
        const wxString folder = context_ ? wxString::FromUTF8(context_->output_dir) : wxString();
        if (OpenInDesktop(std::string(folder.utf8_str())) != OpenOutcome::Opened) {
            JtMessage(
                this,
                wxString::Format(
                    _("No file manager could be started. The recovered files are in %s"), folder),
                wxEmptyString, wxOK | wxICON_WARNING);
        }
    }
}

void RecoveryDialog::RecoveryDone(const RecoveryOutcome& outcome)
{
    CallAfter([this, outcome] { OnRecoveryDone(outcome); });
}

void RecoveryDialog::OnRecoveryDone(const RecoveryOutcome& outcome)
{
    done_ = true;
    refresh_.Stop();
    stop_button_->Hide();
    gauge_->Hide();
    close_button_->Show();
    const long failed = outcome.failed;
    const RecoveryProgress& progress = CurrentRecovery();
    if (!outcome.refusal.empty()) {
        result_text_->SetLabel(wxString::FromUTF8(outcome.refusal));
        result_text_->SetForegroundColour(kNotAll);
        counts_text_->Hide();
    } else {
        result_text_->SetLabel(_("Recovery finish."));
        result_text_->SetForegroundColour(failed > 0 ? kNotAll : kAllWritten);
        const long written = progress.files_written;
        // Under the outcome from now on: what was written.
        if (wxSizer* texts = result_text_->GetContainingSizer()) {
            if (wxSizer* column = counts_text_->GetContainingSizer()) column->Detach(counts_text_);
            texts->Insert(1, counts_text_, 0, wxTOP, 4);
        }
        counts_text_->SetLabel(wxString::Format(
            wxPLURAL("%ld of %ld file written, %s.", "%ld of %ld files written, %s.",
                     progress.files_total.load()),
            written, progress.files_total.load(), FormatSize(progress.bytes_written)));
        if (written > 0) open_button_->Show();
    }
    // Files that were ticked but could not be written whole are not silently
    // counted as recovered.
    if (failed > 0) {
        wxString text =
            wxString::Format(_("%ld of the selected files could not be written."), failed);
        // Their readable parts, kept under a name that says they are not whole.
        const long partial = outcome.partial;
        if (partial > 0)
            text += "\n" + wxString::Format(
                               _("What could be read of %ld of them was kept as .partial files."),
                               partial);
        const wxString reason =
            wxString::FromUTF8(WriteFailureReason(progress.first_error).c_str());
        if (!reason.empty()) text += "\n" + reason;
        failed_text_->SetLabel(text);
        failed_text_->Show();
    }
    result_text_->Show();
    FitAndCentre();
    if (open_button_->IsShown())
        open_button_->SetFocus();
    else
        close_button_->SetFocus();
}

void RecoveryDialog::OnClose(wxCloseEvent& event)
{
    // The recovery thread queues its end to this dialog: until it has been
    // handled the dialog stays.
    if (!done_) {
        if (event.CanVeto()) event.Veto();
        return;
    }
    Finish();
}

void RecoveryDialog::Finish()
{
    if (IsModal()) {
        EndModal(0);
    } else {
        SetReturnCode(0);
        Hide();
    }
}
