// Multi-threaded stress of the foundation pieces; meant to run under ThreadSanitizer.
// Suites end in "Concurrency" so they can be selected by name as well as by label.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkQueue.h"

#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Notification;
using platform::NotificationCenter;
using platform::RunLoop;

// Producers post numbered tasks through both paths while the loop runs; every task that was
// not dropped arrives exactly once, and each producer's tasks arrive in the order it posted them.
TEST(RunLoopConcurrency, PostsFromSeveralThreadsKeepEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 3000;
    RunLoop::Options options;
    options.realtimeCapacity = 256;  // small, so the ring also fills now and then
    RunLoop loop(options);

    std::vector<int> last(kThreads, -1);  // touched by the loop thread only
    std::atomic<int> outOfOrder{0};
    std::atomic<int> received{0};
    std::atomic<int> accepted{0};
    std::atomic<int> finished{0};

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto task = [&last, &outOfOrder, &received, t, i] {
                    if (i <= last[t]) outOfOrder.fetch_add(1);
                    last[t] = i;
                    received.fetch_add(1);
                };
                if (i % 3 == 0) {
                    loop.post(task);
                    accepted.fetch_add(1);
                } else {
                    bool ok;
                    {
                        vex_test::RenderScope scope;  // the real-time path never allocates, full or not
                        ok = loop.postRealtime(task);
                    }
                    if (ok) accepted.fetch_add(1);
                }
            }
            finished.fetch_add(1);
        });
    }
    while (finished.load() < kThreads || received.load() < accepted.load()) {
        loop.runOnce(std::chrono::milliseconds(1));
    }
    for (auto& p : producers) p.join();
    loop.runUntilIdle();

    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(received.load(), accepted.load());
    EXPECT_EQ(static_cast<uint64_t>(received.load()) + loop.droppedRealtimePosts(),
              static_cast<uint64_t>(kThreads * kPerThread));
}

TEST(RunLoopConcurrency, TimersAddedAndCancelledFromOtherThreadsWhileRunning) {
    RunLoop loop;
    std::atomic<int> fired{0};
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            const auto id = loop.addTimer(0.0001, true, [&] { fired.fetch_add(1); });
            std::this_thread::yield();
            loop.cancelTimer(id);
        }
        loop.postAfter(0.0, [&] { loop.stop(); });
    });
    loop.run();
    other.join();
    EXPECT_EQ(loop.timerCount(), 0u);
}

// An idle loop sleeps until something wakes it: each way in (a real-time post, a queued post, a
// timer, stop) ends a long wait at once, and the loop does not wake in between to look (it slept
// once per wait). The waits are long enough that a loop left asleep would fail by timing out.
TEST(RunLoopConcurrency, AnyPostWakesASleepingLoopThatNeverPolls) {
    RunLoop loop;
    enum Way { Realtime, Queued, Timer, Stop };
    for (Way way : {Realtime, Queued, Timer, Stop}) {
        std::atomic<int> ran{0};
        const uint64_t sleepsBefore = loop.sleeps();
        std::thread poster([&] {
            while (loop.sleeps() == sleepsBefore) std::this_thread::yield();
            switch (way) {
                case Realtime: loop.postRealtime([&ran] { ran.fetch_add(1); }); break;
                case Queued: loop.post([&ran] { ran.fetch_add(1); }); break;
                case Timer: loop.postAfter(0.0, [&ran] { ran.fetch_add(1); }); break;
                case Stop: loop.stop(); break;
            }
        });
        const auto start = std::chrono::steady_clock::now();
        std::size_t done = 0;
        // Another wake may land before the poster's (none should); each runOnce sleeps once at most.
        while (way != Stop && ran.load() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            done += loop.runOnce(std::chrono::seconds(60));
        }
        if (way == Stop) done = loop.runOnce(std::chrono::seconds(60));
        poster.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "way " << way;
        EXPECT_EQ(loop.sleeps() - sleepsBefore, 1u) << "way " << way;
        EXPECT_EQ(done, way == Stop ? 0u : 1u) << "way " << way;
        EXPECT_EQ(ran.load(), way == Stop ? 0 : 1) << "way " << way;
    }
}

