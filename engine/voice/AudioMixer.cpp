#include "engine/voice/AudioMixer.h"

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
    for (int l = 0; l < kLanes; ++l) {
        const float m = (nr[l] * p.mNoiseRingGain + v1[l] * p.mVco1Gain + v2[l] * p.mVco2Gain) * a.g;
        const float ya = m - mInA[l] + a.d * mOutA[l];
        const float xb = b.g * ya;
        const float yb = xb - mInB[l] + b.d * mOutB[l];
        mInA[l] = m;
        mOutA[l] = ya;
        mInB[l] = xb;
        mOutB[l] = yb;
        out[l] = -yb;
    }
}

}  // namespace vex
