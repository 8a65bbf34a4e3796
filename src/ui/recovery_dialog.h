// The modal window that runs one recovery: on its first idle event it starts
// the recovery thread, shows a bar and "n of m files, x of y MB" that follow
// the job, and "Stop" while the ticked files are written; then a summary
// (green when every file was written, else how many could not be and why),
// "Open folder" when files were written, and "Close".
//
// The recovery thread's only message to the dialog is RecoveryDone, queued
// to the dialog, so the dialog neither ends nor lets itself be closed before
// that call has been handled. The counts are read from the job's
// RecoveryProgress on a timer.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "domain/domain_listeners.h"

struct ScanContext;

// Window ids of the buttons.
constexpr wxWindowID JT_RECOVERY_STOP_ID = 1;
constexpr wxWindowID JT_RECOVERY_CLOSE_ID = 2;
constexpr wxWindowID JT_RECOVERY_OPEN_ID = 3;

class RecoveryDialog : public wxDialog, public RecoveryListener {
public:
    RecoveryDialog();
    ~RecoveryDialog() override;

    // A caption-only dialog, transient for `parent` (may be null) and centred
    // on it; false when the window is not made.
    bool Create(wxWindow* parent, const wxPoint& pos, const wxSize& size, const wxString& title);
    bool Create(const wxPoint& pos, const wxSize& size, const wxString& title)
    {
        return Create(nullptr, pos, size, title);
    }

    // True once the recovery's end has been handled: only then can it be left.
    bool done() const { return done_; }

    wxGauge* gauge_;             // share of the bytes written so far
    wxButton* stop_button_;      // id 1
    ScanContext* context_;       // set by the creator before ShowModal; not owned
    bool started_;               // the recovery thread has been started
    wxButton* close_button_;     // id 2
    wxStaticText* result_text_;  // "Recovery finish." or why nothing was written
    wxStaticText* failed_text_;  // how many ticked files could not be written, and why
    wxStaticText* counts_text_;  // "n of m files, x of y MB"; at the end what was written
    wxButton* open_button_;      // id 3: the output folder in the file manager

    // Reads the job's counts into the bar and the counts line.
    void ShowProgress();

    // RecoveryListener: hops to the GUI thread through this dialog's queue.
    void RecoveryDone(const RecoveryOutcome& outcome) override;

private:
    void OnButton(wxCommandEvent& event);
    void OnRecoveryDone(const RecoveryOutcome& outcome);
    void OnClose(wxCloseEvent& event);
    // The starter: first idle event with a context.
    void OnIdleStart(wxIdleEvent& event);
    void OnTimer(wxTimerEvent& event);
    // Leaves the modal loop with code 0 (or hides the dialog when it is not
    // modal).
    void Finish();
    // Fits the dialog to its contents and centres it on its parent again.
    void FitAndCentre();

    bool done_;        // the recovery's end has been handled
    wxTimer refresh_;  // reads the job's counts while it runs

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(RecoveryDialog);
    wxDECLARE_EVENT_TABLE();
};
