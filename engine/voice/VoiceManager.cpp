#include "engine/voice/VoiceManager.h"

#include <cstdlib>

#include "engine/dsp/Curves.h"

namespace vex {

bool VoiceManagerCheck(bool condition, const char* conditionText, const char* operation) {
    if (condition) return true;
#ifndef NDEBUG
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file VoiceManager.\n", conditionText, operation);
    std::abort();
#else
    (void)conditionText;
    (void)operation;
    return false;
#endif
}

namespace {
int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t LowestBit(uint32_t mask) {
    for (int32_t i = 0; i < 32; ++i)
        if (mask & (1u << i)) return i;
    return -1;
}
}  // namespace

VoiceManager::VoiceManager() {
    RefillFreeClusters();
    RecomputeActiveBlocks();
}

// ---------------------------------------------------------------------------------------------
// Voice counts

void VoiceManager::UpdateParams(int32_t voiceMode, int32_t maxVoices, int32_t unisonNumber) {
    int32_t unison = maxVoices < unisonNumber ? maxVoices : unisonNumber;
    int32_t clusters = 1;
    if (voiceMode == kVoiceModePoly) clusters = unison != 0 ? maxVoices / unison : 0;
    if (voiceMode == mVoiceMode && unison == mUnisonVoices && clusters == mVoiceClusters) return;

    CutAllVoices();
    mVoiceMode = voiceMode;
    mUnisonVoices = unison;
    mVoiceClusters = clusters;
    // Recovery for release builds: keep the lane arithmetic inside the eight lanes.
    if (!VoiceManagerCheck(GetNumUnisonVoices() >= 1, "GetNumUnisonVoices() >= 1", "UpdateParams"))
        mUnisonVoices = 1;
    if (!VoiceManagerCheck(GetNumVoiceClusters() >= 1, "GetNumVoiceClusters() >= 1", "UpdateParams"))
        mVoiceClusters = 1;
    mUnisonVoices = ClampInt(mUnisonVoices, 1, kNumVoiceLanes);
    if (mUnisonVoices * mVoiceClusters > kNumVoiceLanes) mVoiceClusters = kNumVoiceLanes / mUnisonVoices;
    mNumSounding = 0;
    RefillFreeClusters();
    RecomputeActiveBlocks();
    mShutSamples = 0;
    mControlAtRest = false;
}

void VoiceManager::AllNotesOff() { CutAllVoices(); }

void VoiceManager::Reset() { CutAllVoices(); }

// Silences every lane at once: inactive, no gate, zero gains; no block is rendered until a new
// note starts a cluster (which clears the lane's signal state).
void VoiceManager::CutAllVoices() {
    mNoteHistory.Clear();
    mDamper = false;
    for (VoiceBlock& block : mVoiceBlocks) {
        for (int l = 0; l < kVoiceBlockLanes; ++l) {
            block.mActive[l] = false;
            block.mGate[l][0] = 0;
            block.mGate[l][1] = 0;
            block.mVcaGain[l] = 0.0f;
        }
    }
    mNumSounding = 0;
    RefillFreeClusters();
    mActiveBlocks = 0;
    mShutSamples = 0;
    mControlAtRest = false;
}

void VoiceManager::RefillFreeClusters() {
    mFreeClusters = mVoiceClusters >= 32 ? 0xFFFFFFFFu : ((1u << mVoiceClusters) - 1u);
}

void VoiceManager::RecomputeActiveBlocks() {
    mActiveBlocks = 0;
    for (int32_t i = 0; i < mNumSounding; ++i) {
        const int32_t first = mSoundingVoiceClusters[i].mIndex * mUnisonVoices;
        for (int32_t u = 0; u < mUnisonVoices; ++u) {
            const int32_t lane = first + u;
            if (lane >= 0 && lane < kNumVoiceLanes) mActiveBlocks |= 1u << (lane / kVoiceBlockLanes);
        }
    }
}

void VoiceManager::ClearClusterLanes(const ClusterRecord& record) {
    const int32_t first = record.mIndex * mUnisonVoices;
    for (int32_t u = 0; u < mUnisonVoices; ++u) {
        const int32_t lane = first + u;
        if (lane < 0 || lane >= kNumVoiceLanes) continue;
        VoiceBlock& block = mVoiceBlocks[lane / kVoiceBlockLanes];
        const int l = lane % kVoiceBlockLanes;
        block.mActive[l] = false;
        block.mGate[l][0] = 0;
        block.mGate[l][1] = 0;
        block.mVcaGain[l] = 0.0f;
    }
}

void VoiceManager::RemoveFromQueue(int32_t position) {
    for (int32_t i = position + 1; i < mNumSounding; ++i) mSoundingVoiceClusters[i - 1] = mSoundingVoiceClusters[i];
    --mNumSounding;
}

// ---------------------------------------------------------------------------------------------
// Allocation

int32_t VoiceManager::FindSoundingVoiceClusterToSteal() const {
    int32_t found = -1;
    int32_t highest = -1;
    for (int32_t i = 0; i < mNumSounding; ++i) {
        if (mSoundingVoiceClusters[i].mState > highest) {
            highest = mSoundingVoiceClusters[i].mState;
            found = i;
        }
    }
    VoiceManagerCheck(found >= 0, "found != mSoundingVoiceClusters.end()", "FindSoundingVoiceClusterToSteal");
    return found;
}

ClusterRecord& VoiceManager::AllocateCluster(const VoiceParameters& params, uint8_t note) {
    if (mNumSounding == 1 && IsClusterFinished(mSoundingVoiceClusters[0], params)) return mSoundingVoiceClusters[0];

    const float startPitch = mNumSounding > 0 ? Newest().mPitch : static_cast<float>(note);

    int32_t stealPosition = -1;
    if (mFreeClusters == 0) {
        stealPosition = FindSoundingVoiceClusterToSteal();
        // Recovery for release builds (no cluster free and none sounding): start over.
        if (stealPosition < 0) CutAllVoices();
    }

    if (stealPosition < 0 && mNumSounding < kNumVoiceLanes) {
        const int32_t index = LowestBit(mFreeClusters);
        mFreeClusters &= ~(1u << index);
        ClusterRecord fresh;
        fresh.mIndex = index;
        InitClusterEnvelopes(fresh, params.mSampleRate);
        mSoundingVoiceClusters[mNumSounding++] = fresh;
        RecomputeActiveBlocks();
        for (int32_t u = 0; u < mUnisonVoices; ++u) {
            const int32_t lane = index * mUnisonVoices + u;
            if (lane >= kNumVoiceLanes) break;
            StartVoiceLane(mVoiceBlocks[lane / kVoiceBlockLanes], lane % kVoiceBlockLanes, params, u, mUnisonVoices);
        }
    } else {
        // Steal: the record moves to the back with its lanes and envelopes as they are.
        const ClusterRecord stolen = mSoundingVoiceClusters[stealPosition];
        RemoveFromQueue(stealPosition);
        mSoundingVoiceClusters[mNumSounding++] = stolen;
    }

    ClusterRecord& record = Newest();
    record.mState = kClusterReleased;
    record.mGate = false;
    record.mRetrigger = false;
    record.mPitch = startPitch;
    return record;
}

// ---------------------------------------------------------------------------------------------
// Notes

void VoiceManager::WantedNotes(uint8_t& note, uint8_t& secondNote) const {
    if (mVoiceMode == kVoiceModeDuo) {
        note = mNoteHistory.Lowest();
        secondNote = mNoteHistory.Highest();
    } else {
        note = secondNote = mNoteHistory.Newest();
    }
}

void VoiceManager::NoteOn(const VoiceParameters& params, uint8_t note, uint8_t velocity) {
    if (note >= NoteNumberHistory::kNumNotes) return;
    mNoteHistory.Add(note);
    mLastVelocity = velocity;

    if (mVoiceMode == kVoiceModePoly) {
        ClusterRecord& c = AllocateCluster(params, note);
        if (c.mState == kClusterHeld && c.mNote == note && c.mSecondNote == note) return;
        c.mState = kClusterHeld;
        c.mNote = c.mSecondNote = note;
        c.mVelocity = velocity;
        c.mGate = true;
        c.mRetrigger = true;
        return;
    }

    if (mNumSounding == 0) AllocateCluster(params, note);
    ClusterRecord& c = Newest();
    uint8_t wanted = 0;
    uint8_t wantedSecond = 0;
    WantedNotes(wanted, wantedSecond);
    const bool playsWanted = c.mNote == wanted && c.mSecondNote == wantedSecond;
    if (c.mState == kClusterHeld) {
        if (playsWanted) return;
        c.mRetrigger = mVoiceMode != kVoiceModeLegato;
    } else {
        c.mRetrigger = true;
    }
    c.mState = kClusterHeld;
    c.mNote = wanted;
    c.mSecondNote = wantedSecond;
    c.mVelocity = velocity;
    c.mGate = true;
}

void VoiceManager::ReleaseCluster(ClusterRecord& record) {
    if (mDamper) {
        record.mState = kClusterSustained;
    } else {
        record.mState = kClusterReleased;
        record.mGate = false;
    }
}

void VoiceManager::NoteOff(const VoiceParameters& /*params*/, uint8_t note) {
    if (note >= NoteNumberHistory::kNumNotes) return;
    const bool wasHeld = mNoteHistory.CountOf(note) > 0;
    mNoteHistory.Remove(note);

    if (mVoiceMode == kVoiceModePoly) {
        for (int32_t i = 0; i < mNumSounding; ++i) {
            ClusterRecord& r = mSoundingVoiceClusters[i];
            if (r.mNote == note && r.mSecondNote == note) ReleaseCluster(r);
        }
        return;
    }

    // A note-off for a note that is not held changes nothing.
    if (!wasHeld || mNumSounding == 0) return;
    ClusterRecord& c = Newest();
    if (mNoteHistory.IsEmpty()) {
        ReleaseCluster(c);
        return;
    }
    uint8_t wanted = 0;
    uint8_t wantedSecond = 0;
    WantedNotes(wanted, wantedSecond);
    if (c.mState == kClusterHeld) {
        if (c.mNote == wanted && c.mSecondNote == wantedSecond) return;
        c.mRetrigger = mVoiceMode == kVoiceModeMono;
    } else {
        c.mRetrigger = true;
    }
    c.mState = kClusterHeld;
    c.mNote = wanted;
    c.mSecondNote = wantedSecond;
    c.mVelocity = mLastVelocity;
    c.mGate = true;
}

void VoiceManager::SetDamper(bool pressed) {
    if (pressed == mDamper) return;
    mDamper = pressed;
    if (pressed) return;
    for (int32_t i = 0; i < mNumSounding; ++i) {
        ClusterRecord& r = mSoundingVoiceClusters[i];
        if (r.mState == kClusterSustained) {
            r.mState = kClusterReleased;
            r.mGate = false;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

// What one sample of cluster control may change in a finished cluster's record.
struct ControlState {
    float pitch;
    float eg1;
    float leak;
    float eg2;
    int32_t stage1;
    int32_t stage2;

    static ControlState Of(const ClusterRecord& r) {
        return {r.mPitch, r.mEg1.mLevel, r.mEg1.mLeak, r.mEg2.mLevel, r.mEg1.mStage, r.mEg2.mStage};
    }
    bool Same(const ControlState& o) const {
        return SameBits(pitch, o.pitch) && SameBits(eg1, o.eg1) && SameBits(leak, o.leak) && SameBits(eg2, o.eg2) &&
               stage1 == o.stage1 && stage2 == o.stage2;
    }
};

// The envelope gates of a released cluster ignore the LFO unless "Auto Repeat" lets an LFO
// trigger mode open them without a key.
bool GatesIgnoreLfo(const VoiceParameters& params) {
    const bool autoRepeat = params.mEg1Params.mRepeatMode == 1 && params.mVoiceMode != kVoiceModePoly;
    return !autoRepeat || (params.mEg1Params.mTrigMode == 0 && params.mEg2Params.mTrigMode == 0);
}

}  // namespace

VoiceManager::Output VoiceManager::Render(const VoiceParameters& params, const LfoState& lfo, float pitchModulation) {
    if (!RunControl(params, lfo, pitchModulation)) return {0.0f, 0.0f};
    return RenderBlocks(params, lfo);
}

bool VoiceManager::RunControl(const VoiceParameters& params, const LfoState& lfo, float pitchModulation) {
    // Every sounding cluster's output is written whole by the bank.
    ClusterControlOutput (&outs)[kNumVoiceLanes] = mControlOutputs;
    const ControlState before = mNumSounding == 1 ? ControlState::Of(mSoundingVoiceClusters[0]) : ControlState{};
    RunClusterBank(mSoundingVoiceClusters, mNumSounding, params, lfo, pitchModulation, mClusterBankCache, outs);
    ++mControlSamplesRun;
    for (int32_t i = 0; i < mNumSounding; ++i) {
        const ClusterRecord& record = mSoundingVoiceClusters[i];
        const ClusterControlOutput& out = outs[i];
        const int32_t first = record.mIndex * mUnisonVoices;
        for (int32_t u = 0; u < mUnisonVoices; ++u) {
            const int32_t lane = first + u;
            if (lane >= kNumVoiceLanes) break;
            VoiceBlock& block = mVoiceBlocks[lane / kVoiceBlockLanes];
            const int l = lane % kVoiceBlockLanes;
            block.mGate[l][0] = out.mGate[0];
            block.mGate[l][1] = out.mGate[1];
            block.mPitch[l] = out.mPitch;
            block.mNoteInterval[l] = out.mNoteInterval;
            block.mVelocity[l] = out.mVelocity;
            block.mEg1[l] = out.mEg1;
            block.mEg2[l] = out.mEg2;
            block.mVcaGain[l] = out.mVcaGain;
        }
    }

    // A lone finished cluster whose amplifier stays shut: once the shut stretch has flushed the
    // down-sampler, its blocks would only give exact zeros.
    if (mNumSounding == 1 && outs[0].mVcaGain == 0.0f && IsClusterFinished(mSoundingVoiceClusters[0], params)) {
        if (mShutSamples < kShutSamplesBeforeRest) ++mShutSamples;
    } else {
        mShutSamples = 0;
    }
    if (AreBlocksResting()) {
        const ClusterRecord& record = mSoundingVoiceClusters[0];
        mControlAtRest = !record.mGate && !record.mRetrigger && GatesIgnoreLfo(params) &&
                         before.Same(ControlState::Of(record));
        return false;
    }
    mControlAtRest = false;
    return true;
}

namespace {
VoiceLfoTap TapOf(const LfoState& lfo) {
    VoiceLfoTap tap;
    tap.mSine = lfo.mSine;
    tap.mSquareHigh = lfo.mCounter < 0;
    tap.mCycle = lfo.mCycle;
    return tap;
}

// The lanes of `count` rendered blocks summed, blocks in order and lanes in order within each.
VoiceManager::Output SumLanes(const VoiceBlockOutput* blockOuts, int32_t count) {
    VoiceManager::Output sum{0.0f, 0.0f};
    for (int32_t i = 0; i < count; ++i) {
        for (int l = 0; l < kVoiceBlockLanes; ++l) {
            sum.left += blockOuts[i].left[l];
            sum.right += blockOuts[i].right[l];
        }
    }
    return sum;
}
}  // namespace

VoiceManager::Output VoiceManager::RenderBlocks(const VoiceParameters& params, const LfoState& lfo) {
    const VoiceLfoTap tap = TapOf(lfo);

    // Blocks in order, lanes in order within each block.
    VoiceBlockOutput blockOuts[kNumVoiceBlocks];
    int32_t rendered = 0;
    static_assert(kNumVoiceBlocks == 2, "two blocks render as one pair");
    if (mActiveBlocks == 3u) {
        RenderVoiceBlockPair(mVoiceBlocks[0], mVoiceBlocks[1], params, tap, blockOuts[0], blockOuts[1]);
        rendered = 2;
    } else {
        for (int32_t b = 0; b < kNumVoiceBlocks; ++b)
            if ((mActiveBlocks & (1u << b)) != 0) blockOuts[rendered++] = RenderVoiceBlock(mVoiceBlocks[b], params, tap);
    }
    mBlocksRendered += static_cast<uint64_t>(rendered);
    return SumLanes(blockOuts, rendered);
}

bool VoiceManager::CanRenderStretch(const VoiceParameters& params) {
    if (mActiveBlocks == 0 || AreBlocksResting()) return false;
    // The test follows the filter type and the smoothed resonance, which mostly hold.
    KeptFeedbackTest& kept = mKeptFeedbackTest;
    if (kept.type != params.mVcf.mType || !SameBits(kept.resonance, params.mVcf.mResonance.mCurrent)) {
        kept.type = params.mVcf.mType;
        kept.resonance = params.mVcf.mResonance.mCurrent;
        kept.withoutFeedback = Vcf::RunsWithoutFeedback(params);
    }
    if (kept.withoutFeedback) return true;
    // With feedback only a block whose lone lane runs on its own: its filter takes the rows one
    // by one, between the other work.
    const int32_t block = SoleActiveBlock();
    return block >= 0 && OwnSoundingLane(mVoiceBlocks[block]) >= 0;
}

int32_t VoiceManager::RenderStretch(const VoiceParameters& params, LfoState& lfo, float* left, float* right,
                                    int32_t samples) {
    if (samples > kVoiceStretchSamples) samples = kVoiceStretchSamples;
    const uint32_t blocks = mActiveBlocks;
    for (VoiceBlockStretch& stretch : mStretch) stretch.samples = 0;
    // One block whose lanes run on their own: each one's filter stages go on row by row, and
    // each sample's back end runs once its rows are complete, while the next front end runs.
    const int32_t ownBlock = SoleActiveBlock();
    bool own = false;
    auto finish = [&](int32_t s) {
        VoiceBlockOutput blockOuts[kNumVoiceBlocks];
        int32_t count = 0;
        for (int32_t b = 0; b < kNumVoiceBlocks; ++b)
            if ((blocks & (1u << b)) != 0) blockOuts[count++] = FinishVoiceBlockSample(mVoiceBlocks[b], params, mStretch[b], s);
        mBlocksRendered += static_cast<uint64_t>(count);
        const Output sum = SumLanes(blockOuts, count);
        left[s] = sum.left;
        right[s] = sum.right;
    };
    // Each sample's control and front ends; the run ends early where the blocks come to rest
    // (that sample is silent) or a retired cluster changes the set of blocks.
    // The lanes' stage steps (one row each) go between the larger pieces of the next sample's
    // work, which run while each step's arithmetic completes.
    int32_t finished = 0;
    auto step = [&] {
        if (own) StepVoiceBlockLane(mStretch[ownBlock]);
    };
    int32_t run = 0;
    bool restsAtEnd = false;
    while (run < samples) {
        Lfo::Tick(lfo, params.mLfo);
        ++run;
        // The samples whose rows were complete before this sample's steps: their last rows'
        // arithmetic has long ended, so their back ends do not wait for it.
        const int32_t complete = own ? CompletedVoiceBlockLaneSamples(mStretch[ownBlock]) : 0;
        step();
        if (!RunControl(params, lfo, VoicePitchModulation(params, lfo))) {
            restsAtEnd = true;
            RetireFinishedClusters(params);
            break;
        }
        step();
        const VoiceLfoTap tap = TapOf(lfo);
        for (int32_t b = 0; b < kNumVoiceBlocks; ++b)
            if ((blocks & (1u << b)) != 0) BeginVoiceBlockSample(mVoiceBlocks[b], params, tap, mStretch[b]);
        if (run == 1) own = ownBlock >= 0 && mStretch[ownBlock].ownLane >= 0;
        if (own) {
            step();
            for (; finished < complete; ++finished) finish(finished);
            step();
            QueueVoiceBlockLaneSample(mStretch[ownBlock]);
        }
        RetireFinishedClusters(params);
        if (mActiveBlocks != blocks) break;
    }
    const int32_t rendered = restsAtEnd ? run - 1 : run;
    if (own) {
        EndVoiceBlockLaneStretch(mVoiceBlocks[ownBlock], mStretch[ownBlock]);
        for (; finished < rendered; ++finished) finish(finished);
    } else {
        // The filter's stages over the kept samples, both blocks side by side when both sound.
        if (blocks == 3u) {
            FilterVoiceBlockStretchPair(mVoiceBlocks[0], mStretch[0], mVoiceBlocks[1], mStretch[1]);
        } else {
            for (int32_t b = 0; b < kNumVoiceBlocks; ++b)
                if ((blocks & (1u << b)) != 0) FilterVoiceBlockStretch(mVoiceBlocks[b], mStretch[b]);
        }
        // The back ends, sample by sample; lanes summed as Render sums them.
        for (int32_t s = 0; s < rendered; ++s) finish(s);
    }
    if (restsAtEnd) {
        left[run - 1] = 0.0f;
        right[run - 1] = 0.0f;
    }
    mStretchSamplesRun += static_cast<uint64_t>(run);
    return run;
}

int32_t VoiceManager::AdvanceRestingControl(const VoiceParameters& params, int32_t samples) {
    if (!AreBlocksResting() || mControlAtRest || mNumSounding != 1) return 0;
    ClusterRecord& r = mSoundingVoiceClusters[0];
    if (r.mGate || r.mRetrigger || r.mEg1.mStage != 2 || r.mEg2.mStage != 2 || !GatesIgnoreLfo(params)) return 0;
    bool atRest = false;
    const int32_t run = AdvanceReleasedCluster(r, params, mClusterBankCache, samples, atRest);
    mControlAtRest = run > 0 && atRest;
    return run;
}

void VoiceManager::RetireFinishedClusters(const VoiceParameters& params) {
    int32_t i = 0;
    while (i < mNumSounding && mNumSounding > 1) {
        const ClusterRecord& record = mSoundingVoiceClusters[i];
        if (IsClusterFinished(record, params)) {
            ClearClusterLanes(record);
            mFreeClusters |= 1u << record.mIndex;
            RemoveFromQueue(i);
            RecomputeActiveBlocks();
        } else {
            ++i;
        }
    }
}

}  // namespace vex
