#pragma once
// Shimmer reverberator.
//
// The hall reverberator's skeleton (four-lane interleaved diffuser, four damped comb lines with
// 128-step decay tables, left/right tap sums fed back through diffuser lanes 2 and 3) with: a
// fixed tone-shaping input filter with two adjustable shelves, a pre-delay, a slow modulation of
// diffuser lanes 0 and 1, a soft clipper on the wet pair, a pitch shifter (an octave up by
// default) whose output is fed back into the reverb input, a freeze mode that replaces the input
// by a recorded 16384-sample loop of the output, a sample-and-hold stage and an output auto-pan.
// Every stored value on the signal path is limited to [-1, 1].
//
// Parameters (SetParameter, value normalised 0..1, clamped; NaN is 0):
//    0 decay value 126.9 v + 0.1 (table index trunc of it)   10 shimmer amount v^2
//    1 mix target v^2                                         11 pitch-send factor r
//    2 (stored, unused)                                       12 pitch-send factor c
//    3 damping (also scales the left pitch return)            13, 14 (stored, unused)
//    4 input gain 0.5 v                                       15 pan rate 4.99 v + 0.01 Hz
//    5 high-shelf gain 0.9 v + 0.1                            16 pan depth v
//    6 low-shelf gain 0.9 v + 0.1                             17 hold period (1 .. 441 samples)
//    7 direct feed v                                          18 hold source (0 wet, else return)
//    8 pre-delay trunc(0.2 v fs + 1) samples                  19 freeze (v >= 0.5); see SetParameter
//    9 pitch: -24 .. +12 semitones

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/effector/EffectLfo.h"
#include "engine/effector/Effector.h"
#include "engine/effector/ReverbTables.h"

namespace vex::effector {

// Fixed colouring of the shimmer input: a first-order section, a second-order section, then a
// first-order low shelf (500 Hz) and high shelf (1500 Hz) with adjustable gains.
class ShimmerInputFilter {
public:
    ShimmerInputFilter();

    void SetSampleRate(float hz) { mSampleRate = hz; }
    // Linear shelf gains (> 0); the shelf is recomputed.
    void SetLowShelfGain(float gain);
    void SetHighShelfGain(float gain);
    // Zeroes the seven states and recomputes both shelves.
    void Reset();
    float Tick(float x);
    // Silence: whether the seven states are below `limit`; zeroing them.
    bool StateBelow(float limit) const;
    void ClearState() { mX1 = mY1 = mY2 = mZ1 = mZ2 = mLow1 = mHigh1 = 0.0f; }

    float LowShelfGain() const { return mLowGain; }
    float HighShelfGain() const { return mHighGain; }

private:
    void UpdateLowShelf();
    void UpdateHighShelf();

    float mLowB0 = 1.0f, mLowB1 = 0.0f, mLowF = 0.0f;
    float mHighB0 = 1.0f, mHighB1 = 0.0f, mHighF = 0.0f;
    // States: first-order input and output, second-order inputs and outputs, shelf outputs.
    float mX1 = 0.0f, mY1 = 0.0f, mY2 = 0.0f, mZ1 = 0.0f, mZ2 = 0.0f, mLow1 = 0.0f, mHigh1 = 0.0f;
    float mSampleRate = 44100.0f;
    float mLowGain = 1.0f;
    float mHighGain = 1.0f;
    float mLowCorner = 500.0f;
    float mHighCorner = 1500.0f;
};

// Two-tap delay-line pitch shifter: a 32-bit phase sweeps two read taps, half a cycle apart,
// through a window of the line; the taps are crossfaded so that each is silent at its jump.
class ShimmerPitchShifter {
public:
    static constexpr uint32_t kLineSize = 8192;

    ShimmerPitchShifter();

    void SetSampleRate(float hz) { mSampleRate = hz; }
    // 0 semitones (-24 .. +24 over 0..1), 1 cents (-50 .. +50), 2 window (0 .. 150 ms),
    // 3 nothing, 4 mix (wet v, dry 1 - v). v normalised 0..1, clamped.
    void SetParameter(uint32_t index, float value);
    // Zeroes the phase, the write position and the line; the smoothed values stay.
    void Reset();
    // One stereo sample: the line takes the mono sum, both outputs share the wet signal.
    void Tick(float a, float b, float& outA, float& outB);

    // Silence: the five smoothed values have come to rest; the line is below `limit`; zeroing
    // the line; moving the phase and write position on by `frames` frames as Tick would (at rest
    // the phase moves by the same increment every sample).
    bool SmoothersAtRest() const;
    bool LineBelow(float limit) const;
    void ClearLine() { std::fill(mLine.begin(), mLine.end(), 0.0f); }
    void AdvanceSilent(int32_t frames);

    int32_t Semitones() const { return mSemitones; }
    int32_t Cents() const { return mCents; }
    int32_t WindowSteps() const { return mWindowSteps; }
    float CoarseTarget() const { return mCoarseTarget; }
    float FineTarget() const { return mFineTarget; }

private:
    float ReadDelayed(float delay) const;
    int32_t PhaseIncrement(float third) const;

