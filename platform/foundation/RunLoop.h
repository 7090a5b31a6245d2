#pragma once
// The main thread's run loop: a queue of tasks posted from any thread, and timers.
//
// Two ways in:
//   post(fn)          for ordinary threads: takes a std::function, locks a mutex, may allocate.
//   postRealtime(fn)  for the audio and MIDI threads: the callable is kept in 64 bytes of inline
//                     storage (larger captures do not compile) and goes into a fixed lock-free
//                     ring; nothing locks, allocates or waits. When the ring is full the task is
//                     dropped and counted (droppedRealtimePosts()); a dropped callable is
//                     destroyed on the posting thread, so real-time callers capture only
//                     plain values and pointers.
// A loop with nothing to do sleeps until its next timer is due or something wakes it: every post
// (either way), a new timer and stop() wake it at once. It never polls: an idle program costs
// nothing between its timers. The wake is an atomic increment of a wake counter, plus one futex
// wake (a system call that never blocks) only while the loop is asleep.
// Tasks run on the thread that runs the loop, in the order they were posted by each thread,
// whichever way they came in. Timers fire on that thread too; a repeating timer keeps its phase
// (its k-th due time is its start plus k intervals) and, when the loop was held up, fires once
// for all the ticks it fell behind on.
//
// A loop made with a virtual clock never reads the wall clock. Time moves by advance(), which
// steps through every timer deadline in order, so tests fire timers deterministically; by
// jump(), which models a held-up loop; and by run(), which skips idle time to the next deadline.

#include "platform/foundation/InlineTask.h"
#include "platform/foundation/MpscRing.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class RunLoop {
public:
    using Task = std::function<void()>;
    static constexpr std::size_t kRealtimeTaskBytes = 64;
    using RealtimeTask = InlineTask<kRealtimeTaskBytes>;
    using TimerId = uint64_t;

    struct Options {
        bool virtualClock = false;
        std::size_t realtimeCapacity = 1024;  // rounded up to a power of two
    };

    // Repeating timers fire at most once per this interval (shorter ones are raised to it).
    static constexpr double kMinRepeatNanos = 100'000.0;

    RunLoop();
    explicit RunLoop(Options options);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // ---- posting (any thread) ----
    void post(Task task);

    template <typename F>
    bool postRealtime(F&& fn) noexcept {
        RtItem item{mNextTicket.fetch_add(1, std::memory_order_relaxed), RealtimeTask(std::forward<F>(fn))};
        if (mRing.tryPush(item)) {
            wake();
            return true;
        }
        mDropped.fetch_add(1, std::memory_order_relaxed);
        wake();  // the loop's next pass tells the dropped-post handlers
        return false;
    }
    uint64_t droppedRealtimePosts() const noexcept { return mDropped.load(std::memory_order_relaxed); }
    // Any thread: a handler the loop's thread runs after a pass in which it found that real-time
    // posts had been dropped since the last such pass (a poster that keeps its own state can ask
    // again there). Held weakly: an owner that is gone is forgotten, so none has to unregister.
    void addDroppedPostHandler(std::weak_ptr<std::function<void()>> handler);

    // ---- timers (any thread) ----
    // First fire one interval from now. A negative or NaN interval counts as 0.
    TimerId addTimer(double intervalSeconds, bool repeats, std::function<void()> callback);
    // One-shot timer: runs task once, delaySeconds from now.
    TimerId postAfter(double delaySeconds, Task task) { return addTimer(delaySeconds, false, std::move(task)); }
    // True when the timer existed. Safe inside any task or timer callback, its own included.
    bool cancelTimer(TimerId id);
    // How late the timer may fire (negative and NaN count as 0, the default): a loop asleep with
    // nothing else to do wakes for it at its due time plus the tolerance, and any wake-up after its
    // due time fires it, so timers that may wait share one wake-up instead of each having their
    // own. A virtual clock fires every timer at its due time whatever its tolerance. True when the
    // timer existed.
    bool setTimerTolerance(TimerId id, double seconds);
    std::size_t timerCount() const;

    // ---- running (the loop's own thread) ----
    // Runs tasks and timers until stop(). With a virtual clock, an idle loop jumps to the next
    // timer deadline; with nothing left to wait for it sleeps until a post or stop().
    void run();
    // Any thread: makes run() return after the task or timer now running (or, when the loop is
    // not running, the next run() return at once). Other ways of running ignore it.
    void stop();
    // Runs every posted task and every due timer, again and again until none is left; returns
    // how many ran. Does not move a virtual clock.
    std::size_t runUntilIdle();
    // One pass: tasks posted before it began and timers due now. When nothing ran, waits up to
    // maxWait for a post, a due timer or stop(), then makes one more pass. Returns how many ran.
    std::size_t runOnce(std::chrono::nanoseconds maxWait = std::chrono::nanoseconds::zero());

    // ---- clock ----
    bool hasVirtualClock() const noexcept { return mVirtual; }
    // Nanoseconds of the loop's clock (steady clock, or virtual time starting at 0).
    int64_t nowNanos() const noexcept;
    // Virtual clock only: moves time forward by seconds, firing each timer that falls due at its
    // own deadline in deadline order (ties in the order the timers were made), with the tasks
    // they post run in between. Returns how many tasks and timers ran.
    std::size_t advance(double seconds);
    // Virtual clock only: moves time forward by seconds without running anything, as if the
    // loop's thread had been busy; the next pass fires each overdue timer once.
    void jump(double seconds);

    // Times the loop's thread has gone to sleep with nothing to do (for tests and benchmarks:
    // a loop that polled would count every poll).
    uint64_t sleeps() const noexcept { return mSleeps.load(std::memory_order_relaxed); }

