#pragma once
// One-pole high-pass stage after the voice filter, at the oversampled rate, four lanes.

#include "engine/voice/Oversampling.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

constexpr int kHighPassLanes = 4;

// One-pole high-pass after the filter: m = g*x, y = m - m_prev + d*y_prev, out = 0.989*y,
// with (g, d) from params.mHpf.mHighPassCoefficients. in and out may be the same array.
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
