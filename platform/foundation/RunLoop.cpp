#include "platform/foundation/RunLoop.h"
#include "platform/memory/ForkExcludedMemory.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::atomic<RunLoop*> gMainOverride{nullptr};

// Nanoseconds of a timer interval; negative and NaN count as 0, and the value is capped far
// beyond any run of the program so due-time sums cannot overflow.
double intervalNanos(double seconds) {
    if (!(seconds > 0.0)) return 0.0;
    return std::min(seconds * 1e9, 1e18);
}

}  // namespace

void RunLoop::wake() noexcept {
    mWakeCount.fetch_add(1, std::memory_order_seq_cst);
    if (mSleepers.load(std::memory_order_seq_cst) != 0) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&mWakeCount), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
}

void RunLoop::sleep(uint32_t seen, std::chrono::nanoseconds wait) noexcept {
    if (wait <= std::chrono::nanoseconds::zero()) return;
    mSleeps.fetch_add(1, std::memory_order_relaxed);
    const int64_t ns = wait.count();
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // Returns at once when the counter has moved since `seen` (a wake came in between).
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&mWakeCount), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
}

RunLoop::RunLoop() : RunLoop(Options{}) {}

RunLoop::RunLoop(Options options)
    : mVirtual(options.virtualClock), mEpoch(std::chrono::steady_clock::now()), mRing(options.realtimeCapacity) {
    mRtPending.reserve(mRing.capacity());
}

RunLoop::~RunLoop() = default;

int64_t RunLoop::nowNanos() const noexcept {
    if (mVirtual) return mVirtualNow.load(std::memory_order_acquire);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - mEpoch).count();
}

void RunLoop::post(Task task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The ticket is taken under the lock so the queue stays sorted by ticket.
        mQueue.push_back({mNextTicket.fetch_add(1, std::memory_order_relaxed), std::move(task)});
    }
    wake();
}

int64_t RunLoop::Timer::dueAt(uint64_t k) const {
    return start + static_cast<int64_t>(std::llround(static_cast<double>(k) * intervalNanos));
}

RunLoop::TimerId RunLoop::addTimer(double intervalSeconds, bool repeats, std::function<void()> callback) {
    if (!callback) return 0;
    double interval = intervalNanos(intervalSeconds);
    if (repeats) interval = std::max(interval, kMinRepeatNanos);
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        id = mNextTimerId++;
        Timer timer{nowNanos(), interval, 1, 0, 0, repeats,
                    std::make_shared<std::function<void()>>(std::move(callback))};
        timer.due = timer.dueAt(1);
        mTimers.emplace(id, std::move(timer));
    }
    wake();
    return id;
}

bool RunLoop::cancelTimer(TimerId id) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTimers.erase(id) > 0;
}

bool RunLoop::setTimerTolerance(TimerId id, double seconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mTimers.find(id);
    if (it == mTimers.end()) return false;
    it->second.tolerance = static_cast<int64_t>(std::llround(intervalNanos(seconds)));
    return true;
}

std::size_t RunLoop::timerCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTimers.size();
}

void RunLoop::stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopRequested = true;
    }
    wake();
}

