#include "engine/voice/Lfo.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Curves.h"
#include "engine/dsp/FloatMath.h"

namespace vex {

float LfoSyncFactor(int32_t index) {
    return 480.0f / static_cast<float>(LfoSyncTicks[std::clamp<int32_t>(index, 0, 10)]);
}

float LfoFrequencyForKnob(float x) {
    const float a = (x * 3.9e10f + 1.833e8f) / (x * 1e5f + 390470.0f);
    return a * 21.150923f / ((1e5f - 1e5f * x) + a);
}

void Lfo::SetFrequency(LfoParameters& params, float taperedKnob) {
    params.mFrequency = LfoFrequencyForKnob(taperedKnob);
    UpdatePhaseIncrement(params);
}

void Lfo::UpdatePhaseIncrement(LfoParameters& p) {
    const float rate = p.mTempoSync ? p.mSyncFactor * p.mTempo * 0.016666668f : p.mFrequency;
    const float fs = p.mSampleRate;
    if (!(fs > 0.0f)) {
        p.mPhaseIncrement = 0;
        return;
    }
    // fmax/fmin send a NaN rate to 0; the result is at most 2^31 and fits.
    const float clamped = ClampNum(rate, 0.0f, fs * 0.5f);
    p.mPhaseIncrement = static_cast<uint32_t>(clamped * 4294967296.0f / fs);
}

namespace {
// The shaped sine of the current counter: a triangle from -1 (counter 0) to +1 (counter -2^31)
// through the shape curve.
void ShapeOutput(LfoState& s) {
    const float t = std::fabs(static_cast<float>(s.mCounter) * 4.656612873e-10f) * 2.0f - 1.0f;
    s.mSine = t >= 0.0f ? LfoSineShapeCurve.Lookup(t, s.mShapeSegment) : -LfoSineShapeCurve.Lookup(-t, s.mShapeSegment);
}
}  // namespace

void Lfo::Tick(LfoState& s, const LfoParameters& p) {
    const int32_t old = s.mCounter;
    bool wrapped;
    if (s.mRetrigger) {
        s.mCounter = INT32_MIN;
        s.mRetrigger = false;
        wrapped = true;
    } else {
        s.mCounter = static_cast<int32_t>(static_cast<uint32_t>(s.mCounter) + p.mPhaseIncrement);
        wrapped = s.mCounter < 0;
    }
    s.mCycle = old >= 0 && wrapped;
    ShapeOutput(s);
}

void Lfo::Advance(LfoState& s, const LfoParameters& p, int32_t samples) {
    if (samples <= 0) return;
    // The counter before the last tick, then the last tick itself (which sets the cycle flag).
    const uint32_t before = static_cast<uint32_t>(s.mCounter) + static_cast<uint32_t>(samples - 1) * p.mPhaseIncrement;
    const int32_t old = static_cast<int32_t>(before);
    s.mCounter = static_cast<int32_t>(before + p.mPhaseIncrement);
    s.mCycle = old >= 0 && s.mCounter < 0;
    ShapeOutput(s);
}

}  // namespace vex
