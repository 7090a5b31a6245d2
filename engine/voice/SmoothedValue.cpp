#include "engine/voice/SmoothedValue.h"

#include <cmath>

#include "engine/dsp/Curves.h"

namespace vex {

void SmoothStep(SmoothedValue& value, float k) {
    const float current = value.mCurrent;
    const float target = value.mTarget;
    // Arrived (the usual case): the step would give current back. Zero is left to the full
    // step, which turns -0 into +0.
    if (current == target && current != 0.0f && SameBits(current, target) && std::isfinite(k)) return;
    const float next = std::fma(target - current, k, current);
    if (k != 0.0f && next == current && current != target)
        value.mCurrent = std::nextafter(current, target);
    else
        value.mCurrent = next;
}

namespace {
void SmoothVco(VcoParameters& vco, float k) {
    SmoothStep(vco.mCoarse, k);
    SmoothStep(vco.mFine, k);
    SmoothStep(vco.mFmDepth1, k);
    SmoothStep(vco.mFmDepth2, k);
    SmoothStep(vco.mPulseWidth, k);
    SmoothStep(vco.mPwmDepth, k);
}

// The loaded-pot gain of a level, formed again only when the level's bits changed.
void RefreshPotGain(const SmoothedValue& level, float& formedFrom, float& gain) {
    if (SameBits(level.mCurrent, formedFrom)) return;
    formedFrom = level.mCurrent;
    gain = LoadedPotGain(level.mCurrent);
}
}  // namespace

void SmoothVoiceParameters(VoiceParameters& p) {
    const float k = p.mSmoothingCoefficient;
    SmoothStep(p.mUnisonDetune, k);
    SmoothStep(p.mUnisonSpread, k);
    SmoothStep(p.mPitchBend, k);
    SmoothStep(p.mVibrato, k);
    SmoothVco(p.mVco1, k);
    SmoothVco(p.mVco2, k);
    SmoothStep(p.mSampleHold.mSource1Level, k);
    SmoothStep(p.mSampleHold.mSource2Level, k);
    AudioMixerParameters& mixer = p.mAudioMixer;
    SmoothStep(mixer.mNoiseRingLevel, k);
    RefreshPotGain(mixer.mNoiseRingLevel, mixer.mNoiseRingGainLevel, mixer.mNoiseRingGain);
    SmoothStep(mixer.mVco1Level, k);
    RefreshPotGain(mixer.mVco1Level, mixer.mVco1GainLevel, mixer.mVco1Gain);
    SmoothStep(mixer.mVco2Level, k);
    RefreshPotGain(mixer.mVco2Level, mixer.mVco2GainLevel, mixer.mVco2Gain);
    SmoothStep(p.mVcf.mCutoff, k);
    SmoothStep(p.mVcf.mVelocityAmount, k);
    SmoothStep(p.mVcf.mResonance, k);
    SmoothStep(p.mVcf.mMod1Level, k);
    SmoothStep(p.mVcf.mMod2Level, k);
    SmoothStep(p.mVcf.mMod3Level, k);
    SmoothStep(p.mVca.mDriveGain, k);
    SmoothStep(p.mVca.mEgAmount, k);
    SmoothStep(p.mVca.mVelocityAmount, k);
}

}  // namespace vex
