#include "platform/foundation/RunLoop.h"

#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::RunLoop;

RunLoop::Options virtualClock(std::size_t ringCapacity = 1024) {
    RunLoop::Options o;
    o.virtualClock = true;
    o.realtimeCapacity = ringCapacity;
    return o;
}

TEST(RunLoop, TasksRunInPostOrderAcrossBothPaths) {
    RunLoop loop(virtualClock());
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.postRealtime([&order] { order.push_back(2); });
    loop.post([&] { order.push_back(3); });
    loop.postRealtime([&order] { order.push_back(4); });
    loop.postRealtime([&order] { order.push_back(5); });
    loop.post([&] {
        order.push_back(6);
        loop.post([&] { order.push_back(8); });  // posted while running: runs after 7
    });
    loop.post([&] { order.push_back(7); });
    EXPECT_TRUE(order.empty());  // nothing runs before the loop does
    EXPECT_EQ(loop.runUntilIdle(), 8u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(loop.runUntilIdle(), 0u);
}

TEST(RunLoop, RunOncePassRunsOnlyTasksPostedBeforeIt) {
    RunLoop loop(virtualClock());
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        loop.post(again);
    };
    loop.post(again);
    EXPECT_EQ(loop.runOnce(), 1u);
    EXPECT_EQ(loop.runOnce(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST(RunLoop, TimersFireOnTheVirtualClock) {
    RunLoop loop(virtualClock());
    std::vector<std::string> log;
    int ticks60 = 0, ticks30 = 0;
    loop.addTimer(1.0 / 60.0, true, [&] { ++ticks60; });
    loop.addTimer(1.0 / 30.0, true, [&] { ++ticks30; });
    loop.postAfter(0.5, [&] { log.push_back("once@" + std::to_string(loop.nowNanos())); });

    EXPECT_EQ(loop.runUntilIdle(), 0u);  // nothing is due at time 0
    loop.advance(1.0);
    EXPECT_EQ(ticks60, 60);
    EXPECT_EQ(ticks30, 30);
    EXPECT_EQ(log, (std::vector<std::string>{"once@500000000"}));  // fired at its own deadline
    EXPECT_EQ(loop.nowNanos(), 1'000'000'000);
    EXPECT_EQ(loop.timerCount(), 2u);  // the one-shot is gone
    loop.advance(0.010);  // less than one interval
    EXPECT_EQ(ticks60, 60);
}

TEST(RunLoop, AHeldUpLoopFiresAnOverdueTimerOnceAndKeepsItsPhase) {
    RunLoop loop(virtualClock());
    std::vector<int64_t> at;
    loop.addTimer(0.1, true, [&] { at.push_back(loop.nowNanos()); });
    loop.advance(0.15);  // one tick at 0.1 s
    loop.jump(0.5);      // busy until 0.65 s: ticks at 0.2 ... 0.6 s are missed
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    loop.advance(0.1);   // back on the grid: the next tick is at 0.7 s
    EXPECT_EQ(at, (std::vector<int64_t>{100'000'000, 650'000'000, 700'000'000}));
}

TEST(RunLoop, TimersFireInDeadlineOrderAndTiesInCreationOrder) {
    RunLoop loop(virtualClock());
    std::string order;
    loop.postAfter(0.3, [&] { order += "C"; });
    loop.postAfter(0.1, [&] { order += "A"; });
    loop.postAfter(0.2, [&] { order += "B1"; });
    loop.postAfter(0.2, [&] {
        order += "B2";
        loop.post([&] { order += "t"; });  // a task posted by a timer runs before the next deadline
    });
    loop.advance(1.0);
    EXPECT_EQ(order, "AB1B2tC");
}

TEST(RunLoop, CancelStopsATimerEvenFromInsideItsOwnCallback) {
    RunLoop loop(virtualClock());
    int a = 0, b = 0;
    RunLoop::TimerId idA = 0;
    idA = loop.addTimer(0.1, true, [&] {
        if (++a == 3) loop.cancelTimer(idA);
    });
    const RunLoop::TimerId idB = loop.addTimer(0.1, true, [&] { ++b; });
    loop.advance(0.25);
    EXPECT_TRUE(loop.cancelTimer(idB));
    EXPECT_FALSE(loop.cancelTimer(idB));
    loop.advance(1.0);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(RunLoop, DegenerateIntervals) {
    RunLoop loop(virtualClock());
    int zeroOnce = 0, nanOnce = 0, fast = 0;
    loop.postAfter(0.0, [&] { ++zeroOnce; });
    loop.postAfter(std::nan(""), [&] { ++nanOnce; });
    loop.addTimer(0.0, true, [&] { ++fast; });  // raised to the minimum repeat interval
    EXPECT_EQ(loop.runUntilIdle(), 2u);           // the one-shots are due at once
    loop.advance(0.001);
    EXPECT_EQ(zeroOnce, 1);
    EXPECT_EQ(nanOnce, 1);
    EXPECT_EQ(fast, 10);  // 100 us minimum
    EXPECT_EQ(loop.addTimer(1.0, true, nullptr), 0u);
}

TEST(RunLoop, RunReturnsAfterStopAndVirtualTimeJumpsToTheNextTimer) {
    RunLoop loop(virtualClock());
    int ticks = 0;
    loop.addTimer(1.0 / 60.0, true, [&] {
        if (++ticks == 120) loop.stop();
    });
    loop.run();
    EXPECT_EQ(ticks, 120);
    EXPECT_EQ(loop.nowNanos(), 2'000'000'000);  // no rounding drift
}

TEST(RunLoop, StopConcernsRunOnlyAndSurvivesATaskException) {
    RunLoop loop(virtualClock());
    loop.post([] { throw std::runtime_error("task failed"); });
    EXPECT_THROW(loop.run(), std::runtime_error);
    int ran = 0;
    loop.stop();  // pending for the next run(); other ways of running go on
    loop.post([&] { ++ran; });
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    loop.run();  // returns at once for the pending stop
    loop.post([&] { ++ran; });
    loop.post([&] { loop.stop(); });
    loop.post([&] { ++ran; });  // after the stop: left for later
    loop.run();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(loop.runUntilIdle(), 1u);
}

TEST(RunLoop, StopFromAnotherThreadEndsRun) {
    RunLoop loop;  // real clock
    std::atomic<int> ran{0};
    std::thread other([&] {
        loop.post([&] { ran.fetch_add(1); });
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    other.join();
    EXPECT_EQ(ran.load(), 1);
}

TEST(RunLoop, RealClockTimerFiresUnderRun) {
    RunLoop loop;
    int fired = 0;
    loop.postAfter(0.001, [&] {
        ++fired;
        loop.stop();
    });
    loop.run();  // ends only through the timer
    EXPECT_EQ(fired, 1);
}

// A timer that may fire late waits for the loop's next wake-up instead of making its own: the
// loop sleeps once, until the timer without tolerance is due, and fires both then.
TEST(RunLoop, ATolerantTimerSharesTheNextWakeUp) {
    // On the real clock: the lenient timer is due after 20 ms but may wait, so the loop sleeps
    // once, until the strict one at 100 ms, and both fire in that pass. A thread held up for
    // 20 ms before its first pass finds the lenient one due without sleeping, which proves
    // nothing: tried again.
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        RunLoop loop;
        std::vector<char> fired;
        const auto lenient = loop.postAfter(0.02, [&] { fired.push_back('a'); });
        EXPECT_TRUE(loop.setTimerTolerance(lenient, 60.0));
        loop.postAfter(0.1, [&] { fired.push_back('b'); });
        const std::size_t ran = loop.runOnce(std::chrono::seconds(60));
        if (ran == 1 && loop.sleeps() == 0) continue;
        EXPECT_EQ(ran, 2u);
        EXPECT_LE(loop.sleeps(), 1u);
        EXPECT_EQ(fired, (std::vector<char>{'a', 'b'}));
        EXPECT_FALSE(loop.setTimerTolerance(lenient, 1.0));  // gone once fired
        shown = true;
    }
    EXPECT_TRUE(shown) << "held up on every attempt";
    // A virtual clock fires it at its due time whatever its tolerance.
    RunLoop virtualLoop(virtualClock());
    int ticks = 0;
    const auto id = virtualLoop.addTimer(0.1, true, [&] { ++ticks; });
    virtualLoop.setTimerTolerance(id, 10.0);
    virtualLoop.advance(1.0);
    EXPECT_EQ(ticks, 10);
}

TEST(RunLoop, RealtimePostNeitherAllocatesNorBlocksAndDropsWhenFull) {
    RunLoop loop(virtualClock(8));
    int sum = 0;
    std::array<int, 6> payload{1, 2, 3, 4, 5, 6};  // 24 bytes of capture by value
    {
        vex_test::RenderScope scope;
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(loop.postRealtime([&sum, payload, i] { sum += payload[i % 6]; }));
        }
        EXPECT_FALSE(loop.postRealtime([&sum] { sum += 1000; }));  // full: dropped
        EXPECT_FALSE(loop.postRealtime([&sum] { sum += 1000; }));
    }
    EXPECT_EQ(loop.droppedRealtimePosts(), 2u);
    EXPECT_EQ(loop.runUntilIdle(), 8u);
    EXPECT_EQ(sum, 1 + 2 + 3 + 4 + 5 + 6 + 1 + 2);
    // The freed cells take posts again, round after round.
    for (int round = 0; round < 3; ++round) {
        EXPECT_NO_ALLOC(for (int i = 0; i < 8; ++i) EXPECT_TRUE(loop.postRealtime([&sum] { ++sum; })));
        loop.runUntilIdle();
    }
    EXPECT_EQ(sum, 24 + 24);
    EXPECT_EQ(loop.droppedRealtimePosts(), 2u);
}

// A poster whose post was dropped hears of it on the loop's next pass (once per pass that found
// new drops), so it can bring over what it keeps itself; a handler whose owner is gone is skipped.
TEST(RunLoop, DroppedRealtimePostsAreToldToTheHandlersStillAlive) {
    RunLoop loop(virtualClock(2));
    int told = 0, toldGone = 0;
    auto handler = std::make_shared<std::function<void()>>([&told] { ++told; });
    auto gone = std::make_shared<std::function<void()>>([&toldGone] { ++toldGone; });
    loop.addDroppedPostHandler(handler);
    loop.addDroppedPostHandler(gone);
    gone.reset();
    loop.runUntilIdle();
    EXPECT_EQ(told, 0) << "nothing was dropped";
    while (loop.postRealtime([] {})) {
    }
    EXPECT_FALSE(loop.postRealtime([] {}));
    loop.runUntilIdle();
    EXPECT_EQ(told, 1);
    loop.runUntilIdle();
    EXPECT_EQ(told, 1) << "told once per new drop";
    EXPECT_EQ(toldGone, 0);
}

// A poster that outruns the loop (here each real-time task posts two more) is held to the
// ring's size: what the loop cannot take is dropped and counted, never gathered without bound.
TEST(RunLoop, RealtimePostsFasterThanTheLoopRunsThemAreDroppedNotHoarded) {
    RunLoop loop(virtualClock(8));
    int ran = 0;
    std::function<void()> breed = [&] {
        ++ran;
        loop.postRealtime([&] { breed(); });
        loop.postRealtime([&] { breed(); });
    };
    for (int i = 0; i < 8; ++i) loop.postRealtime([&] { breed(); });
    for (int pass = 0; pass < 10; ++pass) loop.runOnce();
    EXPECT_GT(loop.droppedRealtimePosts(), 0u);
    EXPECT_GT(ran, 0);
}

TEST(RunLoop, PendingTasksAreDestroyedWithTheLoop) {
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> weak = token;
    {
        RunLoop loop(virtualClock());
        loop.post([token] {});
        loop.postRealtime([token] {});
        token.reset();
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

TEST(RunLoop, MainQueueCanBeReplacedForATest) {
    RunLoop& real = platform::mainQueue();
    RunLoop test(virtualClock());
    {
        platform::ScopedMainRunLoop scope(test);
        EXPECT_EQ(&platform::mainQueue(), &test);
        int ran = 0;
        platform::mainQueue().post([&] { ++ran; });
        test.runUntilIdle();
        EXPECT_EQ(ran, 1);
    }
    EXPECT_EQ(&platform::mainQueue(), &real);
}

TEST(InlineTask, MovesAndDestroysItsCallable) {
    auto token = std::make_shared<int>(5);
    std::weak_ptr<int> weak = token;
    int seen = 0;
    platform::InlineTask<64> a([token, &seen] { seen = *token; });
    token.reset();
    platform::InlineTask<64> b(std::move(a));
    EXPECT_FALSE(static_cast<bool>(a));
    b();
    EXPECT_EQ(seen, 5);
    platform::InlineTask<64> c;
    c = std::move(b);
    EXPECT_FALSE(weak.expired());
    c.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
