/*
 * Keeps the process-wide thread-start settings in atomics, so any thread may set them while
 * started threads read them. threadStarted() runs the plain hook, if one is set. A
 * PreparedThreadStart follows three steps in order: prepare() runs on the owner's thread and
 * publishes its result through mPending; adopt() lets exactly one caller take that result;
 * release() hands it back to the release hook.
 */
#include "platform/foundation/ThreadStart.h"

#include "platform/memory/AddressSpaceLimit.h"

#include <cstring>

namespace platform {

namespace {
std::atomic<ThreadStartHook> gHook{nullptr};
std::atomic<const PreparedStartHooks*> gPreparedHooks{nullptr};
// 0 means startThread is not made to fail.
std::atomic<int> gStartFailure{0};
}  // namespace

std::string threadStartFailure(int error) { return std::strerror(error) + AddressSpaceLimitNote(); }

namespace detail {
void setThreadStartFailure(int error) noexcept { gStartFailure.store(error, std::memory_order_relaxed); }
int threadStartFailureSet() noexcept { return gStartFailure.load(std::memory_order_relaxed); }
}  // namespace detail

void setThreadStartHook(ThreadStartHook hook) noexcept { gHook.store(hook, std::memory_order_release); }

void threadStarted() noexcept {
    if (const ThreadStartHook hook = gHook.load(std::memory_order_acquire)) hook();
}

void setPreparedStartHooks(const PreparedStartHooks* hooks) noexcept {
    gPreparedHooks.store(hooks, std::memory_order_release);
}

void PreparedThreadStart::prepare() {
    // Once prepared, further calls do nothing until release() clears mHooks.
    if (mHooks) return;
    const PreparedStartHooks* hooks = gPreparedHooks.load(std::memory_order_acquire);
    if (!hooks || !hooks->prepare) return;
    mHooks = hooks;
    mPrepared = hooks->prepare();
    mPending.store(mPrepared, std::memory_order_release);
}

void PreparedThreadStart::adopt() noexcept {
    // A cheap relaxed check, so every call after the first costs only this load.
    if (!mPending.load(std::memory_order_relaxed)) return;
    // One thread takes it; mHooks was written before the release store of mPending.
    void* prepared = mPending.exchange(nullptr, std::memory_order_acquire);
    // prepared is null here when another caller already took it.
    if (prepared && mHooks->adopt) mHooks->adopt(prepared);
}

void PreparedThreadStart::release() {
    if (!mHooks) return;
    // Cleared first, so any later adopt() finds nothing to take.
    mPending.store(nullptr, std::memory_order_relaxed);
    // Release gets mPrepared whether or not it was ever adopted.
    if (mPrepared && mHooks->release) mHooks->release(mPrepared);
    mPrepared = nullptr;
    mHooks = nullptr;
}

}  // namespace platform
