/*
 * Three-voice ensemble. Each side writes its input into a circular delay line whose write index
 * moves backward. Three taps are read at the write index plus a raised-sine offset, so a positive
 * offset reaches older samples; the taps are linearly interpolated and summed. The left side uses
 * phases A (fast) and B (slow). The right side uses C and D, which are rebuilt every sample from A
 * and B plus a stereo offset. Depth and stereo go through one-pole smoothers that update every 64
 * samples. The silence methods check, clear or skip the lines and phases.
 */
#include "engine/effector/QuelvarEnsemble.h"

#include <algorithm>
#include <cmath>

#include "engine/effector/EffectLfo.h"

namespace vex::effector {

namespace {
constexpr float kFastWeight = 0.0833333f;
constexpr float kOutputGain = 0.666f;
// The stereo smoother settles at 500 times its input, 500 * 0.002 * (1 + v^2) = 1 + v^2. The
// offset is therefore 0.666667 * v^2.
constexpr double kStereoScale = 0.666667;
// Example at r = 1 and fs = 44100: 20.8 / 44100 is about 4.72e-4 phase units per sample, which is
// 5.2 cycles per second on the 4-unit cycle.
constexpr double kFastCyclesPerRate = 20.8;  // phase units per second: 5.2 cycles of 4
constexpr double kSlowCyclesPerRate = 1.08;  // 0.27 cycles of 4
// Depth settles at 500 * setting * 2.56e-5 * fs. At fs = 44100 and v = 1 that is 0.5 * 0.0128 *
// 44100 = 282.24 samples.
constexpr float kDepthPerSample = 2.56e-5f;
constexpr float kSmoothingPole = 0.998f;
constexpr int32_t kUpdateInterval = 64;

// Phases wrap into -2..2. A phase reaching past -2 (a negative stereo offset) is raised by one
// cycle too, so the raised-sine polynomial is never evaluated outside its range.
inline float WrapPhase(float p) {
    // A single wrap each way is enough only while each step or offset stays under 4 units.
    if (p > 2.0f) p -= 4.0f;
    if (p < -2.0f) p += 4.0f;
    return p;
}
// `frames` steps of p = WrapPhase(p + step), taking runs that cannot wrap at once.
void AdvancePhase(float& phase, float step, int32_t frames) {
    if (frames <= 0) return;
    if (step == 0.0f) {
        phase = WrapPhase(phase + step);  // the first step may wrap; later ones change nothing
        return;
    }
    float p = phase;
    while (frames > 0) {
        double d = 0.0;
        const int32_t run = SteadyPhaseTicks(p, step, 2.0f, frames, d);
        if (run > 0) {
            p = static_cast<float>(static_cast<double>(p) + static_cast<double>(run) * d);
            frames -= run;
        } else {
            p = WrapPhase(p + step);
            --frames;
        }
    }
    phase = p;
}
}  // namespace

QuelvarEnsemble::QuelvarEnsemble()
    : mLeftLine(new float[kAllocatedLength + 1]()), mRightLine(new float[kAllocatedLength + 1]()) {
    QuelvarEnsemble::Reset();
}

float QuelvarEnsemble::RaisedSine(float phase) {
    // At p = 0, q = -1 and the result is about 0. At |p| = 1, q = 0 and it is 0.4999998. At |p| =
    // 2 it is about 1.
    const float q = std::fabs(phase) - 1.0f;
    const float q2 = q * q;
    return 0.4999998f + 0.499966f * q * (1.5703204f - 0.6421143f * q2 + 0.07186159f * q2 * q2);
}

void QuelvarEnsemble::SetEnsembleRate(float fs) {
    if (std::isfinite(fs) && fs > 0.0f) mFs = fs;
}

void QuelvarEnsemble::UpdateSteps() {
    const float fast = static_cast<float>(mRate * kFastCyclesPerRate / static_cast<double>(mFs));
    const float slow = static_cast<float>(mRate * kSlowCyclesPerRate / static_cast<double>(mFs));
    // Lane 3 gets step 0; Side reads only lanes 0 to 2.
    mStepA = {fast, fast, fast, 0.0f};
    mStepC = mStepA;
    mStepB = {slow, slow, slow, 0.0f};
    mStepD = mStepB;
}

void QuelvarEnsemble::SetParameter(uint32_t setting, float value) {
    const float v = ClampNormalized(value);
    switch (setting) {
        case 0:
            mStereoSetting = 1.0f + v * v;
            mStereoInput = 0.002f * mStereoSetting;
            break;
        case 1:
            mDepthSetting = 0.125f + 0.375f * v;
            mDepthInput = mDepthSetting * kDepthPerSample * mFs;
            break;
        case 2:
            // Steps are recomputed at once, so a rate change takes effect from the next sample.
            mRate = 0.1 + 0.9 * static_cast<double>(v);
            UpdateSteps();
            break;
        default: break;
    }
}

void QuelvarEnsemble::Reset() {
    // Above 44100 Hz the line uses all 8192 allocated samples; otherwise it uses 4096. Both fit
    // within kAllocatedLength.
    mWrapLength = mFs > 44100.0f ? 8192 : 4096;
    std::fill(mLeftLine.get(), mLeftLine.get() + kAllocatedLength + 1, 0.0f);
    std::fill(mRightLine.get(), mRightLine.get() + kAllocatedLength + 1, 0.0f);
    mLeftWrite = 0;
    mRightWrite = 0;
    // Three voices 120 degrees apart on the 4-unit cycle.
    const Lanes start = {2.0f / 3.0f, -2.0f / 3.0f, -2.0f, 0.0f};
    mA = mB = mC = mD = start;
    UpdateSteps();
    // Recomputed because SetEnsembleRate may have changed mFs. mSmoothedDepth itself keeps its
    // value.
    mDepthInput = mDepthSetting * kDepthPerSample * mFs;
    // The per-update input, not the settled value: the stereo offset glides in after a reset.
    mSmoothedStereo = 0.002f * mStereoSetting;
}

float QuelvarEnsemble::Side(const float* line, int32_t writeIndex, const Lanes& slow, const Lanes& fast) const {
    const float wrap = static_cast<float>(mWrapLength);
    float sum = 0.0f;
    for (size_t lane = 0; lane < 3; ++lane) {
        // Slow LFO at full weight plus the fast one at kFastWeight, scaled by the smoothed depth
        // in samples.
        float pos = static_cast<float>(writeIndex) + (RaisedSine(slow[lane]) + kFastWeight * RaisedSine(fast[lane])) * mSmoothedDepth;
        if (pos >= wrap) pos -= wrap;
        if (pos < 0.0f) pos += wrap;  // the raised sine dips a hair below 0 at its trough
        // Catches a NaN or any offset larger than one wrap.
        if (!(pos >= 0.0f && pos < wrap)) pos = 0.0f;
        const int32_t i = static_cast<int32_t>(pos);
        const float f = pos - static_cast<float>(i);
        // i + 1 can equal the wrap length; Render mirrors line[0] into that guard slot.
        sum += line[i] + (line[i + 1] - line[i]) * f;
    }
    return std::clamp(sum * kOutputGain, -1.0f, 1.0f);
}

bool QuelvarEnsemble::Settled() const {
    // True when one more smoother update would leave both values bit-for-bit unchanged.
    return mDepthInput + kSmoothingPole * mSmoothedDepth == mSmoothedDepth &&
           mStereoInput + kSmoothingPole * mSmoothedStereo == mSmoothedStereo;
}

bool QuelvarEnsemble::SilentTail(float limit) const {
    const size_t used = static_cast<size_t>(mWrapLength) + 1;
    return AllBelow(mLeftLine.get(), used, limit) && AllBelow(mRightLine.get(), used, limit);
}

void QuelvarEnsemble::ClearTail() {
    std::fill(mLeftLine.get(), mLeftLine.get() + kAllocatedLength + 1, 0.0f);
    std::fill(mRightLine.get(), mRightLine.get() + kAllocatedLength + 1, 0.0f);
}

void QuelvarEnsemble::AdvanceSilent(int32_t frames) {
    if (frames <= 0) return;
    // The smoothers are not stepped here, so the skip is exact only when Settled holds.
    for (size_t lane = 0; lane < kLanes; ++lane) {
        AdvancePhase(mA[lane], mStepA[lane], frames);
        AdvancePhase(mB[lane], mStepB[lane], frames);
    }
    // The right side's phases follow the left's of the last frame.
    const double offset = kStereoScale * (static_cast<double>(mSmoothedStereo) - 1.0);
    for (size_t lane = 0; lane < kLanes; ++lane) {
        mC[lane] = WrapPhase(static_cast<float>(mA[lane] + offset));
        mD[lane] = WrapPhase(static_cast<float>(mB[lane] + offset));
    }
    // Example: 5000 frames with a wrap of 4096 gives a step of 904, so a write index of 100
    // becomes 100 - 904 + 4096 = 3292.
    const int32_t step = frames % mWrapLength;
    mLeftWrite -= step;
    if (mLeftWrite < 0) mLeftWrite += mWrapLength;
    mRightWrite -= step;
    if (mRightWrite < 0) mRightWrite += mWrapLength;
}

void QuelvarEnsemble::Render(const StereoBuffer& in, const StereoBuffer& out, int32_t frames, SampleHook hook) {
    float* const left = mLeftLine.get();
    float* const right = mRightLine.get();
    for (int32_t k = 0; k < frames; ++k) {
        hook(k);
        ProcessEvents(k);
        // k restarts at 0 each call, so every Render call also updates the smoothers on its first
        // sample.
        if (k % kUpdateInterval == 0) {
            mSmoothedDepth = mDepthInput + kSmoothingPole * mSmoothedDepth;
            mSmoothedStereo = mStereoInput + kSmoothingPole * mSmoothedStereo;
        }
        left[mLeftWrite] = in.left[k];
        // Refreshed every sample because the write at index 0 can change line[0].
        left[mWrapLength] = left[0];
        right[mRightWrite] = in.right[k];
        right[mWrapLength] = right[0];

        for (size_t lane = 0; lane < kLanes; ++lane) {
            // Phases advance before the taps are read, matching AdvancePhase's step-then-wrap
            // order.
            mA[lane] = WrapPhase(mA[lane] + mStepA[lane]);
            mB[lane] = WrapPhase(mB[lane] + mStepB[lane]);
        }
        const float yL = Side(left, mLeftWrite, mB, mA);

        const double offset = kStereoScale * (static_cast<double>(mSmoothedStereo) - 1.0);
        for (size_t lane = 0; lane < kLanes; ++lane) {
            // The offset is taken from the current smoothed stereo value, so the right phases
            // glide as the smoother settles.
            mC[lane] = WrapPhase(static_cast<float>(mA[lane] + offset));
            mD[lane] = WrapPhase(static_cast<float>(mB[lane] + offset));
        }
        const float yR = Side(right, mRightWrite, mD, mC);

        out.left[k] = yL;
        out.right[k] = yR;
        // The write index moves backward, so larger tap offsets reach older input.
        if (--mLeftWrite < 0) mLeftWrite = mWrapLength - 1;
        if (--mRightWrite < 0) mRightWrite = mWrapLength - 1;
    }
}

}  // namespace vex::effector
