/*
 * Moves a lane's value toward the step value of the row the shared clock names, and emits
 * ParameterChange events for it. Step sets a new target, makes the present value the glide origin,
 * and runs one Update. Update advances by a fixed fraction of the origin-to-target distance, stops
 * at the target, and appends an event only when the value differs from the last one sent or a
 * Start asked for a send.
 */
#include "engine/arpeggiator/MotionLane.h"

#include <cmath>

namespace vex::arpeggiator {

namespace {

float ClampUnit(float x) {
    if (!(x > 0.0f)) return 0.0f;  // NaN and negatives
    return x < 1.0f ? x : 1.0f;
}

}  // namespace

// A step count outside 1-16 leaves the 16-step defaults in place.
MotionLane::MotionLane(int32_t steps, const ArpClock* clock) : mClock(clock) {
    if (steps >= 1 && steps <= kMaxSteps) {
        mStepCount = steps;
        mStepCountPosition = steps - 1;
    }
}

void MotionLane::SetStepValue(int32_t step, float x) {
    if (step >= 0 && step < kMaxSteps) mStepValues[step] = ClampUnit(x);
}

void MotionLane::SetGlide(float x) {
    x = ClampUnit(x);
    if (x < 0.01f) {
        mGlideCoefficient = 1000.0f;  // far beyond one step's distance: the value jumps
        return;
    }
    const float slow = 1.0f - x;
    const float stepsPerSecond = slow * slow * 100.0f + 1.3333334f;
    // For example, x = 0.5 gives slow 0.5 and 26.33 steps per second, so each 64-sample update at
    // 44100 Hz covers about 0.038 of the distance. A full glide then takes about 26 updates,
    // roughly 38 ms.
    mGlideCoefficient = stepsPerSecond * static_cast<float>(mUpdateInterval) / mGlideSampleRate;
}

void MotionLane::SetStepCount(int32_t stepCount, int32_t position) {
    if (stepCount < 1 || stepCount > kMaxSteps) return;
    mStepCount = stepCount;
    mStepCountPosition = position;
}

void MotionLane::SetSampleRate(float hz) {
    if (!(std::isfinite(hz) && hz > 0.0f)) return;
    mSampleRate = hz;
    mGlideSampleRate = hz;
    mCurrentValue = 0.0f;
}

void MotionLane::Start() {
    mSendFlag = true;
    const int32_t row = mClock->StepRow(mStepCount);
    mTargetValue = mStepValues[row];
    mStartValue = mTargetValue;
    mCurrentValue = mTargetValue;
}

void MotionLane::Reset() {
    mCurrentRow = -1;
    mCurrentValue = 0.0f;
}

void MotionLane::Step(int32_t sampleOffset, EventList& events) {
    const int32_t row = mClock->StepRow(mStepCount);
    mCurrentRow = row;
    mTargetValue = mStepValues[row];
    mStartValue = mCurrentValue;
    Update(sampleOffset, events);
}

void MotionLane::Update(int32_t sampleOffset, EventList& events) {
    const float distance = mTargetValue - mStartValue;
    float v = mCurrentValue + distance * mGlideCoefficient;
    // The sign of the distance picks which side to clamp on, so an overshoot from a large
    // coefficient lands exactly on the target.
    if (distance > 0.0f) {
        v = v < mTargetValue ? v : mTargetValue;
    } else {
        v = v > mTargetValue ? v : mTargetValue;
    }
    mCurrentValue = v;
    if (!mSendFlag && v == mLastSent) return;
    mSendFlag = false;
    events.Append(MakeParameterChangeEvent(static_cast<uint32_t>(mTarget), sampleOffset, v));
    mLastSent = v;
}

}  // namespace vex::arpeggiator
