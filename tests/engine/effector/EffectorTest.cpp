/*
 * Checks the Effector base class through Probe, a subclass with constant wet output. Covered here:
 * the state after construction and its pending fade, fade length and factor per sample rate, on
 * and off crossfades across whole blocks, switch events inside a block, frame-count limits, the
 * order in which queued parameter events reach SetParameter, and a full event ring. Also checks
 * that ProcessBlock does not allocate, plus ClampNormalized, SampleHook::ForEvents and the
 * EffectChain id, slot and group lookups.
 */
#include "engine/effector/Effector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/effector/EffectChain.h"
#include "tests/support/AllocGuard.h"

namespace {

using vex::SynthEvent;
using vex::effector::Effector;

// Probe effect: its wet output is a constant, it logs the sample at which each parameter event
// arrives and counts Reset and Process calls.
class Probe : public Effector {
public:
    // Left wet is +1 and right wet is −1, so the dry and wet shares of each output can be told
    // apart.
    static constexpr float kWet = 1.0f;

    void Reset() override { ++resets; }
    void Process(const vex::StereoBuffer& in, const vex::StereoBuffer& out, int32_t frames) override {
        ++processCalls;
        lastProcessFrames = frames;
        for (int32_t k = 0; k < frames; ++k) {
            currentSample = k;
            // Queued events due at sample k are applied before k's output is written, and
            // currentSample tags them in the log.
            ProcessEvents(k);
            (void)in;
            out.left[k] = kWet;
            out.right[k] = -kWet;
        }
        // After Process, currentSample is −1, so events applied outside it are logged with −1.
        currentSample = -1;
    }
    void SetParameter(uint32_t subIndex, float value) override {
        // The capacity check keeps push_back from reallocating, so the log cannot break the
        // no-allocation tests.
        if (parameterLog.size() < parameterLog.capacity()) parameterLog.push_back({subIndex, value, currentSample});
    }

