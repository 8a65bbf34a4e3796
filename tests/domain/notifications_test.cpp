// Task threads and the event types.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "domain/domain_events.h"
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

TEST(DomainEvents, TypesAreDistinctAndReachBoundHandlersThroughTheQueue)
{
    const wxEventType types[] = {EVT_DRIVES_LISTED,   EVT_IMAGE_IMPORTED, EVT_SCAN_PROGRESS,
                                 EVT_RECOVERY_DONE,   EVT_PREVIEW_READY,  EVT_UPDATE_RESULT,
                                 EVT_LANGUAGE_CHANGED};
    std::set<wxEventType> distinct(std::begin(types), std::end(types));
    EXPECT_EQ(distinct.size(), 7u);
    for (wxEventType t : types) EXPECT_NE(t, wxEVT_NULL);

    wxEvtHandler handler;
    std::vector<int> got;
    handler.Bind(wxEventTypeTag<wxCommandEvent>(EVT_SCAN_PROGRESS),
                 [&](wxCommandEvent& e) { got.push_back(e.GetInt()); });
    handler.Bind(wxEventTypeTag<wxCommandEvent>(EVT_RECOVERY_DONE),
                 [&](wxCommandEvent& e) { got.push_back(1000 + (int)e.GetExtraLong()); });
    std::thread sender([&] {
        for (int p = 1; p <= 3; ++p) {
            wxCommandEvent* e = new wxCommandEvent(EVT_SCAN_PROGRESS, 0);
            e->SetInt(p);
            wxQueueEvent(&handler, e);
        }
        wxCommandEvent* done = new wxCommandEvent(EVT_RECOVERY_DONE, 0);
        done->SetExtraLong(2);
        wxQueueEvent(&handler, done);
    });
    sender.join();
    EXPECT_TRUE(got.empty());  // queued, not yet handled
    // What the event loop does when idle: every handler with queued events
    // handles them, in the order queued.
    ASSERT_NE(wxTheApp, nullptr);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 1002}));
}

}  // namespace
