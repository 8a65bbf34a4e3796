// What a recovery is to write, how far it has come and why writes failed:
// the numbers the recovery dialog shows while the job runs and at its end.
//
// Threads: the recovery thread writes RecoveryProgress; the GUI thread reads
// it at any time (every field is atomic) and resets it before a job starts.
#ifndef REVENNA_DOMAIN_RECOVERY_REPORT_H
#define REVENNA_DOMAIN_RECOVERY_REPORT_H

#include <atomic>
#include <cstdint>
#include <string>

struct FolderRecord;

// The files a recovery of the partition record writes: the ticked files of
// its ticked folders, when the record itself is ticked. The caller holds the
// results lock while a scan may run.
struct TickedSelection {
    long files = 0;
    uint64_t bytes = 0;
};
TickedSelection CountTicked(const FolderRecord* partition);

struct RecoveryProgress {
    std::atomic<long> files_total{0};      // files the job is to write
    std::atomic<long> files_done{0};       // files finished, written or not
    std::atomic<long> files_written{0};    // files written whole
    std::atomic<uint64_t> bytes_total{0};  // their bytes
    std::atomic<uint64_t> bytes_done{0};   // bytes of finished files and of the one being copied
    std::atomic<uint64_t> bytes_written{0};
    std::atomic<int> first_error{0};  // errno of the first write that failed; 0: none

    void Reset(const TickedSelection& selection);
    // Takes `error` when it is the first; 0 is ignored.
    void NoteError(int error);
};

// The one recovery at a time.
RecoveryProgress& CurrentRecovery();

// "3 of 12 files, 1.2 of 48.3 MB": both sizes in the unit of the total.
std::string RecoveryCountsText(long files_done, long files_total, uint64_t bytes_done,
                               uint64_t bytes_total);

// Why files could not be written, as a sentence for the user: "The folder is
// read-only." for EROFS, "The disk is full." for ENOSPC and EDQUOT, and so
// on; the system's own text for other errors; empty for 0.
std::string WriteFailureReason(int error);

#endif
