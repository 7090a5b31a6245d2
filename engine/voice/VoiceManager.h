#pragma once
// Voice allocation: which of the eight voice lanes (two blocks of four) sound which notes.
//
// Lanes are grouped into clusters: the unison lanes that play one note (in "Duo" the two notes
// of the one voice). Modes: 0 "Mono", 1 "Legato", 2 "Duo", 3 "Poly". Clusters are started,
// retuned, released, stolen and retired; the note history gives last-note priority and the
// lowest and highest held notes.
//
// Everything has a fixed capacity (at most 8 clusters, a capped note history): no operation
// allocates. Single-threaded (render thread).

#include <cstdint>
#include <cstdio>
#include <limits>

#include "engine/voice/ClusterControl.h"
#include "engine/voice/Lfo.h"
#include "engine/voice/NoteNumberHistory.h"
#include "engine/voice/VoiceBlock.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

constexpr int32_t kNumVoiceLanes = 8;

// The voice engine's pitch modulation in semitones: full vibrato swings the pitch by the LFO
// times 2 semitones; full bend is 2 semitones.
inline float VoicePitchModulation(const VoiceParameters& params, const LfoState& lfo) {
    return 2.0f * (lfo.mSine * params.mVibrato.mCurrent + params.mPitchBend.mCurrent);
}
constexpr int32_t kNumVoiceBlocks = 2;

enum VoiceMode : int32_t {
    kVoiceModeMono = 0,
    kVoiceModeLegato = 1,
    kVoiceModeDuo = 2,
    kVoiceModePoly = 3,
};

enum ClusterState : int32_t {
    kClusterHeld = 0,       // key down
    kClusterSustained = 1,  // key up, damper down
    kClusterReleased = 2,   // key up
};

// Stops on a broken invariant. Debug builds abort with the condition, operation and source;
// release builds (NDEBUG) return false so the caller can guard and recover without taking the
// audio thread down.
bool VoiceManagerCheck(bool condition, const char* conditionText, const char* operation);

class VoiceManager {
public:
    VoiceManager();

    // Mode 0..3, "Max Voices" 1..8, "Unison Number" 1..8. Any change cuts every voice at once.
    void UpdateParams(int32_t voiceMode, int32_t maxVoices, int32_t unisonNumber);

    void NoteOn(const VoiceParameters& params, uint8_t note, uint8_t velocity);
    void NoteOff(const VoiceParameters& params, uint8_t note);
    void SetDamper(bool pressed);
    // Both silence every lane at once (no release): history cleared, damper up, queue emptied,
    // every lane inactive with zero gains, no active block.
    void AllNotesOff();
    void Reset();

    struct Output {
        float left;
        float right;
    };
    // One output sample: every cluster's control, then every active block.
    Output Render(const VoiceParameters& params, const LfoState& lfo, float pitchModulation);
    // Retires finished clusters (never the last one in the queue).
    void RetireFinishedClusters(const VoiceParameters& params);

    // Stretch form (see VoiceBlockStretch): whether the next samples may be rendered as a
    // stretch, which holds while a block sounds, its filter runs without resonance feedback (or
    // the block's lanes run on their own, VoiceBlock::mOwnLaneStages) and the parameters hold.
    bool CanRenderStretch(const VoiceParameters& params);
    // Up to `samples` samples (at most kVoiceStretchSamples) as a stretch, each exactly as the LFO
    // tick, Render and RetireFinishedClusters would give it; the parameters must hold and no event
    // fall inside. Stops early after a sample at which the blocks come to rest or a retired
    // cluster changes the blocks that sound. Returns the samples written to left and right.
    int32_t RenderStretch(const VoiceParameters& params, LfoState& lfo, float* left, float* right, int32_t samples);

    // The last cluster is kept when it finishes (its pitch and envelopes carry over to the
    // next note), but once its amplifier has been shut for kShutSamplesBeforeRest samples its
    // blocks rest: they are not rendered (their output would be exactly 0) and their lanes
    // keep their state until the cluster sounds again.
    static constexpr int32_t kShutSamplesBeforeRest = 16;
    bool AreBlocksResting() const { return mRestingAllowed && mShutSamples >= kShutSamplesBeforeRest; }
    // Off, the blocks of a finished cluster go on rendering (tests compare the two).
    void SetRestingAllowed(bool allowed) { mRestingAllowed = allowed; }
    // Whether a block with a lone sounding lane runs its stages after the mixer on their own
    // (on by default; VoiceBlock::mOwnLaneStages).
    void SetOwnLaneStages(bool on) {
        for (VoiceBlock& block : mVoiceBlocks) block.mOwnLaneStages = on;
    }
    // True when the last Render left everything as it found it: the blocks rest and the
    // cluster control is at a fixed point that no LFO movement can leave. Until an event or a
    // parameter change, every further sample would be exactly 0 and change nothing.
    bool IsControlAtRest() const { return mControlAtRest; }
    // While the blocks rest, the lone cluster's control goes on until its glide and envelopes
    // settle, but nothing reads its outputs: up to `samples` samples of it run on their own,
    // without the cluster bank, for as long as the cluster stays finished (an envelope that
    // rose again would open the amplifier: that sample is left to Render). Returns the samples
    // run, 0 when the blocks do not rest, the control is already at rest, or a gate or the LFO
    // could move it. The parameters must hold over those samples.
    int32_t AdvanceRestingControl(const VoiceParameters& params, int32_t samples);
    // Voice blocks rendered so far, one per block and output sample.
    uint64_t GetBlocksRendered() const { return mBlocksRendered; }
    // Samples the cluster bank ran (every sounding cluster's full control).
    uint64_t GetControlSamplesRun() const { return mControlSamplesRun; }
    // Samples rendered as stretches (RenderStretch).
    uint64_t GetStretchSamplesRun() const { return mStretchSamplesRun; }

