// The recovery controller: the only code that drives the scan service on
// behalf of the screens.
//
// Threads: the GUI thread calls ListDrives, ImportImage, OpenDrive,
// OpenDriveInBackground, DiscardDrives, PauseScan, ResumeScan, StopScan,
// DiscardScan, StartRecovery, StopRecovery, RequestPreview, DiscardResults
// and Shutdown; OpenDriveInBackground runs OpenDrive on a thread of its own.
// ScanJob runs on a scan thread, RecoverJob on a recovery thread and
// PreviewLoop on the preview thread (each run by RunDetached). Results
// reach the screens only through the listeners of domain_listeners.h.
// Paths and texts are UTF-8.
#ifndef REVENNA_DOMAIN_RECOVERY_CONTROLLER_H
#define REVENNA_DOMAIN_RECOVERY_CONTROLLER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "domain/domain_listeners.h"
#include "domain/result_model.h"
#include "domain/scan_context.h"
#include "service/scan_service.h"

// A PreviewRequest is owned by the preview queue, then by the preview thread.
// What the extraction needs is copied from the file record when the request
// is made, so that the preview thread never reads a FileRecord that the
// results screen may be clearing.
struct PreviewRequest {
    std::string path;         // cache file to extract into and decode from
    PreviewListener* target;  // told of the picture; null: flush sentinel
    FileRecord* file;         // the row that asked; never read by the preview thread
    rvn_file* found;          // the found file to extract
    uint64_t size;            // its size in bytes
    rvn_handle holder;        // extract handle of the partition holding it
    int serial;               // handed back to the target, for it to match
};

class RecoveryController {
public:
    virtual ~RecoveryController();

    // The singleton, created on first use together with the service table and
    // the preview thread. Safe to call from any thread.
    static RecoveryController* Instance();
    // The scan service table.
    static scan_service* Service();

    // Enumerates the devices, mirrors the tree into ctx->drive_tree and tells
    // ctx->drive_screen DrivesListed. The partitions of removable
    // devices the listing opened carry their file system's name and usage
    // (ReadDriveUsage); a user's disks listed through the disk service stay
    // closed until OpenDrive.
    // The disk images imported earlier in the session (ctx->imported_images)
    // are listed again after the devices; one that can no longer be read is
    // dropped from the list.
    static void ListDrives(ScanContext* ctx);
    // Adds a disk image under the drive tree: the whole image, then the
    // partitions of its partition table; tells ctx->drive_screen
    // ImageImported with the new device record. The same file imported again
    // adds nothing: the device already listed is told, as already listed. The
    // path is remembered for the session. An image that cannot be read adds
    // nothing and tells nothing; *error (when given) then names the file and
    // the reason.
    static void ImportImage(ScanContext* ctx, const std::string& path,
                            std::string* error = nullptr);
    // The imported image device of the drive tree that reads this file (the
    // same file, however the path is spelled); null when none.
    static FolderRecord* FindImage(ScanContext* ctx, const std::string& path);
    // The imported image devices of the drive tree, in import order.
    static std::vector<FolderRecord*> ImportedImages(ScanContext* ctx);
    // Takes an imported image off the drive tree: its records and nodes are
    // freed and its files closed; a chosen partition on it is forgotten.
    // False, doing nothing, for anything but an imported image device of the
    // tree, or while a scan runs.
    static bool RemoveImage(ScanContext* ctx, FolderRecord* device);
    // Reads, for each partition record of the device, its file system's name
    // and how much of it is in use (fs_name, usage_known, used_size). Only
    // reads, through a handle of its own.
    static void ReadDriveUsage(FolderRecord* device);
    // What the drive list writes in a partition's usage bar: its file system
    // and free space ("FAT16 - 2.1 MB free"), its file system alone when the
    // usage is unknown, or nothing.
    static std::string UsageCaption(const FolderRecord* partition);
    // Opens the disk of the chosen partition record (or device record) when
    // the listing left it closed, as it does for a user whose disks are
    // opened through the system's disk service, which asks its policy and
    // may show a password dialog meanwhile. GUI thread, before the scan
    // starts. True when the disk is open. Otherwise the device record keeps
    // the refusal and ctx->drive_screen is told DriveRefused; each call asks
    // the system again, so a disk refused once may open later.
    static bool OpenDrive(ScanContext* ctx, FolderRecord* chosen);
    // OpenDrive on a thread of its own, so that the window lives on while
    // the system asks for a password; then tells the drive screen
    // DriveOpened on that thread. False, and nothing started, without a
    // record or while another open is under way. Nothing may free the drive
    // tree meanwhile: DiscardDrives waits for the open.
    static bool OpenDriveInBackground(ScanContext* ctx, FolderRecord* chosen);
    // Frees the media tree and its mirror (the drive screen's Back). The
    // session's imported images stay remembered. No scan may run.
    static void DiscardDrives(ScanContext* ctx);

