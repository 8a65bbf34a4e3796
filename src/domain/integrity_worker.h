// Checks found files for integrity (service/integrity.h) one at a time on a
// worker thread of its own, at a low priority, so that the marks of the
// listed files come in without slowing the scan beyond one reader more.
//
// Threads: Check, Cancel and WaitIdle are called from one thread (the GUI
// thread, or a test's); the worker reads the source through the copied
// handle only and never reads a record. It writes a mark into its record,
// holding first its own mutex and then the scan context's results_mutex, and only while
// no Cancel came after the record was handed in: a record may be freed once
// Cancel has returned.
#ifndef REVENNA_DOMAIN_INTEGRITY_WORKER_H
#define REVENNA_DOMAIN_INTEGRITY_WORKER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "domain/result_model.h"

struct ScanContext;

class IntegrityWorker {
public:
    IntegrityWorker() = default;
    // Cancels, then ends and joins the thread.
    ~IntegrityWorker();
    IntegrityWorker(const IntegrityWorker&) = delete;
    IntegrityWorker& operator=(const IntegrityWorker&) = delete;

    // Called on the worker thread, under the worker's mutex, after each mark
    // was written (not after a check whose mark was dropped). Once it has
    // been replaced, the one before is never called again.
    void SetNotify(std::function<void()> notify);

    // Replaces what waits to be checked with these records, in this order
    // (the first goes first). Records already checked, the one being checked
    // and records without a found file are left out. `ctx` (may be null)
    // guards the records; it is locked here while they are read.
    void Check(ScanContext* ctx, const std::vector<FileRecord*>& files);
    // Drops what waits and returns once no check runs; no mark is written
    // after it returns.
    void Cancel();
    // Waits until nothing waits and no check runs, at most `timeout_ms`;
    // true when idle. For tests and for callers that need every mark.
    bool WaitIdle(int timeout_ms);
    // Checks begun since the worker was made.
    unsigned long started() const;
    // While held, no new check begins (one under way runs to its end); what
    // is queued meanwhile waits in its order. For tests that need to see
    // the order of a queue before the worker takes from it.
    void Hold(bool held);

private:
    // What one check needs, copied from its record when it is queued.
    struct Job {
        FileRecord* file;  // receives the mark; never read by the worker
        uint64_t offset;   // the found file's place in the source and its size
        uint64_t size;
        std::string kind;               // its category name ("jpg")
        rvn_handle source;              // the extract handle of its partition
        ScanContext* ctx;               // guards `file`; may be null
        std::vector<rvn_piece> pieces;  // the found file's pieces; empty: one run
    };
    void Loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a job was queued, or quit
    std::condition_variable idle_;  // a check ended
    std::deque<Job> queue_;
    FileRecord* running_ = nullptr;  // the record being checked; null when idle
    unsigned long generation_ = 0;   // raised by Cancel: older checks write nothing
    std::atomic<bool> stop_{false};  // set by Cancel while a check runs: it ends early
    unsigned long started_ = 0;
    bool quit_ = false;
    bool held_ = false;
    std::thread thread_;  // started by the first Check; joined by the destructor
    std::function<void()> notify_;
};

#endif
