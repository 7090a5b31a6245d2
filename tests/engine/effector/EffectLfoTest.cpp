/*
 * Checks EffectLfo: the values of each shape over one cycle, unipolar and bipolar; how the phase
 * wraps from the top to −1; that rates of zero or below never wrap; that Advance reaches the same
 * phase as repeated Ticks bit for bit; and that SteadyPhaseTicks lets a caller take runs of steps
 * that match single float steps. The phase runs from −1 to 1, and Tick returns the shape's value
 * at the phase after its step.
 */
#include "engine/effector/EffectLfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vex::effector::EffectLfo;

// Rate chosen so that one tick moves the phase by exactly 0.25.
constexpr float kRate = 4.0f;
// With 0.25 per tick, eight ticks cover the −1 to 1 cycle, and every phase in the table is exact
// in float.
constexpr float kSampleRate = 16.0f;

TEST(EffectLfo, ShapesOverOneCycle) {
    // Phases after ticks 1..8 from 0: 0.25, 0.5, 0.75, -1 (wrap), -0.75, -0.5, -0.25, 0.
    const float phases[] = {0.25f, 0.5f, 0.75f, -1.0f, -0.75f, -0.5f, -0.25f, 0.0f};
    // Each unipolar row is (bipolar + 1) / 2 of its bipolar twin. Shape 7 is out of range and
    // gives 0 throughout.
    struct Case {
        int32_t shape;
        bool bipolar;
        float values[8];
    } cases[] = {
        {0, false, {0.875f, 1.0f, 0.875f, 0.5f, 0.125f, 0.0f, 0.125f, 0.5f}},
        {1, false, {0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f}},
        {2, false, {0.625f, 0.75f, 0.875f, 0.0f, 0.125f, 0.25f, 0.375f, 0.5f}},
        {3, false, {1, 1, 1, 0, 0, 0, 0, 1}},
        {7, false, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0, true, {0.75f, 1.0f, 0.75f, 0.0f, -0.75f, -1.0f, -0.75f, 0.0f}},
        {1, true, {-0.5f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f}},
        {2, true, {0.25f, 0.5f, 0.75f, -1.0f, -0.75f, -0.5f, -0.25f, 0.0f}},
        {3, true, {1, 1, 1, -1, -1, -1, -1, 1}},
    };
    for (const Case& c : cases) {
        EffectLfo lfo(kSampleRate);
        lfo.SetShape(c.shape);
        lfo.SetBipolar(c.bipolar);
        for (int i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(lfo.Tick(kRate), c.values[i]) << "shape " << c.shape << " tick " << i;
            EXPECT_EQ(lfo.GetPhase(), phases[i]);
        }
    }
}

TEST(EffectLfo, OvershootLandsExactlyOnMinusOne) {
    EffectLfo lfo(44100.0f);
    lfo.SetShape(EffectLfo::kShapeRamp);
    lfo.SetPhase(0.99f);
    lfo.Tick(4410.0f);  // would reach 1.09
    // The overshoot is not carried over: the phase lands on −1, not on −0.91.
    EXPECT_EQ(lfo.GetPhase(), -1.0f);
    // The ramp never returns its top value.
    float top = -2.0f;
    // 1000 Hz over one second wraps many times, so this checks the top value at every wrap.
    for (int i = 0; i < 44100; ++i) top = std::fmax(top, lfo.Tick(1000.0f));
    EXPECT_LT(top, 1.0f);
}

TEST(EffectLfo, RateZeroOrBelowNeverWraps) {
    EffectLfo lfo(44100.0f);
    lfo.SetPhase(0.3f);
    // Rate 0 leaves the phase where it was.
    lfo.Tick(0.0f);
    EXPECT_EQ(lfo.GetPhase(), 0.3f);
    lfo.SetPhase(-0.99f);
    lfo.Tick(-882.0f);  // -0.99 - 0.02
    // The phase passes −1 downward without wrapping to the top.
    EXPECT_LT(lfo.GetPhase(), -1.0f);
}

