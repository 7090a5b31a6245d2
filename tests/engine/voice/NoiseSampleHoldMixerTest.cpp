#include <gtest/gtest.h>

#include <cmath>

#include "engine/dsp/Coefficients.h"
#include "engine/voice/AudioMixer.h"
#include "engine/voice/NoiseGenerator.h"
#include "engine/voice/SampleHold.h"

namespace {

using namespace vex;

// Each lane gets its own seed, and both generators get the same seeds, so their white outputs must
// match sample for sample.
TEST(NoiseGeneratorTest, TwoValuedSourceColouredAndReproducible) {
    VoiceParameters params;
    NoiseGenerator a;
    NoiseGenerator b;
    for (int l = 0; l < 4; ++l) {
        a.Seed(l, 100u + l);
        b.Seed(l, 100u + l);
    }
    double white = 0.0;
    double pink = 0.0;
    for (int n = 0; n < 4800; ++n) {
        a.Tick(params);
        b.Tick(params);
        for (int l = 0; l < 4; ++l) ASSERT_EQ(std::fabs(a.mX1[l]), 4.2f);  // raw sample is always +/-4.2
        ASSERT_EQ(a.mWhite[3], b.mWhite[3]);
        ASSERT_TRUE(std::isfinite(a.mPink[0]));
        // The energy sums only show that the white and pink outputs are not stuck at zero over
        // 4800 samples, which is 0.1 s at 48 kHz.
        white += double(a.mWhite[0]) * a.mWhite[0];
        pink += double(a.mPink[0]) * a.mPink[0];
    }
    EXPECT_GT(white, 0.0);
    EXPECT_GT(pink, 0.0);
    // Lane reset clears the filters but the random state runs on.
    const uint32_t seed = a.mSeed[1];
    a.ResetLane(1);
    EXPECT_EQ(a.mY1[4][1], 0.0f);
    EXPECT_EQ(a.mSeed[1], seed);
}

TEST(NoiseGeneratorTest, WhiteSectionsHaveFiniteStableCoefficientsAtCommonRates) {
    for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
        const WhiteNoiseCoefficients w = ComputeWhiteNoiseCoefficients(fs);
        const PinkNoiseCoefficients p = ComputePinkNoiseCoefficients(fs);
        auto stable = [](const NoiseSection& s) {
            // Poles of 1 - a1 z^-1 - a2 z^-2 inside the unit circle.
            return std::fabs(s.a2) < 1.0f && std::fabs(s.a1) < 1.0f - s.a2;
        };
        for (const NoiseSection& s : w.mSections) EXPECT_TRUE(stable(s)) << fs;
        for (const NoiseSection& s : p.mSections) EXPECT_TRUE(stable(s)) << fs;
    }
}

