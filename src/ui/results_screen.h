// The results screen: the third screen of the recovery flow. StartScan
// shows it and starts the scan thread; a progress row
// (bar, percentage, the state line above the files found, speed and time
// left, Pause/Resume, Stop) sits above the results browser, and Back and
// Recover below it, with the line of what is ticked above Recover. Back asks
// before found files would be lost, then stops the scan, discards its
// results and hands back to the drive selection screen through its navigator.
#pragma once

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/timer.h>

#include "domain/domain_listeners.h"
#include "domain/scan_status.h"
#include "ui/navigator.h"

class JtProgressBar;
class ResultsBrowser;
class JtStaticText;
class JtWordButton;
struct ScanContext;

// Window ids of the screen and its children.
constexpr wxWindowID JT_RECOVERY_FILE_WINDOW_ID = 2006;
constexpr wxWindowID JT_RESULTS_BACK_ID = 1;
constexpr wxWindowID JT_RESULTS_RECOVER_ID = 2;
constexpr wxWindowID JT_RESULTS_PAUSE_ID = 5;
constexpr wxWindowID JT_RESULTS_STOP_ID = 6;

class ResultsScreen : public wxControl, public ScanListener {
public:
    ResultsScreen();

    // A borderless control as large as the background (not owned; it must
    // outlive the screen), hidden by its owner after creation. False when the
    // window is not made; nothing is built then.
    bool Create(wxWindow* parent, wxBitmap* background, const wxPoint& pos,
                const wxValidator& validator = wxDefaultValidator);

    // Labels of Back, Recover, Pause and Stop again, and both button rows laid
    // out for them.
    void RefreshLabels();

    // Shows the screen and scans the context's partition; the context stays
    // the drive screen's.
    void StartScan(ScanContext* ctx);
    // Who Back hands over to; not owned, may be null.
    void SetNavigator(Navigator* navigator) { navigator_ = navigator; }

    ResultsBrowser* browser_;
    wxBitmap* background_;  // the content area's background; not owned
    JtWordButton* back_button_;
    JtWordButton* recover_button_;
    int width_;             // background width W
    int height_;            // background height H
    ScanContext* context_;  // from StartScan; owned by the drive screen
    Navigator* navigator_ = nullptr;
    JtProgressBar* gauge_;  // range kProgressWhole
    JtStaticText* percent_label_;
    // Right of the percentage, one above the other: the state line
    // ("Scanning", "Stopped at 37%", "Done", "Source could not be read"), and
    // below it the files found, the speed and the time left while scanning;
    // once ended, the files found (or "No files were found."), why the scan
    // ended early and how much could not be read.
    JtStaticText* state_label_;
    JtStaticText* status_label_;
    wxButton* pause_button_;
    wxButton* stop_button_;
    // "12 files selected, 48.3 MB" above Recover; hidden while nothing was
    // found.
    JtStaticText* selection_label_;

    // The files found by the scan shown (0 without one).
    uint64_t FoundFiles() const;
    // Before found files would be thrown away: true when there are none, or
    // when the user agrees to discard them.
    bool ConfirmDiscard();

private:
    void OnPaint(wxPaintEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnPauseResume(wxCommandEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnRecover(wxCommandEvent& event);
    // ScanListener: each call hops to the GUI thread through this window's
    // queue, so the calls are handled in the order the scan made them and
    // are dropped with the window.
    void FolderFound(FileRecord* last) override;
    void Progress(int parts, unsigned long long files) override;
    void Ended(uint64_t unreadable_bytes, const std::string& why) override;
    void OnFolderFound(FileRecord* last);
    void OnProgress(int parts, unsigned long long files);
    void OnEnded(uint64_t unreadable_bytes, const wxString& why);
    void OnStatusTimer(wxTimerEvent& event);
    // Bar and percentage for progress in parts of kProgressWhole.
    void ShowProgress(int parts);
    // Sets the state line and the line below it, and lays out the row.
    void ShowStatus(const wxString& state, const wxString& details);
    // The state and detail lines of a running or paused scan, from what the
    // last progress events said and the speed measured since.
    void ShowRunningStatus();
    // The lines of an ended scan, from what its end said.
    void ShowEndedStatus();
    // Places bar, percentage and state lines between the row's left edge and
    // Pause.
    void LayOutProgressRow();
    // Puts the row back as before any scan.
    void ResetProgressRow();
    void OnSelectionChanged(wxCommandEvent& event);
    void PlaceSelectionLabel();
    void StopScanning();
    // Bytes of the partition being scanned.
    uint64_t RegionBytes() const;

    wxTimer status_timer_;  // ticks once a second while a scan runs
    ScanRate rate_;
    int parts_;  // last progress shown, parts of kProgressWhole
    unsigned long long files_found_;
    bool status_shown_;        // a scan's lines are on show (from its start until Back)
    int ended_phase_;          // the ScanPhase of the ended scan shown; -1 while none ended
    wxString end_why_;         // why it ended early, as its end said
    uint64_t end_unreadable_;  // bytes of it that could not be read

    // Set by Back while the stopped scan's end event is still queued: until it
    // arrives, queued progress events belong to results already freed and are
    // dropped unread.
    bool stale_events_;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(ResultsScreen);
    wxDECLARE_EVENT_TABLE();
};
