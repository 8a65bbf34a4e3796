#include "window/recovery/jt_recovery_file_dialog.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "domain/domain_dr.h"
#include "domain/domain_events.h"
#include "domain/scan_context.h"

namespace {

// How often the indeterminate bar moves on (it reports no progress).
constexpr int kPulseMs = 100;

// Proportion that lets the outcome row take the dialog's spare height.
constexpr int kGrow = 512;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(JtRecoveryFileDialog, wxDialog);

wxBEGIN_EVENT_TABLE(JtRecoveryFileDialog, wxDialog)
  EVT_BUTTON(JT_RECOVERY_STOP_ID, JtRecoveryFileDialog::OnButton)
  EVT_BUTTON(JT_RECOVERY_CLOSE_ID, JtRecoveryFileDialog::OnButton)
  EVT_COMMAND(wxID_ANY, EVT_RECOVERY_DONE, JtRecoveryFileDialog::OnRecoveryDone)
  EVT_CLOSE(JtRecoveryFileDialog::OnClose)
wxEND_EVENT_TABLE()

JtRecoveryFileDialog::JtRecoveryFileDialog()
    : gauge_(nullptr),
      stop_button_(nullptr),
      context_(nullptr),
      started_(false),
      close_button_(nullptr),
      result_text_(nullptr),
      failed_text_(nullptr),
      done_(false) {}

JtRecoveryFileDialog::~JtRecoveryFileDialog() { pulse_.Stop(); }

bool JtRecoveryFileDialog::Create(const wxPoint& pos, const wxSize& size, const wxString& title) {
  // Caption only: no close box, no system menu.
  if (!wxDialog::Create(nullptr, wxID_ANY, title, pos, size, wxCAPTION, wxASCII_STR(wxDialogNameStr))) return false;

  stop_button_ = new wxButton(this, JT_RECOVERY_STOP_ID, _("Stop"));
  gauge_ = new wxGauge(this, wxID_ANY, 100, wxPoint(0, 0), wxSize(200, 10), wxGA_HORIZONTAL | wxBORDER_NONE);
  gauge_->Pulse();
  result_text_ = new wxStaticText(this, wxID_ANY, _("Recovery finish."));
  result_text_->SetForegroundColour(*wxRED);
  failed_text_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  failed_text_->SetForegroundColour(*wxRED);
  close_button_ = new wxButton(this, JT_RECOVERY_CLOSE_ID, _("Close"));
  result_text_->Hide();
  failed_text_->Hide();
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
  texts->Add(failed_text_);
  wxBoxSizer* row2 = new wxBoxSizer(wxHORIZONTAL);
  row2->AddSpacer(10);
  row2->Add(texts);
  row2->AddSpacer(10);
  row2->Add(close_button_);
  row2->AddSpacer(10);

  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(10);
  column->Add(row1);
  column->AddSpacer(10);
  column->Add(row2, kGrow);
  column->AddSpacer(10);
  SetSizer(column);
  Fit();

  pulse_.SetOwner(this);
  Bind(wxEVT_TIMER, &JtRecoveryFileDialog::OnPulse, this);
  pulse_.Start(kPulseMs);
  Bind(wxEVT_IDLE, &JtRecoveryFileDialog::OnIdleStart, this);
  return true;
}

void JtRecoveryFileDialog::OnIdleStart(wxIdleEvent& event) {
  event.Skip();
  if (started_ || !context_) return;
  started_ = true;
  context_->recovery_dialog = this;
  // Marked as running before its thread starts: a Stop pressed at once is
  // not lost.
  if (!DomainDr::StartRecovery(context_)) {
    // A thread that never ran sends no end event: say so here, or the
    // dialog could never be left.
    wxCommandEvent failed(EVT_RECOVERY_DONE);
    failed.SetInt(-1);
    failed.SetString(_("Nothing selected."));
    ProcessWindowEvent(failed);
  }
  Unbind(wxEVT_IDLE, &JtRecoveryFileDialog::OnIdleStart, this);
}

void JtRecoveryFileDialog::OnPulse(wxTimerEvent&) {
  if (gauge_ && gauge_->IsShown()) gauge_->Pulse();
}

void JtRecoveryFileDialog::OnButton(wxCommandEvent& event) {
  if (event.GetId() == JT_RECOVERY_STOP_ID) {
    // Once the job has ended a stop request has nothing to stop; it must not
    // linger and cancel the next extraction.
    if (done_ || !started_) return;
    DomainDr::StopRecovery();
    stop_button_->Disable();
  } else if (event.GetId() == JT_RECOVERY_CLOSE_ID) {
    if (done_) Finish();
  }
}

void JtRecoveryFileDialog::OnRecoveryDone(wxCommandEvent& event) {
  done_ = true;
  pulse_.Stop();
  stop_button_->Hide();
  gauge_->Hide();
  close_button_->Show();
  if (event.GetInt() == -1)
    result_text_->SetLabel(event.GetString());
  else
    result_text_->SetLabel(_("Recovery finish."));
  // Files that were ticked but could not be written whole are not silently
  // counted as recovered.
  const long failed = event.GetExtraLong();
  if (failed > 0) {
    wxString text = wxString::Format(_("%ld of the selected files could not be written."), failed);
    // Their readable parts, kept under a name that says they are not whole.
    const long partial = event.GetInt() > 0 ? event.GetInt() : 0;
    if (partial > 0)
      text += "\n" + wxString::Format(_("What could be read of %ld of them was kept as .partial files."), partial);
    failed_text_->SetLabel(text);
    failed_text_->Show();
  }
  result_text_->Show();
  Layout();
  Fit();
}

void JtRecoveryFileDialog::OnClose(wxCloseEvent& event) {
  // The recovery thread queues its end event to this dialog: until it has
  // arrived the dialog stays.
  if (!done_) {
    if (event.CanVeto()) event.Veto();
    return;
  }
  Finish();
}

void JtRecoveryFileDialog::Finish() {
  if (IsModal()) {
    EndModal(0);
  } else {
    SetReturnCode(0);
    Hide();
  }
}