    // Seeds every lane's noise generator, drift generators and oscillator phases from `next`
    // (a callable returning uint32_t, e.g. a random device).
    template <typename Next>
    void SeedRandom(Next&& next);

    // Position in the queue of the cluster to steal: the oldest Released, else the oldest
    // Sustained, else the oldest Held; -1 (after the failed check) for an empty queue.
    int32_t FindSoundingVoiceClusterToSteal() const;

    // Read access for the engine and tests.
    int32_t GetVoiceMode() const { return mVoiceMode; }
    int32_t GetNumUnisonVoices() const { return mUnisonVoices; }
    int32_t GetNumVoiceClusters() const { return mVoiceClusters; }
    const NoteNumberHistory& GetNoteHistory() const { return mNoteHistory; }
    bool IsDamperDown() const { return mDamper; }
    int32_t GetNumSoundingClusters() const { return mNumSounding; }
    // Oldest first.
    const ClusterRecord& GetSoundingCluster(int32_t position) const { return mSoundingVoiceClusters[position]; }
    uint32_t GetFreeClusterMask() const { return mFreeClusters; }
    uint32_t GetActiveBlockMask() const { return mActiveBlocks; }
    const VoiceBlock& GetVoiceBlock(int32_t block) const { return mVoiceBlocks[block]; }

private:
    // Render in two parts: the cluster control (false: the blocks rest, the sample is 0), then
    // the blocks.
    bool RunControl(const VoiceParameters& params, const LfoState& lfo, float pitchModulation);
    Output RenderBlocks(const VoiceParameters& params, const LfoState& lfo);
    void CutAllVoices();
    void RefillFreeClusters();
    void RecomputeActiveBlocks();
    // The one block that sounds, or -1 when none or both do.
    int32_t SoleActiveBlock() const { return mActiveBlocks == 1u ? 0 : (mActiveBlocks == 2u ? 1 : -1); }
    void ClearClusterLanes(const ClusterRecord& record);
    ClusterRecord& AllocateCluster(const VoiceParameters& params, uint8_t note);
    void RemoveFromQueue(int32_t position);
    ClusterRecord& Newest() { return mSoundingVoiceClusters[mNumSounding - 1]; }
    void WantedNotes(uint8_t& note, uint8_t& secondNote) const;
    void ReleaseCluster(ClusterRecord& record);

    int32_t mVoiceMode = kVoiceModeDuo;
    int32_t mUnisonVoices = 1;
    int32_t mVoiceClusters = 1;
    NoteNumberHistory mNoteHistory;
    uint8_t mLastVelocity = 64;
    bool mDamper = false;
    VoiceBlock mVoiceBlocks[kNumVoiceBlocks];
    uint32_t mFreeClusters = 0;  // bit k: cluster k is free (ascending = lowest bit first)
    // Double-ended queue of at most 8 records, oldest first, in (re)start order.
    ClusterRecord mSoundingVoiceClusters[kNumVoiceLanes];
    int32_t mNumSounding = 0;
    ClusterBankCache mClusterBankCache;  // envelope terms shared by every cluster
    ClusterControlOutput mControlOutputs[kNumVoiceLanes];  // the last sample's, per sounding cluster
    uint32_t mActiveBlocks = 0;  // bit b: block b holds a lane of a sounding cluster
    int32_t mShutSamples = 0;    // samples in a row the lone finished cluster's amplifier was shut
    bool mControlAtRest = false;
    bool mRestingAllowed = true;
    uint64_t mBlocksRendered = 0;
    uint64_t mControlSamplesRun = 0;
    uint64_t mStretchSamplesRun = 0;
    // Whether the filter runs without resonance feedback, kept with the type and resonance it
    // was found for (NaN: not yet).
    struct KeptFeedbackTest {
        int32_t type = -1;
        float resonance = std::numeric_limits<float>::quiet_NaN();
        bool withoutFeedback = false;
    } mKeptFeedbackTest;
    VoiceBlockStretch mStretch[kNumVoiceBlocks];
};

template <typename Next>
void VoiceManager::SeedRandom(Next&& next) {
    for (VoiceBlock& block : mVoiceBlocks) {
        uint32_t noise[kVoiceBlockLanes];
        uint32_t drift[2][kVoiceBlockLanes];
        uint32_t phase[2][kVoiceBlockLanes];
        for (uint32_t& v : noise) v = static_cast<uint32_t>(next());
        for (int osc = 0; osc < 2; ++osc) {
            for (uint32_t& v : drift[osc]) v = static_cast<uint32_t>(next());
            for (uint32_t& v : phase[osc]) v = static_cast<uint32_t>(next()) & 0x3FFFFFFFu;
        }
        for (int lane = 0; lane < kVoiceBlockLanes; ++lane)
            block.SeedLane(lane, phase[0][lane], phase[1][lane], drift[0][lane], drift[1][lane], noise[lane]);
    }
}

}  // namespace vex
