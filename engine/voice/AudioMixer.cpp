/*
 * Mixes four lanes at once. Each source is picked per switch and scaled by its gain, and the sum
 * is scaled by the first coupling gain. It then passes through two first-order stages of the form
 * y = x − x_prev + d·y_prev, whose per-lane history is kept in mInA through mOutB.
 */
#include "engine/voice/AudioMixer.h"

#include "engine/dsp/Float4.h"

namespace vex {

void AudioMixer::ResetLane(int lane) {
    mInA[lane] = mOutA[lane] = mInB[lane] = mOutB[lane] = 0.0f;
}

void AudioMixer::Tick(const VoiceParameters& params, const float noise[kLanes], const float ring[kLanes],
                      const float saw1[kLanes], const float pulse1[kLanes], const float saw2[kLanes],
                      const float pulse2[kLanes], float out[kLanes]) {
    const AudioMixerParameters& p = params.mAudioMixer;
    const OnePoleCoefficients a = p.mCouplingCoefficients[0];
    const OnePoleCoefficients b = p.mCouplingCoefficients[1];
    const float* nr = p.mNoiseRingSwitch == 0 ? noise : ring;
    const float* v1 = p.mVco1Waveform == 0 ? saw1 : pulse1;
    const float* v2 = p.mVco2Waveform == 0 ? saw2 : pulse2;
    const Float4 m = (Float4::Load(nr) * p.mNoiseRingGain + Float4::Load(v1) * p.mVco1Gain +
                      Float4::Load(v2) * p.mVco2Gain) * a.g;
    // The difference removes any constant part, and the d term is the stage's feedback.
    const Float4 ya = m - Float4::Load(mInA) + a.d * Float4::Load(mOutA);
    const Float4 xb = b.g * ya;
    const Float4 yb = xb - Float4::Load(mInB) + b.d * Float4::Load(mOutB);
    // The history is stored only after both stages, because each stage reads the previous sample's
    // values.
    m.Store(mInA);
    ya.Store(mOutA);
    xb.Store(mInB);
    yb.Store(mOutB);
    (-yb).Store(out);
}

}  // namespace vex
