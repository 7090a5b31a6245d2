#pragma once
// Host clock: a monotonic tick counter shared by every thread, with a time base that turns ticks
// into nanoseconds (ns = ticks * numer / denom). The real clock counts nanoseconds of
// CLOCK_MONOTONIC, so its time base is 1/1; a test may install a fake clock with any tick rate
// and time base. Reading the clock neither locks nor allocates, so the audio thread may use it.

#include <atomic>
#include <cstdint>

namespace platform {

// Ratio that converts host ticks to nanoseconds: ns = ticks * numer / denom. Both are >= 1.
struct TimeBase {
    uint32_t numer = 1;
    uint32_t denom = 1;
};

// A source of host time. Implementations must be safe to call from any thread.
class HostTimeSource {
public:
    virtual ~HostTimeSource() = default;
    virtual uint64_t nowTicks() const noexcept = 0;
    virtual TimeBase timeBase() const noexcept = 0;
};

// Current host time in ticks of the installed source (CLOCK_MONOTONIC nanoseconds by default).
uint64_t hostTimeNow() noexcept;
// Time base of the installed source.
TimeBase hostTimeBase() noexcept;

// Conversions with the installed time base. Integer conversions round down and saturate at
// UINT64_MAX instead of wrapping; seconds round to the nearest tick, and negative or NaN
// seconds give 0.
uint64_t hostTicksToNanos(uint64_t ticks) noexcept;
uint64_t nanosToHostTicks(uint64_t nanos) noexcept;
double hostTicksToSeconds(uint64_t ticks) noexcept;
uint64_t secondsToHostTicks(double seconds) noexcept;

// The same conversions with an explicit time base (a zero numer or denom is taken as 1).
uint64_t hostTicksToNanos(uint64_t ticks, TimeBase base) noexcept;
uint64_t nanosToHostTicks(uint64_t nanos, TimeBase base) noexcept;

// Installs a source for the whole process (nullptr restores the real clock); returns the source
// that was installed before. Readers are not tracked, so the source must outlive every thread
// that may read the clock while it is installed (install before starting them, remove after
// joining them).
HostTimeSource* installHostTimeSource(HostTimeSource* source) noexcept;

// A settable clock for tests: time stands still until set or advanced.
class FakeHostClock final : public HostTimeSource {
public:
    explicit FakeHostClock(uint64_t startTicks = 0, TimeBase base = {}) noexcept;
    uint64_t nowTicks() const noexcept override { return mTicks.load(std::memory_order_acquire); }
    TimeBase timeBase() const noexcept override { return mBase; }
    void setTicks(uint64_t ticks) noexcept { mTicks.store(ticks, std::memory_order_release); }
    void advanceTicks(uint64_t ticks) noexcept { mTicks.fetch_add(ticks, std::memory_order_acq_rel); }
    // Advances by the number of ticks nearest below the given nanoseconds.
    void advanceNanos(uint64_t nanos) noexcept { advanceTicks(nanosToHostTicks(nanos, mBase)); }

private:
    std::atomic<uint64_t> mTicks;
    TimeBase mBase;
};

// Installs a source for the lifetime of the scope and restores the previous one after.
class ScopedHostTimeSource {
public:
    explicit ScopedHostTimeSource(HostTimeSource& source) noexcept
        : mPrevious(installHostTimeSource(&source)) {}
    ~ScopedHostTimeSource() { installHostTimeSource(mPrevious); }
    ScopedHostTimeSource(const ScopedHostTimeSource&) = delete;
    ScopedHostTimeSource& operator=(const ScopedHostTimeSource&) = delete;

private:
    HostTimeSource* mPrevious;
};

}  // namespace platform
