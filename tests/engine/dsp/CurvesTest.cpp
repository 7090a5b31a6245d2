/*
 * Exercises the piecewise-linear CurveMap lookup, the built-in curve tables, the frequency-indexed
 * VCA family, the diode reading, the smoothing step and the PCHIP interpolator. The cases pin down
 * edge behaviour. Lookups hold the end values outside the keys, NaN reads as the last value and an
 * empty map gives 0. The family and the diode pass zero, negative and NaN inputs straight through.
 * Building a map drops NaN keys and later duplicates. Fixed table sizes and selected readings make
 * any edit to a static table show up here.
 */
#include "engine/dsp/Curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vex::CurveMap;
using vex::CurvePoint;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CurveMapTest, LookupInterpolatesAndHoldsEnds) {
    // Values are linear between keys, so 0.5 reads halfway between 1 and 3, and 1.5 halfway
    // between 3 and 2.
    const CurveMap curve{{0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, 2.0f}};
    struct Case {
        float x;
        float expected;
    } cases[] = {{-5.0f, 1.0f}, {0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}, {1.5f, 2.5f}, {2.0f, 2.0f}, {9.0f, 2.0f}, {kNaN, 2.0f}};
    // NaN fails every comparison; the expected value of 2 shows that it falls through to the last
    // point.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(curve.Lookup(c.x), c.expected) << "x=" << c.x;
    // An empty map has no point to hold, so lookup returns 0.
    EXPECT_EQ(CurveMap{}.Lookup(0.5f), 0.0f);
}

TEST(CurveMapTest, BuildSortsAndKeepsFirstOfDuplicateKeys) {
    const CurvePoint points[] = {{2.0f, 20.0f}, {0.0f, 0.0f}, {2.0f, 99.0f}, {1.0f, 10.0f}, {kNaN, 5.0f}};
    // Five points build into three: the NaN key is dropped, the rest are sorted, and of the two
    // entries at key 2 the first listed (20) is kept. So 1.5 reads halfway between 10 and 20.
    const CurveMap curve(points, 5);
    ASSERT_EQ(curve.Size(), 3);
    EXPECT_EQ(curve.Point(0).key, 0.0f);
    EXPECT_EQ(curve.Point(2).value, 20.0f);
    EXPECT_FLOAT_EQ(curve.Lookup(1.5f), 15.0f);
}

TEST(StaticCurvesTest, TellingReadings) {
    struct Case {
        const char* name;
        const CurveMap* curve;
        float x;
        float expected;
    } cases[] = {
        {"taper 0", &vex::KnobTaperCurve, 0.0f, 0.0f},
        {"taper 1", &vex::KnobTaperCurve, 1.0f, 1.0f},
        {"taper inner key", &vex::KnobTaperCurve, 0.625f, 0.295556f},
        {"pw 261.626", &vex::PulseWidthTrackingCurve, 261.626f, 0.0f},
        {"pw 5000", &vex::PulseWidthTrackingCurve, 5000.0f, 0.150975f},
        {"pw 1", &vex::PulseWidthTrackingCurve, 1.0f, -0.02772f},
        {"vcf 0.5", &vex::VcfFrequencyCurve, 0.5f, 0.32f},
        {"vcf 1", &vex::VcfFrequencyCurve, 1.0f, 1.0f},
        {"vca 5k top", &vex::VcaResponseCurve5k, 15.0f, 0.6720828f},
    };
    // Readings at exact keys come back without interpolation error, so EXPECT_FLOAT_EQ can compare
    // them against the stored row values.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.curve->Lookup(c.x), c.expected) << c.name;
    // 0.0676163 + (0.250125 - 0.0676163) * 0.175 / 0.25 = 0.1953724 (single precision).
    EXPECT_NEAR(vex::KnobTaper(0.5f), 0.1953724f, 3e-7f);
    // Row counts catch a table that gains or loses points; the 20k VCA table has one row fewer
    // than the 5k and 10k tables.
    EXPECT_EQ(vex::KnobTaperCurve.Size(), 18);
    EXPECT_EQ(vex::PulseWidthTrackingCurve.Size(), 11);
    EXPECT_EQ(vex::VcfFrequencyCurve.Size(), 9);
    EXPECT_EQ(vex::VcaResponseCurve5k.Size(), 34);
    EXPECT_EQ(vex::VcaResponseCurve10k.Size(), 34);
    EXPECT_EQ(vex::VcaResponseCurve20k.Size(), 33);
}

