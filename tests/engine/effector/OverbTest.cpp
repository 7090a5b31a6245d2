/*
 * Checks the Overb reverberator against fixed numbers: its preset table, the values set at
 * construction, how Time (1), Tone (2), Mix (3) and preset selection (0) map to decay gain,
 * all-pass coefficient, damping poles, shelf gain and pre-delay, and how the smoothed values
 * glide. Each test builds a fresh Overb, loads a preset or sets parameters, then processes in
 * place through RunOverb, which cuts a Stereo into blocks with RunInBlocks. The signal tests check
 * that mix 0 passes the input bit for bit, that Reset silences the tail, that short times decay
 * faster, and that loud noise stays finite without allocating.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/effector/Overb.h"
#include "tests/engine/effector/ReverbTestSupport.h"
#include "tests/support/AllocGuard.h"

using vex::effector::kOverbPresets;
using vex::effector::Overb;
using vex::effector::OverbPreset;
using namespace reverb_test;

namespace {

// Drives ProcessStereo. The mix-zero test warms up through Process and then switches to this path,
// so both entry points run on the same state.
void RunOverb(Overb& o, Stereo& signal, int block = kBlock) {
    RunInBlocks(signal, [&](auto in, auto out, int n) { o.ProcessStereo(in, out, n); }, block);
}

}  // namespace

TEST(Overb, PresetTable) {
    const OverbPreset& room = kOverbPresets[0];
    const OverbPreset& plate = kOverbPresets[1];
    const OverbPreset& third = kOverbPresets[2];
    EXPECT_EQ(room.preDelayMs, 35.0f);
    EXPECT_EQ(room.size, 0.7f);
    EXPECT_EQ(room.shelfGainDb, -3.5f);
    EXPECT_EQ(room.flags[0], 0);
    EXPECT_EQ(plate.inputEqFrequency, 20.0f);
    EXPECT_EQ(plate.decayScale, 0.95f);
    EXPECT_EQ(plate.flags[0], 1);  // plate bypasses the input peaking filter
    EXPECT_EQ(third.inputLevel, 0.2f);
    EXPECT_EQ(third.modRate, 3.0f);
    EXPECT_EQ(third.shelfGainDb, -12.0f);
}

TEST(Overb, ConstructionStartsFromTheRoomPresetAndItsInitialValues) {
    Overb o;
    EXPECT_EQ(o.Preset().size, 0.7f);
    // 0.98 × 0.4 + 0.01 = 0.402, the same decay-gain form the mapping table below uses.
    EXPECT_FLOAT_EQ(o.DecayGain(), 0.98f * 0.4f + 0.01f);
    EXPECT_FLOAT_EQ(o.Allpass2Coefficient(), 0.5f);  // 0.552 limited to 0.5
    EXPECT_FLOAT_EQ(o.SmoothedMix(), 0.9f);
    EXPECT_FLOAT_EQ(o.SmoothedPreDelay(), 35.0f);
    // 35 ms at 44.1 kHz is 35 × 44.1 = 1543.5 samples. The smoothed value starts at the raw
    // millisecond figure 35, not at this target, and glides toward it.
    EXPECT_FLOAT_EQ(o.PreDelayTarget(), 1543.5f);
    EXPECT_FLOAT_EQ(o.DampingPoleA(), 0.99f * 0.4f);  // from the smoothed damping at Reset
}

TEST(Overb, TimeToneAndMixMappings) {
    struct Case {
        int preset;
        float time;
        float tone;
        float decayGain;
        float allpass2;
        float damping;
    };
    // The room rows fit decay gain = 0.98 × 0.9 × time + 0.01, so time 0.3 gives 0.2746. All-pass
    // 2 is the decay gain + 0.15, held to [0.25, 0.5]: time 0.1 gives 0.2482, which is raised to
    // 0.25, and time 1 gives 1.042, which is cut to 0.5. Room damping is 0.99 × (1 − tone). The
    // plate row scales time by its decayScale 0.95.
    const Case cases[] = {
        {0, 1.0f, 1.0f, 0.892f, 0.5f, 0.0f},
        {0, 0.0f, 0.0f, 0.01f, 0.25f, 0.99f},
        {0, 0.1f, 0.5f, 0.98f * 0.09f + 0.01f, 0.25f, 0.495f},
        {0, 0.3f, 0.5f, 0.98f * 0.27f + 0.01f, 0.98f * 0.27f + 0.16f, 0.495f},
        {1, 1.0f, 1.0f, 0.98f * 0.95f + 0.01f, 0.5f, 0.99f * 0.2f},
        {1, 0.0f, 0.0f, 0.01f, 0.25f, 0.99f},
        {0, 5.0f, -2.0f, 0.892f, 0.5f, 0.99f},  // clamped
    };
    for (const Case& c : cases) {
        Overb o;
        o.LoadPreset(kOverbPresets[c.preset]);
        o.SetParameter(1, c.time);
        o.SetParameter(2, c.tone);
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " time " << c.time << " tone " << c.tone);
        EXPECT_NEAR(o.DecayGain(), c.decayGain, 1e-6f);
        EXPECT_NEAR(o.Allpass2Coefficient(), c.allpass2, 1e-6f);
        EXPECT_NEAR(o.DampingPoleA(), c.damping, 1e-6f);
        // Both damping poles get the same value, so exact equality holds.
        EXPECT_EQ(o.DampingPoleA(), o.DampingPoleB());
        // The loop's low-frequency gain never exceeds 0.99.
        EXPECT_LE(o.DecayGain() * o.ShelfGain(), 0.99f + 1e-6f);
    }
    Overb o;
    o.SetParameter(3, 0.5f);
    // A mix value of 0.5 sets the target 0.25.
    EXPECT_FLOAT_EQ(o.MixTarget(), 0.25f);
}

TEST(Overb, PlateShelfBoostIsLimited) {
    Overb o;
    o.LoadPreset(kOverbPresets[1]);
    o.SetParameter(1, 1.0f);
    const float g = 0.98f * 0.95f + 0.01f;
    // At time 1, g = 0.941 and the full +6 dB boost (≈1.995) would give a loop gain of 1.88, so
    // the shelf is cut to 0.99 / g ≈ 1.052. At time 0.2, g = 0.1962 and 0.1962 × 1.995 ≈ 0.391
    // stays below 0.99.
    EXPECT_FLOAT_EQ(o.ShelfGain(), 0.99f / g);
    o.SetParameter(1, 0.2f);  // g small enough: the full +6 dB stays
    EXPECT_NEAR(o.ShelfGain(), std::pow(10.0f, 0.3f), 1e-5f);
}

TEST(Overb, PresetSelectParameter) {
    Overb o;
    // The value is doubled and truncated: 1.0 → 2 and 0.2 → 0.4 → 0 (Room).
    o.SetParameter(0, 0.5f);  // trunc(1.0) -> Plate
    EXPECT_EQ(o.Preset().size, 0.9f);
    // The pre-delay target is recomputed from the newly selected preset.
    EXPECT_FLOAT_EQ(o.PreDelayTarget(), 88.2f);
    o.SetParameter(0, 1.0f);  // preset 2
    EXPECT_EQ(o.Preset().size, 1.0f);
    EXPECT_FLOAT_EQ(o.ModulationDepth(), 20.0f);
    o.SetParameter(0, 0.2f);  // Room
    EXPECT_EQ(o.Preset().size, 0.7f);
}

TEST(Overb, MixZeroOutputsTheDryInputExactly) {
    Overb o;
    o.SetParameter(1, 0.8f);
    o.SetParameter(3, 0.0f);
    // The own block entry glides every sample: well within a second the mix reaches 0 exactly.
    Noise noise;
    // 60000 frames give the per-sample glide time to land on exactly 0. The ASSERT then guards the
    // bitwise comparisons that follow.
    Stereo warm = noise.Block(60000, 0.5f);
    RunInBlocks(warm, [&](auto in, auto out, int n) { o.Process(in, out, n); });
    ASSERT_EQ(o.SmoothedMix(), 0.0f);
    Stereo input = noise.Block(5000, 0.9f);
    Stereo signal = input;
    // The odd block size of 300 checks that the dry path does not depend on block boundaries.
    RunOverb(o, signal, 300);
    EXPECT_EQ(std::memcmp(signal.left.data(), input.left.data(), input.Frames() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(signal.right.data(), input.right.data(), input.Frames() * sizeof(float)), 0);
}

TEST(Overb, PreDelayGlidesPer64Samples) {
    Overb o;
    Stereo block(64);
    RunOverb(o, block);
    // One fused step of 1/256 from the millisecond number toward 1543.5 samples.
    EXPECT_FLOAT_EQ(o.SmoothedPreDelay(), std::fma(1543.5f - 35.0f, 0.00390625f, 35.0f));
    Stereo more(64 * 255);
    RunOverb(o, more);
    // After 256 steps in total the remaining gap is 1508.5 × (255/256)^256 ≈ 1508.5 × 0.367, so
    // the value is about 989.6.
    EXPECT_NEAR(o.SmoothedPreDelay(), 1543.5f - (1543.5f - 35.0f) * std::pow(255.0f / 256.0f, 256.0f), 0.05f);
}

TEST(Overb, ResetSilencesTheTailButKeepsTheSmoothedValues) {
    for (int preset = 0; preset < 3; ++preset) {
        Overb o;
        o.LoadPreset(kOverbPresets[preset]);
        o.Reset();
        o.SetParameter(1, 1.0f);
        o.SetParameter(3, 1.0f);
        Noise noise(21);
        Stereo loud = noise.Block(20000, 1.0f);
        RunOverb(o, loud);
        // These values are read before Reset and compared exactly afterwards, proving that Reset
        // leaves the smoothers untouched while it clears the delay memory.
        const float mix = o.SmoothedMix();
        const float preDelay = o.SmoothedPreDelay();
        o.Reset();
        EXPECT_EQ(o.SmoothedMix(), mix);
        EXPECT_EQ(o.SmoothedPreDelay(), preDelay);
        Stereo silence(20000);
        RunOverb(o, silence);
        EXPECT_TRUE(AllZero(silence)) << "preset " << preset;
    }
}

TEST(Overb, TailDecaysFasterForShortTimes) {
    auto tailLevel = [](float time) {
        Overb o;
        o.SetParameter(1, time);
        o.SetParameter(3, 1.0f);
        Stereo signal(3 * 44100);
        Noise noise(8);
        // A 0.1 s noise burst (4410 frames) in both channels, followed by silence.
        for (size_t i = 0; i < 4410; ++i) signal.left[i] = signal.right[i] = noise.Next(0.5f);
        RunOverb(o, signal);
        // RMS over the third second (frames 88200 to 132300), long after the burst has ended.
        return Rms(signal.left, 2 * 44100, 3 * 44100);
    };
    const double longTail = tailLevel(1.0f);
    const double shortTail = tailLevel(0.2f);
    EXPECT_GT(longTail, 1e-4);
    EXPECT_LT(shortTail, 0.01 * longTail);
}

TEST(Overb, LoudRandomInputStaysFiniteAndBounded) {
    for (int preset = 0; preset < 3; ++preset) {
        Overb o;
        o.LoadPreset(kOverbPresets[preset]);
        o.Reset();
        o.SetParameter(1, 1.0f);
        o.SetParameter(2, 0.0f);
        o.SetParameter(3, 1.0f);
        Noise noise(17);
        Stereo signal = noise.Block(16 * kBlock, 10.0f);
        // Amplitude 10 over 16 blocks, checked so that no heap allocation happens inside
        // processing.
        EXPECT_NO_ALLOC(RunOverb(o, signal));
        for (size_t i = 0; i < signal.Frames(); ++i) {
            ASSERT_TRUE(std::isfinite(signal.left[i]) && std::isfinite(signal.right[i]));
            ASSERT_LT(std::fabs(signal.left[i]), 200.0f) << "preset " << preset;
            ASSERT_LT(std::fabs(signal.right[i]), 200.0f) << "preset " << preset;
        }
    }
}
