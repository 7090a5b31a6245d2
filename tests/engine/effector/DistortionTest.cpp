/*
 * Checks the Distortion effect: how the type value picks one of three types, that mix 0 leaves the
 * input unchanged in types 0 and 2, the GlowcoreShaper curve, the soft clip's wet path, when the
 * hard clip's drive updates, type events inside a block, the fade rate held at 44100 Hz, and
 * finite, allocation-free output at extremes. Render processes in place, with the same buffer as
 * input and output. Sub-indices used here: 0 type, 1 drive, 3 mix, plus kTrimSubIndex.
 */
#include "engine/effector/Distortion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/effector/EffectTestSupport.h"
#include "tests/support/AllocGuard.h"

namespace {

using fx_test::Block;
using vex::effector::Distortion;
using vex::effector::GlowcoreShaper;

void Render(Distortion& d, Block& b) { d.Process(b.Buffer(), b.Buffer(), b.Frames()); }

TEST(Distortion, TypeBoundaries) {
    // The boundaries lie between 0.38 and 0.39 and between 0.72 and 0.73. Negative values and NaN
    // give type 0; out-of-range 9.0 gives type 2.
    struct Case {
        float value;
        int32_t type;
    } cases[] = {{0.0f, 0}, {0.38f, 0}, {0.39f, 1}, {0.5f, 1}, {0.72f, 1}, {0.73f, 2},
                 {1.0f, 2}, {-1.0f, 0}, {NAN, 0},   {9.0f, 2}};
    for (const Case& c : cases) {
        Distortion d;
        d.SetParameter(0, c.value);
        EXPECT_EQ(d.GetType(), c.type) << c.value;
    }
}

TEST(Distortion, MixZeroIsExactIdentityInKernelTypes) {
    // Values 0.0 and 1.0 select types 0 and 2.
    for (float typeValue : {0.0f, 1.0f}) {
        for (bool oversample : {true, false}) {
            // Runs with the constructor flag both on and off.
            Distortion d(oversample);
            d.SetParameter(0, typeValue);
            d.SetParameter(1, 1.0f);
            d.SetParameter(3, 0.0f);
            d.Reset();  // the mix glide jumps to its end
            Block b(1024);
            fx_test::FillSignal(b, 1.0f);
            const Block in = b;
            Render(d, b);
            for (int k = 0; k < 1024; ++k) {
                // Exact equality is required: with mix 0 the output must match the input bit for
                // bit, not merely come close.
                ASSERT_EQ(b.left[k], in.left[k]) << typeValue << " " << k;
                ASSERT_EQ(b.right[k], in.right[k]) << typeValue << " " << k;
            }
        }
    }
}

TEST(Distortion, GlowcoreShaperLimits) {
    // Large inputs saturate asymmetrically: +100 gives 0.755, while −100 gives −0.765.
    EXPECT_NEAR(GlowcoreShaper::Shape(100.0f, 1.0f), 0.755f, 1e-6f);
    EXPECT_NEAR(GlowcoreShaper::Shape(-100.0f, 1.0f), -0.765f, 1e-6f);
    EXPECT_EQ(GlowcoreShaper::Shape(0.0f, 1.0f), 0.0f);
    // For the same input, a smaller second argument gives a smaller output.
    EXPECT_LT(GlowcoreShaper::Shape(0.1f, 0.1f), GlowcoreShaper::Shape(0.1f, 1.0f));
}

TEST(Distortion, SoftClipIgnoresRightInputForWet) {
    Distortion d;
    // Value 0.5 selects type 1.
    d.SetParameter(0, 0.5f);
    d.SetParameter(1, 1.0f);
    d.SetParameter(3, 0.3f);
    Block b(512);
    fx_test::FillSignal(b, 1.0f);
    // The left input is silent while the right input is not.
    for (float& x : b.left) x = 0.0f;
    const Block in = b;
    Render(d, b);
    for (int k = 0; k < 512; ++k) {
        ASSERT_EQ(b.left[k], 0.0f);
        // Mix 0.3 leaves a 0.7 dry share. The right output is exactly that share, so its wet part
        // is zero whenever the left input is zero: the wet path does not take the right input.
        ASSERT_FLOAT_EQ(b.right[k], 0.7f * in.right[k]);
    }
}

TEST(Distortion, HardClipDriveChangesOnlyAtControlUpdate) {
    Distortion d;
    d.SetParameter(0, 1.0f);
    d.Reset();
    // Under the formula checked at the end of this test, 0.1 corresponds to a drive of 0.5.
    const float initial = d.HardClip().DriveGain();
    EXPECT_FLOAT_EQ(initial, 0.1f);  // Reset hands over the raw drive target
    d.SetParameter(1, 1.0f);
    Block b(127, 0.1f);
    // 127 samples is one short of the control update, so DriveGain must not move yet.
    Render(d, b);
    EXPECT_EQ(d.HardClip().DriveGain(), initial);
    Block one(1, 0.1f);
    // The 128th sample triggers the control update that moves DriveGain.
    Render(d, one);
    const float drive = d.Drive();  // value before this sample's glide step
    EXPECT_NE(d.HardClip().DriveGain(), initial);
    EXPECT_NEAR(d.HardClip().DriveGain(), 0.18f * drive + 0.01f, 1e-3f);
}

// A type event inside a block: changes between 0 and 2 land at their sample; a change to or from
// the circuit model (type 1) waits for the next block, the kernel staying on its type meanwhile.
TEST(Distortion, MidBlockTypeChange) {
    // Value 0.5 is type 1. In each case involving it, the output after sample 100 is expected to
    // match the reference exactly.
    struct Case {
        float from, to;
        bool changesWithinBlock;
    } cases[] = {{0.0f, 0.5f, false}, {1.0f, 0.5f, false}, {0.5f, 0.0f, false},
                 {0.5f, 1.0f, false}, {0.0f, 1.0f, true},  {1.0f, 0.0f, true}};
    for (const Case& c : cases) {
        Distortion changed, reference;
        for (Distortion* d : {&changed, &reference}) {
            d->SetParameter(0, c.from);
            d->SetParameter(1, 0.8f);
            d->SetParameter(3, 1.0f);
            d->Reset();
        }
        // The type event lands at sample 100 of the 256-sample block.
        changed.PushEvent(fx_test::ParamEvent(0, c.to, 100));
        Block a(256), r(256);
        fx_test::FillSignal(a, 0.9f);
        fx_test::FillSignal(r, 0.9f);
        changed.Process(a.Buffer(), a.Buffer(), 256);
        reference.Process(r.Buffer(), r.Buffer(), 256);
        bool differs = false;
        // Before the event, both instances must agree bit for bit.
        for (int k = 0; k < 100; ++k) ASSERT_EQ(a.left[k], r.left[k]);
        for (int k = 100; k < 256; ++k) differs = differs || a.left[k] != r.left[k];
        EXPECT_EQ(differs, c.changesWithinBlock) << c.from << " -> " << c.to;
        EXPECT_TRUE(fx_test::AllFinite(a));
    }
}

TEST(Distortion, KeepsItsCrossfadeAt44100WhateverTheRate) {
    Distortion d;
    d.SetSampleRate(48000.0f);
    // The kernel takes the new rate, but the fade keeps 44100 Hz, so the fade lasts 4410 samples
    // (0.1 s at 44100 Hz).
    EXPECT_EQ(d.KernelRate(), 48000.0f);
    EXPECT_EQ(d.SampleRate(), 44100.0f);
    d.SetEnabled(true);
    EXPECT_EQ(d.FadeSamplesLeft(), 4410);
    // A negative rate is rejected, and the kernel stays at 48000 Hz.
    d.SetSampleRate(-1.0f);
    EXPECT_EQ(d.KernelRate(), 48000.0f);
}

TEST(Distortion, FiniteForFullScaleInputAndExtremeParameters) {
    for (float type : {0.0f, 0.5f, 1.0f}) {
        for (bool oversample : {true, false}) {
            for (float extreme : {0.0f, 1.0f}) {
                Distortion d(oversample);
                d.SetParameter(0, type);
                d.SetParameter(1, extreme);
                d.SetParameter(2, extreme);
                d.SetParameter(3, 1.0f);
                d.SetParameter(Distortion::kTrimSubIndex, 1.0f);  // +12 dB
                // An unknown sub-index with a NaN value must be ignored.
                d.SetParameter(99, NAN);
                Block b(2048);
                for (int i = 0; i < 4; ++i) {
                    // A full-scale square wave that flips every 5 samples.
                    for (int k = 0; k < 2048; ++k) b.left[k] = b.right[k] = (k / 5) % 2 ? 1.0f : -1.0f;
                    Render(d, b);
                    ASSERT_TRUE(fx_test::AllFinite(b)) << type << " " << oversample << " " << extreme;
                }
                float peak = 0.0f;
                for (float x : b.left) peak = std::fmax(peak, std::fabs(x));
                // The output must neither blow up nor fall silent.
                EXPECT_LT(peak, 10.0f);
                EXPECT_GT(peak, 0.01f);
            }
        }
    }
}

TEST(Distortion, ProcessBlockDoesNotAllocate) {
    Distortion d;
    d.SetEnabled(true);
    Block b(2048);
    fx_test::FillSignal(b, 1.0f);
    // A type change at sample 500 and a drive change at sample 900 both land inside the block.
    d.PushEvent(fx_test::ParamEvent(0, 1.0f, 500));
    d.PushEvent(fx_test::ParamEvent(1, 0.7f, 900));
    EXPECT_NO_ALLOC(d.ProcessBlock(b.Buffer(), 2048));
    d.SetParameter(0, 0.5f);
    EXPECT_NO_ALLOC(d.ProcessBlock(b.Buffer(), 2048));
    EXPECT_NO_ALLOC(d.SetParameter(2, 0.2f));
}

}  // namespace
