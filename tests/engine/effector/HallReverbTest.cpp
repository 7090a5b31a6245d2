/*
 * Tests for SmoothHallReverb: its line lengths, its decay tables, its parameter mappings, how its
 * mix glides, its measured decay time, Reset, and its behaviour under loud input. Each test makes
 * a fresh reverb through MakeHall and feeds it a Stereo signal with RunHall, which hands the
 * signal to RunInBlocks so ProcessStereo sees it in chunks. Sub-index 0 selects the decay row read
 * back as DecayIndex, 1 sets the damping pole, and 2 sets the mix target. The output mix glides
 * toward that target in steps latched once per 64 samples, and several tests align their blocks to
 * that period.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/effector/SmoothHallReverb.h"
#include "tests/engine/effector/ReverbTestSupport.h"
#include "tests/support/AllocGuard.h"

using vex::effector::SmoothHallReverb;
using namespace reverb_test;

namespace {

std::unique_ptr<SmoothHallReverb> MakeHall() { return std::make_unique<SmoothHallReverb>(); }

// The block size sets how many frames each ProcessStereo call gets. It defaults to kBlock, and
// some tests pass 64 or 500 to align with or cut across the mix latch.
void RunHall(SmoothHallReverb& hall, Stereo& signal, int block = kBlock) {
    RunInBlocks(signal, [&](auto in, auto out, int n) { hall.ProcessStereo(in, out, n); }, block);
}

}  // namespace

// No sample rate is set, so these lengths are the ones the reverb uses at its default rate: four
// diffusers, four combs and four output taps per side.
TEST(HallReverb, LineLengthsAtEngineRate) {
    auto hall = MakeHall();
    const auto& l = hall->Lengths();
    EXPECT_EQ(l.diffuser, (std::array<uint32_t, 4>{1281, 2391, 1699, 1042}));
    EXPECT_EQ(l.comb, (std::array<uint32_t, 4>{6525, 6084, 5467, 5070}));
    EXPECT_EQ(l.leftTaps, (std::array<uint32_t, 4>{2552, 2419, 1758, 1096}));
    EXPECT_EQ(l.rightTaps, (std::array<uint32_t, 4>{3301, 1537, 1317, 655}));
}

// Each of the four lines has a 128-row decay table. Signs alternate from line to line, and row 127
// is pinned near ±0.9.
TEST(HallReverb, DecayTableRows) {
    auto hall = MakeHall();
    const auto& t = hall->DecayTables();
    const float first[4] = {0.0000364f, -0.0000727f, 0.000191f, -0.000356f};
    const float last[4] = {0.90284f, -0.90910f, 0.91794f, -0.92366f};
    for (int k = 0; k < 4; ++k) {
        // The first row's values are tiny, so it gets a relative tolerance of 0.2%; the last row
        // gets an absolute 1e-5.
        EXPECT_NEAR(t[k][0], first[k], std::fabs(first[k]) * 2e-3) << "line " << k;
        EXPECT_NEAR(t[k][127], last[k], 1e-5) << "line " << k;
        // Magnitudes grow with the decay time and stay below 1.
        for (int i = 1; i < 128; ++i) {
            EXPECT_GT(std::fabs(t[k][i]), std::fabs(t[k][i - 1]));
            EXPECT_LT(std::fabs(t[k][i]), 1.0f);
        }
    }
}

TEST(HallReverb, ParameterMappings) {
    struct Case {
        uint32_t sub;
        float value;
        int32_t decayIndex;  // -1: not checked
        float pole;          // NaN: not checked
        float mixTarget;     // NaN: not checked
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases fit these mappings. The decay index is the value × 127 truncated, so 0.5 gives
    // 63.5 → 63, out-of-range values clamp and NaN becomes 0. The pole is exp(−2π · value · 20000
    // / 44100), so value 0 gives 1. The mix target reaches 0.25 at 0.5 and stays at 1 from 1
    // upward.
    const Case cases[] = {
        {0, 0.0f, 0, nan, nan},
        {0, 0.5f, 63, nan, nan},
        {0, 1.0f, 127, nan, nan},
        {0, 7.0f, 127, nan, nan},   // clamped
        {0, -3.0f, 0, nan, nan},    // clamped
        {0, nan, 0, nan, nan},      // NaN is 0
        {1, 0.0f, -1, 1.0f, nan},
        {1, 1.0f, -1, std::exp(-2.0f * 3.14159265f * 20000.0f / 44100.0f), nan},
        {1, 0.5f, -1, std::exp(-2.0f * 3.14159265f * 10000.0f / 44100.0f), nan},
        {2, 0.5f, -1, nan, 0.25f},
        {2, 1.0f, -1, nan, 1.0f},
        {2, 2.0f, -1, nan, 1.0f},
    };
    for (const Case& c : cases) {
        auto hall = MakeHall();
        // Every case first sets the decay to 0.2, so cases for sub-indices 1 and 2 run with a
        // known decay.
        hall->SetParameter(0, 0.2f);
        hall->SetParameter(c.sub, c.value);
        SCOPED_TRACE(testing::Message() << "sub " << c.sub << " value " << c.value);
        if (c.decayIndex >= 0) {
            EXPECT_EQ(hall->DecayIndex(), c.decayIndex);
        }
        if (!std::isnan(c.pole)) {
            EXPECT_NEAR(hall->DampingPole(), c.pole, 1e-6f);
        }
        if (!std::isnan(c.mixTarget)) {
            EXPECT_FLOAT_EQ(hall->MixTarget(), c.mixTarget);
        }
    }
}

// The mix is never set, so it keeps its starting value. The output must then equal the input
// exactly, even across 500-sample blocks that do not line up with the 64-sample latch.
TEST(HallReverb, MixZeroPassesTheDryInput) {
    auto hall = MakeHall();
    hall->SetParameter(0, 0.8f);
    hall->SetParameter(1, 0.5f);
    Noise noise;
    Stereo input = noise.Block(8192, 0.9f);
    Stereo signal = input;
    RunHall(*hall, signal, 500);
    for (size_t i = 0; i < input.Frames(); ++i) {
        ASSERT_EQ(signal.left[i], input.left[i]) << i;
        ASSERT_EQ(signal.right[i], input.right[i]) << i;
    }
}

TEST(HallReverb, ParameterChangeActsFromTheNext64SampleBoundary) {
    auto hall = MakeHall();
    hall->SetParameter(2, 1.0f);
    Stereo signal(100);
    int32_t changedAt = -1;
    float mixBefore = 0.0f;
    // ProcessStereo calls this with each sample index. At sample 10 it records the current mix and
    // drops the target to 0 in the middle of the block.
    auto hook = [&](int32_t i) {
        if (i == 10) {
            mixBefore = hall->SmoothedMix();
            hall->SetParameter(2, 0.0f);
            changedAt = i;
        }
    };
    // SampleHook carries a plain function pointer and a void* context. The capturing lambda is
    // therefore reached through Ctx, and the non-capturing forwarder below converts to that
    // pointer.
    struct Ctx {
        decltype(hook)* fn;
    } ctx{&hook};
    vex::effector::SampleHook h{[](void* c, int32_t i) { (*static_cast<Ctx*>(c)->fn)(i); }, &ctx};
    hall->ProcessStereo(signal.At(0), signal.At(0), 100, h);
    ASSERT_EQ(changedAt, 10);
    // Sample 0 latched target 1 (one glide step up); sample 64 latched target 0 (one step down).
    EXPECT_FLOAT_EQ(mixBefore, 0.00311288703f);
    // The drop requested at sample 10 only takes effect at the latch on sample 64, where the glide
    // steps down. The final mix therefore ends below the value read at sample 10.
    EXPECT_LT(hall->SmoothedMix(), mixBefore);
}

TEST(HallReverb, MeasuredDecayTimeMatchesTheTable) {
    auto hall = MakeHall();
    hall->SetParameter(0, 0.1f);  // index 12: T60 = 0.1 + 12 * 0.07795275 s
    hall->SetParameter(1, 1.0f);  // nearly no damping
    hall->SetParameter(2, 1.0f);
    // Worked value: 0.1 + 12 × 0.07795275 ≈ 1.035 s, well inside the 2.5 s recording.
    const double t60 = 0.1 + 12 * 0.07795275;
    ASSERT_EQ(hall->DecayIndex(), 12);

    // Let the mix glide up for a while, then record the impulse response. The output is
    // 1.75 x mix x wet; the mix is latched per 64 samples, so blocks of 64 undo it exactly.
    Stereo preroll(22016);
    // 22016 = 344 × 64, so the preroll ends on a latch boundary and each 64-sample block below
    // uses a single mix value.
    RunHall(*hall, preroll, 64);
    const size_t length = static_cast<size_t>(2.5 * kFs);
    std::vector<double> energy(length);
    Stereo block(64);
    for (size_t offset = 0; offset < length; offset += 64) {
        std::fill(block.left.begin(), block.left.end(), 0.0f);
        std::fill(block.right.begin(), block.right.end(), 0.0f);
        if (offset == 0) block.left[0] = block.right[0] = 1.0f;
        hall->ProcessStereo(block.At(0), block.At(0), 64);
        const double gain = 1.75 * hall->SmoothedMix();
        for (size_t i = 0; i < 64 && offset + i < length; ++i) {
            // The sample that carries the impulse is left out, so the energy covers only what the
            // reverb adds after it.
            const double l = (offset + i == 0) ? 0.0 : block.left[i] / gain;
            const double r = (offset + i == 0) ? 0.0 : block.right[i] / gain;
            energy[offset + i] = l * l + r * r;
        }
    }
    // Schroeder backward integration; T60 from the -5 .. -35 dB slope.
    std::vector<double> edc(length + 1, 0.0);
    // Backward sum: edc[i] holds the energy from i to the end, and edc[length] = 0 ends the
    // recursion.
    for (size_t i = length; i-- > 0;) edc[i] = edc[i + 1] + energy[i];
    auto crossing = [&](double db) {
        for (size_t i = 0; i < length; ++i) {
            // Returns the first time, in seconds, at which the curve has fallen by db from its
            // start, or −1 if it never falls that far.
            if (10.0 * std::log10(edc[i] / edc[0]) <= db) return static_cast<double>(i) / kFs;
        }
        return -1.0;
    };
    const double t5 = crossing(-5.0);
    const double t35 = crossing(-35.0);
    ASSERT_GT(t5, 0.0);
    ASSERT_GT(t35, t5);
    // The 30 dB fall from −5 to −35 is doubled to estimate 60 dB, and the test allows 15% error.
    const double measured = 2.0 * (t35 - t5);
    EXPECT_NEAR(measured, t60, 0.15 * t60);
}

TEST(HallReverb, ResetSilencesTheTailAndKeepsPositionAndMix) {
    auto hall = MakeHall();
    hall->SetParameter(0, 1.0f);
    hall->SetParameter(1, 0.3f);
    hall->SetParameter(2, 1.0f);
    Noise noise;
    Stereo loud = noise.Block(20000, 1.0f);
    RunHall(*hall, loud);
    const uint32_t position = hall->WritePosition();
    const float mix = hall->SmoothedMix();
    // Reset must clear the stored tail but keep the write position and the smoothed mix, so 30000
    // silent samples afterwards come out exactly zero.
    hall->Reset();
    EXPECT_EQ(hall->WritePosition(), position);
    EXPECT_EQ(hall->SmoothedMix(), mix);
    Stereo silence(30000);
    RunHall(*hall, silence);
    EXPECT_TRUE(AllZero(silence));
}

// ±50 noise goes through the longest decay with the damping setting at 0 and full mix. The output
// must stay finite and within ±1, and processing must not allocate.
TEST(HallReverb, LoudRandomInputStaysClampedAndFinite) {
    auto hall = MakeHall();
    hall->SetParameter(0, 1.0f);
    hall->SetParameter(1, 0.0f);
    hall->SetParameter(2, 1.0f);
    Noise noise(99);
    Stereo signal = noise.Block(6 * kBlock, 50.0f);
    EXPECT_NO_ALLOC(RunHall(*hall, signal));
    for (size_t i = 0; i < signal.Frames(); ++i) {
        ASSERT_TRUE(std::isfinite(signal.left[i]) && std::isfinite(signal.right[i]));
        ASSERT_LE(std::fabs(signal.left[i]), 1.0f);
        ASSERT_LE(std::fabs(signal.right[i]), 1.0f);
    }
}
