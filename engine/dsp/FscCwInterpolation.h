#pragma once
// Polyphase sample-rate converter with linear interpolation between adjacent branches.
//
// Positions are fixed point: one input sample spans P * 2^14 units (P polyphase branches,
// 14 fraction bits each). An output at offset o units into the newest input sample is
//     w = branch(o >> 14) . history,  v = branch((o >> 14) + 1) . history,
//     y = w + (v - w) * (o & 0x3fff) * 2^-14.
// The read position advances by step = trunc(P * inRate * 2^14 / outRate) per output.
// Position and step arithmetic is 64-bit.

#include "engine/dsp/FscBase.h"

class CFsCwInterpolation : public CFscBase {
public:
    static constexpr int kFractionBits = 14;

    // channels: 0..8 (more are cut to 8).
    explicit CFsCwInterpolation(int channels);
    ~CFsCwInterpolation() override = default;

    // length: prototype taps; inputRate, outputRate: Hz, above 0; cutoff: Hz; phases: 1..511;
    // gainDb: pass-band gain in dB. Rebuilds the branches and resets the history. Returns
    // false (and leaves a converter that outputs silence at a 1:1 ratio) when a rate is not a
    // positive finite number.
    bool SetRatio(int length, int inputRate, int cutoff, int phases, float outputRate, double gainDb);

    // inputs/outputs: one array per channel; inputFrames >= 0. Writes about
    // inputFrames * outputRate / inputRate frames per channel (one more or less, by the carried
    // fraction); the caller sizes the outputs for the largest block it passes.
    // Returns the output frames written per channel.
    int Process(const float* const* inputs, float* const* outputs, int inputFrames) override;

    // Moves the read position and the ring index on exactly as Process would for `inputFrames`
    // input frames, without reading or writing samples, and returns the output frames Process
    // would have written. For silence: the rings are expected to be clear (ClearHistory).
    int AdvanceSilent(int inputFrames);

    // Current read position in units, relative to the next input (in -U..0).
    int64_t ReadPosition() const { return mReadPosition; }

private:
    float Dot(const float* branch, const float* ring, int64_t e) const;
};