    // Scan thread body (user data: the ScanContext).
    static void ScanJob(void* user);
    // Marks a scan as running before its thread starts, so that a Stop or
    // Back in between waits for it; AbandonScan undoes that when the thread
    // could not be started.
    static void BeginScan(ScanContext* ctx);
    static void AbandonScan(ScanContext* ctx);
    // The scan callback: pause and stop point, mirrors found files, announces
    // rising percentages. Returns -2 to stop the engine.
    static int OnScanProgress(uint64_t end, uint64_t position, rvn_file* found, void* user);

    // GUI thread. Pause returns true when the scan thread was parked, Resume
    // when it was woken; neither waits when the scan has already ended.
    static bool PauseScan(ScanContext* ctx);
    static bool ResumeScan(ScanContext* ctx);
    // Returns once the scan thread has left the engine (at once when no scan
    // runs). The scan's Ended is told on the scan thread before that.
    static void StopScan(ScanContext* ctx);
    // The results screen's Back: stops the scan, empties the scanned
    // partition's record (it stays in the drive tree and can be scanned
    // again) and discards its found files and pending previews.
    static void DiscardScan(ScanContext* ctx);

    // Recovery thread body (user data: the ScanContext). Writes every ticked
    // file of every ticked folder of ctx->partition_record into
    // ctx->output_dir/<folder name>/<file name>, then tells
    // ctx->recovery_dialog RecoveryDone.
    static void RecoverJob(void* user);
    // Marks a recovery as running before its thread starts, so that a Stop
    // pressed before the thread runs is not lost; AbandonRecovery undoes that
    // when the thread could not be started.
    static void BeginRecovery();
    static void AbandonRecovery();
    // BeginRecovery, then the recovery thread (RecoverJob with ctx). False,
    // with nothing running, when the thread could not be started.
    static bool StartRecovery(ScanContext* ctx);
    // Asks a running recovery to stop; ignored when none runs.
    static void StopRecovery();
    // True from BeginRecovery (or RecoverJob's start) until the job ends.
    static bool RecoveryRunning();
    // Waits until no recovery runs, at most `timeout_ms`; true when none runs.
    static bool WaitRecoveryEnd(int timeout_ms);
    // The recovery's copy callback (recovery thread): counts the bytes
    // copied; -2 while the recovery's stop is requested.
    static int OnRecoveryProgress(uint64_t total, uint64_t done, rvn_file* file, void* user);
    // The preview's copy callback (preview thread): -2 while the previews'
    // stop is requested.
    static int OnPreviewProgress(uint64_t total, uint64_t done, rvn_file* file, void* user);

    // Queues a preview of the file, extracted into the cache file `path`;
    // target is told PreviewReady with `serial`. Returns 0;
    // -1 (nothing queued) when `path` is not a file inside a folder other
    // than the file system's root, as when there is no cache folder.
    static int RequestPreview(FileRecord* file, const std::string& path, PreviewListener* target,
                              int serial = 0);
    // The cache file a found file's preview is extracted into: named for the
    // file and the scan that found it, so that a same-named file of another
    // card or scan never reads as cached. Empty without a cache folder.
    static std::string PreviewPath(const FileRecord* file);
    // Preview thread body; never returns.
    static void PreviewLoop(void* user);
    // Stops the preview thread's work on found files, empties the preview
    // cache folder and frees the partition's found files in the service. The
    // scan must have been stopped and the record emptied.
    static void DiscardResults(FolderRecord* partition_record);

    // Before the process ends: stops the scan (waiting until it has left the
    // engine), stops a recovery and waits up to `recovery_wait_ms` for it to
    // remove its unfinished file, stops the preview work and removes the
    // preview cache folder. `ctx` may be null (no scan then). True when the
    // recovery has ended and the cache folder is gone.
    static bool Shutdown(ScanContext* ctx, int recovery_wait_ms = 5000);

    // True when writing into `folder` would write onto the device that holds
    // `partition` (a disk image never conflicts). Recovering there is refused.
    static bool OutputDirOnDevice(const std::string& folder, const rvn_node* partition);

    // State of the current scan (ScanState). The scan thread reads it without
    // a lock; pause, resume and stop write it under the context's results_mutex; the
    // results screen sets SCAN_FINISHED when it handles the scan's end.
    static std::atomic<int> scan_state;
    // Set while a stop of the recovery's copies is requested (StopRecovery,
    // Shutdown); cleared when the recovery ends. The previews never touch it.
    static std::atomic<bool> recovery_cancel;
    // Set while the preview thread's work is being dropped (DiscardResults,
    // Shutdown); cleared once it is. A recovery never reads it.
    static std::atomic<bool> preview_cancel;
    // Counts the scans begun (BeginScan); part of every preview cache name.
    static std::atomic<unsigned> scan_generation;

private:
    RecoveryController();
    scan_service* info_;  // the scan service table; released with free()
};

#endif
