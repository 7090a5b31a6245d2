#pragma once
// Last stage of the effect chain: a smoothed output gain.
//
// The level knob (normalised 0..1) is read through the knob taper c, then bent by
// c / (1 + c - c^2), which keeps 0 and 1 fixed and lowers the middle (c = 0.5 gives 0.4). The
// applied gain glides toward the target by 0.3 % per sample (time constant about 333 samples,
// independent of the sample rate). The synth keeps this stage switched on.

#include <cmath>
#include <cstdint>

#include "engine/effector/Effector.h"

namespace vex::effector {

class MasterLevel : public Effector {
public:
    static constexpr float kGlide = 0.003f;  // share of the remaining distance per sample

    // Level and target start at 0 (silent) until the first parameter write.
    MasterLevel() = default;

    // The glide jumps to its end.
    void Reset() override { mLevel = mTargetLevel; }
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) override;
    // Sub-index 0: "Master Level", normalised 0..1 (clamped; NaN reads as 0). Others ignored.
    void SetParameter(uint32_t subIndex, float value) override;

    float Level() const { return mLevel; }
    float TargetLevel() const { return mTargetLevel; }

protected:
    // Settled once a glide step leaves the level where it is (the glide can stop short).
    bool Settled() const override { return std::fma(mTargetLevel - mLevel, kGlide, mLevel) == mLevel; }
    bool SilentTail(float) const override { return true; }

private:
    float mLevel = 0.0f;
    float mTargetLevel = 0.0f;
};

}  // namespace vex::effector
