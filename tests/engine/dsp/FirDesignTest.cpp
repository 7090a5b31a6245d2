/*
 * Checks the FIR design helpers. For the Kaiser window these are its beta and normalisation across
 * attenuation ranges and its shape; also tested are the windowed-sinc low-pass coefficients and
 * the oversampling variant that designs at the base rate times a factor. The window's
 * normalisation is 1/I0(beta) from a truncated series, and its end taps equal that normalisation.
 * The low-pass centre tap is 2·fc/rate times the linear gain. The oversampling coefficients are
 * the plain design at the raised rate, scaled by the factor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "engine/dsp/FirLpfCoeffs.h"
#include "engine/dsp/KaiserWindowCoeffs.h"
#include "engine/dsp/OversamplingFilterCoeffs.h"

namespace {

struct BetaCase {
    double attenuationDb;
    double beta;
};

class KaiserBeta : public ::testing::TestWithParam<BetaCase> {};

TEST_P(KaiserBeta, FollowsKaiserFormulaInEachRange) {
    CKaiserWindowCoeffs w;
    w.SetStopbandAttenuation(GetParam().attenuationDb);
    // Beta follows Kaiser's piecewise formula: 0 up to 21 dB, then 0.5842(A-21)^0.4 +
    // 0.07886(A-21), then 0.1102(A-8.7). At 30 dB the middle branch gives 1.4069 + 0.7097 =
    // 2.1166, and 80 dB gives 0.1102 · 71.3 = 7.85726. 50 dB already takes the upper branch
    // (0.1102 · 41.3).
    EXPECT_NEAR(w.Beta(), GetParam().beta, 5e-5);
    // The normalisation uses the 15-term series.
    EXPECT_NEAR(w.Normalisation(), 1.0 / CKaiserWindowCoeffs::BesselI0(w.Beta(), 15), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Ranges, KaiserBeta,
                         ::testing::Values(BetaCase{0.0, 0.0}, BetaCase{21.0, 0.0}, BetaCase{30.0, 2.1166},
                                           BetaCase{50.0, 4.55126}, BetaCase{80.0, 7.85726},
                                           BetaCase{85.0, 8.40826}, BetaCase{100.0, 10.06126}));

TEST(KaiserWindow, DefaultsMatchEightyDecibelDesign) {
    CKaiserWindowCoeffs w;
    // The default 48 taps put the centre at (48-1)/2 = 23.5.
    EXPECT_EQ(w.Length(), 48);
    EXPECT_DOUBLE_EQ(w.Centre(), 23.5);
    EXPECT_DOUBLE_EQ(w.Beta(), 7.85726);
    EXPECT_NEAR(w.Normalisation(), 0.002672620818820172, 1e-15);
    // The stored normalisation is the one the series gives for the stored beta.
    EXPECT_NEAR(w.Normalisation(), 1.0 / CKaiserWindowCoeffs::BesselI0(7.85726, 15), 1e-12);
}

TEST(KaiserWindow, ShapeIsSymmetricPeaksAtCentreAndEndsAtNormalisation) {
    CKaiserWindowCoeffs w;
    w.SetLength(9);
    w.SetStopbandAttenuation(85.0);
    EXPECT_DOUBLE_EQ(w.Centre(), 4.0);
    EXPECT_NEAR(w.Value(4), 1.0, 1e-12);
    // The window is 1 at the centre and falls to the normalisation value at both ends.
    EXPECT_NEAR(w.Value(0), w.Normalisation(), 1e-15);
    EXPECT_NEAR(w.Value(8), w.Normalisation(), 1e-15);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(w.Value(i), w.Value(8 - i), 1e-15);
        EXPECT_LT(w.Value(i), w.Value(i + 1));
    }
    // Indices outside 0 to Length-1 read as 0.
    EXPECT_EQ(w.Value(9), 0.0);
    EXPECT_EQ(w.Value(-1), 0.0);
}

TEST(KaiserWindow, NoSeriesTermsGivesRectangularWindow) {
    CKaiserWindowCoeffs w;
    w.SetSeriesTerms(0);
    // With zero series terms, the normalisation and every in-range tap are 1, so the window is
    // rectangular.
    EXPECT_EQ(w.Normalisation(), 1.0);
    EXPECT_EQ(w.Value(0), 1.0);
    EXPECT_EQ(w.Value(23), 1.0);
    EXPECT_EQ(w.Value(48), 0.0);
}

TEST(KaiserWindow, DegenerateLengthsStayFinite) {
    CKaiserWindowCoeffs w;
    w.SetLength(1);
    EXPECT_NEAR(w.Value(0), 1.0, 1e-12);
    w.SetLength(0);
    // A length of 0 is raised to 1, which still leaves a single finite tap.
    EXPECT_EQ(w.Length(), 1);
    EXPECT_TRUE(std::isfinite(w.Value(0)));
}

TEST(FirLpfCoeffs, CentreTapIsTwoFcOverRateTimesGainAndTapsAreSymmetric) {
    CFirLpfCoeffs c;
    c.SetLength(33);
    c.SetRate(48000);
    c.SetCutoff(6000);
    c.SetGainDb(6.0);
    EXPECT_NEAR(c.Gain(), std::pow(10.0, 0.3), 1e-15);
    // The centre tap is 2 · 6000/48000 = 0.25 times 10^(6/20) ≈ 1.995, which gives about 0.499.
    EXPECT_NEAR(c.Coefficient(16), 2.0 * 6000.0 / 48000.0 * std::pow(10.0, 0.3), 1e-15);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(c.Coefficient(i), c.Coefficient(32 - i), 1e-15);
    // Quarter-band sinc: every fourth tap away from the centre is a zero crossing.
    EXPECT_NEAR(c.Coefficient(12), 0.0, 1e-15);
    EXPECT_EQ(c.Coefficient(33), 0.0);
    // Half length is (33-1)/2.
    EXPECT_EQ(c.HalfLength(), 16);
}

TEST(FirLpfCoeffs, DcGainIsUnityAtZeroDecibels) {
    CFirLpfCoeffs c;
    c.SetLength(129);
    c.SetRate(44100);
    c.SetCutoff(5000);
    c.SetGainDb(0.0);
    double sum = 0.0;
    for (int i = 0; i < 129; ++i) sum += c.Coefficient(i);
    // At 0 dB the taps sum to about 1; the 1e-3 tolerance allows for the window's truncation.
    EXPECT_NEAR(sum, 1.0, 1e-3);
}

TEST(OversamplingFilterCoeffs, FactorScalesDesignRateCoefficientsAndHalfLength) {
    COversamplingFilterCoeffs o;
    o.SetLength(384);
    o.SetRate(44100);
    // SetFactor returns the factor it set.
    EXPECT_EQ(o.SetFactor(16), 16);
    o.SetCutoff(22000);
    EXPECT_EQ(o.Rate(), 44100 * 16);
    EXPECT_EQ(o.BaseRate(), 44100);
    // Half length is 384 / 16 / 2 = 12, half of one branch's taps.
    EXPECT_EQ(o.HalfLength(), 12);

    CFirLpfCoeffs plain;
    plain.SetLength(384);
    plain.SetRate(44100 * 16);
    plain.SetCutoff(22000);
    // Each coefficient is the plain design at 16 times the rate, multiplied by the factor 16.
    for (int i : {0, 100, 191, 192, 383}) EXPECT_NEAR(o.Coefficient(i), 16.0 * plain.Coefficient(i), 1e-14);

    // Changing the base rate keeps the factor.
    o.SetRate(48000);
    EXPECT_EQ(o.Rate(), 48000 * 16);
    o.SetFactor(0);
    // A factor of 0 gives a half length of 0.
    EXPECT_EQ(o.HalfLength(), 0);
}

}  // namespace