// Runs the tasks whose ticket is below ticketLimit, merging the ring and the locked queue by
// ticket so each thread's posts keep their order across both paths. The ring holds items in the
// order their pushes landed, which can differ from their tickets when several threads post, so
// its items are first gathered into a heap ordered by ticket. They are gathered after the queue's
// front is read: a thread's real-time post made before its queued one is in the ring by then.
std::size_t RunLoop::runPendingTasks(uint64_t ticketLimit) {
    const auto later = [](const RtItem& a, const RtItem& b) { return a.ticket > b.ticket; };
    std::size_t ran = 0;
    for (;;) {
        uint64_t queuedTicket = std::numeric_limits<uint64_t>::max();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mInRun && mStopRequested) break;
            if (!mQueue.empty()) queuedTicket = mQueue.front().ticket;
        }
        // Bounded, so that a thread posting as fast as the loop runs its tasks can neither keep
        // this gathering (and the pass) going for ever nor grow the heap without end: the heap
        // holds at most a ring's worth, and the ring's own limit (posts dropped when it is full)
        // holds back such a thread. Past that, items are gathered only while the queue's front
        // may have to wait for one of them (the heap's earliest is later than it), at most a
        // ring's worth: that is every item the ring held when the queue's front was read, since
        // it hands them out first. A thread's items leave the ring in its own order, so running
        // the heap's earliest before the rest are gathered keeps each thread's order.
        const std::size_t ringCapacity = mRing.capacity();
        for (std::size_t taken = 0; taken < ringCapacity; ++taken) {
            const bool room = mRtPending.size() < ringCapacity;
            const bool queueMayWait = queuedTicket != std::numeric_limits<uint64_t>::max() &&
                                      (mRtPending.empty() || mRtPending.front().ticket > queuedTicket);
            if (!room && !queueMayWait) break;
            RtItem* rt = mRing.front();
            if (rt == nullptr) break;
            mRtPending.push_back(std::move(*rt));
            mRing.pop();
            std::push_heap(mRtPending.begin(), mRtPending.end(), later);
        }
        const uint64_t rtTicket = mRtPending.empty() ? std::numeric_limits<uint64_t>::max() : mRtPending.front().ticket;
        if (queuedTicket < rtTicket) {
            if (queuedTicket >= ticketLimit) break;
            Task task;
            {
                // Only this thread takes from the queue, so its front is still the one read above.
                std::lock_guard<std::mutex> lock(mMutex);
                task = std::move(mQueue.front().task);
                mQueue.pop_front();
            }
            ++ran;
            task();
            continue;
        }
        if (mRtPending.empty() || rtTicket >= ticketLimit) break;
        std::pop_heap(mRtPending.begin(), mRtPending.end(), later);
        RealtimeTask rtTask = std::move(mRtPending.back().task);
        mRtPending.pop_back();
        ++ran;
        rtTask();
    }
    return ran + tellDroppedPosts();
}

void RunLoop::addDroppedPostHandler(std::weak_ptr<std::function<void()>> handler) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDroppedHandlers.push_back(std::move(handler));
}

// After a pass that found real-time posts dropped since the last one: the handlers still alive
// run (outside the lock, so they may post). A drop made after this look wakes the loop, whose
// next pass looks again.
std::size_t RunLoop::tellDroppedPosts() {
    const uint64_t dropped = mDropped.load(std::memory_order_relaxed);
    if (dropped == mDroppedTold) return 0;
    mDroppedTold = dropped;
    std::vector<std::shared_ptr<std::function<void()>>> alive;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::erase_if(mDroppedHandlers, [&alive](const std::weak_ptr<std::function<void()>>& weak) {
            auto handler = weak.lock();
            if (!handler) return true;
            alive.push_back(std::move(handler));
            return false;
        });
    }
    for (const auto& handler : alive) (*handler)();
    return alive.size();
}

bool RunLoop::nextTimerDue(int64_t& due, TimerId& id) const {
    std::lock_guard<std::mutex> lock(mMutex);
    bool found = false;
    for (const auto& [timerId, timer] : mTimers) {
        if (!found || timer.due < due) {  // map order breaks ties by id
            due = timer.due;
            id = timerId;
            found = true;
        }
    }
    return found;
}

// Fires one timer if it still exists and is due at now. A repeating timer is rescheduled before
// its callback runs, so the callback may cancel it.
bool RunLoop::fireTimer(TimerId id, int64_t now) {
    std::shared_ptr<std::function<void()>> callback;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mInRun && mStopRequested) return false;
        auto it = mTimers.find(id);
        if (it == mTimers.end() || it->second.due > now) return false;
        Timer& timer = it->second;
        callback = timer.callback;
        if (timer.repeats) {
            // Keep the phase; skip the ticks the loop fell behind on.
            uint64_t k = timer.nextIndex + 1;
            if (timer.dueAt(k) <= now) {
                k = static_cast<uint64_t>(static_cast<double>(now - timer.start) / timer.intervalNanos) + 1;
            }
            while (timer.dueAt(k) <= now) ++k;
            timer.nextIndex = k;
            timer.due = timer.dueAt(k);
        } else {
            mTimers.erase(it);
        }
    }
    (*callback)();
    return true;
}

std::size_t RunLoop::fireDueTimers(int64_t now) {
    std::vector<std::pair<int64_t, TimerId>> due;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& [id, timer] : mTimers) {
            if (timer.due <= now) due.emplace_back(timer.due, id);
        }
    }
    std::sort(due.begin(), due.end());
    std::size_t fired = 0;
    for (const auto& entry : due) fired += fireTimer(entry.second, now) ? 1 : 0;
    return fired;
}

