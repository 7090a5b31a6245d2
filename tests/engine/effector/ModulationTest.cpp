/*
 * Tests for ModulationFX and the Chorus and Flanger units it runs. Sub-index 0 chooses the mode: 0
 * for chorus, 1 for flanger and 2 for the ensemble, while SetMode also reaches the triple-tap mode
 * 3. Sub-indices 1 to 3 set rate, depth and mix. The stage tests push parameter events at chosen
 * sample offsets and compare the changed stage with unchanged stages run on identical seeded
 * noise. The unit tests drive Chorus and Flanger one frame at a time to follow a single impulse
 * through the delays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/dsp/Curves.h"
#include "engine/effector/Chorus.h"
#include "engine/effector/Flanger.h"
#include "engine/effector/ModulationFX.h"
#include "tests/support/AllocGuard.h"

namespace {

using vex::StereoBuffer;
using vex::effector::Chorus;
using vex::effector::Flanger;
using vex::effector::ModulationFX;

// Owns equal-length left and right vectors. Buf returns pointers into them at an offset and is
// valid only while the Stereo lives unchanged.
struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n, float v = 0.0f) : l(n, v), r(n, v) {}
    StereoBuffer Buf(size_t offset = 0) { return {l.data() + offset, r.data() + offset}; }
};

// Uniform noise in [−amp, amp) from a seeded generator, with left and right drawn alternately. The
// same seed always gives the same block, so copies can feed several stages.
Stereo Noise(size_t n, unsigned seed, float amp = 0.5f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amp, amp);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        s.l[i] = dist(rng);
        s.r[i] = dist(rng);
    }
    return s;
}

// Builds a parameter-change event: the sub-index goes in payload.u32, and offset is the sample
// within the next processed block where it applies.
vex::SynthEvent ParameterEvent(int32_t offset, uint32_t sub, float value) {
    vex::SynthEvent e;
    e.type = vex::kSynthEventParameterChange;
    e.sampleOffset = offset;
    e.payload.u32 = sub;
    e.value = value;
    return e;
}

std::unique_ptr<ModulationFX> MakeStage(float type, float rate, float depth, float mix) {
    auto m = std::make_unique<ModulationFX>();
    m->SetSampleRate(44100.0f);
    m->SetParameter(0, type);
    m->SetParameter(1, rate);
    m->SetParameter(2, depth);
    m->SetParameter(3, mix);
    return m;
}

// The value is scaled and truncated, so the steps fall between 0.3 and 0.39 and between 0.72 and
// 0.73. NaN and negative values give mode 0, and large values give 2.
TEST(ModulationType, ValueSelectsModeByTruncation) {
    struct Case {
        float v;
        float mode;
    } cases[] = {{0.0f, 0.0f}, {0.3f, 0.0f}, {0.39f, 1.0f}, {0.5f, 1.0f}, {0.72f, 1.0f},
                 {0.73f, 2.0f}, {1.0f, 2.0f}, {NAN, 0.0f}, {-3.0f, 0.0f}, {9.0f, 2.0f}};
    ModulationFX m;
    for (const Case& c : cases) {
        m.SetParameter(0, c.v);
        EXPECT_EQ(m.Mode(), c.mode) << c.v;
    }
}

// The rate table forms two straight segments, 0.02 to 0.7 Hz over 0–0.5 and 0.7 to 10 Hz over
// 0.5–1. Depth goes with the square of the value: 0.5 gives a quarter of 15 ms. Mix spans 0–2,
// where dry falls and wet rises, both are 0.75 at 1, and values past 2 clamp.
TEST(ChorusSettings, RateDepthAndMixMappings) {
    Chorus c;
    struct RateCase {
        float v, hz;
    } rates[] = {{0.0f, 0.02f}, {0.25f, 0.36f}, {0.5f, 0.7f}, {0.75f, 5.35f}, {1.0f, 10.0f}};
    for (const RateCase& r : rates) {
        c.SetSetting(0, r.v);
        EXPECT_NEAR(c.Rate(), r.hz, 1e-5f) << r.v;
    }
    c.SetSetting(1, 1.0f);
    EXPECT_FLOAT_EQ(c.DepthMs(), 15.0f);
    c.SetSetting(1, 0.5f);
    EXPECT_FLOAT_EQ(c.DepthMs(), 3.75f);
    struct MixCase {
        float v, dry, wet;
    } mixes[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 0.875f, 0.375f}, {1.0f, 0.75f, 0.75f},
                 {1.5f, 0.375f, 0.875f}, {2.0f, 0.0f, 1.0f}, {5.0f, 0.0f, 1.0f}};
    for (const MixCase& m : mixes) {
        c.SetSetting(2, m.v);
        EXPECT_FLOAT_EQ(c.Dry(), m.dry) << m.v;
        EXPECT_FLOAT_EQ(c.Wet(), m.wet) << m.v;
    }
}

TEST(ChorusSettings, PhaseSettingOffsetsTheRightLfo) {
    Chorus c;
    // Setting 3 is in degrees and maps onto the right LFO's phase, so 90 gives 0.5.
    c.SetSetting(3, 90.0f);
    EXPECT_FLOAT_EQ(c.Lfo(1).GetPhase(), 0.5f);
    c.SetSetting(3, -90.0f);  // wraps up by 1
    EXPECT_FLOAT_EQ(c.Lfo(1).GetPhase(), 0.5f);
    c.SetSetting(14, 0.4f);
    EXPECT_FLOAT_EQ(c.CurveBlend(), 0.4f);
}

TEST(FlangerSettings, RateMixAndFeedbackMappings) {
    Flanger f;
    struct Case {
        float v, rate, wet, dry, feedback;
    } cases[] = {
        {0.0f, 0.02f, 0.0f, 1.0f, -0.52f},
        {0.5f, 0.02f + 9.98f * 0.125f, 0.45f, 0.85f, -0.71f},
        {1.0f, 10.0f, 0.8f, 0.6f, -0.9f},
    };
    for (const Case& c : cases) {
        // The same value goes to rate (0), mix (2) and feedback (3). Rate follows 0.02 + 9.98 v³
        // at these points, and feedback stays negative from −0.52 to −0.9.
        f.SetSetting(0, c.v);
        f.SetSetting(2, c.v);
        f.SetSetting(3, c.v);
        EXPECT_NEAR(f.Rate(), c.rate, 1e-5f) << c.v;
        EXPECT_NEAR(f.Wet(), c.wet, 1e-6f) << c.v;
        EXPECT_NEAR(f.Dry(), c.dry, 1e-6f) << c.v;
        EXPECT_NEAR(f.Feedback(), c.feedback, 1e-6f) << c.v;
    }
}

// With the cross amount 1 each output's wet part is the other side's line: an impulse on the
// left appears (delayed 5 ms) on the right output only, and the left output carries only its
// dry part.
TEST(ChorusSignal, CrossFeedSendsEachLineToTheOtherSide) {
    Chorus c;
    c.SetSampleRate(44100.0f);
    c.Reset();
    c.SetSetting(0, 0.0f);
    c.SetSetting(1, 0.0f);  // no sweep: the delays settle at 5 ms and 7 ms
    c.SetSetting(2, 1.0f);  // dry 0.75, wet 0.75
    float yl = 0.0f, yr = 0.0f;
    // 20000 silent frames let the smoothed delays settle at 5 ms and 7 ms, which at 44100 Hz are
    // 220.5 and 308.7 samples.
    for (int i = 0; i < 20000; ++i) c.Frame(0.0f, 0.0f, yl, yr);
    EXPECT_NEAR(c.SmoothedDelay(0), 220.5f, 0.01f);
    EXPECT_NEAR(c.SmoothedDelay(1), 308.7f, 0.01f);

    std::vector<float> left(600), right(600);
    for (size_t i = 0; i < left.size(); ++i) c.Frame(i == 0 ? 1.0f : 0.0f, 0.0f, left[i], right[i]);
    // The left output is the impulse times dry 0.75 and nothing more afterwards, because the left
    // line's wet part goes to the right side.
    EXPECT_FLOAT_EQ(left[0], 0.75f);
    for (size_t i = 1; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << i;
    size_t peak = 0;
    for (size_t i = 0; i < right.size(); ++i)
        if (std::fabs(right[i]) > std::fabs(right[peak])) peak = i;
    // The right peak has to fall within a sample of the 220.5-sample delay, since interpolation
    // spreads it between 220 and 221.
    EXPECT_GE(peak, 220u);
    EXPECT_LE(peak, 222u);
}

// A change to the ensemble inside a block keeps the running frame mode until the block ends:
// the output matches a stage that never changed, and the ensemble takes over with the next block.
TEST(ModulationStage, MidBlockChangeToEnsembleKeepsTheFrameModeUntilBlockEnd) {
    // Runs the check starting from both chorus (0) and flanger (0.5).
    for (float from : {0.0f, 0.5f}) {
        auto changed = MakeStage(from, 0.5f, 0.5f, 1.0f);
        auto steady = MakeStage(from, 0.5f, 0.5f, 1.0f);
        Stereo in = Noise(1024, 11);
        Stereo a = in, b = in;
        // The event at sample 100 switches to the ensemble. The unchanged stage is the reference
        // for the whole first block.
        ASSERT_TRUE(changed->PushEvent(ParameterEvent(100, 0, 1.0f)));
        changed->Process(a.Buf(), a.Buf(), 512);
        steady->Process(b.Buf(), b.Buf(), 512);
        for (size_t i = 0; i < 512; ++i) {
            ASSERT_EQ(a.l[i], b.l[i]) << from << " " << i;
            ASSERT_EQ(a.r[i], b.r[i]) << from << " " << i;
        }
        // Mode already reports 2 after the first block, even though that block's output matched
        // the unchanged stage.
        EXPECT_EQ(changed->Mode(), 2.0f);
        double energy = 0.0;
        for (size_t i = 200; i < 512; ++i) energy += double(a.l[i]) * a.l[i];
        EXPECT_GT(energy, 1.0);  // no dropout after the event
        // Next block: the ensemble (fully wet, delayed) replaces the chorus output.
        changed->Process(a.Buf(512), a.Buf(512), 512);
        steady->Process(b.Buf(512), b.Buf(512), 512);
        bool differs = false;
        for (size_t i = 512; i < 1024; ++i) differs |= a.l[i] != b.l[i];
        EXPECT_TRUE(differs);
    }
}

TEST(ModulationStage, ChangeBetweenChorusAndFlangerTakesEffectAtTheNextSample) {
    auto changed = MakeStage(0.0f, 0.5f, 0.5f, 1.0f);
    auto flanger = MakeStage(0.5f, 0.5f, 0.5f, 1.0f);
    auto chorus = MakeStage(0.0f, 0.5f, 0.5f, 1.0f);
    Stereo in = Noise(256, 5);
    Stereo a = in, f = in, c = in;
    // Here the switch is from chorus to flanger at sample 100. Sample 99 still matches the chorus,
    // and sample 150 differs from it and is not silent.
    ASSERT_TRUE(changed->PushEvent(ParameterEvent(100, 0, 0.5f)));
    changed->Process(a.Buf(), a.Buf(), 256);
    flanger->Process(f.Buf(), f.Buf(), 256);
    chorus->Process(c.Buf(), c.Buf(), 256);
    EXPECT_EQ(a.l[99], c.l[99]);
    EXPECT_NE(a.l[150], c.l[150]);
    EXPECT_NE(a.l[150], 0.0f);
}

TEST(ModulationStage, SmoothingStepsEverySixtyFourSamplesOrOncePerShortBlock) {
    struct Case {
        int block;
        int blocks;
        int steps;
    } cases[] = {{16, 4, 4}, {64, 4, 4}, {128, 2, 4}, {200, 1, 4}, {1, 10, 10}};
    for (const Case& c : cases) {
        auto m = MakeStage(0.0f, 1.0f, 0.0f, 0.0f);
        Stereo s(2048);
        for (int b = 0; b < c.blocks; ++b) m->Process(s.Buf(), s.Buf(), c.block);
        float expected = 0.0f;
        // Four steps from 0 toward 1 with coefficient 1/256 give the expected smoothed rate.
        for (int i = 0; i < c.steps; ++i) expected = vex::SmoothTowards(expected, 1.0f, 1.0f / 256.0f);
        EXPECT_FLOAT_EQ(m->SmoothedRate(), expected) << c.block;
    }
}

// Rate, depth and mix all set to 1 give the ensemble the same values as full settings in the
// ensemble tests, and they arrive at once. The stage's own rate is still 0 until it is processed.
TEST(ModulationStage, RateDepthAndMixAlsoReachTheEnsembleAtOnce) {
    ModulationFX m;
    m.SetSampleRate(48000.0f);
    m.SetParameter(1, 1.0f);
    m.SetParameter(2, 1.0f);
    m.SetParameter(3, 1.0f);
    const auto& e = m.GetEnsemble();
    EXPECT_DOUBLE_EQ(e.RateFactor(), 1.0);
    EXPECT_FLOAT_EQ(e.StereoSetting(), 2.0f);
    EXPECT_FLOAT_EQ(e.DepthSetting(), 0.5f);
    EXPECT_FLOAT_EQ(e.EnsembleRate(), 48000.0f);
    EXPECT_EQ(e.WrapLength(), 8192);
    EXPECT_FLOAT_EQ(m.TargetRate(), 1.0f);
    EXPECT_FLOAT_EQ(m.SmoothedRate(), 0.0f);  // the stage's own controls glide
}

TEST(ModulationStage, EveryModeStaysFiniteForExtremeSettingsAndLoudInput) {
    const float values[] = {0.0f, 1.0f, NAN, -INFINITY, 3.0f};
    for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
        for (float v : values) {
            ModulationFX m;
            m.SetSampleRate(44100.0f);
            // Sub-indices 1 to 5 all receive the same extreme value, including NaN and −∞. SetMode
            // comes afterwards, so sub-index 0 never overrides the chosen mode.
            for (uint32_t sub = 1; sub < 6; ++sub) m.SetParameter(sub, v);
            m.SetMode(mode);
            Stereo s = Noise(8192, 9, 4.0f);
            for (size_t i = 0; i < s.l.size(); i += 2048) m.Process(s.Buf(i), s.Buf(i), 2048);
            for (size_t i = 0; i < s.l.size(); ++i)
                ASSERT_TRUE(std::isfinite(s.l[i]) && std::isfinite(s.r[i])) << mode << " " << v << " " << i;
        }
    }
}

TEST(ModulationStage, TripleTapModeProducesAModulatedWetSignal) {
    auto m = MakeStage(0.0f, 0.5f, 0.5f, 1.0f);
    m->SetMode(3.0f);
    Stereo s = Noise(44100, 13);
    for (size_t i = 0; i < s.l.size(); i += 1024)
        m->Process(s.Buf(i), s.Buf(i), int(std::min<size_t>(1024, s.l.size() - i)));
    double energy = 0.0;
    // Energy is measured only over the second half-second, after the stage has had time to fill
    // its delays.
    for (size_t i = 22050; i < s.l.size(); ++i) energy += double(s.l[i]) * s.l[i];
    EXPECT_GT(energy, 10.0);
    const auto& left = m->GetModulator(0);
    const auto& right = m->GetModulator(1);
    EXPECT_TRUE(std::isfinite(left.Control(0)) && std::isfinite(right.Control(2)));
}

TEST(ModulationRealtime, ProcessDoesNotAllocateInAnyMode) {
    for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
        auto m = MakeStage(0.0f, 0.6f, 0.6f, 0.6f);
        m->SetMode(mode);
        Stereo s(2048, 0.2f);
        // Three full blocks per mode run under the allocation guard, so the check covers repeated
        // calls as well as the first.
        EXPECT_NO_ALLOC(for (int i = 0; i < 3; ++i) m->Process(s.Buf(), s.Buf(), 2048));
    }
}

}  // namespace

namespace {

// The flanger feeds its tap back with a negative gain: an impulse comes back once after the
// swept delay (1.75 ms at the LFO's starting point) and again, inverted and scaled by the
// feedback amount, one delay later.
TEST(FlangerSignal, FeedbackEchoIsInvertedAndScaled) {
    // The loop value goes to sub-index 3, which the mapping test reads back as feedback: −0.52 at
    // 0 and −0.9 at 1.
    for (float depth : {0.0f, 1.0f}) {
        vex::effector::Flanger f;
        f.SetSampleRate(44100.0f);
        f.Reset();
        f.SetSetting(0, 0.0f);  // 0.02 Hz: the sweep stands almost still
        f.SetSetting(2, 1.0f);
        f.SetSetting(3, depth);
        std::vector<float> out(400);
        float right = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) f.Frame(i == 0 ? 1.0f : 0.0f, 0.0f, out[i], right);
        auto peak = [&](size_t from, size_t to) {
            size_t best = from;
            for (size_t i = from; i < to; ++i)
                if (std::fabs(out[i]) > std::fabs(out[best])) best = i;
            return best;
        };
        // At 44100 Hz, 1.75 ms is about 77.2 samples. The second echo is searched for one delay
        // later, near 154.
        const size_t first = peak(40, 120);
        const size_t second = peak(first + 40, first + 120);
        EXPECT_NEAR(double(first), 77.0, 1.0);
        EXPECT_NEAR(double(second), 2.0 * 77.0, 2.0);
        EXPECT_GT(out[first], 0.0f);
        // Interpolation spreads each echo over neighbouring samples but keeps its sum.
        auto area = [&](size_t centre) {
            double sum = 0.0;
            for (size_t i = centre - 3; i <= centre + 3; ++i) sum += out[i];
            return sum;
        };
        // The ratio of the second echo's area to the first's equals the feedback gain, negative
        // sign included, within 0.05.
        EXPECT_NEAR(area(second) / area(first), f.Feedback(), 0.05) << depth;
    }
}

}  // namespace
