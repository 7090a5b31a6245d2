#include "platform/foundation/HostClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using platform::FakeHostClock;
using platform::ScopedHostTimeSource;
using platform::TimeBase;

TEST(HostClock, RealClockIsMonotonicNanoseconds) {
    const TimeBase base = platform::hostTimeBase();
    EXPECT_EQ(base.numer, 1u);
    EXPECT_EQ(base.denom, 1u);
    const uint64_t a = platform::hostTimeNow();
    const uint64_t b = platform::hostTimeNow();
    EXPECT_GT(a, 0u);
    EXPECT_GE(b, a);
}

TEST(HostClock, FakeClockIsInstalledForTheScopeOnly) {
    const uint64_t before = platform::hostTimeNow();
    {
        FakeHostClock fake(42, {125, 3});
        ScopedHostTimeSource scope(fake);
        EXPECT_EQ(platform::hostTimeNow(), 42u);
        fake.advanceTicks(8);
        EXPECT_EQ(platform::hostTimeNow(), 50u);
        // 24 ticks of 125/3 ns are exactly 1000 ns.
        fake.advanceNanos(1000);
        EXPECT_EQ(platform::hostTimeNow(), 74u);
        EXPECT_EQ(platform::hostTimeBase().numer, 125u);
        EXPECT_EQ(platform::hostTimeBase().denom, 3u);
    }
    EXPECT_GE(platform::hostTimeNow(), before);
    EXPECT_EQ(platform::hostTimeBase().numer, 1u);
}

// A time base like 125/3 (a 24 MHz tick) catches a swapped numerator and denominator.
TEST(HostClock, ConversionsUseTheInstalledTimeBase) {
    FakeHostClock fake(0, {125, 3});
    ScopedHostTimeSource scope(fake);
    EXPECT_EQ(platform::hostTicksToNanos(24'000'000), 1'000'000'000u);
    EXPECT_EQ(platform::nanosToHostTicks(1'000'000'000), 24'000'000u);
    EXPECT_EQ(platform::secondsToHostTicks(1.0), 24'000'000u);
    EXPECT_DOUBLE_EQ(platform::hostTicksToSeconds(24'000'000), 1.0);
    // Ten milliseconds, as the MIDI scheduling uses it.
    EXPECT_EQ(platform::secondsToHostTicks(0.010), 240'000u);
    // Integer conversions round down.
    EXPECT_EQ(platform::hostTicksToNanos(1), 41u);
    EXPECT_EQ(platform::nanosToHostTicks(41), 0u);
}

TEST(HostClock, ConversionEdgeCases) {
    struct Case {
        const char* what;
        double seconds;
        uint64_t ticks;
    };
    const Case cases[] = {
        {"zero", 0.0, 0},
        {"negative", -1.0, 0},
        {"NaN", std::nan(""), 0},
        {"rounds to nearest", 1.4e-9, 1},
        {"rounds to nearest up", 1.6e-9, 2},
        {"huge saturates", 1e30, std::numeric_limits<uint64_t>::max()},
        {"infinity saturates", INFINITY, std::numeric_limits<uint64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::secondsToHostTicks(c.seconds), c.ticks) << c.what;
    }
    // Products beyond 64 bits saturate instead of wrapping.
    const uint64_t big = std::numeric_limits<uint64_t>::max() / 2;
    EXPECT_EQ(platform::hostTicksToNanos(big, {3, 1}), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(platform::hostTicksToNanos(big, {4, 2}), big * 2);  // exact via the wide product
    // A zero in the time base is taken as 1 rather than dividing by zero.
    EXPECT_EQ(platform::hostTicksToNanos(7, {0, 0}), 7u);
}

}  // namespace
