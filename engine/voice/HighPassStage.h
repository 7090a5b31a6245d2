#pragma once
// One-pole high-pass stage after the voice filter, at the oversampled rate, four lanes.

#include "engine/voice/Oversampling.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

constexpr int kHighPassLanes = 4;

// The stage's output is its one-pole's output y scaled by this.
constexpr float kHighPassOutputScale = 0.989f;

// The one-pole's coefficients for the "HPF Cutoff" knob x (0..1) at the oversampled rate (Hz):
// the cutoff is exp(x * 5.0574136 + 3.2413907) Hz, 25.569 Hz at 0 and about 4019 Hz at 1.
OnePoleCoefficients HighPassKnobCoefficients(float oversampledRate, float knob);

// One-pole high-pass after the filter: m = g*x, y = m - m_prev + d*y_prev,
// out = kHighPassOutputScale*y, with (g, d) from params.mHpf.mHighPassCoefficients. in and out may
// be the same array.
class HighPassStage {
public:
    void Process(const VoiceParameters& params, const float in[kMaxOversamplingFactor][kHighPassLanes],
                 int count, float out[kMaxOversamplingFactor][kHighPassLanes]);
    void ResetLane(int lane);
    void Reset();

    float mLastScaledInput[kHighPassLanes] = {};
    float mLastOutput[kHighPassLanes] = {};
};

}  // namespace vex
