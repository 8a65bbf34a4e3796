// Shared helpers of the domain tests: an event recorder that stands in for
// the screens, real photos laid out in disk images, and a scan harness.
#ifndef REVENNA_TESTS_DOMAIN_DOMAIN_TEST_SUPPORT_H
#define REVENNA_TESTS_DOMAIN_DOMAIN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "domain/domain_listeners.h"
#include "domain/recovery_controller.h"
#include "domain/result_model.h"
#include "domain/scan_context.h"
#include "domain/task_thread.h"
#include "media/source.h"
#include "test_files.h"

namespace domain_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One call the controller made on a listener (or, for the marks target, a
// queued wx event), with what it carried.
enum class Call {
    DrivesListed,
    ImageImported,
    DriveRefused,
    DriveOpened,
    FolderFound,
    Progress,
    ScanEnded,
    RecoveryDone,
    PreviewReady,
    Event,
};

struct Recorded {
    explicit Recorded(Call c) : call(c) {}
    Call call;
    FolderRecord* image = nullptr;  // ImageImported; DriveRefused: the device
    int refusal = 0;                // DriveRefused
    bool opened = false;            // DriveOpened (image: the chosen record)
    std::thread::id thread;         // DriveOpened: the thread it came on
    bool already_listed = false;
    FileRecord* last = nullptr;  // FolderFound
    int parts = 0;               // Progress
    unsigned long long files = 0;
    uint64_t unreadable = 0;  // ScanEnded
    std::string why;
    RecoveryOutcome outcome;  // RecoveryDone
    int serial = 0;           // PreviewReady
    std::shared_ptr<PreviewPixels> pixels;
    wxEventType type = wxEVT_NULL;  // Event
};

// Stands in for every screen: records the calls the controller makes (from
// any thread) and the events queued to it, in arrival order.
class EventRecorder : public wxEvtHandler,
                      public DriveListListener,
                      public ScanListener,
                      public RecoveryListener,
                      public PreviewListener {
public:
    void DrivesListed() override { Add(Recorded{Call::DrivesListed}); }
    void ImageImported(FolderRecord* image, bool already_listed) override
    {
        Recorded r{Call::ImageImported};
        r.image = image;
        r.already_listed = already_listed;
        Add(std::move(r));
    }
    void DriveRefused(FolderRecord* device, int refusal) override
    {
        Recorded r{Call::DriveRefused};
        r.image = device;
        r.refusal = refusal;
        Add(std::move(r));
    }
    void DriveOpened(FolderRecord* chosen, bool opened) override
    {
        Recorded r{Call::DriveOpened};
        r.image = chosen;
        r.opened = opened;
        r.thread = std::this_thread::get_id();
        Add(std::move(r));
    }
    void FolderFound(FileRecord* last) override
    {
        Recorded r{Call::FolderFound};
        r.last = last;
        Add(std::move(r));
    }
    void Progress(int parts, unsigned long long files) override
    {
        Recorded r{Call::Progress};
        r.parts = parts;
        r.files = files;
        Add(std::move(r));
    }
    void Ended(uint64_t unreadable_bytes, const std::string& why) override
    {
        Recorded r{Call::ScanEnded};
        r.unreadable = unreadable_bytes;
        r.why = why;
        Add(std::move(r));
    }
    void RecoveryDone(const RecoveryOutcome& outcome) override
    {
        Recorded r{Call::RecoveryDone};
        r.outcome = outcome;
        Add(std::move(r));
    }
    void PreviewReady(int serial, std::unique_ptr<PreviewPixels> pixels) override
    {
        Recorded r{Call::PreviewReady};
        r.serial = serial;
        r.pixels = std::move(pixels);
        Add(std::move(r));
    }
    void QueueEvent(wxEvent* event) override
    {
        Recorded r{Call::Event};
        r.type = event->GetEventType();
        delete event;
        Add(std::move(r));
    }

    std::vector<Recorded> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    // Waits until pred holds on the calls so far; false on timeout.
    bool WaitFor(const std::function<bool(const std::vector<Recorded>&)>& pred,
                 std::chrono::milliseconds timeout = 60s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, timeout, [&] { return pred(events_); });
    }

    size_t Count(Call call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const Recorded& e : events_) n += e.call == call;
        return n;
    }
    // Queued wx events of this type.
    size_t Count(wxEventType type)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const Recorded& e : events_) n += e.call == Call::Event && e.type == type;
        return n;
    }

private:
    void Add(Recorded r)
    {
        // Notified under the lock: a waiter that returns may destroy the
        // recorder at once.
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(r));
        cond_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<Recorded> events_;
};

inline bool IsScanEnd(const Recorded& e) { return e.call == Call::ScanEnded; }

inline bool IsPercent(const Recorded& e) { return e.call == Call::Progress; }

// A photo made by ImageMagick and where it lies in the disk image.
struct Photo {
    std::string ext;  // "jpg", "png", "bmp"
    std::string bytes;
    uint64_t offset;
    std::string Name() const { return std::to_string(offset / 512) + "." + ext; }
};

// Makes a photo with `convert` (e.g. "-size 160x120 gradient:red-blue").
inline std::string MakePhoto(const fs::path& dir, const std::string& spec, const std::string& file)
{
    const fs::path out = dir / file;
    const std::string cmd = "convert " + spec + " '" + out.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return ReadAll(out);
}

// Writes a disk image of `size` bytes: seeded random filler over the first
// `filler` bytes (the rest stays a sparse hole), the photos at their offsets.
inline void LayOut(const fs::path& image, uint64_t size, uint64_t filler,
                   const std::vector<Photo>& photos)
{
    std::mt19937 random(20261216);
    std::string fill(filler, '\0');
    for (char& c : fill) c = (char)(random() & 0xff);
    for (const Photo& p : photos) fill.replace(p.offset, p.bytes.size(), p.bytes);
    WriteAll(image, fill);
    fs::resize_file(image, size);
}

