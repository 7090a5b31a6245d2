#include "engine/effector/MasterLevel.h"

#include <cmath>

#include "engine/dsp/Curves.h"

namespace vex::effector {

void MasterLevel::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    for (int32_t k = 0; k < frames; ++k) {
        ProcessEvents(k);
        mLevel = std::fma(mTargetLevel - mLevel, kGlide, mLevel);
        out.left[k] = mLevel * in.left[k];
        out.right[k] = mLevel * in.right[k];
    }
}

void MasterLevel::SetParameter(uint32_t subIndex, float value) {
    if (subIndex != 0) return;
    const float c = KnobTaper(ClampNormalized(value));
    // c / ((c + 1) - c^2): fixes 0 and 1, lowers the middle.
    mTargetLevel = c / std::fma(-c, c, c + 1.0f);
}

}  // namespace vex::effector
