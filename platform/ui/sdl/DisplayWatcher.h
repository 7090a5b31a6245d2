#pragma once
// Wakes the main run loop when the display connection has something to read, so SDL's events
// are drained as they arrive rather than by polling every few milliseconds: an idle window costs
// no wake-ups at all. A thread of its own waits on the connection's socket (it only waits, it
// never reads: the main thread's SDL does) and posts the drain to the loop; it waits again only
// once the drain has run.

#include "platform/foundation/RunLoop.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::ui::sdl {

class DisplayWatcher {
public:
    // The socket of the display connection behind an SDL window (SDL_Window*), or -1 when the
    // window's video driver has none to watch (then the caller polls).
    static int connectionFd(void* sdlWindow);

    // Starts watching fd; `drain` runs on the loop's thread each time it becomes readable.
    DisplayWatcher(int fd, RunLoop& loop, std::function<void()> drain);
    ~DisplayWatcher();
    DisplayWatcher(const DisplayWatcher&) = delete;
    DisplayWatcher& operator=(const DisplayWatcher&) = delete;

    // False when its thread could not be started: then nothing is watched (the caller polls).
    bool watching() const { return mThread.joinable(); }
    // How many times the watcher has woken the loop.
    std::size_t wakeups() const;

private:
    // Shared with the posted drains, which the loop may still hold after the watcher is gone.
    struct State {
        std::function<void()> drain;
        std::mutex mutex;
        std::condition_variable drained;
        bool waiting = false;  // a drain is posted and has not run yet
        bool stop = false;
        std::size_t wakeups = 0;
    };
    static void watch(std::shared_ptr<State> state, int fd, int stopFd, RunLoop* loop);

    int mStopFd = -1;
    std::shared_ptr<State> mState;
    std::thread mThread;
};

}  // namespace platform::ui::sdl
