#pragma once
// Three-voice ensemble: per side, three taps of one delay line, 120 degrees apart, each swept by
// a slow raised-sine LFO plus a weaker (1/12) fast one. The right side's phases are the left's
// plus an offset set by the stereo setting. Fully wet: the "mix" control sets the modulation
// depth, not a dry/wet balance.
//
// Phases run over -2..2 (one cycle spans 4); the raised sine of a phase p is a polynomial in
// q = |p| - 1 that rises from 0 (p = 0) to 1 (p = +-2). The fast LFO cycles at 5.2 r Hz and the
// slow one at 0.27 r Hz, r = 0.1 + 0.9 * rate setting.
//
// Settings (SetParameter; v in 0..1, clamped, NaN as 0):
//   0 stereo: right-side phase offset 0.666667 * v^2 once settled
//   1 depth:  sweep depth 0.0128 * fs * (0.125 + 0.375 v) samples once settled (1.6 to 6.4 ms)
//   2 rate:   r = 0.1 + 0.9 v
// The owner writes the sample rate with SetEnsembleRate and then calls Reset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/effector/Effector.h"

namespace vex::effector {

class QuelvarEnsemble : public Effector {
public:
    static constexpr int kAllocatedLength = 8192;
    static constexpr int kLanes = 4;  // lanes 0-2 carry the three voices
    using Lanes = std::array<float, kLanes>;

    QuelvarEnsemble();
    ~QuelvarEnsemble() override = default;

    void Reset() override;
    void SetParameter(uint32_t setting, float value) override;

    // fs: the ensemble's own sample rate in Hz (> 0); call Reset afterwards.
    void SetEnsembleRate(float fs);
    // Block routine: frames (0..2048) stereo frames; sample k of both inputs is read before
    // sample k of both outputs is written (in-place use is safe). hook(k) runs before sample k.
    void Render(const StereoBuffer& in, const StereoBuffer& out, int32_t frames, SampleHook hook = {});

    // Silence (the modulation stage asks these of the ensemble it runs): the depth and stereo
    // smoothers have come to rest; every line sample is below `limit`; clearing the lines;
    // moving the phases and write positions on by `frames` frames exactly as Render would.
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;

    // Raised sine of a phase in -2..2.
    static float RaisedSine(float phase);

    int32_t WrapLength() const { return mWrapLength; }
    float EnsembleRate() const { return mFs; }
    float SmoothedDepth() const { return mSmoothedDepth; }
    float SmoothedStereo() const { return mSmoothedStereo; }
    float DepthInput() const { return mDepthInput; }
    float StereoInput() const { return mStereoInput; }
    float StereoSetting() const { return mStereoSetting; }
    float DepthSetting() const { return mDepthSetting; }
    double RateFactor() const { return mRate; }
    const Lanes& PhaseA() const { return mA; }
    const Lanes& PhaseB() const { return mB; }
    const Lanes& PhaseC() const { return mC; }
    const Lanes& PhaseD() const { return mD; }
    const Lanes& StepA() const { return mStepA; }
    const Lanes& StepB() const { return mStepB; }

private:
    void UpdateSteps();
    float Side(const float* line, int32_t writeIndex, const Lanes& slow, const Lanes& fast) const;

    std::unique_ptr<float[]> mLeftLine;   // kAllocatedLength + 1 (guard element)
    std::unique_ptr<float[]> mRightLine;
    Lanes mA{}, mB{}, mC{}, mD{};
    Lanes mStepA{}, mStepB{}, mStepC{}, mStepD{};
    double mRate = 0.0;
    float mDepthInput = 0.0f;
    float mDepthSetting = 0.125f;
    float mStereoInput = 0.0f;
    float mStereoSetting = 1.0f;
    float mFs = 44100.0f;
    float mSmoothedDepth = 0.0f;
    float mSmoothedStereo = 0.0f;
    int32_t mLeftWrite = 0;
    int32_t mRightWrite = 0;
    int32_t mWrapLength = 4096;
};

}  // namespace vex::effector
