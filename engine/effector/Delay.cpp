/*
 * Implements a stereo delay with feedback. Each side writes its input plus the previous frame's
 * feedback into a circular line and reads it back at a time a fixed-rate LFO wobbles. The tap then
 * passes through a high-pass whose output feeds both the echo and the feedback path. Times are
 * either free milliseconds or tempo-synced entries of kNoteTable, shortened to fit the line.
 * SetParameter and SetTempo update targets and feedback gains, Process glides the current values
 * towards those targets once per frame, and Reset snaps them there. SilentTail, ClearTail and
 * AdvanceSilent let silence be skipped.
 */
#include "engine/effector/Delay.h"

#include <cmath>
#include <initializer_list>

#include "engine/ParameterCatalogue.h"
#include "engine/dsp/Curves.h"

namespace vex::effector {

namespace {

constexpr float kSmoothing = 1.0f / 256.0f;
constexpr float kMaxReadDelay = static_cast<float>(Delay::kLineLength - 1);

// NaN-safe limit: fmax/fmin return the number when the other operand is NaN.
float Limit(float x, float low, float high) { return std::fmin(std::fmax(x, low), high); }

}  // namespace

Delay::Delay() : mLfoLeft(mSampleRate), mLfoRight(mSampleRate) {
    // The lines start zero-filled, and the right LFO starts at phase 0.5 while the left starts at
    // its default.
    mLeft.samples.reset(new float[kLineLength]());
    mRight.samples.reset(new float[kLineLength]());
    mLfoRight.SetPhase(0.5f);
    Reset();
}

float Delay::Line::WriteAndRead(float x, float delay) {
    // Every stored sample is limited to -1..1, which bounds what circulates in the feedback loop
    // and turns NaN into -1.
    samples[counter & kLineMask] = Limit(x, -1.0f, 1.0f);
    const uint32_t whole = static_cast<uint32_t>(delay);
    const float fraction = delay - static_cast<float>(whole);
    // The read happens before the counter advances, so a delay of 0 returns the sample just
    // written.
    const float a = samples[(counter - whole) & kLineMask];
    const float b = samples[(counter - whole - 1u) & kLineMask];
    ++counter;
    return a + (b - a) * fraction;
}

void Delay::Reset() {
    // Smoothed values jump straight to their targets, so the first block after a reset has no
    // glide.
    mTimeLeft = mSync ? mSyncedTimeLeft : mFreeTimeLeft;
    mTimeRight = mSync ? mSyncedTimeRight : mFreeTimeRight;
    mFeedbackLeft = mFeedbackTargetLeft;
    mFeedbackRight = mFeedbackTargetRight;
    mLevel = mLevelTarget;
    // Both coefficients depend on the sample rate, so they are recomputed on every reset. LFO
    // phases are kept.
    mHighPassPole = std::exp(-2.0f * 3.14159265f * kHighPassHz / mSampleRate);
    mTimeSmoothing = 35.15625f / mSampleRate;
    mTapLeft = mHighPassLeft = mTapRight = mHighPassRight = 0.0f;
    mFeedbackSampleLeft = mFeedbackSampleRight = 0.0f;
    for (Line* line : {&mLeft, &mRight}) {
        line->counter = 0;
        for (int32_t i = 0; i < kLineLength; ++i) line->samples[i] = 0.0f;
    }
}

bool Delay::Settled() const {
    const float targetLeft = mSync ? mSyncedTimeLeft : mFreeTimeLeft;
    const float targetRight = mSync ? mSyncedTimeRight : mFreeTimeRight;
    // Uses exact equality, so it is true right after Reset or once each smoother has landed
    // exactly on its target.
    return mTimeLeft == targetLeft && mTimeRight == targetRight && mFeedbackLeft == mFeedbackTargetLeft &&
           mFeedbackRight == mFeedbackTargetRight && mLevel == mLevelTarget;
}

bool Delay::SilentTail(float limit) const {
    const float state[] = {mTapLeft, mHighPassLeft, mTapRight, mHighPassRight, mFeedbackSampleLeft, mFeedbackSampleRight};
    // The six state values are checked first; the two full lines are scanned only when all of them
    // are below the limit.
    if (PeakOf(state, 6) >= limit) return false;
    return PeakOf(mLeft.samples.get(), kLineLength) < limit && PeakOf(mRight.samples.get(), kLineLength) < limit;
}

void Delay::ClearTail() {
    mTapLeft = mHighPassLeft = mTapRight = mHighPassRight = 0.0f;
    mFeedbackSampleLeft = mFeedbackSampleRight = 0.0f;
    for (Line* line : {&mLeft, &mRight}) {
        for (int32_t i = 0; i < kLineLength; ++i) line->samples[i] = 0.0f;
    }
}

void Delay::AdvanceSilent(int32_t frames) {
    // The LFOs and write counters move as the same number of Process frames would move them.
    // Times, feedback and level are not smoothed here.
    mLfoLeft.Advance(kLfoRateHz, frames);
    mLfoRight.Advance(kLfoRateHz, frames);
    mLeft.counter += static_cast<uint32_t>(frames);
    mRight.counter += static_cast<uint32_t>(frames);
}

void Delay::SetSampleRate(float hz) {
    // The LFOs take the rate only when IsUsableSampleRate accepts it; StoreSampleRateAndReset runs
    // either way.
    if (IsUsableSampleRate(hz)) {
        mLfoLeft.SetSampleRate(hz);
        mLfoRight.SetSampleRate(hz);
    }
    StoreSampleRateAndReset(hz);
}

float Delay::SyncedTime(int32_t step, float bpm, float rate) {
    if (step < 0) step = 0;
    if (step >= kNumNoteValues) step = kNumNoteValues - 1;
    // This is the line's length in milliseconds at this rate; a synced time longer than that could
    // not be read back.
    const float lineMs = static_cast<float>(kLineLength) * 1000.0f / rate;
    float t = kNoteTable[step] * 1000.0f * (1.0f / bpm);
    // Steps to lower table indices until the time fits. Step 0 is returned even if its time is
    // still longer than the line.
    while (t > lineMs && step > 0) {
        --step;
        t = kNoteTable[step] * 1000.0f * (1.0f / bpm);
    }
    return t;
}

void Delay::RecomputeSyncedTimes() {
    mSyncedTimeLeft = SyncedTime(mSyncedStepLeft, mTempo, mSampleRate);
    mSyncedTimeRight = SyncedTime(mSyncedStepRight, mTempo, mSampleRate);
}

void Delay::RecomputeFeedbackTargets() {
    const float a = mFeedbackAmount;
    // log10(0) is -inf, so very small amounts give gains of exactly 0 instead.
    if (a < 0.0001f) {
        mFeedbackTargetLeft = mFeedbackTargetRight = 0.0f;
        return;
    }
    const float timeLeft = mSync ? mSyncedTimeLeft : mFreeTimeLeft;
    const float timeRight = mSync ? mSyncedTimeRight : mFreeTimeRight;
    // a^(t / 250 ms)
    const float logA = std::log10(a);
    // The gain per repeat is a^(t/250), so the echo loses a factor of a every 250 ms whatever the
    // delay time: a = 0.5 with t = 500 ms gives 0.25 per repeat. It uses target times, not
    // smoothed ones.
    mFeedbackTargetLeft = std::pow(10.0f, timeLeft * 0.004f * logA);
    mFeedbackTargetRight = std::pow(10.0f, timeRight * 0.004f * logA);
}

void Delay::SetTempo(float bpm) {
    // Invalid tempi are ignored and the last valid one is kept.
    if (!std::isfinite(bpm) || bpm <= 0.0f) return;
    mTempo = bpm;
    if (mSync) RecomputeSyncedTimes();
}

void Delay::SetParameter(uint32_t subIndex, float value) {
    const float v = ClampNormalized(value);
    switch (subIndex) {
        case 0: {
            // Step 0 of 2 means free time and any other step means sync. An unchanged mode returns
            // without recomputing the gains.
            const bool sync = NormalizedToStepIndex(2, 0, v) != 0;
            if (sync == mSync) return;
            mSync = sync;
            // The synced times may be stale (tempo changes are not followed while sync is off).
            if (sync) RecomputeSyncedTimes();
            break;
        }
        case 1:
            mFeedbackAmount = 0.95f * v;
            break;
        case 2:
            // Computes min + v * (max - min) with a single rounding.
            mFreeTimeLeft = std::fma(kMaxTimeMs - kMinTimeMs, v, kMinTimeMs);
            break;
        case 3:
            mFreeTimeRight = std::fma(kMaxTimeMs - kMinTimeMs, v, kMinTimeMs);
            break;
        case 4:
            mSyncedStepLeft = NormalizedToStepIndex(kNumNoteValues, 0, v);
            // Synced times are kept current even while sync is off.
            RecomputeSyncedTimes();
            break;
        case 5:
            mSyncedStepRight = NormalizedToStepIndex(kNumNoteValues, 0, v);
            RecomputeSyncedTimes();
            break;
        case 6:
            // Level does not enter the feedback gains, so this case returns before they are
            // recomputed.
            mLevelTarget = v;
            return;
        default:
            return;
    }
    // Mode, amount and both kinds of time all enter the feedback gains, so the gains are rebuilt
    // after any of them changes.
    RecomputeFeedbackTargets();
}

void Delay::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    // The LFO rate is fixed and no event moves the sample rate: the steps hold over the block.
    const float stepLeft = mLfoLeft.Increment(kLfoRateHz);
    const float stepRight = mLfoRight.Increment(kLfoRateHz);
    const float samplesPerMs = mSampleRate * 0.001f;
    for (int32_t k = 0; k < frames; ++k) {
        // Runs before this frame's parameters are read, so anything it changes applies from this
        // frame on.
        ProcessEvents(k);
        const float left = in.left[k];
        const float right = in.right[k];

        const float l1 = mLfoLeft.TickBy(stepLeft);
        const float l2 = mLfoRight.TickBy(stepRight);
        // Converts milliseconds to samples and limits the result to the line. At 48000 Hz, 100 ms
        // with the LFO at 0 gives 4800 samples; a NaN delay becomes 0.
        const float delayLeft = Limit((mTimeLeft + kLfoDepthMs * l1) * samplesPerMs, 0.0f, kMaxReadDelay);
        const float delayRight =
            Limit(mTimeRight * samplesPerMs + kLfoDepthMs * samplesPerMs * l2, 0.0f, kMaxReadDelay);

        // The written sample includes the previous frame's feedback, so the loop adds one frame on
        // top of the delay.
        const float tapLeft = mLeft.WriteAndRead(left + mFeedbackSampleLeft, delayLeft);
        // One-pole high-pass: the difference of successive taps plus the pole times the previous
        // output. It removes DC from both the echo and the loop.
        mHighPassLeft = (tapLeft - mTapLeft) + mHighPassPole * mHighPassLeft;
        mTapLeft = tapLeft;
        const float tapRight = mRight.WriteAndRead(right + mFeedbackSampleRight, delayRight);
        mHighPassRight = (tapRight - mTapRight) + mHighPassPole * mHighPassRight;
        mTapRight = tapRight;

        mFeedbackSampleLeft = mFeedbackLeft * mHighPassLeft;
        mFeedbackSampleRight = mFeedbackRight * mHighPassRight;
        // The dry input passes at unity; only the echo is scaled by the level.
        out.left[k] = left + mLevel * mHighPassLeft;
        out.right[k] = right + mLevel * mHighPassRight;

        // Smoothing comes after the output, so a target changed at frame k starts gliding from
        // frame k + 1. Times use the rate-dependent mTimeSmoothing, while feedback and level use
        // 1/256.
        const float targetLeft = mSync ? mSyncedTimeLeft : mFreeTimeLeft;
        const float targetRight = mSync ? mSyncedTimeRight : mFreeTimeRight;
        mTimeLeft = SmoothTowards(mTimeLeft, targetLeft, mTimeSmoothing);
        mTimeRight = SmoothTowards(mTimeRight, targetRight, mTimeSmoothing);
        mFeedbackLeft = SmoothTowards(mFeedbackLeft, mFeedbackTargetLeft, kSmoothing);
        mFeedbackRight = SmoothTowards(mFeedbackRight, mFeedbackTargetRight, kSmoothing);
        mLevel = SmoothTowards(mLevel, mLevelTarget, kSmoothing);
    }
}

}  // namespace vex::effector