    struct Applied {
        uint32_t subIndex;
        float value;
        int32_t sample;  // -1: outside Process
    };
    // 2048 entries cover the 1024 events of the full-ring test.
    Probe() { parameterLog.reserve(2048); }
    int resets = 0;
    int processCalls = 0;
    int32_t lastProcessFrames = -1;
    int32_t currentSample = -1;
    std::vector<Applied> parameterLog;
};

struct Block {
    explicit Block(int32_t frames, float value = 0.0f) : left(frames, value), right(frames, value) {}
    vex::StereoBuffer Buffer() { return {left.data(), right.data()}; }
    std::vector<float> left, right;
};

// MakeEffectSwitchEvent takes 1 for on and 0 for off.
SynthEvent Switch(bool on, int32_t offset) { return vex::MakeEffectSwitchEvent(on ? 1 : 0, offset); }

SynthEvent Param(uint32_t subIndex, float value, int32_t offset) {
    SynthEvent e;
    e.type = vex::kSynthEventParameterChange;
    e.sampleOffset = offset;
    e.payload.u32 = subIndex;
    e.value = value;
    return e;
}

// Runs blocks until the effect is neither fading nor pending.
void RunOutFade(Probe& p, int32_t blockFrames) {
    Block b(blockFrames);
    // The loop is capped at 1000 blocks, so a fade that never ends fails the test instead of
    // hanging it.
    for (int i = 0; i < 1000 && p.IsFading(); ++i) p.ProcessBlock(b.Buffer(), blockFrames);
}

TEST(Effector, ConstructionStateAndPendingFade) {
    Probe p;
    EXPECT_FALSE(p.IsEnabled());
    EXPECT_EQ(p.SampleRate(), 44100.0f);
    EXPECT_EQ(p.Tempo(), 120.0f);
    // A fresh, disabled effect still has a 100-sample fade pending.
    EXPECT_EQ(p.FadeSamplesLeft(), 100);
    EXPECT_EQ(p.Events().Capacity(), 1024);

    // Off with a pending 100-sample fade at g = 0.9: output = wet * g + dry * (1 - g).
    Block b(64, 0.5f);
    p.ProcessBlock(b.Buffer(), 64);
    // g starts at 0.9 and is multiplied by 0.9 after each sample.
    float g = 0.9f;
    for (int k = 0; k < 64; ++k) {
        ASSERT_FLOAT_EQ(b.left[k], 1.0f * g + 0.5f * (1.0f - g)) << k;
        ASSERT_FLOAT_EQ(b.right[k], -1.0f * g + 0.5f * (1.0f - g)) << k;
        g *= 0.9f;
    }
    // 100 − 64 = 36 samples of the fade are left.
    EXPECT_EQ(p.FadeSamplesLeft(), 36);
    Block b2(64, 0.5f);
    p.ProcessBlock(b2.Buffer(), 64);
    EXPECT_EQ(p.FadeSamplesLeft(), -28);  // may go negative: fades cover whole blocks
    EXPECT_EQ(p.processCalls, 2);

    // Now bypassed: untouched, Process not called.
    Block b3(64, 0.25f);
    // Once the fade has run out, the effect is bypassed.
    p.ProcessBlock(b3.Buffer(), 64);
    EXPECT_EQ(p.processCalls, 2);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(b3.left[k], 0.25f);
    EXPECT_EQ(p.resets, 0);
}

TEST(Effector, FadeLengthAndFactorFollowSampleRate) {
    // The fade covers 0.1 s: 4410 samples at 44100 Hz and 4800 at 48000 Hz, but never fewer than
    // 1, which is why rates 8 and 1 both give 1.
    struct Case {
        float rate;
        int32_t samples;
    } cases[] = {{44100.0f, 4410}, {48000.0f, 4800}, {8.0f, 1}, {1.0f, 1}};
    for (const Case& c : cases) {
        Probe p;
        p.SetSampleRate(c.rate);
        p.SetEnabled(true);
        EXPECT_EQ(p.FadeSamplesLeft(), c.samples) << c.rate;
        EXPECT_EQ(p.FadeGain(), 1.0f);
        if (c.samples > 1) {
            // factor^samples ≈ 0.001, so the gain falls from 1 to −60 dB over the fade.
            EXPECT_NEAR(std::pow(double(p.FadeFactor()), double(c.samples)), 0.001, 1e-5) << c.rate;
        }
        // For one-sample fades the factor may be exactly 0.
        EXPECT_TRUE(std::isfinite(p.FadeFactor()) || p.FadeFactor() == 0.0f);
    }
}

TEST(Effector, UnusableSampleRatesAreIgnored) {
    Probe p;
    // Zero, negative, non-finite and oversized rates all leave 44100 Hz in place.
    for (float bad : {0.0f, -44100.0f, NAN, INFINITY, 1.0e9f}) {
        p.SetSampleRate(bad);
        EXPECT_EQ(p.SampleRate(), 44100.0f) << bad;
    }
}

TEST(Effector, SwitchOnFadesFromDryToWetOverWholeBlocks) {
    Probe p;
    RunOutFade(p, 256);
    p.SetEnabled(true);
    // Switching on calls Reset once.
    EXPECT_EQ(p.resets, 1);
    // 4410 samples in 256-frame blocks: 18 blocks, the last one taking g below 0.001.
    int blocks = 0;
    float lastLeft = 0.0f;
    while (p.IsFading()) {
        Block b(256, 0.0f);
        p.ProcessBlock(b.Buffer(), 256);
        if (blocks == 0) {
            EXPECT_EQ(b.left[0], 0.0f);  // g = 1: all dry
            EXPECT_GT(b.left[255], b.left[1]);
        }
        lastLeft = b.left[255];
        ++blocks;
    }
    EXPECT_EQ(blocks, 18);
    EXPECT_LT(p.FadeGain(), 0.001f);
    EXPECT_GT(lastLeft, 0.999f);
    Block full(16, 0.3f);
    p.ProcessBlock(full.Buffer(), 16);
    EXPECT_EQ(full.left[3], Probe::kWet);  // fully processed
}

TEST(Effector, SwitchOffFadesFromWetToDryWhileStillProcessing) {
    Probe p;
    RunOutFade(p, 512);
    p.SetEnabled(true);
    RunOutFade(p, 512);
    p.SetEnabled(false);
    EXPECT_EQ(p.resets, 1);  // no Reset on switching off
    Block b(8, 0.0f);
    const int before = p.processCalls;
    p.ProcessBlock(b.Buffer(), 8);
    // Process still runs during the fade-out.
    EXPECT_EQ(p.processCalls, before + 1);
    EXPECT_EQ(b.left[0], Probe::kWet);  // g = 1: all wet
    EXPECT_LT(b.left[7], Probe::kWet);
    RunOutFade(p, 512);
    Block dry(8, 0.7f);
    p.ProcessBlock(dry.Buffer(), 8);
    // After the fade, the dry input passes exactly.
    EXPECT_EQ(dry.left[5], 0.7f);
}

TEST(Effector, RepeatedSwitchStateChangesNothing) {
    Probe p;
    RunOutFade(p, 256);
    // An off event while already off starts no fade and calls no Reset.
    p.PushEvent(Switch(false, 3));
    Block b(16, 0.2f);
    p.ProcessBlock(b.Buffer(), 16);
    EXPECT_FALSE(p.IsFading());
    EXPECT_EQ(p.resets, 0);
    p.SetEnabled(true);
    RunOutFade(p, 256);
    // A second SetEnabled(true) calls no second Reset and starts no new fade.
    p.SetEnabled(true);
    EXPECT_EQ(p.resets, 1);
    EXPECT_FALSE(p.IsFading());
}

TEST(Effector, SwitchOnEventWhileBypassedTakesEffectAtItsSampleAndFadesFromNextBlock) {
    Probe p;
    RunOutFade(p, 256);
    const int calls = p.processCalls;
    p.PushEvent(Switch(true, 10));
    Block b(32, 0.4f);
    p.ProcessBlock(b.Buffer(), 32);
    EXPECT_TRUE(p.IsEnabled());
    EXPECT_EQ(p.resets, 1);
    EXPECT_EQ(p.processCalls, calls);  // the rest of the block stays dry
    for (int k = 0; k < 32; ++k) ASSERT_EQ(b.left[k], 0.4f);
    // The fade is armed in full for the next block.
    EXPECT_EQ(p.FadeSamplesLeft(), 4410);
    Block next(4, 0.4f);
    p.ProcessBlock(next.Buffer(), 4);
    EXPECT_EQ(p.processCalls, calls + 1);
    EXPECT_EQ(next.left[0], 0.4f);  // g = 1
}

TEST(Effector, SwitchOffEventInsideProcessLeavesRestOfBlockProcessed) {
    Probe p;
    RunOutFade(p, 256);
    p.SetEnabled(true);
    RunOutFade(p, 256);
    p.PushEvent(Switch(false, 5));
    Block b(16, 0.0f);
    p.ProcessBlock(b.Buffer(), 16);
    EXPECT_FALSE(p.IsEnabled());
    // Every sample is wet, including those after the event at sample 5.
    for (int k = 0; k < 16; ++k) ASSERT_EQ(b.left[k], Probe::kWet) << k;
    EXPECT_EQ(p.FadeSamplesLeft(), 4410);  // fade starts with the next block
}

TEST(Effector, ZeroFramesDuringFadeCallsProcessButChangesNothing) {
    Probe p;
    Block b(1, 0.0f);
    // During the pending fade, Process is called even with 0 frames.
    p.ProcessBlock(b.Buffer(), 0);
    EXPECT_EQ(p.processCalls, 1);
    EXPECT_EQ(p.lastProcessFrames, 0);
    EXPECT_EQ(p.FadeSamplesLeft(), 100);
    // The fade counters are untouched.
    EXPECT_EQ(p.FadeGain(), 0.9f);
    RunOutFade(p, 64);
    const int calls = p.processCalls;
    // Once bypassed, a zero-frame block skips Process.
    p.ProcessBlock(b.Buffer(), 0);
    EXPECT_EQ(p.processCalls, calls);
}

TEST(Effector, OversizedAndNegativeFrameCountsAreLimited) {
    Probe p;
    p.SetEnabled(true);
    Block b(4096, 0.0f);
    p.ProcessBlock(b.Buffer(), 4096);  // dry copy holds 2048 frames: only those are rendered
    EXPECT_EQ(p.lastProcessFrames, 2048);
    // Sample 3000 still holds its input 0 rather than the wet 1, so it was never rendered.
    EXPECT_EQ(b.left[3000], 0.0f);
    p.ProcessBlock(b.Buffer(), -5);
    // A negative count is treated as 0 frames.
    EXPECT_EQ(p.lastProcessFrames, 0);
}

TEST(Effector, EventsApplyAtTheirSampleInPushOrderWithHoldBack) {
    Probe p;
    p.SetEnabled(true);
    RunOutFade(p, 256);
    // Offsets 2, 7, 4, 9: the 7 holds back the 4 behind it.
    p.PushEvent(Param(0, 0.1f, 2));
    p.PushEvent(Param(1, 0.2f, 7));
    p.PushEvent(Param(2, 0.3f, 4));
    p.PushEvent(Param(3, 0.4f, 9));
    // Other event types are consumed without effect.
    SynthEvent note = vex::MakeNoteEvent(vex::kSynthEventNoteOn, 60, 100, 1);
    p.PushEvent(note);
    Block b(16);
    p.ProcessBlock(b.Buffer(), 16);
    ASSERT_EQ(p.parameterLog.size(), 4u);
    // Offsets 2, 7, 4 and 9 are applied at samples 2, 7, 7 and 9: the event at 4 waits behind the
    // one at 7.
    const int32_t expectedSample[] = {2, 7, 7, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.parameterLog[i].subIndex, uint32_t(i));
        EXPECT_EQ(p.parameterLog[i].sample, expectedSample[i]);
    }
    // The note event is consumed as well, so the queue ends up empty.
    EXPECT_TRUE(p.Events().IsEmpty());
}

