/*
 * Runs each channel through a low shelf, a high shelf and a peaking biquad in series, each channel
 * with its own memories. Gains and centre glide one step per frame. The coefficients are
 * recomputed only every 128 frames and in Reset, so between updates the filters use values up to
 * 127 frames old. The silence hooks check and clear the seven memories of each channel.
 */
#include "engine/effector/EQ.h"

#include <cmath>

#include "engine/dsp/Curves.h"

namespace vex::effector {

namespace {

constexpr float kSmoothing = 1.0f / 256.0f;

// db = 30v - 15, so v = 0 gives -15 dB (gain about 0.178), v = 0.5 gives 1, and v = 1 gives about
// 5.62.
float GainFromNormalized(float v) {
    const float db = std::fma(EQ::kMaxGainDb - EQ::kMinGainDb, v, EQ::kMinGainDb);
    return std::pow(10.0f, db * 0.05f);
}

}  // namespace

EQ::EQ() {
    ComputeCoefficients();
    Reset();
}

void EQ::ComputeCoefficients() {
    const float fs = mSampleRate;
    mLowShelf = LowShelfFirstOrder(PrewarpTangent(fs, kLowShelfHz), mLowGain);
    mHighShelf = HighShelfFirstOrder(PrewarpCotangent(fs, kHighShelfHz), mHighGain);
    mPeak = PeakingBiquad(PeakingPrewarp(fs, mCentre, kPeakBandwidth), mPeakGain);
}

void EQ::Reset() {
    for (ChannelState& c : mChannels) c = ChannelState{};
    mCentre = mTargetCentre;
    mPeakGain = mTargetPeakGain;
    mLowGain = mTargetLowGain;
    mHighGain = mTargetHighGain;
    mControlCounter = 0;
    ComputeCoefficients();
}

bool EQ::Settled() const {
    return mCentre == mTargetCentre && mPeakGain == mTargetPeakGain && mLowGain == mTargetLowGain &&
           mHighGain == mTargetHighGain;
}

bool EQ::SilentTail(float limit) const {
    for (const ChannelState& c : mChannels) {
        // A channel counts as silent only when every input and output memory is below the limit.
        const float values[] = {c.previousInput, c.lowShelf, c.highShelf, c.peakIn1, c.peakIn2, c.peakOut1, c.peakOut2};
        if (PeakOf(values, 7) >= limit) return false;
    }
    return true;
}

void EQ::ClearTail() {
    for (ChannelState& c : mChannels) c = ChannelState{};
}

void EQ::AdvanceSilent(int32_t frames) {
    // The glides have arrived: the coefficient update recomputes what is already there.
    mControlCounter += frames;
    if (mControlCounter >= kControlInterval) {
        mControlCounter %= kControlInterval;
        ComputeCoefficients();
    }
}

void EQ::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    switch (subIndex) {
        case 0: mTargetLowGain = GainFromNormalized(v); break;
        // For example, v = 0.5 gives a centre of 2060 Hz.
        case 1: mTargetCentre = kMinCentreHz + (kMaxCentreHz - kMinCentreHz) * v; break;
        case 2: mTargetPeakGain = GainFromNormalized(v); break;
        case 3: mTargetHighGain = GainFromNormalized(v); break;
        default: break;
    }
}

void EQ::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    for (int32_t k = 0; k < frames; ++k) {
        ProcessEvents(k);
        // Both inputs are read before anything is written, so in and out may be the same buffers.
        const float inputs[2] = {in.left[k], in.right[k]};
        float outputs[2];
        for (int ch = 0; ch < 2; ++ch) {
            ChannelState& s = mChannels[ch];
            const float x = inputs[ch];
            // Each shelf uses its own output and its input from the previous frame. The high shelf
            // takes the previous low-shelf output as its delayed input.
            const float l = mLowShelf.b0 * x + mLowShelf.b1 * s.previousInput + mLowShelf.f * s.lowShelf;
            const float h = mHighShelf.b0 * l + mHighShelf.b1 * s.lowShelf + mHighShelf.f * s.highShelf;
            // The feedback terms a1 and a2 are added, so their sign is carried in the
            // coefficients.
            const float y = mPeak.b0 * h + mPeak.b1 * s.peakIn1 + mPeak.b2 * s.peakIn2 + mPeak.a1 * s.peakOut1 +
                            mPeak.a2 * s.peakOut2;
            s.previousInput = x;
            // The state updates run after all three outputs, so each filter used the previous
            // frame's values.
            s.lowShelf = l;
            s.highShelf = h;
            s.peakIn2 = s.peakIn1;
            s.peakIn1 = h;
            s.peakOut2 = s.peakOut1;
            s.peakOut1 = y;
            outputs[ch] = y;
        }
        out.left[k] = outputs[0];
        out.right[k] = outputs[1];

        mCentre = SmoothTowards(mCentre, mTargetCentre, kSmoothing);
        mPeakGain = SmoothTowards(mPeakGain, mTargetPeakGain, kSmoothing);
        mLowGain = SmoothTowards(mLowGain, mTargetLowGain, kSmoothing);
        mHighGain = SmoothTowards(mHighGain, mTargetHighGain, kSmoothing);
        // Recomputing on the counter rather than every frame keeps the coefficient cost to one
        // update per 128 frames.
        if (++mControlCounter >= kControlInterval) {
            mControlCounter = 0;
            ComputeCoefficients();
        }
    }
}

}  // namespace vex::effector
