#pragma once
// Reads back from the engine what a parameter write left there, for the ids whose engine state
// is the written normalised value itself: a few voice controls and the 64 motion-lane steps.

#include "engine/VexVeldrinSynth.h"
#include "engine/arpeggiator/Arpeggiator.h"
#include "engine/voice/VoiceEngine.h"
#include "engine/voice/VoiceManager.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace host_test {

// Notes whose key is down as far as the engine knows.
inline int heldNotes(vex::VexVeldrinSynth& synth) {
    const vex::VoiceManager& voices = synth.GetVoiceEngine().GetVoiceManager();
    int held = 0;
    for (int32_t i = 0; i < voices.GetNumSoundingClusters(); ++i) held += voices.GetSoundingCluster(i).mState == 0;
    return held;
}

inline float engineValue(vex::VexVeldrinSynth& synth, int32_t id) {
    const vex::VoiceParameters& p = synth.GetVoiceEngine().GetParameters();
    switch (id) {
        case 4: return p.mVibrato.mTarget;
        case 29: return p.mSampleHold.mSource1Level.mTarget;
        case 30: return p.mSampleHold.mSource2Level.mTarget;
        case 42: return p.mVcf.mResonance.mTarget;
        case 44: return p.mVcf.mMod1Level.mTarget;
        case 45: return p.mVcf.mMod2Level.mTarget;
        case 46: return p.mVcf.mMod3Level.mTarget;
        case 53: return p.mVca.mEgAmount.mTarget;
        case 57: return p.mEg1Params.mSustain;
        case 66: return p.mUnisonSpread.mTarget;
        default: break;
    }
    if (id >= 158 && id <= 221) return synth.GetArpeggiator().Lane((id - 158) / 16).StepValue((id - 158) % 16);
    return std::numeric_limits<float>::quiet_NaN();
}

// Every id engineValue reads.
inline std::vector<int32_t> probedIds() {
    std::vector<int32_t> ids = {4, 29, 30, 42, 44, 45, 46, 53, 57, 66};
    for (int32_t id = 158; id <= 221; ++id) ids.push_back(id);
    return ids;
}

// The engine's master tune in whole hertz (the offset is 12 * log2(Hz / 440) semitones).
inline float engineMasterTuneHz(vex::VexVeldrinSynth& synth) {
    const float semitones = synth.GetVoiceEngine().GetParameters().mMasterTuneOffset;
    return std::round(440.0f * std::exp2(semitones / 12.0f));
}

struct VoiceCounts {
    int32_t maxVoices;
    int32_t unison;
    bool operator==(const VoiceCounts&) const = default;
};

inline VoiceCounts engineVoiceCounts(vex::VoiceEngine& voices) {
    return {voices.GetParameters().mMaxVoices, voices.GetParameters().mUnisonNumber};
}

}  // namespace host_test
