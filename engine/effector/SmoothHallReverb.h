#pragma once
// Hall reverberator.
//
// The stereo input is summed to mono, diffused by an allpass, fed to four parallel damped comb
// lines (feedback gains from 128-step decay tables, T60 0.1..10 s), tapped into a left and a right
// sum, each sum diffused by one more allpass lane, and mixed with the dry input. The four
// diffuser lanes share one interleaved line of 16384 frames, the four comb lines one of 32768
// frames (lane k of frame p is element 4p + k); the write position counts down, so a read d
// samples back is frame (write + d) & mask. Every stored value is limited to [-1, 1].
// Decay, damping and mix are latched every 64 samples; the mix additionally glides.
//
// Parameters (SetParameter, value normalised 0..1, clamped; NaN is 0):
//   0 decay    index trunc(126.9 v + 0.1): T60 = 0.1 + 0.07795275 * index seconds
//   1 damping  pole G = exp(-2 pi trunc(20000 v) / fs) of the comb low-passes (Tone 0: G = 1)
//   2 mix      target v^2; the output is 1.75 mix wet + (1 - mix) dry

#include <array>
#include <cstdint>
#include <vector>

#include "engine/effector/Effector.h"
#include "engine/effector/ReverbTables.h"

namespace vex::effector {

class SmoothHallReverb : public Effector {
public:
    static constexpr uint32_t kCombFrames = 32768;
    static constexpr uint32_t kDiffuserFrames = 16384;
    static constexpr uint32_t kCombSize = kCombFrames * 4;        // 131072 floats
    static constexpr uint32_t kDiffuserSize = kDiffuserFrames * 4;  // 65536 floats
    static constexpr float kMixSmoothing = 0.00311288703f;
    static constexpr float kInputGain = 0.2f;
    static constexpr float kPreStageGain = 0.12f;

    SmoothHallReverb();

    // Clears the lines, the diffuser links and the comb filter states. The write position, the
    // latched values, the smoothed mix and the feedback gains stay as they are.
    void Reset() override;
    void SetParameter(uint32_t subIndex, float value) override;

    // Block kernel: in and out are channel pointer pairs, processed sample by sample (sample i of
    // both inputs is read before sample i of the outputs is written, so in == out is fine).
    // frames 0..2048; hook(i) runs before sample i is computed.
    void ProcessStereo(const StereoBuffer& in, const StereoBuffer& out, int32_t frames,
                       SampleHook hook = {});

    // Silence: true when the next latch of the block values would change nothing (the mix glide
    // has stopped moving); the largest magnitude in the lines and states; moving the write
    // position on by `frames` frames as ProcessStereo would (Reset clears the tail).
    bool LatchSettled() const;
    float TailPeak() const;
    void AdvanceSilent(int32_t frames) override { mWritePosition -= static_cast<uint32_t>(frames); }

    // Rebuilds the 128-step decay tables (same result every time).
    void RebuildDecayTables() { mDecayTables = BuildReverbDecayTables(); }

    // Inspection.
    int32_t DecayIndex() const { return mDecayIndex; }
    float DampingPole() const { return mDamping; }
    float MixTarget() const { return mMixTarget; }
    float SmoothedMix() const { return mMix; }
    uint32_t WritePosition() const { return mWritePosition; }
    const ReverbLineLengths& Lengths() const { return mLengths; }
    const ReverbDecayTables& DecayTables() const { return mDecayTables; }

private:
    void LatchBlockValues();

    ReverbLineLengths mLengths;
    int32_t mDecayIndex = 0;
    float mMixTarget = 0.0f;
    float mDamping = 0.0f;
    float mInverseFirstComb = 0.0f;
    float mInputGain = kInputGain;
    int32_t mLatchedDecayIndex = 0;
    float mLatchedMixTarget = 0.0f;
    float mMix = 0.0f;
    float mLatchedInputGain = kInputGain;
    std::array<float, 4> mDampingGains{};
    std::array<float, 4> mFeedbackGains{};
    ReverbDecayTables mDecayTables{};
    std::array<float, 4> mDiffuserInputs{};
    std::array<float, 4> mDiffuserOutputs{};
    std::array<float, 4> mCombStates{};
    std::vector<float> mMemory;  // comb region, then diffuser region
    uint32_t mWritePosition = 0;
    float* mCombRegion = nullptr;
    float* mDiffuserRegion = nullptr;
};

}  // namespace vex::effector
