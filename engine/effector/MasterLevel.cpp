#include "engine/effector/MasterLevel.h"

#include <cmath>

#include "engine/dsp/Curves.h"

namespace vex::effector {

void MasterLevel::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    int32_t k = 0;
    while (k < frames) {
        ProcessEvents(k);
        if (mLevel == mTargetLevel) {
            // At rest the glide step gives the level back unchanged: a plain gain up to the next
            // event.
            const float level = mLevel;
            const int32_t end = NextEventFrame(k, frames);
            for (; k < end; ++k) {
                out.left[k] = level * in.left[k];
                out.right[k] = level * in.right[k];
            }
            continue;
        }
        mLevel = std::fma(mTargetLevel - mLevel, kGlide, mLevel);
        out.left[k] = mLevel * in.left[k];
        out.right[k] = mLevel * in.right[k];
        ++k;
    }
}

void MasterLevel::SetParameter(uint32_t subIndex, float value) {
    if (subIndex != 0) return;
    const float c = KnobTaper(ClampNormalized(value));
    // c / ((c + 1) - c^2): fixes 0 and 1, lowers the middle.
    mTargetLevel = c / std::fma(-c, c, c + 1.0f);
}

}  // namespace vex::effector