TEST(Effector, EventsBeyondTheBlockStayQueued) {
    Probe p;
    p.SetEnabled(true);
    RunOutFade(p, 256);
    p.PushEvent(Param(0, 0.5f, 40));
    Block b(16);
    p.ProcessBlock(b.Buffer(), 16);
    EXPECT_TRUE(p.parameterLog.empty());
    // An event at offset 40 lies beyond the 16-frame block and stays queued.
    EXPECT_EQ(p.Events().Count(), 1);
}

TEST(Effector, FullRingIsWorkedOffBeforeTheNewEventIsQueued) {
    Probe p;
    // With nothing processed between pushes, 1024 events fill the ring.
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(p.PushEvent(Param(uint32_t(i), 0.0f, 100)));
    EXPECT_TRUE(p.Events().IsFull());
    EXPECT_TRUE(p.parameterLog.empty());
    // Pushing onto the full ring first applies all 1024 queued events, in order and logged with
    // −1, then queues the new event.
    EXPECT_TRUE(p.PushEvent(Param(5000, 1.0f, 0)));
    ASSERT_EQ(p.parameterLog.size(), 1024u);
    EXPECT_EQ(p.parameterLog.front().subIndex, 0u);
    EXPECT_EQ(p.parameterLog.back().subIndex, 1023u);
    EXPECT_EQ(p.Events().Count(), 1);
}

