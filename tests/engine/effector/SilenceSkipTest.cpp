// Silence skipping of the effect stages: an effect whose input is silent and whose tail has
// decayed below -120 dBFS stops computing and outputs zeros until input or an event returns.
// Every case runs two copies of one effect on the same input, one allowed to skip and one not,
// and compares them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dsp/Denormals.h"
#include "engine/effector/Delay.h"
#include "engine/effector/Distortion.h"
#include "engine/effector/EQ.h"
#include "engine/effector/MasterLevel.h"
#include "engine/effector/ModulationFX.h"
#include "engine/effector/Phaser.h"
#include "engine/effector/Reverb.h"
#include "tests/engine/effector/EffectTestSupport.h"
#include "tests/support/AllocGuard.h"

namespace {

using fx_test::Block;
using vex::effector::Effector;

constexpr int32_t kFrames = 512;
constexpr float kBound = Effector::kSilenceLimit;  // -120 dBFS
constexpr int32_t kMaxSilentBlocks = 20 * 44100 / kFrames;  // 20 s to decay

struct SkipCase {
    std::string name;
    std::function<std::unique_ptr<Effector>()> make;
};

std::unique_ptr<Effector> MakeDelay() {
    auto d = std::make_unique<vex::effector::Delay>();
    d->SetParameter(1, 0.6f);   // feedback
    d->SetParameter(2, 0.2f);   // time left
    d->SetParameter(3, 0.35f);  // time right
    d->SetParameter(6, 0.8f);   // level
    return d;
}

std::unique_ptr<Effector> MakeDistortion(float type) {
    auto d = std::make_unique<vex::effector::Distortion>(true);
    d->SetParameter(0, type);
    d->SetParameter(1, 0.7f);  // drive
    d->SetParameter(2, 0.3f);  // tone
    d->SetParameter(3, 0.6f);  // mix
    return d;
}

std::unique_ptr<Effector> MakePhaser(float hostRate = 44100.0f) {
    auto p = std::make_unique<vex::effector::Phaser>();
    p->SetSampleRate(hostRate);
    p->SetParameter(0, 0.8f);  // resonance
    p->SetParameter(1, 0.4f);  // rate
    p->SetParameter(2, 0.7f);  // depth
    p->SetParameter(3, 0.3f);  // manual
    return p;
}

// type: 0 chorus, 0.5 flanger, 1 ensemble; 3 selects the triple-tap mode directly.
std::unique_ptr<Effector> MakeModulation(float type, float rate = 44100.0f) {
    auto m = std::make_unique<vex::effector::ModulationFX>();
    m->SetSampleRate(rate);
    if (type > 1.0f) {
        m->SetMode(type);
    } else {
        m->SetParameter(0, type);
    }
    m->SetParameter(1, 0.6f);  // rate
    m->SetParameter(2, 0.8f);  // depth
    m->SetParameter(3, 0.7f);  // mix
    return m;
}

// type: 0 hall, 0.34 room, 0.67 plate, 1 shimmer.
std::unique_ptr<Effector> MakeReverb(float type, float time = 0.8f) {
    auto r = std::make_unique<vex::effector::Reverb>();
    r->SetParameter(0, type);
    r->SetParameter(1, time);
    r->SetParameter(2, 0.4f);  // damping
    r->SetParameter(3, 0.6f);  // mix
    return r;
}

std::unique_ptr<Effector> MakeEq() {
    auto e = std::make_unique<vex::effector::EQ>();
    e->SetParameter(0, 0.8f);
    e->SetParameter(1, 0.3f);
    e->SetParameter(2, 0.9f);
    e->SetParameter(3, 0.2f);
    return e;
}

std::unique_ptr<Effector> MakeMasterLevel() {
    auto m = std::make_unique<vex::effector::MasterLevel>();
    m->SetParameter(0, 0.7f);
    return m;
}

std::vector<SkipCase> Cases() {
    return {
        {"Delay", MakeDelay},
        {"EQ", MakeEq},
        {"Hall reverb", [] { return MakeReverb(0.0f); }},
        {"Room reverb", [] { return MakeReverb(0.34f); }},
        {"Plate reverb", [] { return MakeReverb(0.67f, 0.3f); }},
        {"Shimmer reverb", [] { return MakeReverb(1.0f, 0.5f); }},
        {"Chorus", [] { return MakeModulation(0.0f); }},
        {"Flanger", [] { return MakeModulation(0.5f); }},
        {"Ensemble", [] { return MakeModulation(1.0f); }},
        {"Ensemble 96 kHz", [] { return MakeModulation(1.0f, 96000.0f); }},
        {"Triple-tap modulator", [] { return MakeModulation(3.0f); }},
        {"Phaser", [] { return MakePhaser(); }},
        {"Phaser 48 kHz", [] { return MakePhaser(48000.0f); }},
        {"Phaser 96 kHz", [] { return MakePhaser(96000.0f); }},
        {"Phaser 22.05 kHz", [] { return MakePhaser(22050.0f); }},
        {"Distortion glowcore", [] { return MakeDistortion(0.0f); }},
        {"Distortion circuit model", [] { return MakeDistortion(0.5f); }},
        {"Distortion hard clip", [] { return MakeDistortion(1.0f); }},
        {"MasterLevel", MakeMasterLevel},
    };
}

float MaxDifference(const Block& a, const Block& b) {
    float worst = 0.0f;
    for (int32_t k = 0; k < a.Frames(); ++k) {
        worst = std::fmax(worst, std::fabs(a.left[k] - b.left[k]));
        worst = std::fmax(worst, std::fabs(a.right[k] - b.right[k]));
    }
    return worst;
}

bool IsZero(const Block& b) {
    for (int32_t k = 0; k < b.Frames(); ++k) {
        if (b.left[k] != 0.0f || b.right[k] != 0.0f) return false;
    }
    return true;
}

// A skipping copy and an unskipped reference of one effect, switched on with the fade over.
struct Pair {
    explicit Pair(const SkipCase& c) : skipping(c.make()), reference(c.make()) {
        reference->SetSilenceSkipping(false);
        for (Effector* e : {skipping.get(), reference.get()}) {
            e->SetEnabled(true);
            Block b(kFrames);
            while (e->IsFading()) e->ProcessBlock(b.Buffer(), kFrames);
        }
    }

