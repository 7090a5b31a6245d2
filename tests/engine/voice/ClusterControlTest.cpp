/*
 * Tests the per-cluster control step. RunClusterControl advances a ClusterRecord by one sample
 * against VoiceParameters and an LfoState, and returns pitch, note interval, velocity, gates, both
 * envelope levels and the amplifier gain. IsClusterFinished reports when the selected amplifier
 * envelope has ended. SetUp initialises the envelopes at the parameter sample rate. Press sets
 * notes, velocity, gate and retrigger the way a key press would, so a test must call it before
 * running to get an attack.
 */
#include "engine/voice/ClusterControl.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/voice/Vca.h"
#include "tests/support/AllocGuard.h"

namespace {

using namespace vex;

struct ClusterControlFixture : ::testing::Test {
    VoiceParameters p;
    ClusterRecord r;
    LfoState lfo;  // counter 0: square low, no cycle
    void SetUp() override {
        InitClusterEnvelopes(r, p.mSampleRate);
        lfo.mRetrigger = false;
    }
    // Both notes are set to the same key, so the interval is 0 unless a test overrides
    // mSecondNote. mRetrigger is consumed by the next run, as the output test checks.
    void Press(uint8_t note, uint8_t velocity = 127) {
        r.mNote = r.mSecondNote = note;
        r.mVelocity = velocity;
        r.mGate = true;
        r.mRetrigger = true;
    }
};

TEST_F(ClusterControlFixture, PortamentoGlidesEvenAtTimeZero) {
    // Even at time 0 the coefficient is well below 1, so a step only covers part of the distance.
    EXPECT_NEAR(PortamentoCoefficient(48000.0f, 0.0f), 0.1256f, 5e-4f);
    r.mPitch = 48.0f;
    Press(60);
    const ClusterControlOutput first = RunClusterControl(r, p, lfo, 0.0f);
    // From 48 to 60 the first sample moves 12 × 0.1256, to about 49.51.
    EXPECT_NEAR(first.mPitch, 48.0f + 12.0f * PortamentoCoefficient(48000.0f, 0.0f), 1e-4f);
    // About eight samples per time constant; it arrives exactly (no stall short of the note).
    int samples = 1;
    // The loop uses exact float equality, so it ends only if the glide lands on 60 exactly. The
    // 1000-sample cap stops a stalled glide from hanging the test.
    while (r.mPitch != 60.0f && samples < 1000) {
        RunClusterControl(r, p, lfo, 0.0f);
        ++samples;
    }
    EXPECT_EQ(r.mPitch, 60.0f);
    EXPECT_LT(samples, 1000);

    // A longer time is slower.
    p.mPortamentoTime = 0.5f;
    r.mPitch = 48.0f;
    RunClusterControl(r, p, lfo, 0.0f);
    // At 0.5 one step from 48 moves less than 0.01 semitone, against about 1.5 at time 0.
    EXPECT_LT(r.mPitch - 48.0f, 0.01f);
}

TEST_F(ClusterControlFixture, TransposeGlidesOnlyWithPortamentoOn) {
    struct Case {
        bool portamento;
        float expectedFirstPitch;
    } cases[] = {
        {false, 60.0f + 24.0f},  // transpose added after the glide: immediate
        {true, 60.0f + 24.0f * PortamentoCoefficient(48000.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        p.mPortamentoOn = c.portamento;
        p.mTranspose = 24;
        r.mPitch = 60.0f;
        Press(60);
        // The record already sits at the pressed note, so only the transpose moves the first
        // output: about 63.01 (60 + 24 × 0.1256) with portamento, the full 84 without.
        EXPECT_NEAR(RunClusterControl(r, p, lfo, 0.0f).mPitch, c.expectedFirstPitch, 1e-4f) << c.portamento;
    }
}

TEST_F(ClusterControlFixture, OutputsCarryModulationTuningAndNoteData) {
    p.mMasterTuneOffset = -0.25f;
    r.mPitch = 60.0f;
    Press(60, 100);
    r.mSecondNote = 67;
    const ClusterControlOutput o = RunClusterControl(r, p, lfo, 1.5f);
    // The modulation argument 1.5 and the tune offset −0.25 add straight onto the settled pitch,
    // giving 61.25.
    EXPECT_FLOAT_EQ(o.mPitch, 60.0f + 1.5f - 0.25f);
    // The interval is second note minus note: 67 − 60 = 7.
    EXPECT_EQ(o.mNoteInterval, 7.0f);
    // Velocity is scaled by 127, so 100 gives about 0.787.
    EXPECT_FLOAT_EQ(o.mVelocity, 100.0f / 127.0f);
    EXPECT_EQ(o.mGate[0], 1);
    // mGate[1] is a one-sample pulse tied to the retrigger: 1 on this run and 0 on the next,
    // checked below.
    EXPECT_EQ(o.mGate[1], 1);
    EXPECT_FALSE(r.mRetrigger);
    // EG1 is reported through Eg1Output, while EG2 is its raw level.
    EXPECT_EQ(o.mEg1, Eg1Output(r.mEg1.mLevel));
    EXPECT_EQ(o.mEg2, r.mEg2.mLevel);
    EXPECT_EQ(RunClusterControl(r, p, lfo, 0.0f).mGate[1], 0);

    // The amplifier follows the selected envelope ("AR" by default).
    EXPECT_EQ(o.mVcaGain, VcaResponse(p.mVca, 100, o.mEg2));
    // Source 1 makes the amplifier follow the EG1 output instead of EG2.
    p.mVca.mEgSource = 1;
    const ClusterControlOutput adsr = RunClusterControl(r, p, lfo, 0.0f);
    EXPECT_EQ(adsr.mVcaGain, VcaResponse(p.mVca, 100, adsr.mEg1));
    // No EG amount, no sound.
    p.mVca.mEgAmount.SetImmediately(0.0f);
    EXPECT_EQ(RunClusterControl(r, p, lfo, 0.0f).mVcaGain, 0.0f);
}

TEST_F(ClusterControlFixture, LfoRepeatGatesTheEnvelopes) {
    p.mEg1Params.mTrigMode = 1;  // "LFO Repeat"
    p.mEg2Params.mTrigMode = 1;
    struct Case {
        const char* name;
        int repeatMode, voiceMode;
        bool keyGate;
        int32_t counter;
        bool expectGate;
    } cases[] = {
        {"auto repeat, mono, no key, square high", 1, 0, false, -5, true},
        {"auto repeat, mono, no key, square low", 1, 0, false, 5, false},
        {"auto repeat in poly needs the key", 1, 3, false, -5, false},
        {"keyboard repeat with the key down", 0, 3, true, -5, true},
        {"keyboard repeat without the key", 0, 0, false, -5, false},
    };
    for (const Case& c : cases) {
        InitClusterEnvelopes(r, p.mSampleRate);
        p.mEg1Params.mRepeatMode = c.repeatMode;
        p.mVoiceMode = c.voiceMode;
        r.mGate = c.keyGate;
        r.mRetrigger = false;
        // A negative counter is a square-high case in the table, and mCycle is set to match it.
        lfo.mCounter = c.counter;
        lfo.mCycle = c.counter < 0;
        RunClusterControl(r, p, lfo, 0.0f);
        // Stage 0 is the attack. Any other stage means the LFO did not open the gate.
        EXPECT_EQ(r.mEg1.mStage == 0, c.expectGate) << c.name;
        EXPECT_EQ(r.mEg2.mStage == 0, c.expectGate) << c.name;
    }

    // With keyboard gating the LFO is ignored.
    p.mEg1Params.mTrigMode = 0;
    p.mEg2Params.mTrigMode = 0;
    p.mEg1Params.mRepeatMode = 1;
    p.mVoiceMode = 0;
    InitClusterEnvelopes(r, p.mSampleRate);
    r.mGate = false;
    lfo.mCounter = -5;
    RunClusterControl(r, p, lfo, 0.0f);
    // Stage 2 is release/idle, so the square-high counter had no effect.
    EXPECT_EQ(r.mEg1.mStage, 2);
}

TEST_F(ClusterControlFixture, FinishedWhenTheAmplifierEnvelopeHasEnded) {
    Press(60);
    // 2400 samples is 50 ms at 48 kHz, a held key past the attack.
    for (int i = 0; i < 2400; ++i) RunClusterControl(r, p, lfo, 0.0f);
    EXPECT_FALSE(IsClusterFinished(r, p));
    r.mGate = false;
    // "AR": finished on the first sample its level reaches 0 in release.
    int finishedAt = -1;
    // One second bounds the search. finishedAt keeps the first sample on which the check succeeds.
    for (int i = 0; i < 48000 && finishedAt < 0; ++i) {
        RunClusterControl(r, p, lfo, 0.0f);
        if (IsClusterFinished(r, p)) finishedAt = i;
    }
    ASSERT_GE(finishedAt, 0);
    EXPECT_LE(r.mEg2.mLevel, 0.0f);

    // "ADSR": finished once the EG1 output is at or below 0.
    p.mVca.mEgSource = 1;
    Press(60);
    for (int i = 0; i < 2400; ++i) RunClusterControl(r, p, lfo, 0.0f);
    r.mGate = false;
    EXPECT_FALSE(IsClusterFinished(r, p));
    int n = 0;
    // Two seconds at 48 kHz bound the search, so a release that never ends fails the checks below
    // instead of hanging.
    while (!IsClusterFinished(r, p) && n < 96000) {
        RunClusterControl(r, p, lfo, 0.0f);
        ++n;
    }
    EXPECT_LE(Eg1Output(r.mEg1.mLevel), 0.0f);
    // EG1 is still in its release stage when the cluster counts as finished.
    EXPECT_EQ(r.mEg1.mStage, 2);
    // A gate on means never finished.
    r.mGate = true;
    // No run in between: a raised gate alone must override the ended envelope.
    EXPECT_FALSE(IsClusterFinished(r, p));
}

TEST_F(ClusterControlFixture, RunDoesNotAllocate) {
    Press(64);
    // A hundred runs with modulation 0.1 must not touch the heap.
    EXPECT_NO_ALLOC(for (int i = 0; i < 100; ++i) RunClusterControl(r, p, lfo, 0.1f));
}

}  // namespace
