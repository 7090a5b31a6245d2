/*
 * Implements the process-wide host clock behind an atomic pointer to an installed source; with
 * none installed, reads give CLOCK_MONOTONIC nanoseconds and a 1/1 time base. Every conversion
 * passes its time base through sanitized, so a zero numer or denom counts as 1 and nothing divides
 * by zero. Integer conversions go through 128-bit arithmetic that saturates instead of wrapping.
 */
#include "platform/foundation/HostClock.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace platform {
namespace {

// Null selects the real clock; the acquire loads pair with the acq_rel exchange, so a reader sees
// the installed source fully built.
std::atomic<HostTimeSource*> gSource{nullptr};

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TimeBase sanitized(TimeBase base) noexcept {
    if (base.numer == 0) base.numer = 1;
    if (base.denom == 0) base.denom = 1;
    return base;
}

// value * mul / div without intermediate overflow, rounded down, saturating at UINT64_MAX.
uint64_t scale(uint64_t value, uint32_t mul, uint32_t div) noexcept {
    // A 64-bit value times a 32-bit factor always fits in 128 bits. Example: value 2^63, mul 3,
    // div 1 gives 3*2^63, which is above UINT64_MAX, so kMax is returned.
    const unsigned __int128 wide = static_cast<unsigned __int128>(value) * mul / div;
    return wide > kMax ? kMax : static_cast<uint64_t>(wide);
}

uint64_t monotonicNanos() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint64_t hostTimeNow() noexcept {
    HostTimeSource* source = gSource.load(std::memory_order_acquire);
    return source ? source->nowTicks() : monotonicNanos();
}

TimeBase hostTimeBase() noexcept {
    HostTimeSource* source = gSource.load(std::memory_order_acquire);
    return source ? sanitized(source->timeBase()) : TimeBase{};
}

uint64_t hostTicksToNanos(uint64_t ticks, TimeBase base) noexcept {
    base = sanitized(base);
    return scale(ticks, base.numer, base.denom);
}

uint64_t nanosToHostTicks(uint64_t nanos, TimeBase base) noexcept {
    base = sanitized(base);
    return scale(nanos, base.denom, base.numer);
}

uint64_t hostTicksToNanos(uint64_t ticks) noexcept { return hostTicksToNanos(ticks, hostTimeBase()); }

uint64_t nanosToHostTicks(uint64_t nanos) noexcept { return nanosToHostTicks(nanos, hostTimeBase()); }

double hostTicksToSeconds(uint64_t ticks) noexcept {
    const TimeBase base = hostTimeBase();
    return static_cast<double>(ticks) * base.numer / base.denom * 1e-9;
}

uint64_t secondsToHostTicks(double seconds) noexcept {
    if (!(seconds > 0.0)) return 0;  // negative, zero and NaN
    const TimeBase base = hostTimeBase();
    // Example: numer 125, denom 3 and 1e-6 seconds give 1000 * 3 / 125 = 24 ticks.
    const double ticks = seconds * 1e9 * base.denom / base.numer;
    // 2^64 as a double; anything at or above it saturates.
    const double rounded = std::floor(ticks + 0.5);
    if (!(rounded < 18446744073709551616.0)) return kMax;
    return static_cast<uint64_t>(rounded);
}

HostTimeSource* installHostTimeSource(HostTimeSource* source) noexcept {
    return gSource.exchange(source, std::memory_order_acq_rel);
}

FakeHostClock::FakeHostClock(uint64_t startTicks, TimeBase base) noexcept
    : mTicks(startTicks), mBase(sanitized(base)) {}

}  // namespace platform
