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
    mixer.mNoiseRingGain = LoadedPotGain(mixer.mNoiseRingLevel.mCurrent);
    SmoothStep(mixer.mVco1Level, k);
    mixer.mVco1Gain = LoadedPotGain(mixer.mVco1Level.mCurrent);
    SmoothStep(mixer.mVco2Level, k);
    mixer.mVco2Gain = LoadedPotGain(mixer.mVco2Level.mCurrent);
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