TEST(StaticCurvesTest, LfoSineShapePassesTellingRowsMonotoneWithFlatTop) {
    const CurveMap& c = vex::LfoSineShapeCurve;
    ASSERT_EQ(c.Size(), 79);
    const float keys[] = {0.0f, 0.046554197f, 0.2005325f, 0.508489f, 0.7086610f, 0.955026f, 0.9995357f, 1.0f};
    const float values[] = {0.0f, 0.03957054f, 0.1703478f, 0.4160556f, 0.5000908f, 0.5425305f, 0.5475469f, 0.5475954f};
    // Exact equality at these keys shows that each one is a stored row, including both ends.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.Lookup(keys[i]), values[i]) << keys[i];
    int below = 0;
    for (int i = 0; i < c.Size(); ++i)
        if (c.Point(i).key <= 0.6470697f) ++below;
    // 39 of the 79 keys lie at or below 0.6470697, which fixes how densely the rows cover the
    // lower part of the range.
    EXPECT_EQ(below, 39);
    for (int i = 1; i < c.Size(); ++i) {
        // Keys strictly increase, so no duplicates survive, and values never decrease.
        EXPECT_GT(c.Point(i).key, c.Point(i - 1).key);
        EXPECT_GE(c.Point(i).value, c.Point(i - 1).value);
    }
    // Slope falls towards zero at the top.
    const float s1 = (c.Lookup(0.6f) - c.Lookup(0.55f)) / 0.05f;
    const float s2 = (c.Lookup(0.99f) - c.Lookup(0.98f)) / 0.01f;
    // The slope just below 1 must be under 30% of the slope between 0.55 and 0.6.
    EXPECT_LT(s2, 0.3f * s1);
}

TEST(CurveFamilyTest, ReadsInLogOfKeyAndPassesNonPositiveThrough) {
    const auto& f = vex::VcaResponseFamily;
    // Zero and negative inputs return unchanged and NaN stays NaN, whatever the frequency.
    EXPECT_EQ(f.Lookup(0.0f, 10000.0f), 0.0f);
    EXPECT_EQ(f.Lookup(-2.0f, 10000.0f), -2.0f);
    EXPECT_TRUE(std::isnan(f.Lookup(kNaN, 10000.0f)));
    const float v = 0.5f;
    const float a = vex::VcaResponseCurve5k.Lookup(v);
    const float b = vex::VcaResponseCurve10k.Lookup(v);
    // 7071.07 is the geometric mean of 5000 and 10000, so it lies halfway between them in log
    // frequency. The reading is therefore the mean of the two neighbouring curves.
    EXPECT_NEAR(f.Lookup(v, 7071.07f), 0.5f * (a + b), 1e-6f);
    EXPECT_EQ(f.Lookup(v, 5000.0f), a);
    // Below the lowest row (5000) the 5k curve is held, and at or above 20000 the 20k curve is
    // held.
    EXPECT_EQ(f.Lookup(v, 100.0f), a);
    EXPECT_EQ(f.Lookup(v, 1e6f), vex::VcaResponseCurve20k.Lookup(v));
    EXPECT_EQ(f.Lookup(v, 20000.0f), vex::VcaResponseCurve20k.Lookup(v));
}

