// The results screen: the third screen of the recovery flow. On
// MSG_START_SCAN it shows itself and starts the scan thread; a progress row
// (bar, percentage, Pause/Resume, Stop) sits above the results browser, and
// Back and Recover below it, with the line of what is ticked above Recover.
// Back asks before found files would be lost, then stops the scan, discards
// its results and hands over to the drive selection screen with
// MSG_BACK_TO_DRIVES.
#pragma once

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/gauge.h>

#include "domain/tiv_observer.h"

class JtSplitterWindow;
class JtStaticText;
class JtWordButton;
struct ScanContext;

// Window ids of the screen and its children.
constexpr wxWindowID JT_RECOVERY_FILE_WINDOW_ID = 2006;
constexpr wxWindowID JT_RESULTS_BACK_ID = 1;
constexpr wxWindowID JT_RESULTS_RECOVER_ID = 2;
constexpr wxWindowID JT_RESULTS_PAUSE_ID = 5;
constexpr wxWindowID JT_RESULTS_STOP_ID = 6;

class JtRecoveryFileWindow : public wxControl, public TivObserver, public TivSubject {
 public:
  JtRecoveryFileWindow();

  // A borderless control as large as the background (not owned; it must
  // outlive the screen), hidden by its owner after creation. False when the
  // window is not made; nothing is built then.
  bool Create(wxWindow* parent, wxBitmap* background, const wxPoint& pos,
              const wxValidator& validator = wxDefaultValidator);

  // Labels of Back, Recover, Pause and Stop again, and both button rows laid
  // out for them.
  void RefreshLabels();

  // Acts on MSG_START_SCAN (the argument is the ScanContext) only.
  void Update(TivSubject* subject, void* arg) override;

  JtSplitterWindow* browser_;
  wxBitmap* background_;        // the content area's background; not owned
  JtWordButton* back_button_;
  JtWordButton* recover_button_;
  int width_;                   // background width W
  int height_;                  // background height H
  ScanContext* context_;        // from MSG_START_SCAN; owned by the drive screen
  wxGauge* gauge_;
  JtStaticText* percent_label_;
  // Left of the percentage once a scan has ended: how much could not be
  // read, or why the scan ended before the partition's end. Hidden while
  // empty.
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
  void OnScanProgress(wxCommandEvent& event);
  void OnSelectionChanged(wxCommandEvent& event);
  void PlaceSelectionLabel();
  void ShowPercent(int percent);
  // Sets the status text (empty: hides it) and lays out the progress row.
  void ShowStatus(const wxString& text);
  void StopScanning();

  // Set by Back while the stopped scan's end event is still queued: until it
  // arrives, queued progress events belong to results already freed and are
  // dropped unread.
  bool stale_events_;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtRecoveryFileWindow);
  wxDECLARE_EVENT_TABLE();
};