    // Runs both on `input`; returns the largest difference of their outputs.
    float Run(const Block& input) {
        out = input;
        Block ref = input;
        {
            vex_test::RenderScope scope;
            skipping->ProcessBlock(out.Buffer(), kFrames);
        }
        reference->ProcessBlock(ref.Buffer(), kFrames);
        refOut = ref;
        return MaxDifference(out, ref);
    }

    // Silent blocks until the skipping copy skips; false if it never does.
    bool DecayUntilSkipping(float& worst) {
        const Block silence(kFrames);
        for (int32_t i = 0; i < kMaxSilentBlocks; ++i) {
            worst = std::fmax(worst, Run(silence));
            if (skipping->BlocksSkipped() > 0) return true;
        }
        return false;
    }

    std::unique_ptr<Effector> skipping, reference;
    Block out{kFrames}, refOut{kFrames};
};

Block Signal(uint32_t seed) {
    Block b(kFrames);
    fx_test::FillSignal(b, 0.5f, seed);
    return b;
}

TEST(SilenceSkip, SkipsAfterTheTailAndResumesWithoutAClick) {
    // With flush-to-zero, and without it (a host that forgets it): the skip must engage either
    // way, long before a decaying feedback path reaches denormal numbers.
    for (const bool flush : {true, false}) {
        std::optional<vex::ScopedDenormalsOff> denormalsOff;
        if (flush) denormalsOff.emplace();
        for (const SkipCase& c : Cases()) {
            SCOPED_TRACE(c.name + (flush ? " (flush to zero)" : " (denormals on)"));
            Pair pair(c);

            // While sounding the output is the unskipped one, bit for bit.
            for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pair.Run(Signal(i + 1)), 0.0f);
            EXPECT_EQ(pair.skipping->BlocksSkipped(), 0u);

            // The tail decays; the skip engages and the difference stays below -120 dBFS.
            float worst = 0.0f;
            ASSERT_TRUE(pair.DecayUntilSkipping(worst));
            EXPECT_LT(worst, kBound);

            // Once skipping, every silent block is skipped and gives exact zeros.
            const uint64_t run = pair.skipping->BlocksRun();
            const uint64_t skipped = pair.skipping->BlocksSkipped();
            for (int i = 0; i < 10; ++i) {
                EXPECT_LT(pair.Run(Block(kFrames)), kBound);
                EXPECT_TRUE(IsZero(pair.out));
            }
            EXPECT_EQ(pair.skipping->BlocksRun(), run);
            EXPECT_EQ(pair.skipping->BlocksSkipped(), skipped + 10);
            EXPECT_TRUE(pair.skipping->IsSkippingSilence());

            // Input returns: the effect runs from its first sample, matching the reference (long
            // enough for the delay's echoes and the reverbs' modulation to come round).
            for (uint32_t i = 0; i < 40; ++i) EXPECT_LT(pair.Run(Signal(100 + i)), kBound) << "block " << i;
            EXPECT_EQ(pair.skipping->BlocksRun(), run + 40);
            EXPECT_FALSE(pair.skipping->IsSkippingSilence());
            EXPECT_EQ(vex_test::RenderScopeViolations(), 0u);
        }
    }
}

