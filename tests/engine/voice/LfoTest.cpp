#include "engine/voice/Lfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/support/AllocGuard.h"

namespace {

using namespace vex;

TEST(LfoTest, KnobFrequencyEnds) {
    EXPECT_NEAR(LfoFrequencyForKnob(0.0f), 0.0988f, 0.0001f);
    EXPECT_NEAR(LfoFrequencyForKnob(1.0f), 21.150923f, 1e-4f);
    float prev = 0.0f;
    for (int i = 0; i <= 20; ++i) {
        const float f = LfoFrequencyForKnob(i / 20.0f);
        EXPECT_GT(f, prev);
        prev = f;
    }
}

TEST(LfoTest, SyncFactorsAndIncrements) {
    const float factors[11] = {16, 8, 6, 4, 3, 2, 1.5f, 1, 0.75f, 0.5f, 0.25f};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(LfoSyncFactor(i), factors[i]) << i;
    EXPECT_EQ(LfoSyncFactor(-3), 16.0f);
    EXPECT_EQ(LfoSyncFactor(99), 0.25f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        bool sync;
        float frequency, syncFactor, tempo;
        double expectedHz;
    } cases[] = {
        {"free 2 Hz", false, 2.0f, 1.0f, 120.0f, 2.0},
        {"1/4 at 120 BPM", true, 0.0f, LfoSyncFactor(7), 120.0f, 2.0},
        {"1/1 at 120 BPM", true, 0.0f, LfoSyncFactor(10), 120.0f, 0.5},
        {"1/64 at 90 BPM", true, 0.0f, LfoSyncFactor(0), 90.0f, 24.0},
        {"above Nyquist", false, 1e9f, 1.0f, 120.0f, 24000.0},
        {"negative", false, -5.0f, 1.0f, 120.0f, 0.0},
        {"NaN", false, nan, 1.0f, 120.0f, 0.0},
    };
    for (const Case& c : cases) {
        LfoParameters p;
        p.mSampleRate = 48000.0f;
        p.mTempoSync = c.sync;
        p.mFrequency = c.frequency;
        p.mSyncFactor = c.syncFactor;
        p.mTempo = c.tempo;
        Lfo::UpdatePhaseIncrement(p);
        EXPECT_NEAR(static_cast<double>(p.mPhaseIncrement), c.expectedHz * 4294967296.0 / 48000.0, 2.0) << c.name;
    }

    LfoParameters p;
    p.mSampleRate = 48000.0f;
    Lfo::SetFrequency(p, 1.0f);
    EXPECT_NEAR(p.mFrequency, 21.150923f, 1e-4f);
    EXPECT_NEAR(static_cast<double>(p.mPhaseIncrement), 21.150923 * 4294967296.0 / 48000.0, 4.0);
}

TEST(LfoTest, RetriggerStartsAtThePositivePeakWithTheSquareHigh) {
    LfoParameters p;
    p.mSampleRate = 48000.0f;
    p.mFrequency = 2.0f;
    Lfo::UpdatePhaseIncrement(p);
    LfoState s;  // constructed with the retrigger flag set
    Lfo::Tick(s, p);
    EXPECT_FALSE(s.mRetrigger);
    EXPECT_EQ(s.mCounter, INT32_MIN);
    EXPECT_TRUE(s.mCycle);  // from the positive half (counter 0)
    EXPECT_FLOAT_EQ(s.mSine, 0.5475954f);
    Lfo::Tick(s, p);
    EXPECT_FALSE(s.mCycle);
    EXPECT_LT(s.mSine, 0.5475954f);

    // A retrigger from the negative half restarts the phase but is not a new cycle.
    s.mRetrigger = true;
    Lfo::Tick(s, p);
    EXPECT_EQ(s.mCounter, INT32_MIN);
    EXPECT_FALSE(s.mCycle);
}

TEST(LfoTest, OneCyclePerPeriodWithSymmetricShape) {
    LfoParameters p;
    p.mSampleRate = 48000.0f;
    p.mTempoSync = true;
    p.mSyncFactor = LfoSyncFactor(7);
    p.mTempo = 120.0f;  // 2 Hz
    Lfo::UpdatePhaseIncrement(p);
    LfoState s;
    Lfo::Tick(s, p);
    int cycles = 0;
    int squareHigh = 0;
    float lo = 1.0f, hi = -1.0f;
    const int n = 48000 * 10;
    for (int i = 0; i < n; ++i) {
        Lfo::Tick(s, p);
        cycles += s.mCycle ? 1 : 0;
        squareHigh += s.mCounter < 0 ? 1 : 0;
        lo = std::fmin(lo, s.mSine);
        hi = std::fmax(hi, s.mSine);
    }
    // 2 Hz truncated to a whole increment: a cycle every 2^32 / increment samples.
    EXPECT_EQ(cycles, static_cast<int>(static_cast<double>(n) * p.mPhaseIncrement / 4294967296.0));
    EXPECT_GE(cycles, 19);
    EXPECT_NEAR(squareHigh, n / 2, 48);
    EXPECT_NEAR(hi, 0.5475954f, 1e-4f);
    EXPECT_NEAR(lo, -0.5475954f, 1e-4f);
}

TEST(LfoTest, TickDoesNotAllocate) {
    LfoParameters p;
    LfoState s;
    EXPECT_NO_ALLOC(for (int i = 0; i < 100; ++i) Lfo::Tick(s, p));
}

}  // namespace

namespace {

// Advancing by n at once leaves exactly the state n ticks leave: counter, cycle flag and output,
// across wraps and with increments whose multiples overflow 32 bits.
TEST(LfoTest, AdvanceEqualsThatManyTicks) {
    struct Case {
        uint32_t increment;
        int32_t counter;
        int32_t samples;
    };
    const Case cases[] = {
        {97391u, 0, 1},                       // one tick
        {97391u, -200000, 2048},              // crosses 0 (the cycle wrap) inside the stretch
        {97391u, 2147000000, 300},            // crosses into the negative half
        {2147483648u, 5, 7},                  // half a cycle per tick: wraps every other sample
        {4000000000u, -1, 2048},              // increment near 2^32: many overflows
        {0u, 123456, 2048},                   // LFO at rest
        {97391u, 2147483647 - 97391 + 1, 1},  // the last tick itself wraps: cycle flag set
    };
    for (const Case& c : cases) {
        LfoParameters p;
        p.mPhaseIncrement = c.increment;
        LfoState ticked;
        ticked.mRetrigger = false;
        ticked.mCounter = c.counter;
        LfoState advanced = ticked;
        for (int32_t i = 0; i < c.samples; ++i) Lfo::Tick(ticked, p);
        Lfo::Advance(advanced, p, c.samples);
        EXPECT_EQ(advanced.mCounter, ticked.mCounter) << c.counter << " +" << c.samples;
        EXPECT_EQ(advanced.mCycle, ticked.mCycle) << c.counter << " +" << c.samples;
        EXPECT_EQ(std::bit_cast<uint32_t>(advanced.mSine), std::bit_cast<uint32_t>(ticked.mSine))
            << c.counter << " +" << c.samples;
    }
}

}  // namespace
