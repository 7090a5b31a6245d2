/*
 * Tests MotionLane by pairing a lane built with 16 steps and target id 41 with an ArpClock whose
 * mStep each test sets directly, then reading back the parameter-change events the lane writes
 * into an EventList. StepTo moves the clock before calling Step, and bare Update calls stand for
 * the periodic glide updates between steps. Sent drains the list so each check sees only new
 * output. The cases cover the glide coefficient, sending only changed values, linear glide, an off
 * target, clamping and backward rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/arpeggiator/MotionLane.h"

using namespace vex::arpeggiator;

namespace {

class MotionLaneFixture : public ::testing::Test {
protected:
    MotionLaneFixture() : lane(16, &clock), events(1024) { lane.SetTarget(41); }

    // Values sent since the last call.
    std::vector<float> Sent() {
        std::vector<float> values;
        // Every queued event must be a parameter change for the lane's current target, so a test
        // that changes the target checks against the new id.
        for (size_t i = 0; i < events.Size(); ++i) {
            EXPECT_EQ(events[i].type, vex::kSynthEventParameterChange);
            EXPECT_EQ(events[i].Id(), lane.Target());
            values.push_back(events[i].value);
        }
        // Clearing here is what makes each call report only values sent since the previous one.
        events.Clear();
        return values;
    }

    void StepTo(int32_t step, int32_t offset = 0) {
        // The lane takes its row from the clock, so the step must be set before Step runs.
        clock.mStep = step;
        lane.Step(offset, events);
    }

    ArpClock clock;
    MotionLane lane;
    EventList events;
};

TEST_F(MotionLaneFixture, GlideCoefficient) {
    struct Case {
        float x;
        float coefficient;
    };
    // Below about 0.01, and for negatives, the change is immediate (1000). At 1 it is about
    // 0.001935 per 64-sample update. At 0.5 it is (25 + 1.3333334) * 64 / 44100, about 0.0382.
    const Case cases[] = {
        {0.0f, 1000.0f},
        {0.0099f, 1000.0f},
        {-5.0f, 1000.0f},
        {1.0f, 1.3333334f * 64.0f / 44100.0f},
        {7.0f, 1.3333334f * 64.0f / 44100.0f},  // clamped to 1
        {0.5f, (0.25f * 100.0f + 1.3333334f) * 64.0f / 44100.0f},
    };
    for (const Case& c : cases) {
        lane.SetGlide(c.x);
        EXPECT_FLOAT_EQ(lane.GlideCoefficient(), c.coefficient) << c.x;
    }
    // A new sample rate does not recompute the coefficient; the next SetGlide uses it.
    lane.SetSampleRate(22050.0f);
    EXPECT_FLOAT_EQ(lane.GlideCoefficient(), (0.25f * 100.0f + 1.3333334f) * 64.0f / 44100.0f);
    lane.SetGlide(1.0f);
    EXPECT_FLOAT_EQ(lane.GlideCoefficient(), 1.3333334f * 64.0f / 22050.0f);
}

TEST_F(MotionLaneFixture, ImmediateGlideSendsEachChangedStepValueOnce) {
    lane.SetGlide(0.0f);
    lane.SetStepValue(0, 0.25f);
    lane.SetStepValue(1, 0.25f);
    lane.SetStepValue(2, 0.75f);
    lane.Start();
    EXPECT_FLOAT_EQ(lane.CurrentValue(), 0.25f);
    // The offset passed to Step becomes the event's sampleOffset.
    StepTo(0, 46);
    ASSERT_EQ(events.Size(), 1u);
    EXPECT_EQ(events[0].sampleOffset, 46);
    EXPECT_EQ(Sent(), (std::vector<float>{0.25f}));  // the first step after a start always sends
    // With an immediate glide the value is already at the target, so updates send nothing.
    for (int32_t i = 0; i < 5; ++i) lane.Update(0, events);
    EXPECT_TRUE(Sent().empty());
    StepTo(1);
    EXPECT_TRUE(Sent().empty());  // same value: nothing
    StepTo(2);
    EXPECT_EQ(Sent(), (std::vector<float>{0.75f}));

    // After a restart the first step sends even an unchanged value.
    lane.Reset();
    EXPECT_EQ(lane.CurrentRow(), -1);
    lane.SetStepValue(0, 0.75f);
    lane.Start();
    StepTo(0);
    EXPECT_EQ(Sent(), (std::vector<float>{0.75f}));
}

TEST_F(MotionLaneFixture, SlowestGlideRisesLinearlyAndStopsAtTheTarget) {
    lane.SetGlide(1.0f);
    lane.SetStepValue(0, 0.0f);
    lane.SetStepValue(1, 1.0f);
    lane.Start();
    StepTo(0);
    EXPECT_EQ(Sent(), (std::vector<float>{0.0f}));
    StepTo(1);  // one update at once
    const float rise = 1.3333334f * 64.0f / 44100.0f;
    float expected = rise;
    std::vector<float> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0], expected);
    int32_t updates = 1;
    // Each update adds about 0.001935, so reaching 1 takes ceil(1 / 0.001935) = 517 updates
    // counting the one from StepTo. That is 33088 samples, about 0.75 s at 44100. The 2000 cap
    // stops a runaway loop.
    while (lane.CurrentValue() < 1.0f && updates < 2000) {
        lane.Update(0, events);
        ++updates;
        expected = expected + rise;
        if (expected > 1.0f) expected = 1.0f;
        sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << updates;  // every update sends while the value moves
        ASSERT_NEAR(sent[0], expected, 1e-5f);
    }
    // About 0.75 s of 64-sample updates to cover the distance.
    EXPECT_EQ(updates, 517);
    EXPECT_EQ(lane.CurrentValue(), 1.0f);
    lane.Update(0, events);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MotionLaneFixture, NextStepGlidesFromWhereTheValueStands) {
    lane.SetGlide(1.0f);
    lane.SetStepValue(0, 0.0f);
    lane.SetStepValue(1, 1.0f);
    lane.SetStepValue(2, 0.0f);
    lane.Start();
    StepTo(0);
    StepTo(1);
    for (int32_t i = 0; i < 9; ++i) lane.Update(0, events);
    const float reached = lane.CurrentValue();
    // Ten increments: one from StepTo(1) plus the nine updates.
    EXPECT_NEAR(reached, 10.0f * 1.3333334f * 64.0f / 44100.0f, 1e-5f);
    Sent();
    StepTo(2);  // falls from `reached` toward 0, by the share of that shorter distance
    const std::vector<float> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The step is the same share of the remaining distance, so a shorter gap moves by less per
    // update.
    EXPECT_NEAR(sent[0], reached - reached * 1.3333334f * 64.0f / 44100.0f, 1e-6f);
}

TEST_F(MotionLaneFixture, OffTargetStillSendsWithNegativeId) {
    lane.SetTarget(-1);
    lane.SetGlide(0.0f);
    lane.SetStepValue(0, 0.5f);
    lane.Start();
    StepTo(0);
    ASSERT_EQ(events.Size(), 1u);
    EXPECT_EQ(events[0].Id(), -1);
    EXPECT_FLOAT_EQ(events[0].value, 0.5f);
}

TEST_F(MotionLaneFixture, StepValuesAreClampedAndRowsFollowTheClock) {
    // NaN and values below 0 become 0, and 3 becomes 1. Index 16 lies past the 16 steps and
    // changes nothing.
    lane.SetStepValue(0, NAN);
    lane.SetStepValue(1, 3.0f);
    lane.SetStepValue(2, -1.0f);
    lane.SetStepValue(16, 0.5f);  // ignored
    EXPECT_EQ(lane.StepValue(0), 0.0f);
    EXPECT_EQ(lane.StepValue(1), 1.0f);
    EXPECT_EQ(lane.StepValue(2), 0.0f);

    lane.SetStepCount(4, 3);
    clock.mMode = 1;  // backward over 4 steps: rows 3, 2, 1, 0
    lane.SetStepValue(3, 0.3f);
    lane.SetGlide(0.0f);
    lane.Start();
    // mStep starts at -1, which reads as step 0. Backward over 4 steps that is row 3, so Start
    // already holds 0.3.
    EXPECT_FLOAT_EQ(lane.CurrentValue(), 0.3f);
    StepTo(0);
    EXPECT_EQ(lane.CurrentRow(), 3);
    StepTo(1);
    EXPECT_EQ(lane.CurrentRow(), 2);
}

}  // namespace