TEST(SilenceSkip, OneSampleOfInputEndsTheSkipAtThatSample) {
    const vex::ScopedDenormalsOff denormalsOff;
    for (const SkipCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Pair pair(c);
        pair.Run(Signal(7));
        float worst = 0.0f;
        ASSERT_TRUE(pair.DecayUntilSkipping(worst));
        Block click(kFrames);
        click.left[kFrames - 1] = 0.25f;  // the last sample of the block only
        const uint64_t run = pair.skipping->BlocksRun();
        EXPECT_LT(pair.Run(click), kBound);
        EXPECT_EQ(pair.skipping->BlocksRun(), run + 1);
        EXPECT_FALSE(pair.skipping->IsSkippingSilence());
        // The click comes out (at once, or after the stage's delay), as it does unskipped.
        bool heard = !IsZero(pair.out);
        for (int i = 0; i < 4; ++i) {
            EXPECT_LT(pair.Run(Block(kFrames)), kBound);
            heard = heard || !IsZero(pair.out);
        }
        EXPECT_TRUE(heard);
    }
}

TEST(SilenceSkip, ParameterChangesWhileSkippedAreFollowed) {
    // A glide started while skipping runs as it would have: one control moves by an event and
    // another by a direct write between blocks during silence (for the delay its level and
    // time), then input returns.
    const vex::ScopedDenormalsOff denormalsOff;
    for (const SkipCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const uint32_t byEvent = c.name == "Delay" ? 6 : 3;
        Pair pair(c);
        pair.Run(Signal(3));
        float worst = 0.0f;
        ASSERT_TRUE(pair.DecayUntilSkipping(worst));
        for (Effector* e : {pair.skipping.get(), pair.reference.get()}) {
            e->PushEvent(fx_test::ParamEvent(byEvent, 0.3f, 100));
            e->SetParameter(2, 0.5f);  // a direct write, between blocks
        }
        for (int i = 0; i < 3; ++i) EXPECT_LT(pair.Run(Block(kFrames)), kBound);
        for (uint32_t i = 0; i < 60; ++i) EXPECT_LT(pair.Run(Signal(40 + i)), kBound) << "block " << i;
    }
}

