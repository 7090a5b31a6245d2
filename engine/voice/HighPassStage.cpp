#include "engine/voice/HighPassStage.h"

#include <algorithm>

namespace vex {

void HighPassStage::Process(const VoiceParameters& params, const float in[kMaxOversamplingFactor][kHighPassLanes],
                            int count, float out[kMaxOversamplingFactor][kHighPassLanes]) {
    count = std::clamp(count, 0, kMaxOversamplingFactor);
    const float g = params.mHpf.mHighPassCoefficients.g;
    const float d = params.mHpf.mHighPassCoefficients.d;
    for (int i = 0; i < count; ++i) {
        for (int l = 0; l < kHighPassLanes; ++l) {
            const float m = g * in[i][l];
            const float y = m - mLastScaledInput[l] + d * mLastOutput[l];
            mLastScaledInput[l] = m;
            mLastOutput[l] = y;
            out[i][l] = 0.989f * y;
        }
    }
}

void HighPassStage::ResetLane(int lane) {
    if (lane < 0 || lane >= kHighPassLanes) return;
    mLastScaledInput[lane] = 0.0f;
    mLastOutput[lane] = 0.0f;
}

void HighPassStage::Reset() {
    for (int l = 0; l < kHighPassLanes; ++l) ResetLane(l);
}

}  // namespace vex