std::size_t RunLoop::runOnce(std::chrono::nanoseconds maxWait) {
    auto pass = [this] {
        const uint64_t limit = mNextTicket.load(std::memory_order_relaxed);
        std::size_t ran = runPendingTasks(limit);
        ran += fireDueTimers(nowNanos());
        return ran;
    };
    std::size_t ran = pass();
    if (ran > 0 || maxWait <= std::chrono::nanoseconds::zero()) return ran;

    // Counted as a sleeper before the counter is read: a wake() after the read sees the count and
    // makes the system call; one before it moved the counter, and the sleep returns at once.
    mSleepers.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t seen = mWakeCount.load(std::memory_order_seq_cst);
    std::chrono::nanoseconds wait = maxWait;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopRequested || !mQueue.empty() || !mRtPending.empty() || mRing.front() != nullptr) {
            wait = std::chrono::nanoseconds::zero();
        } else if (!mVirtual) {
            const int64_t now = nowNanos();
            for (const auto& entry : mTimers) {
                const int64_t latest = entry.second.due + entry.second.tolerance;
                wait = std::min(wait, std::chrono::nanoseconds(std::max<int64_t>(0, latest - now)));
            }
        }
    }
    sleep(seen, wait);
    mSleepers.fetch_sub(1, std::memory_order_seq_cst);
    return pass();
}

std::size_t RunLoop::runUntilIdle() {
    std::size_t total = 0;
    for (;;) {
        const std::size_t ran = runPendingTasks(std::numeric_limits<uint64_t>::max()) + fireDueTimers(nowNanos());
        if (ran == 0) break;
        total += ran;
    }
    return total;
}

std::size_t RunLoop::advance(double seconds) {
    if (!mVirtual) return 0;
    const int64_t target =
        mVirtualNow.load(std::memory_order_acquire) + static_cast<int64_t>(std::llround(intervalNanos(seconds)));
    std::size_t ran = runUntilIdle();
    for (;;) {
        int64_t due = 0;
        TimerId id = 0;
        if (!nextTimerDue(due, id) || due > target) break;
        if (due > mVirtualNow.load(std::memory_order_acquire)) mVirtualNow.store(due, std::memory_order_release);
        ran += fireTimer(id, mVirtualNow.load(std::memory_order_acquire)) ? 1 : 0;
        ran += runUntilIdle();
    }
    if (target > mVirtualNow.load(std::memory_order_acquire)) mVirtualNow.store(target, std::memory_order_release);
    return ran + runUntilIdle();
}

void RunLoop::jump(double seconds) {
    if (!mVirtual) return;
    mVirtualNow.fetch_add(static_cast<int64_t>(std::llround(intervalNanos(seconds))), std::memory_order_acq_rel);
}

void RunLoop::run() {
    // Cleared on every way out, a task's exception included.
    struct InRun {
        bool& flag;
        explicit InRun(bool& f) : flag(f) { flag = true; }
        ~InRun() { flag = false; }
    } inRun(mInRun);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStopRequested) {
                mStopRequested = false;
                return;
            }
        }
        std::size_t ran = runOnce(std::chrono::nanoseconds::zero());
        if (ran > 0) continue;
        int64_t due = 0;
        TimerId id = 0;
        if (mVirtual && nextTimerDue(due, id)) {
            // Nothing to do until the next deadline: jump there.
            if (due > nowNanos()) mVirtualNow.store(due, std::memory_order_release);
            continue;
        }
        // Every post, new timer and stop() wake the loop, so it may sleep long; a virtual clock
        // waits a short while for another thread's post before looking at its timers again.
        runOnce(mVirtual ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000));
    }
}

RunLoop& mainQueue() {
    if (RunLoop* loop = gMainOverride.load(std::memory_order_acquire)) return *loop;
    // Audio and MIDI threads post into its real-time ring for every note and mapped controller:
    // the loop and its ring live out of forks, like the engine.
    static const std::unique_ptr<RunLoop> loop = MakeForkExcluded<RunLoop>();
    return *loop;
}

ScopedMainRunLoop::ScopedMainRunLoop(RunLoop& loop) noexcept
    : mPrevious(gMainOverride.exchange(&loop, std::memory_order_acq_rel)) {}

ScopedMainRunLoop::~ScopedMainRunLoop() { gMainOverride.store(mPrevious, std::memory_order_release); }

}  // namespace platform
