#include "engine/voice/VcoPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/voice/BandLimitedStep.h"
#include "engine/voice/VoiceBlock.h"

namespace {

using namespace vex;

TEST(BandLimitedStepTest, TellingRowsAndShape) {
    const float rows[3][4] = {{1.0f, 0.96546537f, 0.49863678f, 0.033944473f},
                              {0.9983656f, 0.8103949f, 0.18770634f, 0.0015800665f},
                              {0.96546537f, 0.49863678f, 0.033944473f, 0.0f}};
    const int index[3] = {0, 128, 256};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(BandLimitedStepTable.rows[index[r]][k], rows[r][k], 1e-7f) << index[r] << "," << k;
    // Monotone fall along time, and reading between rows interpolates.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) ASSERT_GE(BandLimitedStepTable.rows[i][k], BandLimitedStepTable.rows[i + 1][k]);
    const StepCorrection half = ReadBandLimitedStep(0.5f);
    EXPECT_EQ(half.c[1], BandLimitedStepTable.rows[128][1]);
    EXPECT_EQ(ReadBandLimitedStep(1.0f).c[2], BandLimitedStepTable.rows[256][2]);
    EXPECT_EQ(ReadBandLimitedStep(7.0f).c[0], BandLimitedStepTable.rows[256][0]);
    EXPECT_EQ(ReadBandLimitedStep(NAN).c[0], 1.0f);
}

TEST(OscillatorTest, FrequencyAndIncrement) {
    EXPECT_NEAR(PitchToFrequency(69.0f), 440.0f, 1e-3f);
    EXPECT_NEAR(PitchToFrequency(-24.376301f), 2.0000018f, 1e-6f);
    EXPECT_EQ(PhaseIncrement(24000.0f, 48000.0f), 1 << 29);
    EXPECT_EQ(PhaseIncrement(1e9f, 48000.0f), 1 << 29);
    EXPECT_EQ(PhaseIncrement(-5.0f, 48000.0f), 0);
    EXPECT_EQ(PhaseIncrement(NAN, 48000.0f), 0);
    EXPECT_EQ(PhaseIncrement(480.0f, 48000.0f), static_cast<int32_t>(0.01f * 1073741824.0f));
}

TEST(OscillatorTest, PulseWidthComparator) {
    struct Case {
        float pw;
        float depth;
        float m;
        float f;
        float expected;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 261.626f, 0.5f},
        {0.5f, 0.0f, 0.0f, 261.626f, 0.2934693f},
        {1.0f, 0.0f, 0.0f, 261.626f, 0.06242f},
        {1.0f, 1.0f, -1.0f, 49.0f, 0.0032564f},     // pushed below: held at mn
        {1.0f, 1.0f, -1.0f, 1000.0f, 0.0519056f},
        {1.0f, 1.0f, -1.0f, 9281.0f, 0.1657308f},
        {1.0f, 1.0f, -1.0f, 20000.0f, 20000.0f / 56000.45f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PulseWidthComparator(c.pw, c.depth, c.m, c.f), c.expected, 2e-6f) << c.pw << " " << c.f;
    for (float f : {1.0f, 100.0f, 5000.0f, 30000.0f, 1e7f}) {
        const float w = PulseWidthComparator(1.0f, 1.0f, -1.0f, f);
        EXPECT_GE(w, 0.0f);
        EXPECT_LE(w, 1.0f);
    }
}

struct PairFixture : ::testing::Test {
    VoiceParameters params;
    VcoPair pair;
    VcoInputs in{};
    void SetUp() override {
        params.mAnalogTuning = false;
        params.mDriftDepth = 0.0f;
        for (int l = 0; l < 4; ++l) {
            pair.Seed(l, 12345u * (l + 1), 999u * (l + 3), 7u + l, 11u + l);
            in.lanePitch[l] = 60.0f;
        }
    }
};

TEST_F(PairFixture, LowFrequencyModeIgnoresTheKey) {
    params.mVco1.mSourceOrSync = 1;
    for (float key : {24.0f, 60.0f, 100.0f}) {
        for (int l = 0; l < 4; ++l) in.lanePitch[l] = key;
        pair.Tick(params, in);
        EXPECT_NEAR(pair.mVco1.mFrequency[0], 2.0000018f, 2e-6f) << key;
    }
}

TEST_F(PairFixture, AnalogTuningSpreadsTheOscillators) {
    for (int l = 0; l < 4; ++l) in.lanePitch[l] = 69.0f;
    pair.Tick(params, in);
    EXPECT_NEAR(pair.mVco1.mFrequency[0], 440.0f, 1e-3f);
    EXPECT_NEAR(pair.mVco2.mFrequency[0], 440.0f, 1e-3f);
    params.mAnalogTuning = true;
    pair.Tick(params, in);
    EXPECT_NEAR(pair.mVco1.mFrequency[0], PitchToFrequency(69.0f * 1.005f - 0.2975f), 1e-3f);
    EXPECT_NEAR(pair.mVco2.mFrequency[0], PitchToFrequency(69.0f * 0.995f + 0.2975f), 1e-3f);
}

TEST_F(PairFixture, LaneStartMutesTwoSamples) {
    for (int l = 0; l < 4; ++l) pair.StartLane(l, params);
    for (int n = 0; n < 3; ++n) {
        pair.Tick(params, in);
        const OscillatorState& s = pair.mVco1;
        if (n < 2) {
            EXPECT_EQ(s.mSawOffset[1], 3.096f);
            EXPECT_EQ(s.mSawAudio[1], 0.0f);
            EXPECT_EQ(s.mPulseOffset[1], 1.9765f);
            EXPECT_EQ(s.mPulseAudio[1], 0.0f);
            EXPECT_EQ(pair.mVco2.mPulseOffset[3], 1.9765f);
        } else {
            EXPECT_NE(s.mSawOffset[1], 3.096f);
        }
    }
    for (int l = 0; l < 4; ++l) {
        EXPECT_GE(pair.mVco1.mMain[l].phase, 0);
        EXPECT_LT(pair.mVco1.mMain[l].phase, kPhaseCycle);
    }
}

TEST_F(PairFixture, HardSyncRestartsTheSlowerSlave) {
    params.mVco2.mSourceOrSync = 1;
    params.mVco2.mCoarse.SetImmediately(-7.0f);  // VCO2 slower than VCO1
    for (int l = 0; l < 4; ++l) pair.StartLane(l, params);
    int masterWraps = 0;
    for (int n = 0; n < 4800; ++n) {
        const int32_t before = pair.mVco1.mMain[0].phase;
        const int32_t slaveBefore = pair.mVco2.mMain[0].phase;
        pair.Tick(params, in);
        const bool masterWrapped = pair.mVco1.mMain[0].phase < before;
        if (masterWrapped) {
            ++masterWraps;
            EXPECT_LT(pair.mVco2.mMain[0].phase, PhaseIncrement(pair.mVco2.mFrequency[0], 48000.0f) + 1) << n;
        } else {
            EXPECT_GT(pair.mVco2.mMain[0].phase, slaveBefore) << n;  // never wraps on its own
        }
    }
    EXPECT_GT(masterWraps, 20);
}

// Energy off the harmonics of a periodic signal: total minus DC and the first harmonics, each
// found by projection. n samples hold exactly `cycles` periods.
double InharmonicEnergy(const std::vector<float>& x, int cycles) {
    const int n = static_cast<int>(x.size());
    double total = 0.0;
    double mean = 0.0;
    for (float v : x) {
        total += double(v) * v;
        mean += v;
    }
    mean /= n;
    double harmonic = n * mean * mean;
    for (int h = 1; cycles * h < n / 2; ++h) {
        double re = 0.0;
        double im = 0.0;
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * M_PI * double(cycles) * h * i / n;
            re += x[i] * std::cos(a);
            im += x[i] * std::sin(a);
        }
        harmonic += 2.0 * (re * re + im * im) / n;
    }
    return total - harmonic;
}

