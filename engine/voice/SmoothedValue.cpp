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
// Every smoothed value of the block, in the fixed order of the voice path. Each step stands
// alone, so the order only keeps the walk predictable.
template <typename Params, typename Visit>
void ForEachSmoothedValue(Params& p, Visit&& visit) {
    visit(p.mUnisonDetune);
    visit(p.mUnisonSpread);
    visit(p.mPitchBend);
    visit(p.mVibrato);
    for (auto* vco : {&p.mVco1, &p.mVco2}) {
        visit(vco->mCoarse);
        visit(vco->mFine);
        visit(vco->mFmDepth1);
        visit(vco->mFmDepth2);
        visit(vco->mPulseWidth);
        visit(vco->mPwmDepth);
    }
    visit(p.mSampleHold.mSource1Level);
    visit(p.mSampleHold.mSource2Level);
    visit(p.mAudioMixer.mNoiseRingLevel);
    visit(p.mAudioMixer.mVco1Level);
    visit(p.mAudioMixer.mVco2Level);
    visit(p.mVcf.mCutoff);
    visit(p.mVcf.mVelocityAmount);
    visit(p.mVcf.mResonance);
    visit(p.mVcf.mMod1Level);
    visit(p.mVcf.mMod2Level);
    visit(p.mVcf.mMod3Level);
    visit(p.mVca.mDriveGain);
    visit(p.mVca.mEgAmount);
    visit(p.mVca.mVelocityAmount);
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
    ForEachSmoothedValue(p, [k](SmoothedValue& value) { SmoothStep(value, k); });
    AudioMixerParameters& mixer = p.mAudioMixer;
    RefreshPotGain(mixer.mNoiseRingLevel, mixer.mNoiseRingGainLevel, mixer.mNoiseRingGain);
    RefreshPotGain(mixer.mVco1Level, mixer.mVco1GainLevel, mixer.mVco1Gain);
    RefreshPotGain(mixer.mVco2Level, mixer.mVco2GainLevel, mixer.mVco2Gain);
}

bool VoiceParametersAtRest(const VoiceParameters& p) {
    if (!std::isfinite(p.mSmoothingCoefficient)) return false;
    bool rest = true;
    ForEachSmoothedValue(p, [&rest](const SmoothedValue& value) { rest = rest && HasArrived(value); });
    const AudioMixerParameters& mixer = p.mAudioMixer;
    return rest && SameBits(mixer.mNoiseRingLevel.mCurrent, mixer.mNoiseRingGainLevel) &&
           SameBits(mixer.mVco1Level.mCurrent, mixer.mVco1GainLevel) &&
           SameBits(mixer.mVco2Level.mCurrent, mixer.mVco2GainLevel);
}

}  // namespace vex