private:
    struct RtItem {
        uint64_t ticket = 0;
        RealtimeTask task;
    };
    struct QueuedTask {
        uint64_t ticket;
        Task task;
    };
    // The k-th due time of a timer is start + round(k * interval), so rounding to whole
    // nanoseconds never accumulates (sixty ticks of 1/60 s take exactly one second).
    struct Timer {
        int64_t start;
        double intervalNanos;
        uint64_t nextIndex;  // k of the next due time
        int64_t due;
        int64_t tolerance = 0;  // nanoseconds
        bool repeats;
        std::shared_ptr<std::function<void()>> callback;
        int64_t dueAt(uint64_t k) const;
    };

    // Any thread: wakes the loop's thread when it sleeps (or keeps it from starting to).
    void wake() noexcept;
    // The loop's thread: sleeps up to `wait` unless woken since `seen` was read.
    void sleep(uint32_t seen, std::chrono::nanoseconds wait) noexcept;

    std::size_t runPendingTasks(uint64_t ticketLimit);
    std::size_t tellDroppedPosts();
    std::size_t fireDueTimers(int64_t now);
    bool fireTimer(TimerId id, int64_t now);
    bool nextTimerDue(int64_t& due, TimerId& id) const;

    const bool mVirtual;
    std::atomic<int64_t> mVirtualNow{0};
    std::chrono::steady_clock::time_point mEpoch;

    std::atomic<uint64_t> mNextTicket{1};
    MpscRing<RtItem> mRing;
    // Loop thread only: ring items taken out, as a heap ordered by ticket (earliest first).
    std::vector<RtItem> mRtPending;
    std::atomic<uint64_t> mDropped{0};
    uint64_t mDroppedTold = 0;  // the loop's own thread only
    std::vector<std::weak_ptr<std::function<void()>>> mDroppedHandlers;  // under mMutex

    // The wake counter (a futex word): every wake() moves it, so a loop about to sleep on the
    // value it read before looking for work does not sleep through a post made after the look.
    std::atomic<uint32_t> mWakeCount{0};
    std::atomic<uint32_t> mSleepers{0};
    std::atomic<uint64_t> mSleeps{0};

    mutable std::mutex mMutex;
    std::deque<QueuedTask> mQueue;
    std::map<TimerId, Timer> mTimers;
    TimerId mNextTimerId = 1;
    bool mStopRequested = false;
    bool mInRun = false;  // the loop's own thread only
};

// The main thread's loop: the one installed by a ScopedMainRunLoop, else a process-wide loop on
// the steady clock.
RunLoop& mainQueue();

// Makes loop the main queue for the lifetime of the scope (for tests), then restores the previous one.
class ScopedMainRunLoop {
public:
    explicit ScopedMainRunLoop(RunLoop& loop) noexcept;
    ~ScopedMainRunLoop();
    ScopedMainRunLoop(const ScopedMainRunLoop&) = delete;
    ScopedMainRunLoop& operator=(const ScopedMainRunLoop&) = delete;

private:
    RunLoop* mPrevious;
};

}  // namespace platform