TEST(Effector, ProcessBlockDoesNotAllocate) {
    Probe p;
    Block b(2048, 0.1f);
    // 100 events at offsets up to 693 spread over the first block.
    for (int i = 0; i < 100; ++i) p.PushEvent(Param(uint32_t(i % 4), 0.5f, i * 7));
    EXPECT_NO_ALLOC(p.ProcessBlock(b.Buffer(), 2048));      // pending construction fade
    EXPECT_NO_ALLOC(p.ProcessBlock(b.Buffer(), 2048));      // bypass
    EXPECT_NO_ALLOC(p.SetEnabled(true));
    EXPECT_NO_ALLOC(p.ProcessBlock(b.Buffer(), 2048));      // fade in
    EXPECT_NO_ALLOC(p.PushEvent(Switch(false, 3)));
}

TEST(Effector, ClampNormalized) {
    struct Case {
        float in, out;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {-0.5f, 0.0f}, {7.0f, 1.0f},
                 {NAN, 0.0f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(vex::effector::ClampNormalized(c.in), c.out) << c.in;
}

TEST(Effector, SampleHookForEventsAppliesOwnersEvents) {
    Probe p;
    p.PushEvent(Param(3, 0.5f, 2));
    vex::effector::SampleHook hook = vex::effector::SampleHook::ForEvents(p);
    // hook(k) applies queued events due at sample k or earlier, so hook(1) leaves the offset-2
    // event queued.
    hook(1);
    EXPECT_TRUE(p.parameterLog.empty());
    hook(2);
    EXPECT_EQ(p.parameterLog.size(), 1u);
    vex::effector::SampleHook empty;
    empty(5);  // a default hook does nothing
}

TEST(EffectChain, SlotsGroupsAndSwitches) {
    using namespace vex::effector;
    struct Case {
        // Switch ids 77 to 83 give slots 0 to 6. Parameter ids 231 and 236 map to slot 0, 237 to
        // 1, 247 to 2, 248 to 3, 262 to 4, 263 to 5, and 271 and 275 to 6. Ids 76, 100 and 276
        // belong to no slot.
        int32_t id, slot;
    } ids[] = {{77, 0}, {83, 6}, {231, 0}, {236, 0}, {237, 1}, {247, 2}, {248, 3},
               {262, 4}, {263, 5}, {271, 6}, {275, 6}, {76, -1}, {276, -1}, {100, -1}};
    for (const Case& c : ids) EXPECT_EQ(ChainSlotOfParameterId(c.id), c.slot) << c.id;
    // Groups 1, 7, 6, 2, 3, 4 and 5 belong to slots 0 to 6 in turn, and ChainSlotOfGroup must map
    // each group back to its slot.
    const int32_t groupOfSlot[] = {1, 7, 6, 2, 3, 4, 5};
    for (int32_t slot = 0; slot < kEffectChainLength; ++slot) {
        EXPECT_EQ(ChainSlotOfGroup(groupOfSlot[slot]), slot);
        EXPECT_EQ(kEffectChain[slot].switchId, 77 + slot);
    }
    // Groups 0 and 8 lie outside the table.
    EXPECT_EQ(ChainSlotOfGroup(0), -1);
    EXPECT_EQ(ChainSlotOfGroup(8), -1);
}

}  // namespace
