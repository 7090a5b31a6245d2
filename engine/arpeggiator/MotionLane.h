#pragma once
// Motion lane: moves one target parameter from step value to step value of the sequence, gliding
// linearly, and sends the value as ParameterChange events (normalised 0..1).
//
// The glide is updated every kUpdateInterval samples; each update covers `glide coefficient` of
// the step's distance, so a full step's distance takes 1 / ((1 - g)^2 * 100 + 4/3) seconds for a
// glide setting g >= 0.01 (about 10 ms at 0.01, 38 ms at 0.5, 0.75 s at 1); below 0.01 the
// value jumps at once. A value is sent only when it differs from the last one sent, except that
// the first update after a start always sends.

#include <cstdint>

#include "engine/arpeggiator/ArpClock.h"
#include "engine/arpeggiator/EventList.h"

namespace vex::arpeggiator {

class MotionLane {
public:
    static constexpr int32_t kMaxSteps = 16;
    static constexpr int32_t kUpdateInterval = 64;

    // steps: 1-16. clock: gives the step row.
    MotionLane(int32_t steps, const ArpClock* clock);

    // Parameter id to send (0-275), or -1 for "Off" (its events carry id -1 and are skipped).
    void SetTarget(int32_t parameterId) { mTarget = parameterId; }
    // step 0-15 (others ignored); x normalised, clamped to 0..1 (NaN -> 0).
    void SetStepValue(int32_t step, float x);
    // x normalised "Arp Glide" 0..1, clamped (NaN -> 0).
    void SetGlide(float x);
    // stepCount 1-16, position stepCount - 1.
    void SetStepCount(int32_t stepCount, int32_t position);
    // hz > 0 (others ignored). The current value returns to 0; the glide coefficient is kept.
    void SetSampleRate(float hz);

    // The sequence starts: the first update sends whatever the value; the value stands at the
    // first row's step value.
    void Start();
    // Restart of the sequence: current row -1, value 0.
    void Reset();
    // The clock reached a new step: glide from the present value toward the row's step value,
    // with one update at once.
    void Step(int32_t sampleOffset, EventList& events);
    // One glide update; appends a ParameterChange event when the value is to be sent.
    void Update(int32_t sampleOffset, EventList& events);

    int32_t Target() const { return mTarget; }
    int32_t CurrentRow() const { return mCurrentRow; }
    float CurrentValue() const { return mCurrentValue; }
    float TargetValue() const { return mTargetValue; }
    float GlideCoefficient() const { return mGlideCoefficient; }
    float StepValue(int32_t step) const { return mStepValues[step & 15]; }
    int32_t StepCount() const { return mStepCount; }

private:
    int32_t mTarget = -1;
    float mSampleRate = 44100.0f;
    bool mSendFlag = false;
    float mStepValues[kMaxSteps] = {};
    const ArpClock* mClock;
    int32_t mStepCount = kMaxSteps;
    int32_t mCurrentRow = 0;
    int32_t mStepCountPosition = kMaxSteps - 1;
    float mGlideCoefficient = 1.0f;
    float mCurrentValue = 0.0f;
    float mTargetValue = 0.0f;
    float mStartValue = 0.0f;
    int32_t mUpdateInterval = kUpdateInterval;
    float mGlideSampleRate = 44100.0f;
    float mLastSent = -1.0f;
};

}  // namespace vex::arpeggiator