TEST(EffectLfo, TriangleIsOneRightAfterTheWrapAndSineIsContinuous) {
    // Default shape and polarity. 0.999 + 1/100 passes 1 and wraps to −1, where the expected 1.0
    // equals shape 1's unipolar value in the table above.
    EffectLfo tri(100.0f);
    tri.SetPhase(0.999f);
    EXPECT_EQ(tri.Tick(1.0f), 1.0f);
    EffectLfo sine(100.0f);
    sine.SetShape(EffectLfo::kShapeParabolicSine);
    sine.SetPhase(0.98f);
    const float before = sine.Tick(1.0f);  // p = 0.99
    const float after = sine.Tick(1.0f);   // wraps to -1
    // The unipolar parabolic sine is exactly 0.5 at −1 and within 0.02 of it at 0.99, so the wrap
    // causes no jump.
    EXPECT_NEAR(before, 0.5f, 0.02f);
    EXPECT_EQ(after, 0.5f);
}

TEST(EffectLfo, AdvanceLandsWhereTheTicksWouldToTheBit) {
    // Advance takes runs of ticks at once; the phase must still be exactly the ticked one, through
    // the wraps, the zero crossings and the binades on the way.
    const float sampleRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
    // The rates include negative, zero, fractional and large ones that wrap every few ticks.
    const float rates[] = {0.02f, 0.707f, 1.0f, 3.7f, 9.98f, 0.3f * 20.0f, 2.5f * 0.37f, 441.0f, 4410.0f, -0.5f, 0.0f};
    // The starts include the largest float below 1, a denormal-sized 1e-30, and values outside
    // −1..1.
    const float starts[] = {0.0f, 0.25f, -1.0f, 0.99999994f, -0.3f, 1.0e-30f, 1.5f, -1.7f};
    // Together the arrays give 4 × 11 × 8 × 5 = 1760 runs, each compared exactly.
    const int32_t frameCounts[] = {1, 37, 512, 2048, 100000};
    for (const float fs : sampleRates) {
        for (const float rate : rates) {
            for (const float start : starts) {
                for (const int32_t frames : frameCounts) {
                    EffectLfo ticked(fs);
                    EffectLfo advanced(fs);
                    ticked.SetPhase(start);
                    advanced.SetPhase(start);
                    for (int32_t k = 0; k < frames; ++k) ticked.Tick(rate);
                    advanced.Advance(rate, frames);
                    ASSERT_EQ(advanced.GetPhase(), ticked.GetPhase())
                        << "fs " << fs << " rate " << rate << " start " << start << " frames " << frames;
                }
            }
        }
    }
}

TEST(EffectLfo, SteadyRunsMatchSingleStepsUnderAnotherWrap) {
    // Phases over -2..2 that wrap by a whole cycle of 4 past either end, as the ensemble's do.
    auto wrap = [](float p) {
        if (p > 2.0f) p -= 4.0f;
        if (p < -2.0f) p += 4.0f;
        return p;
    };
    // The steps include a negative one and a large 0.37 that wraps every few steps.
    const float steps[] = {2.4489796e-5f, 4.7165533e-4f, 1.0e-3f, 6.6e-6f, 0.37f, -3.1e-4f};
    const float starts[] = {2.0f / 3.0f, -2.0f / 3.0f, -2.0f, 1.9999f, 0.0f};
    for (const float step : steps) {
        for (const float start : starts) {
            float single = start;
            float runs = start;
            int32_t left = 200000;
            for (int32_t k = 0; k < left; ++k) single = wrap(single + step);
            while (left > 0) {
                double d = 0.0;
                // Returns how many steps can be taken as one run with the per-step double d. When
                // it returns 0, the caller takes a single wrapped float step instead.
                const int32_t n = vex::effector::SteadyPhaseTicks(runs, step, 2.0f, left, d);
                if (n > 0) {
                    // The run is applied in double and rounded to float once, and it must still
                    // land on the single-step result.
                    runs = static_cast<float>(static_cast<double>(runs) + n * d);
                    left -= n;
                } else {
                    runs = wrap(runs + step);
                    --left;
                }
            }
            // Exact equality after 200000 steps.
            EXPECT_EQ(runs, single) << "step " << step << " start " << start;
        }
    }
}

}  // namespace
