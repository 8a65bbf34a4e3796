// Task threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "domain/task_thread.h"

namespace {

using namespace std::chrono_literals;

// Shared by the callbacks and the tests; each test zeroes the counters it checks before starting a
// thread.
std::atomic<int> g_runs{0};
std::atomic<int> g_finishes{0};
std::atomic<void*> g_seen{nullptr};

void count_run(void* user)
{
    g_seen = user;
    ++g_runs;
}

void count_finish(void*) { ++g_finishes; }

// Polls every 5 ms, at most 2000 times (about 10 s), and reports whether the value reached
// `wanted`.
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
    // Waits on the finish count only, so the run count checked next must already be 1 when the
    // finish callback fires.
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

}  // namespace
