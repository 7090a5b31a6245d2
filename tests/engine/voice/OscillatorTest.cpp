#include "engine/voice/VcoPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/voice/BandLimitedStep.h"
#include "engine/voice/VoiceBlock.h"

namespace {

using namespace vex;

TEST(BandLimitedStepTest, TellingRowsAndShape) {
    // Row 256 is row 0 shifted by one tap with 0 appended, so the table runs on smoothly from one
    // row's taps into the next.
    const float rows[3][4] = {{1.0f, 0.96546537f, 0.49863678f, 0.033944473f},
                              {0.9983656f, 0.8103949f, 0.18770634f, 0.0015800665f},
                              {0.96546537f, 0.49863678f, 0.033944473f, 0.0f}};
    const int index[3] = {0, 128, 256};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(BandLimitedStepTable.rows[index[r]][k], rows[r][k], 1e-7f) << index[r] << "," << k;
    // Monotone fall along time, and reading between rows interpolates.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) ASSERT_GE(BandLimitedStepTable.rows[i][k], BandLimitedStepTable.rows[i + 1][k]);
    // A fraction of 0.5 lands exactly on row 128 and 1.0 on row 256, so the interpolated read must
    // equal those entries exactly. Inputs above 1 read the last row, and NaN reads row 0, whose
    // first tap is 1.0.
    const StepCorrection half = ReadBandLimitedStep(0.5f);
    EXPECT_EQ(half.c[1], BandLimitedStepTable.rows[128][1]);
    EXPECT_EQ(ReadBandLimitedStep(1.0f).c[2], BandLimitedStepTable.rows[256][2]);
    EXPECT_EQ(ReadBandLimitedStep(7.0f).c[0], BandLimitedStepTable.rows[256][0]);
    EXPECT_EQ(ReadBandLimitedStep(NAN).c[0], 1.0f);
}

TEST(OscillatorTest, FrequencyAndIncrement) {
    EXPECT_NEAR(PitchToFrequency(69.0f), 440.0f, 1e-3f);
    EXPECT_NEAR(PitchToFrequency(-24.376301f), 2.0000018f, 1e-6f);
    // The increment is frequency / rate × 2^30. For example, 480 Hz at 48 kHz is 0.01 cycle.
    // Results are clamped to 2^29, which is half the rate, and negative or NaN input gives 0.
    EXPECT_EQ(PhaseIncrement(24000.0f, 48000.0f), 1 << 29);
    EXPECT_EQ(PhaseIncrement(1e9f, 48000.0f), 1 << 29);
    EXPECT_EQ(PhaseIncrement(-5.0f, 48000.0f), 0);
    EXPECT_EQ(PhaseIncrement(NAN, 48000.0f), 0);
    EXPECT_EQ(PhaseIncrement(480.0f, 48000.0f), static_cast<int32_t>(0.01f * 1073741824.0f));
}

TEST(OscillatorTest, PulseWidthComparator) {
    // Each case gives the width knob, the PWM depth, the modulation value m, the frequency f and
    // the expected width as a fraction. Width 0 gives a square (0.5). With full negative
    // modulation the width rises with frequency.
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
    // Whatever the frequency, up to 1e7 Hz, the width must stay in [0, 1].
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
    // mSourceOrSync = 1 on VCO1 selects low-frequency mode, in which the key pitch is ignored.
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
    // Analog tuning spreads the two oscillators in opposite directions: at pitch 69 VCO1 runs at
    // 69 × 1.005 - 0.2975 = 69.0475 and VCO2 at 69 × 0.995 + 0.2975 = 68.9525.
    EXPECT_NEAR(pair.mVco1.mFrequency[0], PitchToFrequency(69.0f * 1.005f - 0.2975f), 1e-3f);
    EXPECT_NEAR(pair.mVco2.mFrequency[0], PitchToFrequency(69.0f * 0.995f + 0.2975f), 1e-3f);
}

TEST_F(PairFixture, LaneStartMutesTwoSamples) {
    for (int l = 0; l < 4; ++l) pair.StartLane(l, params);
    for (int n = 0; n < 3; ++n) {
        pair.Tick(params, in);
        const OscillatorState& s = pair.mVco1;
        if (n < 2) {
            // For the first two ticks after StartLane, audio is zero and the offsets hold their
            // start values. On the third tick the saw offset moves.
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

TEST(OscillatorLanesTest, QuietSamplesTogetherEqualLaneByLane) {
    // Pairs run with and without the four-lanes-together path must agree to the bit in every
    // output, across sync, FM and modulated widths, widths at their ends, very low and very high
    // pitches and lane starts.
    struct Setup {
        const char* name;
        int sync;
        float pw1, pw2, pwmDepth;
        int pwmSource;
        float fmDepth;
        float pitches[4];
    } setups[] = {
        {"plain", 0, 0.0f, 0.5f, 0.0f, 0, 0.0f, {48.0f, 52.0f, 60.0f, 72.0f}},
        {"sync", 1, 0.2f, 0.8f, 0.0f, 0, 0.0f, {36.0f, 55.0f, 64.0f, 80.0f}},
        {"modulated", 1, 1.0f, 0.0f, 1.0f, 1, 0.7f, {24.0f, 40.0f, 96.0f, 120.0f}},
        {"extremes", 0, 1.0f, 1.0f, 1.0f, 0, 1.0f, {-40.0f, 0.0f, 135.0f, 150.0f}},
    };
    for (const Setup& s : setups) {
        // A drift depth of 30 makes the lanes' pitches wander, and the lanes restart every 1500
        // samples, so both paths are exercised through lane starts.
        VoiceParameters params;
        params.mDriftDepth = 30.0f;
        params.mVco2.mSourceOrSync = s.sync;
        params.mVco2.mCoarse.SetImmediately(-5.0f);
        params.mVco1.mPulseWidth.SetImmediately(s.pw1);
        params.mVco2.mPulseWidth.SetImmediately(s.pw2);
        params.mVco1.mPwmDepth.SetImmediately(s.pwmDepth);
        params.mVco2.mPwmDepth.SetImmediately(s.pwmDepth);
        params.mVco1.mPwmSource = s.pwmSource;
        params.mVco2.mPwmSource = s.pwmSource;
        params.mVco1.mFmDepth1.SetImmediately(s.fmDepth);
        params.mVco2.mFmDepth1.SetImmediately(s.fmDepth);
        VcoPair together;
        VcoPair byLane;
        // With mQuietLanes false, byLane always takes the per-lane path, which serves as the
        // reference.
        byLane.mQuietLanes = false;
        for (int l = 0; l < 4; ++l) {
            together.Seed(l, 4321u * (l + 1), 777u * (l + 5), 3u + l, 19u + l);
            byLane.Seed(l, 4321u * (l + 1), 777u * (l + 5), 3u + l, 19u + l);
        }
        VcoInputs in{};
        int quiet = 0;
        for (int n = 0; n < 6000; ++n) {
            if (n % 1500 == 0) {
                for (int l = 0; l < 4; ++l) {
                    together.StartLane(l, params);
                    byLane.StartLane(l, params);
                }
            }
            const float lfo = 0.5476f * std::sin(static_cast<float>(n) * 0.01f);
            for (int l = 0; l < 4; ++l) {
                in.lanePitch[l] = s.pitches[l];
                in.eg1[l] = 5.0f + 5.0f * std::sin(static_cast<float>(n * (l + 1)) * 0.003f);
                in.sampleHold[l] = lfo;
                in.shMixer[l] = -lfo;
            }
            in.lfoSine = lfo;
            // The square input takes only two voltages, switching on the sign of the LFO sine.
            in.lfoSquareVoltage = lfo > 0.0f ? 13.377f : -0.000317f;
            int32_t before[4];
            for (int l = 0; l < 4; ++l) before[l] = together.mVco1.mMain[l].phase;
            together.Tick(params, in);
            byLane.Tick(params, in);
            bool anyWrap = false;
            // A sample counts as quiet only if no VCO1 lane's phase went down, that is, no lane
            // wrapped.
            for (int l = 0; l < 4; ++l) anyWrap = anyWrap || together.mVco1.mMain[l].phase < before[l];
            quiet += anyWrap ? 0 : 1;
            // memcmp compares bit patterns, so differences such as -0 against +0 fail, which ==
            // would let through.
            const auto same = [](const float* a, const float* b) { return std::memcmp(a, b, 4 * sizeof(float)) == 0; };
            ASSERT_TRUE(same(together.mVco1.mSawAudio, byLane.mVco1.mSawAudio)) << s.name << " " << n;
            ASSERT_TRUE(same(together.mVco1.mPulseAudio, byLane.mVco1.mPulseAudio)) << s.name << " " << n;
            ASSERT_TRUE(same(together.mVco2.mSawAudio, byLane.mVco2.mSawAudio)) << s.name << " " << n;
            ASSERT_TRUE(same(together.mVco2.mPulseAudio, byLane.mVco2.mPulseAudio)) << s.name << " " << n;
            ASSERT_TRUE(same(together.mVco2.mPulseOffset, byLane.mVco2.mPulseOffset)) << s.name << " " << n;
            ASSERT_TRUE(same(together.mRing.mOutput, byLane.mRing.mOutput)) << s.name << " " << n;
            for (int l = 0; l < 4; ++l) {
                ASSERT_EQ(together.mVco2.mPulse[l].phase, byLane.mVco2.mPulse[l].phase) << s.name << " " << n;
                ASSERT_TRUE(same(together.mVco2.mPulse[l].buffer, byLane.mVco2.mPulse[l].buffer)) << s.name << " " << n;
            }
        }
        EXPECT_GT(quiet, 100) << s.name;  // both paths ran
    }
}

TEST_F(PairFixture, HardSyncRestartsTheSlowerSlave) {
    params.mVco2.mSourceOrSync = 1;
    // VCO2 is slowed by a coarse offset of -7 so that, on its own, it would wrap less often than
    // the master.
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
            // On each master wrap the slave must have restarted. The + 1 turns EXPECT_LT into "at
            // most one slave increment past zero".
            EXPECT_LT(pair.mVco2.mMain[0].phase, PhaseIncrement(pair.mVco2.mFrequency[0], 48000.0f) + 1) << n;
        } else {
            // Between master wraps the slave phase must strictly rise, which shows that it never
            // wraps by itself.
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
    // By Parseval's theorem, DC holds n·mean² of the energy and each harmonic bin holds 2|X|²/n,
    // and the sum excludes the Nyquist bin. For n = 4096 and 257 cycles, h runs from 1 to 7, since
    // 257 × 8 = 2056 ≥ 2048.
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
    // 4096 samples × 257 × 2^18 = 257 × 2^30, so the phase closes exactly on a whole number of
    // cycles, at 48000 × 257 / 4096 ≈ 3011.7 Hz.
    const int cycles = 257;  // about 3012 Hz at 48 kHz, increment exact
    const int32_t inc = cycles * (1 << 18);
    PhaseAccumulator blep{0, {}};
    int32_t naivePhase = 0;
    std::vector<float> band(n);
    std::vector<float> naive(n);
    EdgeEvent ev;
    // The 64 warm-up ticks keep the first samples after start out of the measured stretch.
    for (int i = 0; i < 64; ++i) AdvanceBlepPhase(blep, inc, kPhaseCycle, ev);
    for (int i = 0; i < n; ++i) {
        band[i] = AdvanceBlepPhase(blep, inc, kPhaseCycle, ev);
        naivePhase += inc;
        if (naivePhase >= kPhaseCycle) naivePhase -= kPhaseCycle;
        // The factor is 2^-30, which maps phase 0 to 2^30 onto 0 to 1.
        naive[i] = naivePhase * 9.313225746154785e-10f;
    }
    const double bandOff = InharmonicEnergy(band, cycles);
    const double naiveOff = InharmonicEnergy(naive, cycles);
    // The band-limited saw must carry under 5 % of the naive saw's energy off the harmonics.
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
    // Edges at fractional times 0.5 and 0.2 within one tick turn both flags high together.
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
