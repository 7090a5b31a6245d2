/*
 * Tests for QuelvarEnsemble that check its setting mappings, its phase and glide state, its
 * RaisedSine shape and the audio it renders. Most tests build a fresh ensemble through Prepare.
 * Prepare sets the rate and the three settings and then calls Reset, so every later check starts
 * from the state Reset leaves. PhaseDiff folds differences onto the 4-unit phase cycle, so phases
 * that wrapped at ±2 still compare correctly. Signal tests render through Stereo views, in place
 * or into a separate buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/effector/QuelvarEnsemble.h"

namespace {

using vex::StereoBuffer;
using vex::effector::QuelvarEnsemble;

// Owns equal-length left and right vectors. Buf returns non-owning pointers into them at an
// offset, so a view stays usable only while its Stereo lives and is not resized, and the offset
// must not exceed the length.
struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n, float v = 0.0f) : l(n, v), r(n, v) {}
    StereoBuffer Buf(size_t offset = 0) { return {l.data() + offset, r.data() + offset}; }
};

// Reset is called after the rate and all three settings, so the phases and smoothed values it sets
// come from these values.
void Prepare(QuelvarEnsemble& e, float fs, float stereo, float depth, float rate) {
    e.SetEnsembleRate(fs);
    e.SetParameter(0, stereo);
    e.SetParameter(1, depth);
    e.SetParameter(2, rate);
    e.Reset();
}

// Difference of two phases on the 4-unit cycle, in -2..2.
float PhaseDiff(float a, float b) {
    // Example: a = 1.9 and b = −1.9 give d = 3.8, and one wrap turns it into −0.2, the short way
    // round the cycle.
    float d = a - b;
    while (d > 2.0f) d -= 4.0f;
    while (d < -2.0f) d += 4.0f;
    return d;
}

// At full settings the rate factor is 1. Rate 0 gives 0.1, a NaN depth gives a DepthSetting of
// 0.125, and a stereo value of 7 gives the same 2.0 as 1.
TEST(EnsembleSettings, MappingsOfRateDepthAndStereo) {
    QuelvarEnsemble e;
    Prepare(e, 44100.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_DOUBLE_EQ(e.RateFactor(), 1.0);
    EXPECT_FLOAT_EQ(e.StepA()[0], float(20.8 / 44100.0));
    EXPECT_FLOAT_EQ(e.StepB()[2], float(1.08 / 44100.0));
    EXPECT_EQ(e.StepA()[3], 0.0f);
    EXPECT_FLOAT_EQ(e.DepthSetting(), 0.5f);
    // DepthInput is DepthSetting × 2.56e-5 × rate. At 44100 this is 0.5 × 1.12896 ≈ 0.5645.
    EXPECT_FLOAT_EQ(e.DepthInput(), 0.5f * 2.56e-5f * 44100.0f);
    EXPECT_FLOAT_EQ(e.StereoSetting(), 2.0f);
    EXPECT_FLOAT_EQ(e.StereoInput(), 0.004f);

    e.SetParameter(2, 0.0f);
    EXPECT_NEAR(e.RateFactor(), 0.1, 1e-12);
    e.SetParameter(1, NAN);
    EXPECT_FLOAT_EQ(e.DepthSetting(), 0.125f);
    e.SetParameter(0, 7.0f);  // clamped
    EXPECT_FLOAT_EQ(e.StereoSetting(), 2.0f);
}

// The cases put the wrap length at 4096 up to 44100 and at 8192 from 44100.5 upward.
TEST(EnsembleState, WrapLengthFollowsTheRateAndResetSetsThePhases) {
    struct Case {
        float fs;
        int wrap;
    } cases[] = {{22050.0f, 4096}, {44100.0f, 4096}, {44100.5f, 8192}, {48000.0f, 8192}, {96000.0f, 8192}};
    for (const Case& c : cases) {
        QuelvarEnsemble e;
        Prepare(e, c.fs, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(e.WrapLength(), c.wrap) << c.fs;
    }
    // This ensemble is never prepared, so it shows the values the constructor leaves: phases A and
    // D both hold the start lanes, and the smoothed stereo is 0.002.
    QuelvarEnsemble e;
    const QuelvarEnsemble::Lanes start = {2.0f / 3.0f, -2.0f / 3.0f, -2.0f, 0.0f};
    EXPECT_EQ(e.PhaseA(), start);
    EXPECT_EQ(e.PhaseD(), start);
    EXPECT_FLOAT_EQ(e.SmoothedStereo(), 0.002f);
}

TEST(EnsembleShape, RaisedSineRunsFromZeroToOne) {
    // The shape is checked as 0 at phase 0, about 1 at ±2, just under 0.5 at 1, and non-decreasing
    // from 0 to 2 within 1e-7.
    EXPECT_NEAR(QuelvarEnsemble::RaisedSine(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(QuelvarEnsemble::RaisedSine(2.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(QuelvarEnsemble::RaisedSine(-2.0f), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(QuelvarEnsemble::RaisedSine(1.0f), 0.4999998f);
    for (float p = 0.0f; p < 1.985f; p += 0.01f)
        ASSERT_LE(QuelvarEnsemble::RaisedSine(p), QuelvarEnsemble::RaisedSine(p + 0.01f) + 1e-7f) << p;
}

// The right side's phases are the left's plus 0.666667 (s - 1), s the smoothed stereo value that
// settles toward 1 + v^2 by s = 0.002 (1 + v^2) + 0.998 s once every 64 samples.
TEST(EnsembleStereo, OffsetGlidesFromMinusTwoThirdsTowardItsSetting) {
    for (float v : {0.0f, 0.5f, 1.0f}) {
        QuelvarEnsemble e;
        Prepare(e, 44100.0f, v, 0.5f, 0.5f);
        const double settled = 1.0 + double(v) * v;
        Stereo s(64 * 1000);
        e.Render(s.Buf(), s.Buf(), 1);
        // Two glide steps from 0 toward settled. For v = 0.5, settled is 1.25, the first step
        // gives 0.0025, and the second adds 0.998 of that: 0.0025 × 1.998 = 0.004995.
        double expected = 0.002 * settled * (1.0 + 0.998);
        EXPECT_NEAR(e.SmoothedStereo(), expected, 1e-6);
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_NEAR(PhaseDiff(e.PhaseC()[size_t(lane)], e.PhaseA()[size_t(lane)]), 0.666667 * (expected - 1.0), 1e-5);

        // The remaining 63999 samples cross 999 more 64-sample boundaries. Each one keeps 0.998 of
        // the remaining gap, and 0.998^999 ≈ 0.135.
        e.Render(s.Buf(), s.Buf(), 64 * 1000 - 1);  // 999 further updates
        expected = settled - (settled - expected) * std::pow(0.998, 999);
        EXPECT_NEAR(e.SmoothedStereo(), expected, 1e-3);
        EXPECT_NEAR(PhaseDiff(e.PhaseD()[0], e.PhaseB()[0]), 0.666667 * (expected - 1.0), 1e-3);
        // After the glide, all four lanes of both right-side phases must still lie within the ±2
        // cycle.
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_LE(std::fabs(e.PhaseC()[size_t(lane)]), 2.0f);
            EXPECT_LE(std::fabs(e.PhaseD()[size_t(lane)]), 2.0f);
        }
    }
}

TEST(EnsembleSignal, SettledZeroStereoGivesMatchingSidesAndFullStereoDiffers) {
    // Settled zero stereo leaves a residual offset of a few samples of tap delay, which a low
    // tone barely shows; the 60-degree offset of full stereo moves the taps by up to about 150
    // samples, which a 1 kHz tone shows clearly.
    for (float v : {0.0f, 1.0f}) {
        const float hz = v == 0.0f ? 50.0f : 1000.0f;
        QuelvarEnsemble e;
        Prepare(e, 44100.0f, v, 1.0f, 1.0f);
        Stereo s(44100 * 3);
        // The same tone goes to both inputs, so any difference between the outputs comes from the
        // stereo offset alone.
        for (size_t i = 0; i < s.l.size(); ++i) s.l[i] = s.r[i] = 0.3f * std::sin(2.0f * 3.14159265f * hz * float(i) / 44100.0f);
        // 132300 samples are 64 full blocks of 2048 plus a final block of 1228, so the last call
        // is shortened by min.
        for (size_t i = 0; i < s.l.size(); i += 2048)
            e.Render(s.Buf(i), s.Buf(i), int(std::min<size_t>(2048, s.l.size() - i)));
        double diff = 0.0, level = 0.0;
        // Only the last 4096 samples are compared, after the stereo glide has had about three
        // seconds to settle.
        for (size_t i = s.l.size() - 4096; i < s.l.size(); ++i) {
            diff += std::fabs(s.l[i] - s.r[i]);
            level += std::fabs(s.l[i]);
        }
        if (v == 0.0f)
            EXPECT_LT(diff, 0.1 * level);
        else
            EXPECT_GT(diff, 0.3 * level);
    }
}

TEST(EnsembleSignal, OutputStaysWithinUnitRangeForLoudInput) {
    QuelvarEnsemble e;
    Prepare(e, 48000.0f, 1.0f, 1.0f, 1.0f);
    Stereo s(48000);
    // A ±50 square wave that flips every 7 samples is rendered at 48 kHz with full settings. Every
    // output sample is expected to stay within [−1, 1].
    for (size_t i = 0; i < s.l.size(); ++i) s.l[i] = s.r[i] = (i / 7) % 2 ? 50.0f : -50.0f;
    for (size_t i = 0; i < s.l.size(); i += 1000) e.Render(s.Buf(i), s.Buf(i), 1000);
    for (size_t i = 0; i < s.l.size(); ++i) ASSERT_TRUE(s.l[i] >= -1.0f && s.l[i] <= 1.0f && s.r[i] >= -1.0f && s.r[i] <= 1.0f) << i;
}

// Both instances get identical settings and input, so bit-equal outputs show that Render gives the
// same result whether or not its output buffer is also its input.
TEST(EnsembleSignal, InPlaceRenderingMatchesSeparateBuffers) {
    QuelvarEnsemble a, b;
    Prepare(a, 44100.0f, 0.7f, 0.7f, 0.7f);
    Prepare(b, 44100.0f, 0.7f, 0.7f, 0.7f);
    Stereo in(4096), sep(4096);
    for (size_t i = 0; i < in.l.size(); ++i) {
        in.l[i] = std::sin(0.01f * float(i));
        in.r[i] = std::cos(0.013f * float(i));
    }
    Stereo inPlace = in;
    a.Render(in.Buf(), sep.Buf(), 4096);
    b.Render(inPlace.Buf(), inPlace.Buf(), 4096);
    EXPECT_EQ(sep.l, inPlace.l);
    EXPECT_EQ(sep.r, inPlace.r);
}

}  // namespace
