// Task threads, and how a listener call reaches the GUI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>

#include "domain/domain_listeners.h"
#include "domain/task_thread.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_runs{0};
std::atomic<int> g_finishes{0};
std::atomic<void*> g_seen{nullptr};

void count_run(void* user)
{
    g_seen = user;
    ++g_runs;
}

void count_finish(void*) { ++g_finishes; }

bool wait_until(const std::atomic<int>& value, int wanted)
{
    for (int i = 0; i < 2000 && value.load() < wanted; ++i) std::this_thread::sleep_for(5ms);
    return value.load() >= wanted;
}

TEST(TaskThread, RunsBodyWithUserDataThenFinishes)
{
    g_runs = 0;
    g_finishes = 0;
    int data = 7;
    ASSERT_TRUE(RunDetached(count_run, &data, count_finish));
    ASSERT_TRUE(wait_until(g_finishes, 1));
    EXPECT_EQ(g_runs.load(), 1);
    EXPECT_EQ(g_seen.load(), &data);
}

TEST(TaskThread, NullBodyStillFinishes)
{
    g_finishes = 0;
    g_runs = 0;
    ASSERT_TRUE(RunDetached(nullptr, nullptr, count_finish));
    ASSERT_TRUE(wait_until(g_finishes, 1));
    EXPECT_EQ(g_runs.load(), 0);
}

// The screens' way to take a listener call: queue it on their own handler
// with CallAfter from the worker thread, handle it when the GUI thread's
// loop gets to it, in the order the calls were made.
class HoppingListener : public wxEvtHandler, public ScanListener, public RecoveryListener {
public:
    void FolderFound(FileRecord*) override {}
    void Progress(int parts, unsigned long long) override
    {
        CallAfter([this, parts] { got.push_back(parts); });
    }
    void Ended(uint64_t, const std::string&) override {}
    void RecoveryDone(const RecoveryOutcome& outcome) override
    {
        CallAfter([this, outcome] { got.push_back(1000 + (int)outcome.failed); });
    }
    std::vector<int> got;
};

TEST(DomainListeners, CallsFromAWorkerReachTheHandlerThroughItsQueueInOrder)
{
    HoppingListener handler;
    std::thread sender([&] {
        for (int p = 1; p <= 3; ++p) static_cast<ScanListener&>(handler).Progress(p, 0);
        RecoveryOutcome done;
        done.failed = 2;
        static_cast<RecoveryListener&>(handler).RecoveryDone(done);
    });
    sender.join();
    EXPECT_TRUE(handler.got.empty());  // queued, not yet handled
    // What the event loop does when idle: every handler with queued calls
    // handles them, in the order queued.
    ASSERT_NE(wxTheApp, nullptr);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(handler.got, (std::vector<int>{1, 2, 3, 1002}));
}

}  // namespace
