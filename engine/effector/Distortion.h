#pragma once
// First stage of the effect chain: three distortion types on a mono wet signal added to both
// channels over the dry signal scaled by (1 - mix).
//   type 0 "Glowcore"  asymmetric exponential saturation with a high-/low-pass tone control
//   type 1 "Soft Clip" fixed circuit model on the left input (SoftClipModel)
//   type 2 "Hard Clip" two normalised tanh stages between DC blockers, then a tone control
// Types 0 and 2 share a per-frame kernel on (L + R) / 2, run at four times the sample rate through
// a 16-tap polyphase interpolator and a folded decimator when oversampling is on.
//
// Parameters (sub-index: normalised v, clamped to 0..1, NaN as 0):
//   0 type = trunc(3v - 1/6): 0 for v < 0.3889, 1 up to v < 0.7222, then 2
//   1 drive target 0.9v + 0.1 (the circuit model gets 0.75v)
//   2 tone target v;  3 mix target v
//   10000 trim (v - 0.5) * 24 dB (no catalogue entry sends it: the trim stays 0 dB)
// Drive, tone and mix glide toward their targets by 1/256 per sample.

#include <cstdint>

#include "engine/effector/DistortionHardClip.h"
#include "engine/effector/Effector.h"
#include "engine/effector/GlowcoreShaper.h"
#include "engine/effector/SoftClipModel.h"

namespace vex::effector {

class Distortion : public Effector {
public:
    enum Type : int32_t { kTypeGlowcore = 0, kTypeSoftClip = 1, kTypeHardClip = 2 };
    static constexpr int32_t kControlInterval = 128;  // samples between hard-clip drive/tone updates
    static constexpr uint32_t kTrimSubIndex = 10000;

    // oversample: run the shaping kernel at four times the sample rate (the synth passes true).
    explicit Distortion(bool oversample = true);

    void Reset() override;
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) override;
    // Sets the rate of this effect's own filters, then Reset. The base rate (and so the switch
    // crossfade length) stays at 44100 Hz.
    void SetSampleRate(float hz) override;
    // The tempo is not used.
    void SetTempo(float) override {}
    void SetParameter(uint32_t subIndex, float value) override;

    int32_t GetType() const { return mType; }
    float Drive() const { return mDrive; }
    float Tone() const { return mTone; }
    float Mix() const { return mMix; }
    float KernelRate() const { return mKernelRate; }
    const DistortionHardClip& HardClip() const { return mHardClip; }
    const SoftClipModel& Model() const { return mModel; }

protected:
    // Silence skipping, for whichever kernel runs.
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;
    int32_t TailKernel() const override { return mType; }

private:
    float KernelFrame(int32_t type, float left, float right);
    float Shape(int32_t type, float z, float scale);

    DistortionHardClip mHardClip;
    SoftClipModel mModel;
    GlowcoreShaper mGlowcore;
    bool mOversample;
    float mQ1 = 0.0f, mQ2 = 0.0f, mQ3 = 0.0f;  // interpolation history, newest first
    float mPrevU1 = 0.0f, mPrevU2 = 0.0f, mPrevU3 = 0.0f;
    float mU[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mType = kTypeGlowcore;
    float mKernelRate = 44100.0f;
    float mDriveTarget = 0.1f, mToneTarget = 0.5f, mMixTarget = 0.5f;
    float mDrive = 0.1f, mTone = 0.5f, mMix = 0.5f;
    float mTrimDb = 0.0f;
    float mTrimGain = 1.0f;
    int32_t mControlCounter = 0;
};

}  // namespace vex::effector