TEST(SilenceSkip, ExactWhereTheTailHadReachedZero) {
    // Under flush-to-zero the equaliser's filter memories fall to exact zero; skipped or not, the
    // output after the silence is then the same to the bit.
    const vex::ScopedDenormalsOff denormalsOff;
    Pair pair({"EQ", MakeEq});
    pair.Run(Signal(5));
    float worst = 0.0f;
    ASSERT_TRUE(pair.DecayUntilSkipping(worst));
    for (int i = 0; i < 200; ++i) pair.Run(Block(kFrames));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(pair.Run(Signal(60 + i)), 0.0f) << "block " << i;
}

TEST(SilenceSkip, NaNOrTinyInputIsNotSilence) {
    const vex::ScopedDenormalsOff denormalsOff;
    Pair pair({"MasterLevel", MakeMasterLevel});
    Block tiny(kFrames, 1.0e-30f);
    for (int i = 0; i < 4; ++i) pair.Run(tiny);
    EXPECT_EQ(pair.skipping->BlocksSkipped(), 0u);
    Block nan(kFrames);
    nan.left[3] = std::nanf("");
    for (int i = 0; i < 4; ++i) pair.Run(nan);
    EXPECT_EQ(pair.skipping->BlocksSkipped(), 0u);
}

TEST(SilenceSkip, TheBaseWithoutATailCheckKeepsRunning) {
    const vex::ScopedDenormalsOff denormalsOff;
    Pair pair({"base", [] { return std::make_unique<Effector>(); }});
    pair.Run(Signal(9));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(pair.Run(Block(kFrames)), 0.0f);
    EXPECT_EQ(pair.skipping->BlocksSkipped(), 0u);
    EXPECT_EQ(pair.skipping->BlocksRun(), 51u);
}

TEST(SilenceSkip, AKernelSwitchedInWhileSkippingBringsBackItsOwnTail) {
    // A kernel left while it still sounded keeps its memories. Chosen again during a skip (a
    // direct write between blocks), it plays them out as it would unskipped.
    const vex::ScopedDenormalsOff denormalsOff;
    struct SwitchCase {
        SkipCase stage;
        uint32_t typeIndex;
        float sounding, other;
    };
    const SwitchCase cases[] = {
        {{"Distortion circuit model", [] { return MakeDistortion(0.5f); }}, 0, 0.5f, 0.0f},
        {{"Flanger", [] { return MakeModulation(0.5f); }}, 0, 0.5f, 0.0f},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.stage.name);
        Pair pair(c.stage);
        pair.Run(Signal(11));
        for (Effector* e : {pair.skipping.get(), pair.reference.get()}) e->SetParameter(c.typeIndex, c.other);
        float worst = 0.0f;
        ASSERT_TRUE(pair.DecayUntilSkipping(worst));
        for (Effector* e : {pair.skipping.get(), pair.reference.get()}) e->SetParameter(c.typeIndex, c.sounding);
        bool heard = false;
        for (int i = 0; i < 4; ++i) {
            EXPECT_LT(pair.Run(Block(kFrames)), kBound) << "block " << i;
            heard = heard || !IsZero(pair.refOut);
        }
        EXPECT_TRUE(heard) << "the reference has no tail left to play";
    }
}

TEST(SilenceSkip, WhatWasExactlyZeroResumesBitForBit) {
    // From a fresh start every memory is exactly zero and, on silence, stays so in the unskipped
    // reference. The skipping copy skips from the first settled block on; what moved on while
    // it skipped (LFO phases, converter positions, write positions, hold counters, smoothers)
    // has to be exactly where the reference's is when input arrives.
    const vex::ScopedDenormalsOff denormalsOff;
    for (const SkipCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Pair pair(c);
        float worst = 0.0f;
        ASSERT_TRUE(pair.DecayUntilSkipping(worst));
        EXPECT_EQ(worst, 0.0f);
        for (int i = 0; i < 37; ++i) EXPECT_EQ(pair.Run(Block(kFrames)), 0.0f);
        EXPECT_TRUE(pair.skipping->IsSkippingSilence());
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pair.Run(Signal(60 + i)), 0.0f) << "block " << i;
    }
}

}  // namespace
