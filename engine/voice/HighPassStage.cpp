/*
 * A first-order high-pass filter on four lanes, run over up to kMaxOversamplingFactor oversampled
 * sub-samples per call. The coefficients come from the voice parameters. The last scaled input and
 * last output of each lane carry over between calls, and Reset or ResetLane clears them.
 */
#include "engine/voice/HighPassStage.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Float4.h"

namespace vex {

OnePoleCoefficients HighPassKnobCoefficients(float oversampledRate, float knob) {
    // The cutoff is exponential in the knob: about 25.6 at knob 0 and about 4019 at knob 1.
    return OnePoleHighPass(oversampledRate, std::exp(knob * 5.0574136f + 3.2413907f));
}

void HighPassStage::Process(const VoiceParameters& params, const float in[kMaxOversamplingFactor][kHighPassLanes],
                            int count, float out[kMaxOversamplingFactor][kHighPassLanes]) {
    // Clamping keeps the in/out rows within bounds. A count of 0 or less processes nothing and
    // stores the state back unchanged.
    count = std::clamp(count, 0, kMaxOversamplingFactor);
    const float g = params.mHpf.mHighPassCoefficients.g;
    const float d = params.mHpf.mHighPassCoefficients.d;
    Float4 lastIn = Float4::Load(mLastScaledInput);
    Float4 lastOut = Float4::Load(mLastOutput);
    for (int i = 0; i < count; ++i) {
        const Float4 m = g * Float4::Load(in[i]);
        // y = g*x[n] - g*x[n-1] + d*y[n-1]. The difference of the inputs gives zero response at
        // DC.
        const Float4 y = m - lastIn + d * lastOut;
        lastIn = m;
        lastOut = y;
        (kHighPassOutputScale * y).Store(out[i]);
    }
    lastIn.Store(mLastScaledInput);
    lastOut.Store(mLastOutput);
}

void HighPassStage::ResetLane(int lane) {
    // Lane numbers out of range are ignored.
    if (lane < 0 || lane >= kHighPassLanes) return;
    mLastScaledInput[lane] = 0.0f;
    mLastOutput[lane] = 0.0f;
}

void HighPassStage::Reset() {
    for (int l = 0; l < kHighPassLanes; ++l) ResetLane(l);
}

}  // namespace vex
