/*
 * Tests a queue whose tasks run on a worker thread rather than on the caller's. Tasks given to
 * post run in the order they were posted, and isCurrent is true only on that worker. waitUntilIdle
 * blocks until everything posted so far has run, so the tests read shared results only after it
 * returns. A task that throws has its message written to stderr, and later tasks still run.
 * Destroying the queue still runs what was queued.
 */
#include "platform/foundation/WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::WorkQueue;

TEST(WorkQueue, RunsTasksInOrderOffTheCallingThread) {
    WorkQueue queue;
    std::vector<int> order;  // written by the worker only; read after waitUntilIdle
    // Starts true, so any task that finds itself on the caller's thread, or off the queue, flips
    // it for good.
    std::atomic<bool> onOtherThread{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i) {
        queue.post([&, i] {
            if (std::this_thread::get_id() == caller || !queue.isCurrent()) onOtherThread = false;
            order.push_back(i);
        });
    }
    queue.waitUntilIdle();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(onOtherThread);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(WorkQueue, AFailingTaskIsReportedAndTheQueueGoesOn) {
    WorkQueue queue;
    int after = 0;
    testing::internal::CaptureStderr();
    queue.post([] { throw std::runtime_error("disk full"); });
    queue.post([&] { ++after; });
    queue.waitUntilIdle();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("disk full"), std::string::npos);
    EXPECT_EQ(after, 1);
}

TEST(WorkQueue, DestructionRunsWhatIsQueuedAndWaitingInsideATaskDoesNotHang) {
    std::atomic<int> ran{0};
    {
        WorkQueue queue;
        queue.post([&] {
            queue.waitUntilIdle();  // from its own worker: returns at once
            ++ran;
        });
        for (int i = 0; i < 10; ++i) queue.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 11);
    WorkQueue unused;  // never started: nothing to join
    unused.waitUntilIdle();
}

}  // namespace
