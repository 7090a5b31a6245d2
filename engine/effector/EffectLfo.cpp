#include "engine/effector/EffectLfo.h"

#include <cmath>

namespace vex::effector {

void EffectLfo::Advance(float rateHz, int32_t frames) {
    const float increment = rateHz / mSampleRate;
    float p = mPhase;
    for (int32_t k = 0; k < frames; ++k) {
        p = p + increment;
        if (p >= 1.0f && increment > 0.0f) p = -1.0f;
    }
    mPhase = p;
}

float EffectLfo::Tick(float rateHz) {
    const float increment = rateHz / mSampleRate;
    float p = mPhase + increment;
    if (p >= 1.0f && increment > 0.0f) p = -1.0f;
    mPhase = p;

    double v;
    switch (mShape) {
        case kShapeParabolicSine: {
            const double pd = p;
            v = 2.0 * pd * (1.0 - std::fabs(pd)) + 0.5;
            break;
        }
        case kShapeTriangle:
            v = std::fabs(p);
            break;
        case kShapeRamp:
            if (mBipolar) return p;
            v = 0.5f * p + 0.5f;
            break;
        case kShapeSquare:
            v = p >= 0.0f ? 1.0 : 0.0;
            break;
        default:
            v = 0.0;
            break;
    }
    if (mBipolar) return static_cast<float>(2.0 * v - 1.0);
    return static_cast<float>(v);
}

}  // namespace vex::effector
