// The modal window that runs one recovery: on its first idle event it starts
// the recovery thread, shows a moving bar and "Stop" while the ticked files
// are written, then the outcome and "Close".
//
// The recovery thread's only message to the dialog is the queued
// EVT_RECOVERY_DONE, so the dialog neither ends nor lets itself be closed
// before that event has been handled.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

struct ScanContext;

// Window ids of the two buttons.
constexpr wxWindowID JT_RECOVERY_STOP_ID = 1;
constexpr wxWindowID JT_RECOVERY_CLOSE_ID = 2;

class JtRecoveryFileDialog : public wxDialog {
 public:
  JtRecoveryFileDialog();
  ~JtRecoveryFileDialog() override;

  // A caption-only dialog without parent; false when the window is not made.
  bool Create(const wxPoint& pos, const wxSize& size, const wxString& title);

  // True once EVT_RECOVERY_DONE has been handled: only then can it be left.
  bool done() const { return done_; }

  wxGauge* gauge_;              // moving bar of the running job
  wxButton* stop_button_;       // id 1
  ScanContext* context_;        // set by the creator before ShowModal; not owned
  bool started_;                // the recovery thread has been started
  wxButton* close_button_;      // id 2
  wxStaticText* result_text_;   // "Recovery finish." or why nothing was written
  wxStaticText* failed_text_;   // how many ticked files could not be written

 private:
  void OnButton(wxCommandEvent& event);
  void OnRecoveryDone(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  // The starter: first idle event with a context.
  void OnIdleStart(wxIdleEvent& event);
  void OnPulse(wxTimerEvent& event);
  // Leaves the modal loop with code 0 (or hides the dialog when it is not
  // modal).
  void Finish();

  bool done_;        // EVT_RECOVERY_DONE has been handled
  wxTimer pulse_;    // keeps the indeterminate bar moving

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtRecoveryFileDialog);
  wxDECLARE_EVENT_TABLE();
};
