#include "engine/voice/SmoothedValue.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/dsp/Curves.h"

namespace vex {

namespace {
// True when the step would hand current back unchanged (given a finite k): target and current
// have the same bits and are neither NaN nor -0 (the step turns -0 into +0; +0 and the
// infinities stay). One integer test on the bit patterns, the usual case of a value at rest.
inline bool HasArrived(const SmoothedValue& value) {
    const uint32_t c = std::bit_cast<uint32_t>(value.mCurrent);
    const uint32_t t = std::bit_cast<uint32_t>(value.mTarget);
    return c == t && c != 0x80000000u && (c & 0x7fffffffu) <= 0x7f800000u;
}

void FullStep(SmoothedValue& value, float k) {
    const float current = value.mCurrent;
    const float target = value.mTarget;
    const float next = std::fma(target - current, k, current);
    if (k != 0.0f && next == current && current != target)
        value.mCurrent = std::nextafter(current, target);
    else
        value.mCurrent = next;
}
}  // namespace

void SmoothStep(SmoothedValue& value, float k) {
    if (std::isfinite(k) && HasArrived(value)) return;
    FullStep(value, k);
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
