#pragma once
// "Hard Clip" chain of the distortion: DC blocker, fixed pre-gain and low-pass, the drive gain,
// two normalised tanh stages between DC blockers, and a tone control that crossfades between a
// low-passed and a high-passed copy of the saturated signal. All filters are one-pole; a pole for
// cutoff f is exp(-2 pi f / rate).

#include "engine/effector/TanhStage.h"

namespace vex::effector {

class DistortionHardClip {
public:
    static constexpr float kPreGain = 5.6234f;     // 15 dB
    static constexpr float kTanhGain = 15.8489f;   // 24 dB
    static constexpr float kTanhBlend = 0.3f;
    static constexpr float kOutputGain = 1.5f;
    static constexpr float kOutputBlend = 0.9f;

    DistortionHardClip();

    // Cutoffs in Hz of the chain's filters (the chain's own defaults shown).
    struct Cutoffs {
        float highPass1 = 20.0f;
        float lowPass1 = 1450.0f;
        float highPass23 = 160.0f;  // the DC blockers around the tanh stages
        float highPass4 = 1800.0f;  // tone: high-passed branch
        float lowPass2 = 400.0f;    // tone: low-passed branch
        float tanhHighPass = 100.0f;
    };
    void SetCutoffs(const Cutoffs& cutoffs) { mCutoffs = cutoffs; }
    const Cutoffs& GetCutoffs() const { return mCutoffs; }

    // Sample rate in Hz; takes effect with Reset.
    void SetSampleRate(float rate) { mRate = rate; }
    // Recomputes every pole for the current rate and clears every state.
    void Reset();
    // Linear gain before the tanh stages; tone 0 (low-passed) .. 1 (high-passed).
    void SetDriveGain(float gain) { mDriveGain = gain; }
    void SetTone(float tone) { mTone = tone; }
    float DriveGain() const { return mDriveGain; }
    float Tone() const { return mTone; }

    float Tick(float s);

    // Largest magnitude in the filter and stage memories; ClearState zeroes them (poles stay).
    float StatePeak() const;
    void ClearState();

private:
    Cutoffs mCutoffs;
    float mPreviousInput = 0, mHighPass1 = 0, mLowPass1 = 0;
    float mPreviousScaled = 0, mHighPass2 = 0;
    float mPreviousStage1 = 0, mHighPass3 = 0;
    float mPreviousStage2 = 0, mHighPass4 = 0, mLowPass2 = 0;
    TanhStage mStage1, mStage2;
    float mPoleHighPass1 = 0, mPoleLowPass1 = 0, mPoleHighPass23 = 0, mPoleHighPass4 = 0,
          mPoleLowPass2 = 0;
    float mDriveGain = 1.0f;
    float mTone = 0.5f;
    float mRate = 44100.0f;
};

}  // namespace vex::effector
