/*
 * Implements the hall reverb as one sample loop. The constructor sizes a single memory block (comb
 * region, then diffuser region) and calls Reset, which zeroes it and points the two region
 * pointers into it. SetParameter only stores the decay index, the damping pole and the mix target.
 * ProcessStereo copies those into block values every 64 samples, runs the four diffuser lanes and
 * the comb bank on each sample, and feeds the left and right tap sums back into lanes 2 and 3.
 * LatchSettled and TailPeak report whether the reverb has come to rest.
 */
#include "engine/effector/SmoothHallReverb.h"

#include <algorithm>
#include <cmath>

namespace vex::effector {

namespace {
// Both frame counts are powers of two (32768 and 16384), so each mask wraps a frame index with a
// single AND.
constexpr uint32_t kCombMask = SmoothHallReverb::kCombFrames - 1;
constexpr uint32_t kDiffuserMask = SmoothHallReverb::kDiffuserFrames - 1;
}  // namespace

SmoothHallReverb::SmoothHallReverb()
    : mLengths(ReverbLineLengths::ForRate(mSampleRate)),
      mDecayTables(BuildReverbDecayTables()),
      mMemory(kCombSize + kDiffuserSize, 0.0f) {
    mInputGain = kInputGain;
    // Reset also sets the region pointers, so it must run before ProcessStereo can use them.
    Reset();
}

void SmoothHallReverb::Reset() {
    mDiffuserInputs.fill(0.0f);
    mDiffuserOutputs.fill(0.0f);
    mCombStates.fill(0.0f);
    // The pointers are taken from mMemory again on each Reset; the diffuser region starts
    // kCombSize floats in.
    mCombRegion = mMemory.data();
    mDiffuserRegion = mMemory.data() + kCombSize;
    std::fill(mMemory.begin(), mMemory.end(), 0.0f);
}

bool SmoothHallReverb::LatchSettled() const {
    // Mirrors LatchBlockValues term by term. The last test holds only once one more glide step
    // rounds back to the same float mix.
    return mLatchedDecayIndex == mDecayIndex && mLatchedMixTarget == mMixTarget && mLatchedInputGain == mInputGain &&
           mMix + (mMixTarget - mMix) * kMixSmoothing == mMix;
}

float SmoothHallReverb::TailPeak() const {
    // The peak covers the whole memory block plus the twelve diffuser and comb state values.
    float peak = PeakOf(mMemory.data(), static_cast<int32_t>(mMemory.size()));
    for (const auto* state : {&mDiffuserInputs, &mDiffuserOutputs, &mCombStates}) {
        peak = std::fmax(peak, PeakOf(state->data(), 4));
    }
    return peak;
}

void SmoothHallReverb::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    switch (subIndex) {
        case 0:
            // v = 0.5 gives 63.55, truncated to 63; v = 1 gives 127, capped at the last table
            // step.
            mDecayIndex = std::min(static_cast<int32_t>(std::fma(v, 126.900002f, 0.1f)),
                                   kReverbDecaySteps - 1);
            break;
        case 1: {
            // The pole uses the sample rate set at the time of this call, and mInverseFirstComb is
            // refreshed with it.
            mDamping = ReverbDampingPole(v, mSampleRate);
            mInverseFirstComb = 1.0f / static_cast<float>(mLengths.comb[0]);
            break;
        }
        case 2:
            mMixTarget = v * v;
            break;
        default:
            break;
    }
}

void SmoothHallReverb::LatchBlockValues() {
    mLatchedDecayIndex = mDecayIndex;
    mLatchedMixTarget = mMixTarget;
    // New decay, damping and input-gain values reach the signal only here, so a change takes
    // effect at the next multiple of 64 samples.
    for (int k = 0; k < 4; ++k) mFeedbackGains[k] = mDecayTables[k][mLatchedDecayIndex];
    mDampingGains = ReverbDampingGains(mDamping, mInverseFirstComb, mLengths.comb);
    mLatchedInputGain = mInputGain;
    // One glide step per latch; each step closes about 0.31% of the gap to the target.
    mMix = mMix + (mLatchedMixTarget - mMix) * kMixSmoothing;
}

void SmoothHallReverb::ProcessStereo(const StereoBuffer& in, const StereoBuffer& out, int32_t frames,
                                     SampleHook hook) {
    // A negative count becomes zero, so nothing is processed.
    frames = std::clamp(frames, 0, kMaxBlockFrames);
    float* const comb = mCombRegion;
    float* const diffuser = mDiffuserRegion;
    for (int32_t i = 0; i < frames; ++i) {
        hook(i);
        // Latches at samples 0, 64, 128 and so on, counted from the start of each call.
        if ((i & 63) == 0) LatchBlockValues();

        const float inL = in.left[i];
        const float inR = in.right[i];
        const float x = ClampUnit((inL + inR) * mLatchedInputGain);
        // a = 1.12 x, limited again to [-1, 1].
        const float a = ClampUnit(std::fma(x, kPreStageGain, x));

        // Four allpass lanes on one interleaved line: lane 0 diffuses the input, lane 1 the
        // output of lane 0 one sample later, lanes 2 and 3 the left and right tap sums.
        const uint32_t wp = mWritePosition;
        // Lanes 1 to 3 take values stored on the previous sample, so each link between lanes adds
        // one sample of delay.
        const float u[4] = {a, mDiffuserInputs[1], mDiffuserInputs[2], mDiffuserInputs[3]};
        float lane[4];
        TickReverbDiffuser(diffuser, kDiffuserMask, wp, mLengths, 0, u, lane);
        for (int k = 0; k < 4; ++k) mDiffuserOutputs[k] = lane[k];
        mDiffuserInputs[1] = lane[0];

        // Comb bank, then its taps.
        float tl[4];
        float tr[4];
        TickReverbCombBank(comb, kCombMask, wp, mLengths, mFeedbackGains, mDampingGains, mCombStates, lane[1] * 0.5f,
                           tl, tr);
        const float leftSum = (tl[1] + tl[0]) + (tl[2] + tl[3]);
        const float rightSum = (tr[1] + tr[0]) + (tr[2] + tr[3]);
        // These scaled tap sums enter lanes 2 and 3 only on the next sample.
        mDiffuserInputs[2] = 0.4f * leftSum;
        mDiffuserInputs[3] = 0.4f * rightSum;

        const float wetL = ClampUnit(lane[2]);
        const float wetR = ClampUnit(lane[3]);
        // For example, mix 0.25 gives a wet gain of 0.4375 and a dry gain of 0.75.
        const float wetGain = mMix * 1.75f;
        const float dryGain = 1.0f - mMix;
        out.left[i] = ClampUnit(std::fma(wetGain, wetL, dryGain * inL));
        out.right[i] = ClampUnit(std::fma(wetGain, wetR, dryGain * inR));

        // The write position counts down and wraps as an unsigned value; the masks are passed
        // along with it.
        mWritePosition = wp - 1;
    }
}

}  // namespace vex::effector