    std::vector<float> mLine;
    float mWindowTarget = 0.0f;
    float mWindow = 0.0f;
    float mMixTarget = 0.0f;
    float mDryTarget = 0.0f;
    float mCoarseTarget = 0.0f;
    float mFineTarget = 0.0f;
    uint32_t mPhase = 0;
    uint32_t mWritePosition = 0;
    float mCoarse = 0.0f;
    float mFine = 0.0f;
    float mDry = 0.0f;
    float mMix = 0.0f;
    float mSampleRate = 44100.0f;
    int32_t mSemitones = 0;
    int32_t mCents = 0;
    int32_t mWindowSteps = 0;
};

class ShimmerVerb : public Effector {
public:
    static constexpr uint32_t kPreDelaySize = 65536;
    static constexpr uint32_t kCombFrames = 32768;
    static constexpr uint32_t kDiffuserFrames = 16384;
    static constexpr uint32_t kFreezeFrames = 16384;
    static constexpr uint32_t kBufferLength =
        kPreDelaySize + kCombFrames * 4 + kDiffuserFrames * 4 + kFreezeFrames * 2;  // 294912
    static constexpr float kMixSmoothing = 0.00311288703f;
    static constexpr int32_t kNumParameters = 20;

    ShimmerVerb();

    // Clears every state that carries signal: lines, filter and comb states, diffuser links,
    // pitch-shifter line, sends, returns and held samples; restarts the LFOs and the hold counter.
    // The write position, smoothed and latched values, freeze and parameters stay.
    void Reset() override;
    // Stores the rate in the reverb, its input filter, its pan LFO and its pitch shifter.
    void SetSampleRate(float hz) override;
    void SetParameter(uint32_t subIndex, float value) override;

    int32_t GetBufferLength() const { return static_cast<int32_t>(kBufferLength); }
    const char* GetName() const { return "ShimmerVerb"; }
    int32_t GetNumParameters() const { return kNumParameters; }

    // Block kernel: frames 0..2048, in == out is fine, hook(i) before sample i.
    void ProcessStereo(const StereoBuffer& in, const StereoBuffer& out, int32_t frames,
                       SampleHook hook = {});

    // Silence (the reverb stage asks these of the shimmer it runs): not frozen, the mix glide and
    // the pitch shifter's smoothers at rest; every line and state below `limit`; clearing them;
    // moving the LFOs, the pitch shifter, the hold counter and the write position on by
    // `frames` frames exactly as ProcessStereo would.
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;

    bool IsFrozen() const { return mFreeze; }
    void ClearFreeze() { mFreeze = false; }

    // Inspection.
    float DecayValue() const { return mDecayValue; }
    float MixTarget() const { return mMixTarget; }
    float SmoothedMix() const { return mMix; }
    float DirectFeed() const { return mDirectFeed; }
    float ShimmerAmount() const { return mShimmerAmount; }
    float PitchSendGain() const { return mPitchSendGain; }
    float SendFactorR() const { return mSendR; }
    float SendFactorOneMinusR() const { return mSendOneMinusR; }
    float SendFactorC() const { return mSendC; }
    float SendFactorOneMinusC() const { return mSendOneMinusC; }
    float DampingPole() const { return mDamping; }
    float DampingRaw() const { return mDampingRaw; }
    float HoldPeriod() const { return mHoldPeriod; }
    bool HoldSource() const { return mHoldSource; }
    uint32_t PreDelayLength() const { return mPreDelayLength; }
    float PanRate() const { return mPanRate; }
    float PanDepth() const { return mPanDepth; }
    float InputGain() const { return mInputGain; }
    const ShimmerInputFilter& InputFilter() const { return mInputFilter; }
    const ShimmerPitchShifter& PitchShifter() const { return mPitchShifter; }
    const ReverbLineLengths& Lengths() const { return mLengths; }
    const ReverbDecayTables& DecayTables() const { return mDecayTables; }

private:
    void LatchBlockValues();
    static float SendFactorTone(float v);

    ShimmerInputFilter mInputFilter;
    EffectLfo mDiffuserLfo{44100.0f};
    EffectLfo mPanLfo{44100.0f};
    float mPitchSendGain = 0.5f;
    float mLatchedInputGain = 0.2f;
    float mPanRate = 0.0f;
    float mPanDepth = 0.0f;
    float mLatchedDecay = 0.0f;
    float mMixTarget = 0.0f;
    float mMix = 0.0f;
    float mUnusedMixTarget = 0.0f;
    float mDecayValue = 0.0f;
    float mDamping = 0.0f;
    float mInverseFirstComb = 0.0f;
    float mInputGain = 0.2f;
    float mHoldCounter = 0.0f;
    float mHeldLeft = 0.0f;
    float mHeldRight = 0.0f;
    float mHoldPeriod = 1.0f;
    float mHoldFraction = 0.0f;
    bool mFreeze = false;
    bool mHoldSource = false;
    uint32_t mWritePosition = 0;
    uint32_t mPreDelayLength = 0;
    float mDirectFeed = 0.5f;
    float mShimmerAmount = 0.0f;
    float mSendLeft = 0.0f;
    float mSendRight = 0.0f;
    float mReturnLeft = 0.0f;
    float mReturnRight = 0.0f;
    float mSendR = 0.0f;  // stored as -r
    float mSendOneMinusR = 1.0f;
    float mSendC = 0.0f;
    float mSendOneMinusC = 1.0f;
    float mDampingRaw = 0.0f;
    float mUnused13 = 0.0f;
    float mUnused14 = 0.0f;
    ShimmerPitchShifter mPitchShifter;
    std::array<float, 4> mDiffuserInputs{};
    std::array<float, 4> mDiffuserOutputs{};
    ReverbLineLengths mLengths;
    std::array<float, 4> mDampingGains{};
    std::array<float, 4> mFeedbackGains{};
    std::array<float, 4> mCombStates{};
    ReverbDecayTables mDecayTables{};
    std::vector<float> mMemory;  // pre-delay, comb, diffuser, freeze loop
    float* mPreDelay = nullptr;
    float* mComb = nullptr;
    float* mDiffuser = nullptr;
    float* mFreezeLoop = nullptr;
};

}  // namespace vex::effector