TEST(SampleHoldTest, MixerValues) {
    struct Case {
        float in1;
        float in2;
        float l1;
        float l2;
    } zeroLevels[] = {{5.0f, -3.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {100.0f, 100.0f, 0.0f, 0.0f}};
    // With both levels at zero the inputs have no effect, so very different inputs, including
    // large ones, must all give the same fixed offset of -0.0346.
    for (const Case& c : zeroLevels) EXPECT_FLOAT_EQ(SampleHoldMix(c.in1, c.in2, c.l1, c.l2), -0.0346f);
    // Full level on one source: its loading by the other network lowers the gain below 5.7.
    const float full = SampleHoldMix(1.0f, 0.0f, 1.0f, 0.0f) + 0.0346f;
    EXPECT_GT(full, 0.0f);
    EXPECT_LT(full, 5.7f);
    EXPECT_GT(SampleHoldMix(1.0f, 0.0f, 1.0f, 0.0f), SampleHoldMix(1.0f, 0.0f, 0.5f, 0.0f));

    // The four-lane mixer gives each lane exactly the one-lane mix of its chosen sources.
    VoiceParameters params;
    const SampleHoldSources sources{{0.5f, -2.0f, 3.25f, 0.0f}, {1.0f, 7.5f, -0.125f, 2.0f},
                                    {-1.5f, 0.25f, 4.0f, -3.0f}, {6.0f, -6.0f, 0.75f, 1e-3f}};
    // This covers every selector pair with three levels each. The lookup below encodes the
    // selectors: source1 0 picks saw1 and 1 picks pulse1, while source2 0 picks pink and 1 picks
    // pulse2.
    for (int source1 : {0, 1}) {
        for (int source2 : {0, 1}) {
            for (float l1 : {0.0f, 0.3f, 1.0f}) {
                for (float l2 : {0.0f, 0.77f, 1.0f}) {
                    params.mSampleHold.mSource1 = source1;
                    params.mSampleHold.mSource2 = source2;
                    params.mSampleHold.mSource1Level.SetImmediately(l1);
                    params.mSampleHold.mSource2Level.SetImmediately(l2);
                    float out[4];
                    SampleHoldMixer(params, sources, out);
                    for (int l = 0; l < 4; ++l) {
                        const float in1 = source1 == 0 ? sources.saw1[l] : sources.pulse1[l];
                        const float in2 = source2 == 0 ? sources.pink[l] : sources.pulse2[l];
                        // The comparison is exact, so the four-lane mixer must compute the same
                        // float as the one-lane formula, not just a close one.
                        EXPECT_EQ(out[l], SampleHoldMix(in1, in2, l1, l2)) << source1 << source2 << " " << l1 << " " << l2;
                    }
                }
            }
        }
    }
}

TEST(SampleHoldTest, KeyboardTriggerChargesForTheWindowThenHolds) {
    VoiceParameters params;
    params.mSampleHold.mTriggerSource = 1;  // keyboard
    SampleHold sh;
    const float mixer[4] = {2.0f, 2.0f, 2.0f, 2.0f};
    // Only lane 0 is retriggered, and only on the first tick, so lane 1 must stay at zero
    // throughout.
    uint8_t retrigger[4] = {1, 0, 0, 0};
    int charging = 0;
    for (int n = 0; n < 200; ++n) {
        sh.Tick(params, mixer, retrigger, true);  // the LFO flag is ignored in keyboard mode
        retrigger[0] = 0;
        if (sh.mTimer[0] > 0.0f) ++charging;
        EXPECT_EQ(sh.mHeld[1], 0.0f);
    }
    // 48000 / 1290.3225 is about 37.2 samples, and the charging window covers the whole sample in
    // progress, giving 38.
    EXPECT_EQ(charging, 38);  // ceil(48000 / 1290.3225)
    EXPECT_NEAR(sh.mHeld[0], 2.0f, 0.05f);
    const float held = sh.mHeld[0];
    const float other[4] = {-5.0f, -5.0f, -5.0f, -5.0f};
    // After the window, new input and an LFO flag of false must leave the held value untouched,
    // while the output converges to it.
    for (int n = 0; n < 100; ++n) sh.Tick(params, other, retrigger, false);
    EXPECT_EQ(sh.mHeld[0], held);
    EXPECT_NEAR(sh.mOutput[0], held, 1e-3f);
}

TEST(SampleHoldTest, LfoTriggerAndMinimumLag) {
    VoiceParameters params;
    EXPECT_EQ(params.mSampleHold.mOutputLagCoefficient, RcCoefficient(48000.0f, 1e4f, 4.7e-8f));
    SampleHold sh;
    const float mixer[4] = {1.0f, -1.0f, 0.5f, 0.0f};
    const uint8_t retrigger[4] = {};
    // In LFO mode one true flag samples every lane at once. Lane 3's input is 0, so only lanes 0
    // to 2 are checked for a nonzero hold.
    sh.Tick(params, mixer, retrigger, true);
    for (int l = 0; l < 3; ++l) EXPECT_NE(sh.mHeld[l], 0.0f) << l;
    // Lag of 0.47 ms: after one time constant the output is about 63 % of the held value.
    SampleHold lag;
    lag.mHeld[0] = 1.0f;
    // One time constant is 10 kΩ × 47 nF = 0.47 ms, and round(0.47e-3 × 48000) = round(22.56) = 23
    // samples.
    const int tau = static_cast<int>(std::lround(0.47e-3 * 48000.0));
    for (int n = 0; n < tau; ++n) lag.Tick(params, mixer, retrigger, false);
    EXPECT_NEAR(lag.mOutput[0], 1.0f - std::exp(-1.0f), 0.03f);
}

TEST(AudioMixerTest, CouplingBlocksDcAndZeroLevelsDecayToSilence) {
    VoiceParameters params;
    params.mAudioMixer.mVco1Gain = LoadedPotGain(1.0f);
    EXPECT_FLOAT_EQ(LoadedPotGain(1.0f), 1.0f);
    EXPECT_EQ(LoadedPotGain(0.0f), 0.0f);
    AudioMixer mixer;
    const float dc[4] = {3.0f, 3.0f, 3.0f, 3.0f};
    const float zero[4] = {};
    float out[4];
    // DC is fed only to the third input, which VCO1's gain scales. The first output comes out
    // negative because the mixer inverts.
    mixer.Tick(params, zero, zero, dc, zero, zero, zero, out);
    EXPECT_LT(out[0], 0.0f);  // inverted
    for (int n = 0; n < 4 * 48000; ++n) mixer.Tick(params, zero, zero, dc, zero, zero, zero, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-3f);
    params.mAudioMixer.mVco1Gain = 0.0f;
    // With VCO1's gain at zero and DC on every input, the output still settles within 1e-3 of zero
    // over 4 s.
    for (int n = 0; n < 4 * 48000; ++n) mixer.Tick(params, dc, dc, dc, dc, dc, dc, out);
    EXPECT_NEAR(out[2], 0.0f, 1e-3f);
}

}  // namespace
