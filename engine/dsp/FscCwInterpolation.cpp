/*
 * Converts blocks of multichannel audio between rates by stepping a 64-bit fixed-point read
 * position through the input. For each output it blends the two neighbouring polyphase branches by
 * the position's 14-bit fraction. SetRatio must run first: it builds the branches through the base
 * Setup, scales the phase count into units per input sample, derives the step and resets. Process
 * pushes inputs into each channel's ring as the position passes them and carries the leftover
 * position into the next block. AdvanceSilent repeats the same position and count arithmetic in
 * closed form without touching samples.
 */
#include "engine/dsp/FscCwInterpolation.h"

#include <cmath>

CFsCwInterpolation::CFsCwInterpolation(int channels) : CFscBase(channels) {
    mFractionScale = 0.00006103515625f;  // 2^-14
    mFractionMask = 0x3fff;
    // In every offset the fraction bits sit below the branch index: offset >> 14 picks the branch,
    // and offset & 0x3fff times 2^-14 is the blend weight.
    mFractionShift = kFractionBits;
}

bool CFsCwInterpolation::SetRatio(int length, int inputRate, int cutoff, int phases, float outputRate,
                                  double gainDb) {
    const bool valid = inputRate > 0 && std::isfinite(outputRate) && outputRate > 0.0f;
    if (!valid) {
        Setup(0, 44100, cutoff, 1, 1, gainDb);  // no taps: silent, one output per input
        // Set after Setup, because Setup clamps phases to 1..511 and the unit count must include
        // the 14 fraction bits.
        mPhases = 1 << kFractionBits;
        mStep = mPhases;
        Reset();
        return false;
    }
    Setup(length, inputRate, cutoff, phases, 1, gainDb);
    // The branch count stays at P + 1 from Setup; only the unit count per input is scaled, to P *
    // 2^14.
    mPhases <<= kFractionBits;
    // Integer product first (exact in 64 bits), then the division by the float rate.
    const int64_t units = static_cast<int64_t>(mPhases) * static_cast<int64_t>(inputRate);
    // With P = 1, 48000 Hz in and 24000 Hz out, units is 16384 * 48000 and the step is 32768, so
    // two inputs pass per output. Truncation rounds the step down, so the converter runs at or
    // slightly above the requested output rate.
    const double step = std::trunc(static_cast<double>(units) / static_cast<double>(outputRate));
    // At least one unit per output, and no more than 2^50 so 64-bit positions cannot overflow.
    mStep = step < 1.0 ? 1 : (step > 1125899906842624.0 ? int64_t{1} << 50 : static_cast<int64_t>(step));
    Reset();
    return true;
}

float CFsCwInterpolation::Dot(const float* branch, const float* ring, int64_t e) const {
    // Even/odd split keeps two independent accumulators; T is a multiple of 4.
    float a0 = 0.0f;
    float a1 = 0.0f;
    const int taps = mTapsPerBranch;
    for (int k = 0; k + 1 < taps; k += 2) {
        // Tap k weighs the sample k places before the newest one (index e); the mask wraps reads
        // back into the 2048-float ring.
        a0 += branch[k] * ring[(e - k) & kRingMask];
        a1 += branch[k + 1] * ring[(e - k - 1) & kRingMask];
    }
    if (taps & 1) a0 += branch[taps - 1] * ring[(e - (taps - 1)) & kRingMask];
    return a0 + a1;
}

int CFsCwInterpolation::Process(const float* const* inputs, float* const* outputs, int inputFrames) {
    if (mChannels == 0) {
        mReadPosition = 0;
        mRingIndex = 0;
        return 0;
    }
    const int n = inputFrames > 0 ? inputFrames : 0;
    const int64_t unitsPerInput = mPhases;
    const int64_t end = static_cast<int64_t>(n) * unitsPerInput;
    const bool haveTaps = mTapsPerBranch > 0 && mBranchCount > 0;

    int64_t pos = mReadPosition;
    int64_t e = mRingIndex;
    int64_t consumed = 0;
    int produced = 0;
    // Every channel restarts from the same saved position and ring index. The walk depends only on
    // positions, never on samples, so every channel ends with the same pos, e, consumed and
    // produced, and the last channel's values are stored.
    for (int c = 0; c < mChannels; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        float* ring = mRings[static_cast<size_t>(c)];
        pos = mReadPosition;
        e = mRingIndex;
        consumed = 0;
        int next = 0;  // next input sample to push
        produced = 0;
        // consumed is the unit position just past the newest pushed input. A position at or past
        // it means the next input must be pushed before an output can be formed.
        while (pos < end) {
            if (pos >= consumed) {
                ++e;
                ring[e & kRingMask] = in[next++];
                consumed += unitsPerInput;
                continue;
            }
            float y = 0.0f;
            if (haveTaps) {
                // pos lies within the newest input's U units, so offset is 0..U-1 and b is 0..P-1.
                // b + 1 reaches at most P, the extra branch.
                const int64_t offset = unitsPerInput + pos - consumed;  // 0 .. U-1
                const int64_t b = offset >> mFractionShift;
                const float f = static_cast<float>(offset & mFractionMask) * mFractionScale;
                const float w = Dot(mBranches[static_cast<size_t>(b)], ring, e);
                const float v = Dot(mBranches[static_cast<size_t>(b + 1)], ring, e);
                y = w + (v - w) * f;
            }
            out[produced++] = y;
            // Trace with U = 16384, step 32768 and 4 inputs (end 65536): push s0, output at offset
            // 0, pos 32768; push s1 and s2, output at offset 0, pos 65536; the loop ends and s3 is
            // pushed below. That gives 2 outputs and a carried position of 0.
            pos += mStep;
        }
        // Inputs beyond the last output position still enter the ring, so the next block's first
        // outputs see them.
        while (consumed < end) {
            ++e;
            ring[e & kRingMask] = in[next++];
            consumed += unitsPerInput;
        }
    }
    // consumed equals end here, so the carried position is how far the last step overshot the
    // block. It is never negative and is below the step.
    mReadPosition = pos - consumed;
    mRingIndex = e;
    return produced;
}

int CFsCwInterpolation::AdvanceSilent(int inputFrames) {
    if (mChannels == 0) {
        mReadPosition = 0;
        mRingIndex = 0;
        return 0;
    }
    const int n = inputFrames > 0 ? inputFrames : 0;
    const int64_t end = static_cast<int64_t>(n) * mPhases;
    int64_t produced = 0;
    // Ceiling of (end - pos) / step, which counts the output positions that fall before end. For
    // the trace in Process, (65536 + 32767) / 32768 = 2.
    if (mReadPosition < end) produced = (end - mReadPosition + mStep - 1) / mStep;
    mReadPosition = mReadPosition + produced * mStep - end;
    // Process advances e once per input, so the index moves by n even though nothing is written.
    mRingIndex += n;
    return static_cast<int>(produced);
}