// Worker threads of the tests that have fully ended (destructor ran).
inline std::atomic<int>& FinishedThreads()
{
    static std::atomic<int> count{0};
    return count;
}

inline void CountFinished(void*) { ++FinishedThreads(); }

// Starts a detached thread as the screens do, counting its end.
inline bool StartTask(TaskFunc body, void* user) { return RunDetached(body, user, CountFinished); }

// A ScanContext as the drive selection screen keeps it, with a recorder in
// place of every screen, and an image imported into the drive tree.
class ScanHarness {
public:
    ScanHarness()
    {
        ctx.drive_screen = &drives;
        ctx.results_screen = &results;
        ctx.recovery_dialog = &dialog;
        RecoveryController::Instance();
        RecoveryController::ListDrives(&ctx);
    }

    ~ScanHarness()
    {
        // What the results screen's Back and the drive screen's Back do.
        RecoveryController::StopScan(&ctx);
        if (scanning)
            results.WaitFor([](const std::vector<Recorded>& ev) {
                for (const Recorded& e : ev)
                    if (IsScanEnd(e)) return true;
                return false;
            });
        RecoveryController::scan_state = SCAN_FINISHED;
        // The context must outlive the workers' last touch of its results_mutex.
        for (int i = 0; i < 6000 && FinishedThreads().load() < started_; ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(FinishedThreads().load(), started_) << "a worker thread did not end";
        if (ctx.partition_record) {
            ClearFolder(ctx.partition_record);
            ctx.partition_record->folders.clear();
            RecoveryController::DiscardResults(ctx.partition_record);
        }
        scan_service* info = RecoveryController::Service();
        info->free_tree(ctx.drive_tree->node);
        DestroyFolder(ctx.drive_tree);
    }

    // Imports the image and selects its partition.
    FolderRecord* Import(const fs::path& image)
    {
        RecoveryController::ImportImage(&ctx, image.string());
        FolderRecord* device = ctx.drive_tree->last_child;
        ctx.partition_record = device->first_child;
        ctx.partition = ctx.partition_record->node;
        return device;
    }

    void StartScan(int type_mask)
    {
        ctx.type_mask = type_mask;
        scanning = true;
        ++started_;
        ASSERT_TRUE(StartTask(RecoveryController::ScanJob, &ctx));
    }

    // Waits for the scan's end and plays the results screen's part.
    bool WaitScanEnd(std::chrono::milliseconds timeout = 120s)
    {
        bool ended = results.WaitFor(
            [](const std::vector<Recorded>& ev) {
                for (const Recorded& e : ev)
                    if (IsScanEnd(e)) return true;
                return false;
            },
            timeout);
        if (ended) RecoveryController::scan_state = SCAN_FINISHED;
        return ended;
    }

    void RunRecovery()
    {
        ++started_;
        ASSERT_TRUE(StartTask(RecoveryController::RecoverJob, &ctx));
    }

    // Waits for the recovery's end.
    Recorded WaitRecovery()
    {
        EXPECT_TRUE(dialog.WaitFor([](const std::vector<Recorded>& ev) { return !ev.empty(); }));
        std::vector<Recorded> ev = dialog.Events();
        EXPECT_EQ(ev.size(), 1u);
        return ev.empty() ? Recorded{Call::RecoveryDone} : ev.front();
    }

    FolderRecord* Folder(const wxString& name)
    {
        for (FolderRecord* f = ctx.partition_record->first_child; f; f = f->next)
            if (f->name == name) return f;
        return nullptr;
    }

    ScanContext ctx;
    EventRecorder drives;
    EventRecorder results;
    EventRecorder dialog;
    bool scanning = false;

private:
    int started_ = FinishedThreads().load();  // threads started, plus those ended before
};

// Reads through the card; the first read that reaches `gate` waits until
// the test opens it, which holds a copy inside the file at the gate.
class GateSource {
public:
    GateSource(rvn_handle inner, uint64_t gate) : inner_(inner), gate_(gate)
    {
        handle_ = rvn_source_new(&kOps, this, inner ? inner->size : 0);
    }
    ~GateSource()
    {
        Open();
        rvn_close(handle_);
    }
    GateSource(const GateSource&) = delete;
    GateSource& operator=(const GateSource&) = delete;

    rvn_handle handle() const { return handle_; }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 30s, [this] { return reached_; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    static long long read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
    {
        GateSource* self = static_cast<GateSource*>(source->backend);
        if (offset + len > self->gate_) {
            std::unique_lock<std::mutex> lock(self->mutex_);
            self->reached_ = true;
            self->changed_.notify_all();
            self->changed_.wait(lock, [self] { return self->open_; });
        }
        return rvn_read_at(self->inner_, offset, buf, len);
    }
    static void close(rvn_source*) {}
    static constexpr rvn_source_ops kOps = {"gate", read_at, close};

    rvn_handle inner_;
    uint64_t gate_;
    rvn_handle handle_ = RVN_NO_HANDLE;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// Ticks the partition, its folders and their files (as the browser does).
inline void TickAll(ScanContext* ctx, bool files = true)
{
    ResultsLock lock(ctx);
    ctx->partition_record->ticked = 1;
    for (FolderRecord* f = ctx->partition_record->first_child; f; f = f->next) {
        f->ticked = 1;
        for (FileRecord* r = f->first_file; r; r = r->next) r->ticked = files ? 1 : 0;
    }
}

}  // namespace domain_test

#endif
