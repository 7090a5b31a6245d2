/*
 * Checks Reverb, which holds a hall, a room/plate tank and a shimmer reverberator and runs the one
 * selected by sub-index 0. Sub-indices 1, 2 and 3 carry Time, Tone and Mix. The tests show these
 * reaching every reverberator whether it runs or not, while changing type resets the newly chosen
 * one and reselecting the running type keeps its tail. Signal checks use Excite to build a tail
 * and TailIsSilent to prove it is gone. Events queued with ParameterEvent are applied at their
 * sample offsets inside ProcessBlock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/effector/Reverb.h"
#include "tests/engine/effector/ReverbTestSupport.h"
#include "tests/support/AllocGuard.h"

using vex::effector::Reverb;
using namespace reverb_test;

namespace {

// Type values at the start of each third: multiplied by 3 and truncated they give types 1, 2 and
// 3, and 0 gives type 0.
constexpr float kRoom = 1.0f / 3.0f;
constexpr float kPlate = 2.0f / 3.0f;
constexpr float kApollo = 1.0f;

void RunReverb(Reverb& r, Stereo& signal, int block = kBlock) {
    RunInBlocks(signal, [&](auto in, auto out, int n) { r.Process(in, out, n); }, block);
}

vex::SynthEvent ParameterEvent(int32_t subIndex, int32_t offset, float value) {
    vex::SynthEvent e;
    e.type = vex::kSynthEventParameterChange;
    e.sampleOffset = offset;
    // The sub-index travels in payload.i32 and the new value in value.
    e.payload.i32 = subIndex;
    e.value = value;
    return e;
}

// Drives the reverb with loud noise so every reverberator that runs has a tail.
void Excite(Reverb& r, uint32_t seed = 1) {
    Noise noise(seed);
    Stereo loud = noise.Block(20000, 0.8f);
    // 20000 frames at amplitude 0.8 are enough to fill each running reverberator's delay lines.
    RunReverb(r, loud);
}

// Feeds 20000 silent frames and demands exact zeros. This consumes the tail, so each check needs a
// fresh Excite before it.
bool TailIsSilent(Reverb& r) {
    Stereo silence(20000);
    RunReverb(r, silence);
    return AllZero(silence);
}

}  // namespace

TEST(Reverb, TypeSelection) {
    const struct {
        float value;
        int32_t type;
    } cases[] = {
        {0.0f, 0}, {kRoom, 1}, {kPlate, 2}, {1.0f, 3}, {0.3f, 0}, {0.34f, 1}, {0.99f, 2},
        {-1.0f, 0}, {7.0f, 3}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    // Apollo is selected first, so every case is a change away from type 3. The table fits
    // truncation of value × 3 clamped to 0..3, with 0.34 → 1, 0.99 → 2, 7 → 3, and NaN and −1 → 0.
    for (const auto& c : cases) {
        auto r = std::make_unique<Reverb>();
        r->SetParameter(0, kApollo);
        r->SetParameter(0, c.value);
        EXPECT_EQ(r->GetType(), c.type) << c.value;
    }
    Reverb r;
    EXPECT_EQ(r.GetType(), 0);
    r.SetParameter(0, kPlate);
    // flags[0] = 1 marks the plate preset, so this shows the tank reloaded on the type change.
    EXPECT_EQ(r.RoomPlate().Preset().flags[0], 1);
    r.SetParameter(0, kRoom);
    EXPECT_EQ(r.RoomPlate().Preset().size, 0.7f);
}

TEST(Reverb, ConstructionGivesTheShimmerItsFixedSettings) {
    Reverb r;
    EXPECT_FLOAT_EQ(r.Shimmer().ShimmerAmount(), 1.0f);
    EXPECT_FLOAT_EQ(r.Shimmer().PanDepth(), 0.0f);
    EXPECT_FLOAT_EQ(r.Shimmer().HoldPeriod(), 1.0f);
    // 0.9117 is the value ShimmerVerb reports for its parameter 11 at 0.25.
    EXPECT_NEAR(r.Shimmer().SendFactorOneMinusR(), 0.9117f, 1e-4f);
    EXPECT_FLOAT_EQ(r.Hall().DecayTables()[0][127], vex::effector::BuildReverbDecayTables()[0][127]);
}

TEST(Reverb, TimeToneAndMixReachEveryReverberator) {
    Reverb r;  // Hall runs
    r.SetParameter(1, 0.5f);
    r.SetParameter(2, 0.75f);
    r.SetParameter(3, 0.5f);
    // 0.5 × 127 = 63.5, truncated to 63.
    EXPECT_EQ(r.Hall().DecayIndex(), 63);
    EXPECT_NEAR(r.Hall().DampingPole(), std::exp(-2.0 * M_PI * 15000.0 / 44100.0), 1e-6);
    EXPECT_FLOAT_EQ(r.Hall().MixTarget(), 0.25f);
    // The room scales time by 0.9: 0.98 × 0.45 + 0.01. Damping is 0.99 × (1 − 0.75).
    EXPECT_FLOAT_EQ(r.RoomPlate().DecayGain(), 0.98f * 0.45f + 0.01f);
    EXPECT_FLOAT_EQ(r.RoomPlate().DampingPoleA(), 0.99f * 0.25f);
    EXPECT_FLOAT_EQ(r.RoomPlate().MixTarget(), 0.25f);
    // The shimmer decay is 0.1 + 126.9 × time = 63.55 for time 0.5.
    EXPECT_FLOAT_EQ(r.Shimmer().DecayValue(), std::fma(0.5f, 126.900002f, 0.1f));
    EXPECT_FLOAT_EQ(r.Shimmer().DampingRaw(), 0.75f);
    EXPECT_FLOAT_EQ(r.Shimmer().MixTarget(), 0.25f);
    // Tone also sets the pitch-send factor c from 0.5 v + 0.5.
    const double t = 2.0 * 0.875 - 0.7;
    // Tone 0.75 gives 0.875, so t = 1.05 and the cutoff is 1.05 × 19980 + 20 ≈ 20999 Hz.
    EXPECT_NEAR(r.Shimmer().SendFactorC(), std::exp(-2.0 * M_PI * (t * 19980.0 + 20.0) / 44100.0), 1e-6);
    // Time, sent while the shimmer is not running, silenced its direct feed.
    EXPECT_EQ(r.Shimmer().DirectFeed(), 0.0f);
    // Switching to Apollo keeps the settings.
    r.SetParameter(0, kApollo);
    EXPECT_FLOAT_EQ(r.Shimmer().MixTarget(), 0.25f);
    r.SetParameter(7, 1.0f);  // unknown sub-index: ignored
    EXPECT_FLOAT_EQ(r.Shimmer().MixTarget(), 0.25f);
}

// Every type is excited and then sent its own type value again. A reset on reselection would make
// the following tail silent.
TEST(Reverb, ReselectingTheRunningTypeKeepsTheTail) {
    for (float type : {0.0f, kRoom, kPlate, kApollo}) {
        auto r = std::make_unique<Reverb>();
        r->SetParameter(0, type);
        r->SetParameter(1, 0.9f);
        r->SetParameter(3, 1.0f);
        Excite(*r);
        r->SetParameter(0, type);
        EXPECT_FALSE(TailIsSilent(*r)) << type;
    }
}

// Each hop returns to a reverberator that was excited before, so a silent tail proves the reset
// happened on selection.
TEST(Reverb, ChangingTypeResetsTheChosenReverberator) {
    // Hall -> Room -> Hall: the hall's delay memory is cleared on its return.
    auto r = std::make_unique<Reverb>();
    r->SetParameter(1, 1.0f);
    r->SetParameter(3, 1.0f);
    Excite(*r);
    r->SetParameter(0, kRoom);
    r->SetParameter(0, 0.0f);
    EXPECT_TRUE(TailIsSilent(*r));

    // Room -> Plate -> Room reloads and resets the tank each time.
    r->SetParameter(0, kRoom);
    Excite(*r);
    r->SetParameter(0, kPlate);
    EXPECT_EQ(r->RoomPlate().Preset().size, 0.9f);
    EXPECT_TRUE(TailIsSilent(*r));
    Excite(*r);
    r->SetParameter(0, kRoom);
    EXPECT_EQ(r->RoomPlate().Preset().size, 0.7f);
    EXPECT_TRUE(TailIsSilent(*r));

    // Apollo is reset when chosen, and Reset silences every type.
    r->SetParameter(0, kApollo);
    Excite(*r);
    r->Reset();
    EXPECT_TRUE(TailIsSilent(*r));
}

// Time reaches the shimmer's freeze only while Apollo runs: 1.0 freezes it and anything below
// releases it.
TEST(Reverb, FreezeFollowsTimeOnlyWhileApolloRuns) {
    auto r = std::make_unique<Reverb>();
    r->SetParameter(1, 1.0f);  // Hall: no freeze
    EXPECT_FALSE(r->Shimmer().IsFrozen());
    r->SetParameter(0, kApollo);  // stays off until Time is sent again
    EXPECT_FALSE(r->Shimmer().IsFrozen());
    r->SetParameter(1, 1.0f);
    EXPECT_TRUE(r->Shimmer().IsFrozen());
    r->SetParameter(1, 0.999f);
    EXPECT_FALSE(r->Shimmer().IsFrozen());

    // A type change to Apollo, or a Reset, ends the freeze and sets the decay from 0.99.
    const float decay099 = std::fma(0.99f, 126.900002f, 0.1f);
    r->SetParameter(1, 1.0f);
    ASSERT_TRUE(r->Shimmer().IsFrozen());
    r->SetParameter(0, 0.0f);
    EXPECT_TRUE(r->Shimmer().IsFrozen());  // the shimmer is idle, its state kept
    r->SetParameter(0, kApollo);
    EXPECT_FALSE(r->Shimmer().IsFrozen());
    EXPECT_FLOAT_EQ(r->Shimmer().DecayValue(), decay099);

    r->SetParameter(1, 1.0f);
    ASSERT_TRUE(r->Shimmer().IsFrozen());
    // Enabling resets the reverb, which drops the freeze as a type change to Apollo does.
    r->SetEnabled(true);  // switching on resets
    EXPECT_FALSE(r->Shimmer().IsFrozen());
    EXPECT_FLOAT_EQ(r->Shimmer().DecayValue(), decay099);
}

TEST(Reverb, MixZeroGivesTheDryInput) {
    for (float type : {0.0f, kApollo}) {
        auto r = std::make_unique<Reverb>();
        r->SetParameter(0, type);
        r->SetParameter(1, 0.7f);
        r->SetParameter(2, 0.4f);
        r->SetParameter(3, 0.0f);
        Noise noise(4);
        Stereo input = noise.Block(10000, 0.9f);
        Stereo signal = input;
        // Block size 1000 does not divide 10000 evenly, so partial blocks are compared too.
        RunReverb(*r, signal, 1000);
        EXPECT_EQ(std::memcmp(signal.left.data(), input.left.data(), input.Frames() * sizeof(float)), 0) << type;
        EXPECT_EQ(std::memcmp(signal.right.data(), input.right.data(), input.Frames() * sizeof(float)), 0) << type;
    }
}

TEST(Reverb, EventsAreAppliedInsideTheBlockWithoutAllocating) {
    for (float type : {0.0f, kRoom, kPlate, kApollo}) {
        auto r = std::make_unique<Reverb>();
        r->SetParameter(0, type);
        r->SetEnabled(true);
        // Events at offsets 10 and 1500 fall inside the 2048-frame block. The one at 3000 must
        // stay queued.
        ASSERT_TRUE(r->PushEvent(ParameterEvent(1, 10, 0.5f)));
        ASSERT_TRUE(r->PushEvent(ParameterEvent(3, 1500, 1.0f)));
        ASSERT_TRUE(r->PushEvent(ParameterEvent(2, 3000, 0.2f)));  // beyond this block
        Noise noise(2);
        Stereo signal = noise.Block(kBlock, 1.0f);
        EXPECT_NO_ALLOC(r->ProcessBlock(signal.At(0), kBlock));
        // The Time event reaches the hall even when another type runs, so its decay index is 63 in
        // all four cases.
        EXPECT_EQ(r->Hall().DecayIndex(), 63) << type;
        EXPECT_FLOAT_EQ(r->Shimmer().MixTarget(), 1.0f);
        // Only the event beyond the block remains.
        EXPECT_EQ(r->Events().Count(), 1);
        for (size_t i = 0; i < signal.Frames(); ++i) {
            ASSERT_TRUE(std::isfinite(signal.left[i]) && std::isfinite(signal.right[i]));
        }
    }
}

TEST(Reverb, LoudRandomInputStaysFinite) {
    for (float type : {0.0f, kRoom, kPlate, kApollo}) {
        auto r = std::make_unique<Reverb>();
        r->SetParameter(0, type);
        r->SetParameter(1, 1.0f);
        r->SetParameter(2, 1.0f);
        r->SetParameter(3, 1.0f);
        Noise noise(9);
        // Amplitude 20 at full time, tone and mix over eight blocks, with no allocation allowed.
        Stereo signal = noise.Block(8 * kBlock, 20.0f);
        EXPECT_NO_ALLOC(RunReverb(*r, signal));
        for (size_t i = 0; i < signal.Frames(); ++i) {
            ASSERT_TRUE(std::isfinite(signal.left[i]) && std::isfinite(signal.right[i])) << type;
            // Hall and shimmer clamp to [-1, 1]; the tank's output stays within a few times its input.
            ASSERT_LT(std::fabs(signal.left[i]), 200.0f) << type;
        }
    }
}
