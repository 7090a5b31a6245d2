#pragma once
// A block of four voice lanes rendered together, one output sample at a time: noise,
// sample-and-hold, oscillators and mixer at the output rate; filter, high-pass and amplifier
// at the oversampled rate between an up- and a down-sampler; then the unison pan per lane.
// Every per-lane quantity is a float[4] so the compiler can process four lanes at once.

#include <cstdint>
#include <limits>

#include "engine/voice/AudioMixer.h"
#include "engine/voice/HighPassStage.h"
#include "engine/voice/NoiseGenerator.h"
#include "engine/voice/Oversampling.h"
#include "engine/voice/PanLaw.h"
#include "engine/voice/SampleHold.h"
#include "engine/voice/Vcf.h"
#include "engine/voice/VcoPair.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

constexpr int kVoiceBlockLanes = 4;

// What a voice block reads from the voice LFO each sample.
struct VoiceLfoTap {
    float mSine = 0.0f;        // current sine output
    bool mSquareHigh = false;  // square high (phase counter negative)
    bool mCycle = false;       // a new cycle began this sample
};

struct alignas(16) VoiceBlock {
    bool mActive[kVoiceBlockLanes] = {};
    float mDetuneSpread[kVoiceBlockLanes] = {};
    float mPanSpread[kVoiceBlockLanes] = {};
    uint8_t mGate[kVoiceBlockLanes][2] = {};  // gate byte, retrigger byte
    float mPitch[kVoiceBlockLanes] = {};
    float mNoteInterval[kVoiceBlockLanes] = {};
    float mVelocity[kVoiceBlockLanes] = {};
    float mEg1[kVoiceBlockLanes] = {};
    float mEg2[kVoiceBlockLanes] = {};
    float mVcaGain[kVoiceBlockLanes] = {};
    // Each lane's unison pan gains and the position they were formed for (NaN: not yet).
    struct KeptPan {
        float position = std::numeric_limits<float>::quiet_NaN();
        PanGains gains{};
    };
    KeptPan mKeptPan[kVoiceBlockLanes];
    // With one lane sounding, its stages after the mixer run on their own: its up-sampled rows
    // side by side, its filter stages side by side (or its rows one by one), its amplifier and
    // down-sampler over its rows side by side (off: the stages run all four lanes together; the
    // same results). With two or more the four lanes together cost less than each on its own.
    bool mOwnLaneStages = true;
    // The down-sampler history of the lane running on its own, held with the phases side by
    // side (lane -1: none held); the four lanes' arrays get it back before they run together or
    // a lane starts.
    int mOwnDownLane = -1;
    LaneDownHistory mOwnDown;
    NoiseGenerator mNoise;
    SampleHold mSampleHold;
    VcoPair mOscillators;
    AudioMixer mMixer;
    UpSampler mUpSampler;
    Vcf mVcf;
    HighPassStage mHighPass;
    DownSampler mDownSampler;

    // Injectable seeds for the lane's random sources (phases, drift, noise).
    void SeedLane(int lane, uint32_t phase1, uint32_t phase2, uint32_t drift1, uint32_t drift2, uint32_t noise);
};

struct VoiceBlockOutput {
    float left[kVoiceBlockLanes];
    float right[kVoiceBlockLanes];
};

// Unison position of lane index i of n: detune -1..+1 crowding towards +1, pan -1, 0 or +1.
struct UnisonSpread {
    float detune;
    float pan;
};
UnisonSpread ComputeUnisonSpread(int unisonIndex, int unisonCount);

// Starts a lane (0..3) for a new note: active, unison spread, cleared state (drift untouched,
// phases keep running).
void StartVoiceLane(VoiceBlock& block, int lane, const VoiceParameters& params, int unisonIndex, int unisonCount);

// The block's lone active lane when its own stages are on; -1 when none or several are active, or
// they are off.
int OwnSoundingLane(const VoiceBlock& block);

// Renders one output sample of the four lanes.
VoiceBlockOutput RenderVoiceBlock(VoiceBlock& block, const VoiceParameters& params, const VoiceLfoTap& lfo);

// Renders one output sample of two blocks, each exactly as RenderVoiceBlock would; their
// filters run side by side (eight lanes at a time).
void RenderVoiceBlockPair(VoiceBlock& a, VoiceBlock& b, const VoiceParameters& params, const VoiceLfoTap& lfo,
                          VoiceBlockOutput& outA, VoiceBlockOutput& outB);

// Stretch form: a run of output samples rendered stage by stage (the front ends of every sample,
// then the filter's stages over all of them, then the back ends), for as long as the filter runs
// without resonance feedback (Vcf::RunsWithoutFeedback) and the parameters hold; a lane running
// on its own goes through the filter row by row between the other work, with feedback too. Each
// sample's result is the one RenderVoiceBlock gives. What one block keeps between the stages:
constexpr int kVoiceStretchSamples = Vcf::kMaxStretchSamples;
struct VoiceBlockStretch {
    // The up-sampled rows of a sample and the filter's control inputs.
    struct Feed {
        float over[kMaxOversamplingFactor][kVoiceBlockLanes];
        int count;
        VcfInputs vcf;
    };
    int samples = 0;
    // The block's sounding lane at the stretch's first sample when it runs on its own (-1: the
    // lanes run together); lanes only stop within a stretch, so no other lane sounds in it.
    int ownLane = -1;
    Feed feed[kVoiceStretchSamples];
    Vcf::StretchCoefficients coefficients[kVoiceStretchSamples];
    // The amplifier gains and active flags of each sample (the voice manager may retire a lane
    // after a sample).
    // That lane's filter stages on their own, fed sample by sample.
    Vcf::LaneStretch lane;
    float vcaGain[kVoiceStretchSamples][kVoiceBlockLanes];
    bool active[kVoiceStretchSamples][kVoiceBlockLanes];
};

// Appends one sample: its front end, and its filter coefficients formed (sample count below
// kVoiceStretchSamples).
void BeginVoiceBlockSample(VoiceBlock& block, const VoiceParameters& params, const VoiceLfoTap& lfo,
                           VoiceBlockStretch& stretch);
// The filter's stages over the kept samples of one block, or of two blocks side by side.
void FilterVoiceBlockStretch(VoiceBlock& block, VoiceBlockStretch& stretch);
// With a lane running on its own (ownLane >= 0), its filter stages go on row by row on their own
// (see Vcf::LaneStretch): the sample just begun is queued once the rows of the one before have
// all gone in (StepVoiceBlockLane puts one row in); the samples whose rows are complete may
// finish; at the end, EndVoiceBlockLaneStretch completes every row.
void QueueVoiceBlockLaneSample(VoiceBlockStretch& stretch);
inline void StepVoiceBlockLane(VoiceBlockStretch& stretch) {
    if (stretch.ownLane >= 0) Vcf::StepLaneRow(stretch.lane);
}
int CompletedVoiceBlockLaneSamples(const VoiceBlockStretch& stretch);
void EndVoiceBlockLaneStretch(VoiceBlock& block, VoiceBlockStretch& stretch);
void FilterVoiceBlockStretchPair(VoiceBlock& a, VoiceBlockStretch& stretchA, VoiceBlock& b, VoiceBlockStretch& stretchB);
// The back end of kept sample `sample` (in order): high-pass, amplifier, down-sampling, pan.
VoiceBlockOutput FinishVoiceBlockSample(VoiceBlock& block, const VoiceParameters& params, VoiceBlockStretch& stretch,
                                        int sample);

}  // namespace vex
