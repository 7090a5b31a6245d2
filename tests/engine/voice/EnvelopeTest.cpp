#include "engine/voice/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/dsp/Coefficients.h"
#include "tests/support/AllocGuard.h"

namespace {

using namespace vex;

struct Eg1Fixture : ::testing::Test {
    VoiceParameters p;  // 48 kHz, all times 0, sustain 1
    Eg1State s;
    void SetUp() override { AdsrEnvelope::Init(s, p.mSampleRate); }
    // Ticks n samples with the gate pair; returns the samples it took to reach the peak, or -1.
    int Tick(int n, bool gate, bool retrigger = false) {
        int peakAt = -1;
        for (int i = 0; i < n; ++i) {
            const int before = s.mStage;
            AdsrEnvelope::Tick(s, p, gate, retrigger && i == 0);
            if (before == 0 && s.mStage == 1 && peakAt < 0) peakAt = i;
        }
        return peakAt;
    }
};

TEST(SustainVoltageTest, TableReading) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float sustain, volts;
    } cases[] = {
        {0.0f, 0.444836f},   {1.0f, 10.6061f}, {0.05f, (0.444836f + 1.40019f) / 2},
        {0.5f, 4.77988f},    {0.95f, (9.00775f + 10.6061f) / 2},
        {-1.0f, 0.444836f},  {2.0f, 10.6061f}, {nan, 0.444836f},
    };
    for (const Case& c : cases) EXPECT_NEAR(SustainVoltage(c.sustain), c.volts, 2e-6f) << c.sustain;
}

TEST_F(Eg1Fixture, IdleValuesAndRest) {
    EXPECT_EQ(s.mStage, 2);
    EXPECT_EQ(s.mLevel, 0.22f);
    EXPECT_EQ(s.mLeak, RcCoefficient(48000.0f, 3.2e7f, 3.3e-6f));
    EXPECT_NEAR(Eg1Output(s.mLevel), -0.55f, 0.001f);
    // The bias leak and the diode floor hold the resting level where it starts.
    Tick(48000, false);
    EXPECT_NEAR(s.mLevel, 0.22f, 0.01f);
    EXPECT_EQ(s.mStage, 2);
}

TEST_F(Eg1Fixture, FastAttackPeaksThenDecaysToTheSustainLevel) {
    struct Case {
        float sustain;
        float sustainVolts;
    } cases[] = {{1.0f, 10.6061f}, {0.0f, 0.444836f}, {0.5f, 4.77988f}};
    for (const Case& c : cases) {
        AdsrEnvelope::Init(s, p.mSampleRate);
        p.mEg1Params.mSustain = c.sustain;
        const int peakAt = Tick(2400, true, true);
        ASSERT_GE(peakAt, 0) << c.sustain;
        EXPECT_LT(peakAt, 240) << "attack 0 peaks within 5 ms";
        // Run on for a second in decay/sustain: the level settles a little above the sustain
        // voltage (the diode stops conducting before it gets there).
        Tick(48000, true);
        EXPECT_EQ(s.mStage, 1);
        EXPECT_GE(s.mLevel, c.sustainVolts) << c.sustain;
        EXPECT_LT(s.mLevel, c.sustainVolts + 0.35f) << c.sustain;
    }
    // The peak is clamped to the comparator level: output 10.0451.
    AdsrEnvelope::Init(s, p.mSampleRate);
    for (int i = 0; i < 2400 && s.mStage != 1; ++i) AdsrEnvelope::Tick(s, p, true, false);
    EXPECT_EQ(s.mLevel, 10.8803f);
    EXPECT_NEAR(Eg1Output(s.mLevel), 10.0451f, 1e-4f);
}

TEST_F(Eg1Fixture, LongerTimesAreSlower) {
    p.mEg1Params.mAttack = 0.1f;  // 100 kOhm: about a third of a second
    const int peakAt = Tick(48000, true, true);
    EXPECT_GT(peakAt, 4800);
    EXPECT_LT(peakAt, 48000);
}

TEST_F(Eg1Fixture, GateDuringReleaseRestartsTheAttackFromTheCurrentLevel) {
    p.mEg1Params.mSustain = 0.5f;
    p.mEg1Params.mRelease = 0.3f;
    Tick(4800, true, true);
    const float sustained = s.mLevel;
    Tick(4800, false);
    ASSERT_EQ(s.mStage, 2);
    const float released = s.mLevel;
    ASSERT_GT(released, 1.0f);
    ASSERT_LT(released, sustained - 0.2f);
    AdsrEnvelope::Tick(s, p, true, false);  // gate back on without a retrigger flag
    EXPECT_EQ(s.mStage, 0);
    EXPECT_GT(s.mLevel, released);
    EXPECT_LT(s.mLevel, released + 0.5f);
}

TEST_F(Eg1Fixture, RetriggerRestartsTheAttackInDecay) {
    p.mEg1Params.mSustain = 0.5f;
    Tick(2400, true, true);
    ASSERT_EQ(s.mStage, 1);
    AdsrEnvelope::Tick(s, p, true, true);
    EXPECT_EQ(s.mStage, 0);
    AdsrEnvelope::Tick(s, p, true, false);  // a held gate alone does not restart it
    Tick(2400, true);
    EXPECT_EQ(s.mStage, 1);
}

TEST_F(Eg1Fixture, ReleaseFallsBelowZeroOutput) {
    Tick(4800, true, true);
    Tick(48000, false);  // release 0: quick
    EXPECT_LE(Eg1Output(s.mLevel), 0.0f);
}

TEST(ArEnvelopeTest, IdleAttackAndRelease) {
    VoiceParameters p;
    Eg2State s;
    s.mLevel = 3.0f;
    ArEnvelope::Init(s);
    EXPECT_EQ(s.mStage, 2);
    EXPECT_EQ(s.mLevel, -0.5243f);
    for (int i = 0; i < 4800; ++i) ArEnvelope::Tick(s, p, false);
    EXPECT_NEAR(s.mLevel, -0.5243f, 1e-4f);  // settles where it idles

    for (int i = 0; i < 4800; ++i) ArEnvelope::Tick(s, p, true);
    EXPECT_EQ(s.mStage, 0);
    // The charging diode stops conducting a little below the 10.586 V source.
    EXPECT_GT(s.mLevel, 10.2f);
    EXPECT_LT(s.mLevel, 10.586235f);

    ArEnvelope::Tick(s, p, false);
    EXPECT_EQ(s.mStage, 2);
    float prev = s.mLevel;
    int crossedZeroAt = -1;
    for (int i = 0; i < 48000; ++i) {
        ArEnvelope::Tick(s, p, false);
        ASSERT_LE(s.mLevel, prev);
        prev = s.mLevel;
        if (crossedZeroAt < 0 && s.mLevel <= 0.0f) crossedZeroAt = i;
    }
    // Release 0 (680 Ohm): below zero within tens of milliseconds, then creeping towards -0.5243.
    EXPECT_GT(crossedZeroAt, 10);
    EXPECT_LT(crossedZeroAt, 2400);
    EXPECT_LT(s.mLevel, -0.2f);
    EXPECT_GT(s.mLevel, -0.5244f);
}

TEST(EnvelopeTest, TicksDoNotAllocate) {
    VoiceParameters p;
    Eg1State a;
    Eg2State b;
    AdsrEnvelope::Init(a, p.mSampleRate);
    EXPECT_NO_ALLOC({
        for (int i = 0; i < 100; ++i) {
            AdsrEnvelope::Tick(a, p, i < 50, i == 0);
            ArEnvelope::Tick(b, p, i < 50);
        }
    });
}

}  // namespace