TEST(DiodeModelTest, Readings) {
    struct Case {
        float v;
        float r;
        float expected;
        float tolerance;
    } cases[] = {
        {15.0f, 500.0f, 0.7628055f, 1e-7f},
        {15.0f, 50000000.0f, 0.1957124f, 3e-8f},
        {0.1f, 500.0f, 0.0999894f, 1e-7f},
        {0.1f, 10.0f, 0.0999894f, 1e-7f},      // below 500 ohms reads as 500
        {40.0f, 500.0f, 0.7628055f, 1e-7f},    // above 15 V reads as 15 V
        {15.0f, 5000.0f, 0.635595f, 1e-7f},
    };
    for (const Case& c : cases) EXPECT_NEAR(vex::DiodeModel(c.v, c.r), c.expected, c.tolerance) << c.v << " " << c.r;
    // As with the family, zero and negative voltages return unchanged and NaN stays NaN.
    EXPECT_EQ(vex::DiodeModel(0.0f, 1000.0f), 0.0f);
    EXPECT_EQ(vex::DiodeModel(-3.0f, 1000.0f), -3.0f);
    EXPECT_TRUE(std::isnan(vex::DiodeModel(kNaN, 1000.0f)));
    // Between rows the reading lies between the neighbouring rows' readings.
    const float mid = vex::DiodeModel(1.0f, 1581.0f);
    EXPECT_LT(mid, vex::DiodeModel(1.0f, 500.0f));
    EXPECT_GT(mid, vex::DiodeModel(1.0f, 5000.0f));
}

TEST(SmoothTowardsTest, StepsAndNeverStalls) {
    // Each step covers the given fraction of the remaining distance: 0 + 0.25·(1 - 0) = 0.25.
    EXPECT_FLOAT_EQ(vex::SmoothTowards(0.0f, 1.0f, 0.25f), 0.25f);
    EXPECT_EQ(vex::SmoothTowards(0.3f, 1.0f, 0.0f), 0.3f);
    const float next = std::nextafter(1.0f, 2.0f);
    // Even when the fractional step is smaller than one float ulp, the value still moves that last
    // ulp onto the target, in either direction.
    EXPECT_EQ(vex::SmoothTowards(1.0f, next, 0.1f), next);
    EXPECT_EQ(vex::SmoothTowards(next, 1.0f, 0.1f), 1.0f);
    EXPECT_EQ(vex::SmoothTowards(1.0f, 1.0f, 0.1f), 1.0f);
    float x = 0.0f;
    int steps = 0;
    // The cap of 100000 steps turns a stall short of 0.7 into a failed expectation rather than a
    // hang.
    while (x != 0.7f && steps < 100000) {
        x = vex::SmoothTowards(x, 0.7f, 0.01f);
        ++steps;
    }
    EXPECT_EQ(x, 0.7f);
}

TEST(PchipTest, MonotoneThroughRowsAndRejectsBadInput) {
    constexpr double xs[] = {0.0, 1.0, 2.0, 3.0};
    constexpr double ys[] = {0.0, 0.1, 0.9, 1.0};
    double q[31];
    double out[31];
    for (int i = 0; i <= 30; ++i) q[i] = i * 0.1;
    // q[10] and q[20] are exactly 1.0 and 2.0, so the interpolant must return the rows' y values
    // 0.1 and 0.9 there; monotone rows must give monotone output over 0 to 3.
    ASSERT_TRUE(vex::PchipInterpolate(xs, ys, 4, q, 31, out));
    EXPECT_DOUBLE_EQ(out[10], 0.1);
    EXPECT_DOUBLE_EQ(out[20], 0.9);
    for (int i = 1; i <= 30; ++i) EXPECT_GE(out[i], out[i - 1]);
    constexpr double bad[] = {0.0, 1.0, 1.0, 3.0};
    // A repeated x value and a single row both make the call return false.
    EXPECT_FALSE(vex::PchipInterpolate(bad, ys, 4, q, 31, out));
    EXPECT_FALSE(vex::PchipInterpolate(xs, ys, 1, q, 31, out));
}

}  // namespace
