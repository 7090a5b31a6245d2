#pragma once
// Modulation stage of the effect chain: a chorus, a flanger and an ensemble, one of which runs,
// chosen by the type parameter; a fourth mode (a pair of triple-tap modulators) is held but
// cannot be chosen by the type parameter.
//
// The stage smooths its rate, depth and mix controls itself (one 1/256 glide step every 64
// samples) and hands them to the chorus or flanger at the same points; the ensemble takes its
// controls directly when they are set.
//
// Parameters (sub-index, normalised value v in 0..1, clamped, NaN as 0):
//   0 type:  trunc(3v - 1/6): 0 chorus (v = 0), 1 flanger (v = 0.5), 2 ensemble (v = 1)
//   1 rate   (ensemble rate at once)
//   2 depth  (ensemble stereo spread at once)
//   3 mix    (ensemble depth at once)
//
// Mode changes take effect at the next sample, except that the ensemble is chosen once per
// block: a change to it in the middle of a block keeps the previous frame mode until the block
// ends, so the output never drops out.

#include <cstdint>

#include "engine/effector/Chorus.h"
#include "engine/effector/Effector.h"
#include "engine/effector/Flanger.h"
#include "engine/effector/QuelvarEnsemble.h"
#include "engine/effector/TripleTapModulator.h"

namespace vex::effector {

class ModulationFX : public Effector {
public:
    enum Mode { kModeChorus = 0, kModeFlanger = 1, kModeEnsemble = 2, kModeTripleTap = 3 };
    static constexpr int32_t kControlInterval = 64;

    ModulationFX();
    ~ModulationFX() override = default;

    void Reset() override;
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) override;
    // hz: sample rate, (0, 1e6]; other values are ignored.
    void SetSampleRate(float hz) override;
    void SetParameter(uint32_t subIndex, float value) override;

    // Selects a mode directly, including the triple-tap mode the type parameter cannot reach.
    void SetMode(float mode) { mMode = mode; }

    float Mode() const { return mMode; }
    float SmoothedRate() const { return mRate; }
    float SmoothedDepth() const { return mDepth; }
    float SmoothedMix() const { return mMix; }
    float TargetRate() const { return mTargetRate; }
    const Chorus& GetChorus() const { return mChorus; }
    const Flanger& GetFlanger() const { return mFlanger; }
    const QuelvarEnsemble& GetEnsemble() const { return mEnsemble; }
    const TripleTapModulator& GetModulator(int side) const { return side == 0 ? mModLeft : mModRight; }

protected:
    // Silence skipping, for whichever mode runs.
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;
    int32_t TailKernel() const override;

private:
    void ControlUpdate(int mode);

    Flanger mFlanger;
    Chorus mChorus;
    QuelvarEnsemble mEnsemble;
    TripleTapModulator mModLeft;
    TripleTapModulator mModRight;
    float mRate = 0.0f;
    float mDepth = 0.0f;
    float mMix = 0.0f;
    float mMode = 0.0f;
    float mTargetRate = 0.0f;
    float mTargetDepth = 0.0f;
    float mTargetMix = 0.0f;
};

}  // namespace vex::effector
