/*
 * Implements the watcher: connectionFd finds the X11 socket behind an SDL window, and the
 * constructor starts a thread running watch on it. watch blocks in poll on that socket and on an
 * eventfd, posts one drain to the run loop when the socket is readable, then sleeps on the
 * condition variable until the drain has run. The destructor sets stop, wakes both the condition
 * variable and the eventfd, and joins the thread.
 */
#include "platform/ui/sdl/DisplayWatcher.h"

#include "platform/foundation/ThreadStart.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::ui::sdl {

// Only when SDL was built with X11 and this window really uses it; otherwise -1.
int DisplayWatcher::connectionFd(void* sdlWindow) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdlWindow && SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) &&
        info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)sdlWindow;
#endif
    return -1;
}

DisplayWatcher::DisplayWatcher(int fd, RunLoop& loop, std::function<void()> drain)
    : mState(std::make_shared<State>()) {
    mState->drain = std::move(drain);
    mStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // No thread (none could be started under a tight address-space limit): watching() says so.
    startThread(mThread, [state = mState, fd, stopFd = mStopFd, loop = &loop] { watch(state, fd, stopFd, loop); });
}

DisplayWatcher::~DisplayWatcher() {
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        // Set under the mutex so the wait predicate in watch cannot miss it.
        mState->stop = true;
    }
    mState->drained.notify_all();
    if (mStopFd >= 0) {
        // Writing to the eventfd makes the thread's blocking poll return, so it sees stop.
        const uint64_t one = 1;
        (void)!::write(mStopFd, &one, sizeof one);
    }
    if (mThread.joinable()) mThread.join();
    if (mStopFd >= 0) ::close(mStopFd);
}

std::size_t DisplayWatcher::wakeups() const {
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->wakeups;
}

void DisplayWatcher::watch(std::shared_ptr<State> state, int fd, int stopFd, RunLoop* loop) {
    threadStarted();
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // The eventfd is polled only when it could be made.
        const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        std::unique_lock<std::mutex> lock(state->mutex);
        // Also ends when poll fails or the connection reports an error or hang-up.
        if (state->stop || ready < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
        if (!(fds[0].revents & POLLIN)) continue;
        state->waiting = true;
        ++state->wakeups;
        lock.unlock();
        loop->post([state] {
            // The loop's thread is the one that stops the watcher: no drain runs after that.
            if (!state->stop) state->drain();
            {
                std::lock_guard<std::mutex> guard(state->mutex);
                state->waiting = false;
            }
            state->drained.notify_all();
        });
        lock.lock();
        // Until the drain has read the socket, it stays readable, so polling again would post
        // drains without end.
        state->drained.wait(lock, [&] { return !state->waiting || state->stop; });
        if (state->stop) return;
    }
}

}  // namespace platform::ui::sdl