// A thread that posts as fast as it can, faster than the loop runs what it posts: each pass still
// ends, and the tasks waiting on the loop's side stay within a ring's worth (the rest are dropped
// at the ring, as its limit says), so memory does not grow without end.
TEST(RunLoopConcurrency, AFloodOfRealtimePostsNeitherHoldsAPassNorGrowsWithoutEnd) {
    RunLoop::Options options;
    options.realtimeCapacity = 64;
    RunLoop loop(options);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> posted{0};
    std::thread flood([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (loop.postRealtime([] {})) posted.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::size_t mostInAPass = 0;
    for (int pass = 0; pass < 200; ++pass) {
        // A slow task on the loop's side, so the flood outruns it.
        loop.post([] { std::this_thread::sleep_for(std::chrono::microseconds(50)); });
        mostInAPass = std::max(mostInAPass, loop.runOnce());
    }
    stop.store(true);
    flood.join();
    EXPECT_GT(posted.load(), 0u);
    // The tasks posted before a pass began: the queued one, what the ring held and what the
    // loop's side had taken from it, a few rings' worth at most.
    EXPECT_LE(mostInAPass, 1u + 4u * 64u);
}

struct Target {
    std::atomic<int> value{0};  // several posting threads may call one observer at once
};

// Threads post while others add and remove observers. An observer is removed and its target
// destroyed while a post on another thread may be calling it: removal must wait for that call.
TEST(NotificationCenterConcurrency, AddRemoveAndPostFromSeveralThreads) {
    NotificationCenter center;
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&] {
            while (!stop.load()) center.post("Tick", nullptr, platform::UserInfo{{"n", int64_t{1}}});
        });
    }
    std::vector<std::thread> churners;
    for (int t = 0; t < 2; ++t) {
        churners.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                auto target = std::make_unique<Target>();
                Target* raw = target.get();
                center.addObserver(raw, "Tick", [raw, &calls](const Notification& n) {
                    raw->value.fetch_add(static_cast<int>(n.userInfo.integer("n").value_or(0)));
                    calls.fetch_add(1, std::memory_order_relaxed);
                });
                std::this_thread::yield();
                center.removeObserver(raw);
                target.reset();  // would be a use-after-free if a call were still running
            }
        });
    }
    for (auto& c : churners) c.join();
    stop.store(true);
    for (auto& p : posters) p.join();
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenterConcurrency, RemovalWaitsForARunningCall) {
    NotificationCenter center;
    auto target = std::make_unique<Target>();
    Target* raw = target.get();
    std::atomic<bool> entered{false};
    std::atomic<bool> removing{false};
    center.addObserver(raw, "N", [&, raw](const Notification&) {
        entered.store(true);
        while (!removing.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        raw->value.store(42);  // the owner must still exist here
    });
    std::thread poster([&] { center.post("N"); });
    while (!entered.load()) std::this_thread::yield();
    removing.store(true);
    center.removeObserver(raw);
    EXPECT_EQ(target->value.load(), 42);
    target.reset();
    poster.join();
}

TEST(UserDefaultsConcurrency, WritersOnSeveralThreads) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::path(testing::TempDir()) / "defaults-mt-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path file = fs::path(pattern) / "defaults.json";
    {
        platform::UserDefaults d(file);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i) {
                    char key[32];
                    std::snprintf(key, sizeof key, "t%d.%d", t, i);
                    d.setInteger(key, i);
                    (void)d.integerForKey("t0.0");
                }
            });
        }
        for (auto& w : writers) w.join();
    }
    platform::UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.keys().size(), 100u);
    EXPECT_EQ(reloaded.integerForKey("t3.24"), 24);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(pattern)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});
    fs::remove_all(pattern);
}

TEST(WorkQueueConcurrency, PostsFromSeveralThreads) {
    platform::WorkQueue queue;
    std::vector<int> last(4, -1);  // worker only
    std::atomic<int> outOfOrder{0};
    std::atomic<int> ran{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                queue.post([&, t, i] {
                    if (i <= last[t]) outOfOrder.fetch_add(1);
                    last[t] = i;
                    ran.fetch_add(1);
                });
            }
        });
    }
    for (auto& p : producers) p.join();
    queue.waitUntilIdle();
    EXPECT_EQ(ran.load(), 2000);
    EXPECT_EQ(outOfOrder.load(), 0);
}

}  // namespace
