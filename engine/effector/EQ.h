#pragma once
// Three-band stereo equaliser: first-order low shelf at 80 Hz, first-order high shelf at
// 12000 Hz and a peaking biquad (bandwidth factor 1) whose centre moves from 120 to 4000 Hz.
// All gains span -15..+15 dB. Gains and centre glide by 1/256 per sample; the coefficients follow
// the glide every 128 samples.
//
// Parameters (sub-index: normalised v, clamped to 0..1, NaN as 0):
//   0 low-shelf gain, 2 peak gain, 3 high-shelf gain: 10^((30v - 15) / 20)  (v = 0.5: 0 dB)
//   1 peak centre 120 + 3880v Hz

#include <cstdint>

#include "engine/dsp/Coefficients.h"
#include "engine/effector/Effector.h"

namespace vex::effector {

class EQ : public Effector {
public:
    static constexpr float kLowShelfHz = 80.0f;
    static constexpr float kHighShelfHz = 12000.0f;
    static constexpr float kPeakBandwidth = 1.0f;
    static constexpr float kMinCentreHz = 120.0f;
    static constexpr float kMaxCentreHz = 4000.0f;
    static constexpr float kMinGainDb = -15.0f;
    static constexpr float kMaxGainDb = 15.0f;
    static constexpr int32_t kControlInterval = 128;

    // Targets and smoothed values start at 2500 Hz and 0 dB.
    EQ();

    // Clears the filters, jumps the glides to their targets and recomputes the coefficients.
    void Reset() override;
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) override;
    void SetSampleRate(float hz) override { StoreSampleRateAndReset(hz); }
    void SetParameter(uint32_t subIndex, float value) override;

    float CentreTarget() const { return mTargetCentre; }
    float LowGainTarget() const { return mTargetLowGain; }
    float PeakGainTarget() const { return mTargetPeakGain; }
    float HighGainTarget() const { return mTargetHighGain; }
    float SmoothedPeakGain() const { return mPeakGain; }
    const BiquadCoefficients& PeakCoefficients() const { return mPeak; }

protected:
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;

private:
    void ComputeCoefficients();

    BiquadCoefficients mPeak{};
    ShelfCoefficients mLowShelf{};
    ShelfCoefficients mHighShelf{};
    struct ChannelState {
        float previousInput = 0.0f;
        float lowShelf = 0.0f;
        float highShelf = 0.0f;
        float peakIn1 = 0.0f, peakIn2 = 0.0f;
        float peakOut1 = 0.0f, peakOut2 = 0.0f;
    };
    ChannelState mChannels[2];
    float mCentre = 2500.0f;
    float mPeakGain = 1.0f;
    float mLowGain = 1.0f;
    float mHighGain = 1.0f;
    int32_t mControlCounter = 0;
    float mTargetCentre = 2500.0f;
    float mTargetLowGain = 1.0f;
    float mTargetHighGain = 1.0f;
    float mTargetPeakGain = 1.0f;
};

}  // namespace vex::effector
