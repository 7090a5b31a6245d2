/*
 * Checks the filter-coefficient helpers against closed-form references: RC and decay smoothing
 * factors, one-pole high-pass and low-pass gains, tangent prewarping, and first-order shelf and
 * peaking biquad gains. The gains are measured at DC, at Nyquist and at the peak's centre
 * frequency. Each reference is computed in double precision and compared with a tolerance sized
 * for single-precision results. The shelf and peaking checks repeat for gains from a quarter to
 * four, so both cut and boost are covered.
 */
#include "engine/dsp/Coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using namespace vex;

TEST(CoefficientsTest, RcAndDecay) {
    // The reference is 1 - exp(-1/T), where T is the product of the last two arguments and the
    // rate: 330 · 1e-7 · 48000 = 1.584 samples.
    EXPECT_NEAR(RcCoefficient(48000.0f, 330.0f, 1e-7f), 1.0 - std::exp(-1.0 / (330.0 * 48000.0 * 1e-7)), 1e-6);
    EXPECT_NEAR(DecayCoefficient(44100.0f, 600.0f), 1.0 - std::pow(10.0, -30.0 / 44100.0), 1e-7);
    // A smoothed value reaches half way after about 443 samples at 44100 Hz.
    const double k = DecayCoefficient(44100.0f, 600.0f);
    // Halving the remaining distance takes log(0.5)/log(1-k) samples; log(1-k) = -30·ln10/44100 ≈
    // -1.566e-3, so 0.6931/1.566e-3 ≈ 442.5.
    EXPECT_NEAR(std::log(0.5) / std::log(1.0 - k), 443.0, 1.0);
}

TEST(CoefficientsTest, OnePoleGainsAtDcAndNyquist) {
    const OnePoleCoefficients hp = OnePoleHighPass(48000.0f, 1000.0f);
    const OnePoleCoefficients lp = OnePoleLowPass(48000.0f, 1000.0f);
    // y = g(x -/+ x1) + d y1: DC gain of the low-pass 2g/(1-d) is 1; Nyquist gain of the high-pass 2g/(1+d) is 1.
    EXPECT_NEAR(2.0f * lp.g / (1.0f - lp.d), 1.0f, 1e-5f);
    EXPECT_NEAR(2.0f * hp.g / (1.0f + hp.d), 1.0f, 1e-5f);
    // tan(pi/48) is tan(pi·fc/fs) for 1000 Hz at 48 kHz, and the pole is d = (1-K)/(1+K).
    EXPECT_NEAR(hp.d, (1.0 - std::tan(M_PI / 48.0)) / (1.0 + std::tan(M_PI / 48.0)), 1e-6);
    // Cutoff above fs/2 is clamped: K is the float tangent just past pi/2.
    const OnePoleCoefficients edge = OnePoleHighPass(48000.0f, 30000.0f);
    // (1-K)/(1+K) tends to -1 as K grows without bound, so d lands within float rounding of -1 and
    // g of 0.
    EXPECT_NEAR(edge.d, -1.0f, 2e-7f);
    EXPECT_NEAR(edge.g, 0.0f, 2e-7f);
    const OnePoleCoefficients rc = OnePoleHighPassRc(48000.0f, 50000.0f, 1e-6f);
    // 6.2831855f is 2·pi rounded to float, and the corner here is about 3.18 Hz; EXPECT_EQ passes
    // only if the RC variant gives bit-identical coefficients to this float expression.
    const OnePoleCoefficients direct = OnePoleHighPass(48000.0f, 1.0f / (6.2831855f * 50000.0f * 1e-6f));
    EXPECT_EQ(rc.g, direct.g);
    EXPECT_EQ(rc.d, direct.d);
}

TEST(CoefficientsTest, PrewarpFunctions) {
    EXPECT_NEAR(PrewarpTangent(48000.0f, 400.0f), std::tan(M_PI * 400.0 / 48000.0), 1e-6);
    EXPECT_NEAR(PrewarpCotangent(48000.0f, 8800.0f), 1.0 / std::tan(M_PI * 8800.0 / 48000.0), 1e-5);
    const PeakingPrewarpResult p = PeakingPrewarp(48000.0f, 4120.0f, 0.9f);
    const double w = 2.0 * M_PI * 4120.0 / 48000.0;
    // With Q = 0.9, the tangent is taken at w/(2Q) = w/1.8.
    EXPECT_NEAR(p.t, std::tan(w / 1.8), 1e-5);
    EXPECT_NEAR(p.c, std::cos(w), 1e-6);
    // With Q = 0.01, w/(2Q) would be about 26.18 radians, but the result is tan of this fixed
    // argument just below pi/2, so the argument is limited.
    EXPECT_FLOAT_EQ(PeakingPrewarp(48000.0f, 4000.0f, 0.01f).t, std::tan(1.4922565f));
}

// Evaluates the biquad's response at angular frequency w. The feedback terms are subtracted in the
// denominator, which matches y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2.
std::complex<double> Response(const BiquadCoefficients& c, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) / (1.0 - double(c.a1) * z1 - double(c.a2) * z2);
}

TEST(CoefficientsTest, ShelvesAndPeakingHitTheirGains) {
    const float fs = 48000.0f;
    for (float gain : {0.25f, 0.5f, 1.0f, 2.0f, 4.0f}) {
        SCOPED_TRACE(gain);
        const ShelfCoefficients lo = LowShelfFirstOrder(PrewarpTangent(fs, 400.0f), gain);
        // For the first-order shelf y = b0 x + b1 x1 + f y1, the gain is (b0+b1)/(1-f) at z = 1
        // and (b0-b1)/(1+f) at z = -1. The low shelf gives the set gain at DC and unity at
        // Nyquist.
        EXPECT_NEAR((lo.b0 + lo.b1) / (1.0f - lo.f), gain, 1e-4f * gain);  // DC
        EXPECT_NEAR((lo.b0 - lo.b1) / (1.0f + lo.f), 1.0f, 1e-4f);         // Nyquist
        const ShelfCoefficients hi = HighShelfFirstOrder(PrewarpCotangent(fs, 8800.0f), gain);
        // The high shelf mirrors this: unity at DC and the set gain at Nyquist.
        EXPECT_NEAR((hi.b0 + hi.b1) / (1.0f - hi.f), 1.0f, 1e-4f);
        EXPECT_NEAR((hi.b0 - hi.b1) / (1.0f + hi.f), gain, 1e-4f * gain);
        const PeakingPrewarpResult p = PeakingPrewarp(fs, 4120.0f, 0.9f);
        const BiquadCoefficients pk = PeakingBiquad(p, gain);
        EXPECT_NEAR(std::abs(Response(pk, 0.0)), 1.0, 1e-4);
        // acos(c) recovers the centre frequency w because p.c = cos(w); the peak must reach the
        // set gain there and stay at unity at DC.
        EXPECT_NEAR(std::abs(Response(pk, std::acos(double(p.c)))), gain, 1e-3 * gain);
    }
}

}  // namespace