TEST(BandLimitedSawTest, FarLessAliasingThanNaiveSaw) {
    const int n = 4096;
    const int cycles = 257;  // about 3012 Hz at 48 kHz, increment exact
    const int32_t inc = cycles * (1 << 18);
    PhaseAccumulator blep{0, {}};
    int32_t naivePhase = 0;
    std::vector<float> band(n);
    std::vector<float> naive(n);
    EdgeEvent ev;
    for (int i = 0; i < 64; ++i) AdvanceBlepPhase(blep, inc, kPhaseCycle, ev);
    for (int i = 0; i < n; ++i) {
        band[i] = AdvanceBlepPhase(blep, inc, kPhaseCycle, ev);
        naivePhase += inc;
        if (naivePhase >= kPhaseCycle) naivePhase -= kPhaseCycle;
        naive[i] = naivePhase * 9.313225746154785e-10f;
    }
    const double bandOff = InharmonicEnergy(band, cycles);
    const double naiveOff = InharmonicEnergy(naive, cycles);
    EXPECT_LT(bandOff, 0.05 * naiveOff) << bandOff << " vs " << naiveOff;
}

TEST(RingModulatorTest, LevelsFollowTheFlags) {
    EXPECT_EQ(RingModulator::Level(false, false), 2.4857492f);
    EXPECT_EQ(RingModulator::Level(true, false), -1.9712505f);
    EXPECT_EQ(RingModulator::Level(false, true), -1.9712505f);
    EXPECT_EQ(RingModulator::Level(true, true), 1.4567499f);
    RingModulator ring;
    ring.StartLane(0, false, false);
    RingEdges edges;
    edges.vco1Pulse.flag = true;
    edges.vco1Pulse.time = 0.5f;
    edges.vco2Pulse.flag = true;
    edges.vco2Pulse.time = 0.2f;
    ring.TickLane(0, edges);
    EXPECT_TRUE(ring.mHigh1[0]);
    EXPECT_TRUE(ring.mHigh2[0]);
    // Settles to the both-high level through the output filter (DC gain 1.2255 - 0.2255 = 1).
    RingEdges none;
    for (int i = 0; i < 8; ++i) ring.TickLane(0, none);
    EXPECT_NEAR(ring.mOutput[0], 1.4567499f, 1e-5f);
}

}  // namespace
