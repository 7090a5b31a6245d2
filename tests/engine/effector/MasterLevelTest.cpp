/*
 * Tests for MasterLevel, which scales audio by a level that glides toward a target set through
 * sub-index 0. They check the silent start, the knob-to-target mapping with clamped ends, the
 * glide time at two rates, Reset jumping straight to the target, sample-accurate parameter events,
 * and finite output with no allocation during processing.
 */
#include "engine/effector/MasterLevel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/dsp/Curves.h"
#include "tests/engine/effector/EffectTestSupport.h"
#include "tests/support/AllocGuard.h"

namespace {

using fx_test::Block;
using vex::effector::MasterLevel;

TEST(MasterLevel, StartsSilentAndDefined) {
    MasterLevel m;
    EXPECT_EQ(m.Level(), 0.0f);
    EXPECT_EQ(m.TargetLevel(), 0.0f);
}

TEST(MasterLevel, TargetFromKnob) {
    const float cHalf = vex::KnobTaper(0.5f);
    // Values up to 0.02 give 0 and values from 0.96 give 1, and NaN or out-of-range values land on
    // an end. The 0.5 case applies cHalf / (1 + cHalf − cHalf²) to the taper of 0.5.
    struct Case {
        float value;
        float target;
        float tolerance;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},   {0.02f, 0.0f, 0.0f}, {-3.0f, 0.0f, 0.0f}, {NAN, 0.0f, 0.0f},
        {1.0f, 1.0f, 0.0f},   {0.96f, 1.0f, 0.0f}, {7.0f, 1.0f, 0.0f},  {0.8f, 0.5218f, 2e-4f},
        {0.5f, cHalf / (1.0f + cHalf - cHalf * cHalf), 1e-6f},
    };
    for (const Case& c : cases) {
        MasterLevel m;
        m.SetParameter(0, c.value);
        EXPECT_NEAR(m.TargetLevel(), c.target, c.tolerance) << c.value;
    }
    MasterLevel m;
    m.SetParameter(1, 1.0f);  // spare sub-indices never reach it
    m.SetParameter(4, 1.0f);
    EXPECT_EQ(m.TargetLevel(), 0.0f);
}

TEST(MasterLevel, GlideReaches95PercentAfterAbout1000SamplesAtAnyRate) {
    for (float rate : {44100.0f, 96000.0f}) {
        MasterLevel m;
        m.SetSampleRate(rate);
        m.SetEnabled(true);
        m.SetParameter(0, 1.0f);
        Block b(1000, 1.0f);
        m.Process(b.Buffer(), b.Buffer(), 1000);
        // At both rates the level first reaches 0.95 between samples 900 and 999, so the glide
        // speed follows the sample rate.
        EXPECT_LT(b.left[899], 0.95f) << rate;
        EXPECT_GE(b.left[999], 0.95f) << rate;
        EXPECT_EQ(b.left[999], b.right[999]);
    }
}

TEST(MasterLevel, ResetJumpsToTarget) {
    MasterLevel m;
    m.SetParameter(0, 1.0f);
    m.Reset();
    Block b(4, 0.5f);
    m.Process(b.Buffer(), b.Buffer(), 4);
    EXPECT_EQ(b.left[0], 0.5f);
}

TEST(MasterLevel, EventChangesTargetBeforeItsSampleIsLevelled) {
    MasterLevel m;
    m.SetEnabled(true);
    Block warm(8192, 0.0f);
    while (m.IsFading()) m.ProcessBlock(warm.Buffer(), 2048);
    m.PushEvent(fx_test::ParamEvent(0, 1.0f, 10));
    Block b(16, 1.0f);
    m.ProcessBlock(b.Buffer(), 16);
    EXPECT_EQ(b.left[9], 0.0f);
    // The event at offset 10 changes the target before sample 10 is levelled. Sample 9 is still 0,
    // and sample 10 already carries one glide step of 0.003.
    EXPECT_FLOAT_EQ(b.left[10], 0.003f);
}

TEST(MasterLevel, FiniteAndAllocationFree) {
    MasterLevel m;
    m.SetEnabled(true);
    m.SetParameter(0, 1.0f);
    Block b(2048, 1.0f);
    for (int k = 0; k < 2048; k += 2) b.left[k] = b.right[k] = -1.0f;
    EXPECT_NO_ALLOC(m.ProcessBlock(b.Buffer(), 2048));
    EXPECT_TRUE(fx_test::AllFinite(b));
}

}  // namespace
