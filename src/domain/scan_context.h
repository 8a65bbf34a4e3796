// The one record shared by the screens, the controller and the worker threads.
#ifndef REVENNA_DOMAIN_SCAN_CONTEXT_H
#define REVENNA_DOMAIN_SCAN_CONTEXT_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "domain/domain_listeners.h"
#include "service/fs_names.h"
#include "service/scan_service.h"

struct FolderRecord;

enum ScanState {
    SCAN_IDLE = 0,
    SCAN_RUNNING = 1,
    SCAN_PAUSED = 2,
    SCAN_STOPPING = 3,
    SCAN_FINISHED = 4,
};

// The drive selection screen creates it (all fields zero) and owns it for the
// life of the program; the lock of its results and the conditions on that lock
// are members, made with it. The screens put themselves into the listener
// fields while they are shown.
struct ScanContext {
    ScanContext() = default;
    ScanContext(const ScanContext&) = delete;
    ScanContext& operator=(const ScanContext&) = delete;
    ~ScanContext()
    {
        if (drive_opener.joinable()) drive_opener.join();
    }

    PreviewListener* results_panel = nullptr;     // results browser; not used by the controller
    RecoveryListener* recovery_dialog = nullptr;  // told how RecoverJob ended
    DriveListListener* drive_screen = nullptr;    // told of ListDrives and ImportImage
    ScanListener* results_screen = nullptr;       // told of the scan's folders, progress, end
    // Guards the result lists below partition_record, the ticks, and the
    // pause/resume/stop hand-shakes; taken through ResultsLock.
    std::mutex results_mutex;
    std::condition_variable resume_cond;  // on results_mutex: the parked scan thread waits on it
    std::condition_variable ack_cond;     // on results_mutex: the GUI thread waits for the scan
    int type_mask = kEveryKind;           // kGroup* bits; kEveryKind: every kind
    FolderRecord* drive_tree = nullptr;   // mirror of the whole media tree
    std::string output_dir;               // folder that receives recovered files (UTF-8)
    rvn_node* partition = nullptr;        // the partition node to scan
    FolderRecord* partition_record = nullptr;  // its mirror record; root of the scan's results
    int max_parts = 0;                         // highest progress announced, in parts of
                                               // kProgressWhole (scan thread)
    // Under results_mutex: files mirrored so far by the current scan (written by
    // the scan thread), and how the last scan ended (an rvn_scan_end, set
    // before its end is told).
    unsigned long long files_found = 0;
    int scan_end = 0;
    std::string scan_date;  // today's ISO date, taken once per scan by ScanJob
    // Disk images imported in this session, in import order (GUI thread):
    // ListDrives lists them again after the drive list was discarded.
    std::vector<std::string> imported_images;  // UTF-8 paths
    // The scanned file system's names, built by the scan thread before it
    // searches; read by the scan thread only while it runs.
    std::shared_ptr<const FsIndex> names;

    // The thread of OpenDriveInBackground: the system may ask the user for a
    // password while it opens a disk, for as long as the user takes. GUI
    // thread: started by OpenDriveInBackground, joined by the next one, by
    // DiscardDrives and by the context's end. drive_opening is true from its
    // start until just before it tells DriveOpened.
    std::thread drive_opener;
    std::atomic<bool> drive_opening{false};

    // Under results_mutex: true while ScanJob runs, so that pause and stop never
    // wait for an answer from a scan that has already ended.
    bool scan_active = false;
    // Under results_mutex: counts the scan thread's answers on ack_cond, so that a
    // waiting GUI thread can tell an answer from a spurious wake-up.
    unsigned long ack_count = 0;
};

// Holds the context's results_mutex: take it to read the scanned partition's
// folder and file lists or to write ticks while a scan or a recovery may run.
// A null context locks nothing. Never hold it across PauseScan, ResumeScan or
// StopScan.
class ResultsLock {
public:
    explicit ResultsLock(ScanContext* ctx)
    {
        if (ctx) held_ = std::unique_lock<std::mutex>(ctx->results_mutex);
    }
    // The held lock, for waiting on the context's conditions.
    std::unique_lock<std::mutex>& held() { return held_; }

private:
    std::unique_lock<std::mutex> held_;
};

#endif
