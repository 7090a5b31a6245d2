// The display watcher wakes the main loop when its connection has input (a pipe stands in for
// the display's socket here): a drain per readiness, none while nothing arrives, and a drain
// posted but not yet run when the watcher goes is never run.
#include "platform/ui/sdl/DisplayWatcher.h"
#include "platform/foundation/ThreadStart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using platform::ui::sdl::DisplayWatcher;
using namespace std::chrono_literals;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void send() { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
    void drain() {
        char buf[64];
        while (::read(fds[0], buf, sizeof buf) > 0) {
        }
    }
};

// Runs the loop until `done` or a second has passed.
template <typename F>
void runUntil(platform::RunLoop& loop, F done) {
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (!done() && std::chrono::steady_clock::now() < deadline) loop.runOnce(std::chrono::milliseconds(20));
}

TEST(DisplayWatcherTest, InputWakesTheLoopOnceAndQuietCostsNothing) {
    platform::RunLoop loop;
    Pipe pipe;
    int drains = 0;
    // The first drain leaves the input unread: the watcher wakes the loop again for it.
    DisplayWatcher watcher(pipe.fds[0], loop, [&] {
        if (++drains > 1) pipe.drain();
    });
    runUntil(loop, [] { return false; });  // a quiet second
    EXPECT_EQ(drains, 0);
    EXPECT_EQ(watcher.wakeups(), 0u);
    pipe.send();
    runUntil(loop, [&] { return drains == 2; });
    EXPECT_EQ(drains, 2);
    for (int i = 3; i <= 5; ++i) {
        pipe.send();
        runUntil(loop, [&] { return drains == i; });
        EXPECT_EQ(drains, i);
    }
    EXPECT_EQ(watcher.wakeups(), 5u);
}

TEST(DisplayWatcherTest, ADrainPostedBeforeTheWatcherWentNeverRuns) {
    platform::RunLoop loop;
    Pipe pipe;
    int drains = 0;
    {
        DisplayWatcher watcher(pipe.fds[0], loop, [&] { ++drains; });
        pipe.send();
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (watcher.wakeups() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(watcher.wakeups(), 1u);
    }
    loop.runUntilIdle();
    EXPECT_EQ(drains, 0);
}

// A watcher whose thread the system cannot start (under a tight address-space limit) says it is
// not watching, so the window polls instead, rather than throwing out of its constructor.
TEST(DisplayWatcherTest, AWatcherWithoutAThreadSaysSo) {
    platform::RunLoop loop;
    Pipe pipe;
    platform::detail::setThreadStartFailure(EAGAIN);
    std::unique_ptr<DisplayWatcher> watcher;
    EXPECT_NO_THROW(watcher = std::make_unique<DisplayWatcher>(pipe.fds[0], loop, [] {}));
    platform::detail::setThreadStartFailure(0);
    ASSERT_NE(watcher, nullptr);
    EXPECT_FALSE(watcher->watching());
    watcher.reset();
    EXPECT_TRUE(DisplayWatcher(pipe.fds[0], loop, [] {}).watching());
}

}  // namespace
