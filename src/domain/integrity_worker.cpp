#include "domain/integrity_worker.h"

#include <chrono>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "domain/scan_context.h"
#include "service/integrity.h"

IntegrityWorker::~IntegrityWorker()
{
    Cancel();
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void IntegrityWorker::SetNotify(std::function<void()> notify)
{
    std::lock_guard<std::mutex> lock(mutex_);
    notify_ = std::move(notify);
}

void IntegrityWorker::Check(ScanContext* ctx, const std::vector<FileRecord*>& files)
{
    std::vector<Job> jobs;
    {
        // The scan thread appends records meanwhile; the fields read here
        // stay as they are once a record is listed.
        ResultsLock lists(ctx);
        for (FileRecord* file : files) {
            if (!file || file->checked || !file->file) continue;
            const rvn_file* found = file->file;
            const rvn_node* category = found->category;
            if (!category || !category->parent || category->parent->extract_handle == RVN_NO_HANDLE)
                continue;
            jobs.push_back(
                Job{file, found->offset, found->size, category->name ? category->name : "",
                    category->parent->extract_handle, ctx,
                    std::vector<rvn_piece>(found->pieces, found->pieces + found->piece_count)});
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    for (Job& job : jobs)
        if (job.file != running_) queue_.push_back(std::move(job));
    if (queue_.empty()) return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] {
                // Below the scan and the preview: a mark may come late, a
                // found file may not. Not the lowest: the worker briefly
                // holds the results' lock to write a mark, and a thread that
                // a busy machine almost never runs would hold the scan and
                // the screen waiting for that lock; nice 10 still gives way
                // to them. On Linux a thread's nice value is its own.
                setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
                Loop();
            });
        } catch (const std::system_error&) {
            queue_.clear();
            return;
        }
    }
    wake_.notify_one();
}

void IntegrityWorker::Cancel()
{
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.clear();
    ++generation_;
    // A long video's check ends at its next piece rather than at its end.
    if (running_) stop_ = true;
    idle_.wait(lock, [this] { return running_ == nullptr; });
    stop_ = false;
}

bool IntegrityWorker::WaitIdle(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [this] { return running_ == nullptr && queue_.empty(); });
}

unsigned long IntegrityWorker::started() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

void IntegrityWorker::Hold(bool held)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
    }
    wake_.notify_one();
}

void IntegrityWorker::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || (!held_ && !queue_.empty()); });
        if (quit_) return;
        const Job job = queue_.front();
        queue_.pop_front();
        running_ = job.file;
        const unsigned long generation = generation_;
        ++started_;
        lock.unlock();

        const Integrity mark =
            check_found_file(job.source, job.pieces.data(), job.pieces.size(), job.offset, job.size,
                             job.kind.c_str(), 64ull << 20, &stop_);

        lock.lock();
        running_ = nullptr;
        // A Cancel since the job was taken may have let its record go.
        if (generation == generation_) {
            {
                ResultsLock results(job.ctx);
                job.file->integrity = mark;
                job.file->checked = true;
            }
            // Under the worker's mutex: once Cancel has returned, nobody is
            // told of a mark any more.
            if (notify_) notify_();
        }
        idle_.notify_all();
    }
}
