/*
 * Checks the three-band EQ: neutral settings pass the signal, how parameter values map to the
 * centre frequency and the gain targets, that the shelves and the peak reach ±15 dB, that gain
 * glides reach the filter coefficients only every 128 samples, that a sample-rate change clears
 * the filter state, and finite, allocation-free output at extremes. Gains are linear factors: +15
 * dB is 10^(15/20) = 10^0.75 ≈ 5.62. Sub-indices used here: 0 low shelf gain, 1 peak centre, 2
 * peak gain, 3 high shelf gain.
 */
#include "engine/effector/EQ.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/effector/EffectTestSupport.h"
#include "tests/support/AllocGuard.h"

namespace {

using fx_test::Block;
using vex::effector::EQ;

constexpr float kPi = 3.14159265f;

// Steady-state amplitude ratio of a sine at `hz` through the EQ (after the glides have settled).
float GainAt(EQ& eq, float hz, float rate = 44100.0f) {
    // The first 4096 samples let the filter settle. Only the peak of the second half counts, and
    // even 120 Hz (about 367 samples per period) fits many periods in it.
    Block b(8192);
    for (int k = 0; k < 8192; ++k) b.left[k] = b.right[k] = std::sin(2.0f * kPi * hz * k / rate);
    eq.Process(b.Buffer(), b.Buffer(), 8192);
    float peak = 0.0f;
    for (int k = 4096; k < 8192; ++k) peak = std::fmax(peak, std::fabs(b.left[k]));
    return peak;
}

TEST(EQ, NeutralSettingsPassTheSignal) {
    EQ eq;
    // 0.5 means 0 dB on every gain and a centre of 2060 Hz.
    for (uint32_t i = 0; i < 4; ++i) eq.SetParameter(i, 0.5f);
    eq.Reset();
    Block b(2048);
    fx_test::FillSignal(b, 1.0f);
    const Block in = b;
    eq.Process(b.Buffer(), b.Buffer(), 2048);
    for (int k = 0; k < 2048; ++k) {
        // A tolerance of 2e-6 allows for biquad rounding, not for audible filtering.
        ASSERT_NEAR(b.left[k], in.left[k], 2e-6f) << k;
        ASSERT_NEAR(b.right[k], in.right[k], 2e-6f) << k;
    }
}

TEST(EQ, ParameterMapping) {
    const float plus15 = std::pow(10.0f, 0.75f);
    const float minus15 = 1.0f / plus15;
    // The centre runs linearly from 120 to 4000 Hz, so 0.5 gives 120 + 0.5 × 3880 = 2060. NaN goes
    // to 120 Hz and 3 to 4000 Hz. An untouched centre reads 2500 Hz and untouched gains read 1. −2
    // clamps to −15 dB, and sub-index 7 changes nothing.
    struct Case {
        uint32_t subIndex;
        float value;
        float centre, low, peak, high;
    } cases[] = {
        {1, 0.0f, 120.0f, 1, 1, 1},    {1, 1.0f, 4000.0f, 1, 1, 1},  {1, 0.5f, 2060.0f, 1, 1, 1},
        {1, NAN, 120.0f, 1, 1, 1},     {1, 3.0f, 4000.0f, 1, 1, 1},  {0, 1.0f, 2500.0f, plus15, 1, 1},
        {0, 0.0f, 2500.0f, minus15, 1, 1}, {2, 1.0f, 2500.0f, 1, plus15, 1},
        {3, -2.0f, 2500.0f, 1, 1, minus15}, {7, 1.0f, 2500.0f, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EQ eq;
        eq.SetParameter(c.subIndex, c.value);
        EXPECT_FLOAT_EQ(eq.CentreTarget(), c.centre) << c.subIndex << " " << c.value;
        EXPECT_FLOAT_EQ(eq.LowGainTarget(), c.low) << c.subIndex << " " << c.value;
        EXPECT_FLOAT_EQ(eq.PeakGainTarget(), c.peak) << c.subIndex << " " << c.value;
        EXPECT_FLOAT_EQ(eq.HighGainTarget(), c.high) << c.subIndex << " " << c.value;
    }
}

TEST(EQ, ShelfAndPeakGainsReachFifteenDecibels) {
    const float plus15 = std::pow(10.0f, 0.75f);
    {  // low shelf at DC
        EQ eq;
        eq.SetParameter(0, 1.0f);
        eq.Reset();
        // A constant 0.1 is DC, where the low shelf applies its full gain.
        Block b(8192, 0.1f);
        eq.Process(b.Buffer(), b.Buffer(), 8192);
        EXPECT_NEAR(b.left[8191] / 0.1f, plus15, 0.01f * plus15);
    }
    {  // high shelf at the Nyquist frequency
        EQ eq;
        eq.SetParameter(3, 1.0f);
        eq.Reset();
        Block b(4096);
        // Alternating ±0.1 is a tone at the Nyquist frequency, where the high shelf applies its
        // full gain.
        for (int k = 0; k < 4096; ++k) b.left[k] = b.right[k] = (k % 2) ? -0.1f : 0.1f;
        eq.Process(b.Buffer(), b.Buffer(), 4096);
        EXPECT_NEAR(std::fabs(b.left[4095]) / 0.1f, plus15, 0.01f * plus15);
    }
    for (float centreValue : {0.0f, 0.5f, 1.0f}) {  // peak at its centre, cut at -15 dB too
        EQ boost, cut;
        boost.SetParameter(1, centreValue);
        boost.SetParameter(2, 1.0f);
        boost.Reset();
        cut.SetParameter(1, centreValue);
        cut.SetParameter(2, 0.0f);
        cut.Reset();
        // The centre is read back from the target, so the test tone sits right at the middle of
        // the band.
        const float centre = boost.CentreTarget();
        EXPECT_NEAR(GainAt(boost, centre), plus15, 0.02f * plus15) << centre;
        EXPECT_NEAR(GainAt(cut, centre), 1.0f / plus15, 0.02f / plus15) << centre;
    }
}

TEST(EQ, TargetJumpGlidesWithCoefficientStepsEvery128Samples) {
    EQ eq;
    eq.SetParameter(2, 1.0f);  // no Reset: the gain glides
    // A copy of the coefficients taken before any sample is processed.
    const vex::BiquadCoefficients start = eq.PeakCoefficients();
    Block b(127);
    eq.Process(b.Buffer(), b.Buffer(), 127);
    // After 127 samples the coefficients are unchanged, even though the smoothed gain has already
    // moved.
    EXPECT_EQ(eq.PeakCoefficients().b0, start.b0);
    EXPECT_GT(eq.SmoothedPeakGain(), 1.0f);
    Block one(1);
    eq.Process(one.Buffer(), one.Buffer(), 1);
    EXPECT_GT(eq.PeakCoefficients().b0, start.b0);
    const float after128 = eq.SmoothedPeakGain();
    // Halfway to the target is (1 + 5.62) / 2 ≈ 3.31, so the glide lasts much longer than 128
    // samples.
    EXPECT_LT(after128, 0.5f * (1.0f + eq.PeakGainTarget()));  // still well short of the target
}

TEST(EQ, SampleRateChangeRestartsFromSilence) {
    EQ eq;
    eq.SetParameter(0, 1.0f);
    eq.Reset();
    Block loud(512, 1.0f);
    eq.Process(loud.Buffer(), loud.Buffer(), 512);
    eq.SetSampleRate(48000.0f);
    EXPECT_EQ(eq.SampleRate(), 48000.0f);
    Block silent(64, 0.0f);
    eq.Process(silent.Buffer(), silent.Buffer(), 64);
    // Exact zeros show that no filter state from the loud block survived the rate change.
    for (float x : silent.left) ASSERT_EQ(x, 0.0f);
}

TEST(EQ, FiniteAtExtremesAndAllocationFree) {
    for (float v : {0.0f, 1.0f}) {
        EQ eq;
        for (uint32_t i = 0; i < 4; ++i) eq.SetParameter(i, v);
        eq.SetEnabled(true);
        Block b(2048);
        for (int i = 0; i < 8; ++i) {
            // A full-scale square wave that flips every 3 samples.
            for (int k = 0; k < 2048; ++k) b.left[k] = b.right[k] = (k / 3) % 2 ? 1.0f : -1.0f;
            // The centre jumps to the opposite end at sample 100 of every block.
            eq.PushEvent(fx_test::ParamEvent(1, 1.0f - v, 100));
            EXPECT_NO_ALLOC(eq.ProcessBlock(b.Buffer(), 2048));
            ASSERT_TRUE(fx_test::AllFinite(b));
        }
    }
}

}  // namespace
