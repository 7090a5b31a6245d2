#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/arpeggiator/ArpClock.h"

using vex::arpeggiator::ArpClock;

namespace {

struct RowCase {
    int32_t mode;
    int32_t stepCount;
    std::vector<int32_t> rows;  // rows for steps 0, 1, 2, ...
};

class StepRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(StepRowTest, RowsFollowTheModeOrder) {
    const RowCase& c = GetParam();
    ArpClock clock;
    clock.mMode = c.mode;
    for (size_t step = 0; step < c.rows.size(); ++step) {
        clock.mStep = static_cast<int32_t>(step);
        EXPECT_EQ(clock.StepRow(c.stepCount), c.rows[step]) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StepRowTest,
    ::testing::Values(RowCase{0, 4, {0, 1, 2, 3, 0}},   // FWD
                      RowCase{1, 4, {3, 2, 1, 0, 3}},   // BKWD
                      RowCase{2, 4, {0, 2, 0, 2, 0}},   // ODD
                      RowCase{3, 4, {1, 3, 1, 3, 1}},   // EVEN
                      RowCase{4, 4, {0, 3, 2, 1, 0}},   // THREE
                      RowCase{2, 5, {0, 2, 4, 1, 3}},   // ODD over an odd count visits every row
                      RowCase{0, 1, {0, 0, 0}}, RowCase{1, 1, {0, 0, 0}}, RowCase{2, 1, {0, 0, 0}},
                      RowCase{3, 1, {0, 0, 0}}, RowCase{4, 1, {0, 0, 0}}, RowCase{5, 1, {0, 0, 0}}));

TEST(ArpClock, StepBeforeTheFirstAdvanceReadsAsStepZero) {
    ArpClock clock;
    clock.mMode = 1;
    ASSERT_EQ(clock.mStep, -1);
    EXPECT_EQ(clock.StepRow(16), 15);
    EXPECT_EQ(clock.StepRow(0), 0);  // a nonsense count gives row 0, not a division by zero
}

TEST(ArpClock, HugeStepCountStaysInRange) {
    ArpClock clock;
    clock.mStep = 2147483000;
    for (int32_t mode = 0; mode < 6; ++mode) {
        clock.mMode = mode;
        const int32_t row = clock.StepRow(16);
        EXPECT_GE(row, 0);
        EXPECT_LT(row, 16);
    }
}

uint32_t FixedWallClock() { return 1234567u; }
uint32_t ZeroWallClock() { return 0u; }

TEST(ArpClock, RandomTableIsTheShiftRegisterSequenceOfTheWallClock) {
    ArpClock clock;
    clock.SetWallClock(&FixedWallClock);
    clock.RefillRandomTable();
    uint32_t x = 1234567u;
    for (int32_t i = 0; i < ArpClock::kRandomTableSize; ++i) {
        x = (x & 0x40000000u) ? (x << 1) : ((x << 1) ^ 0x20C9u);
        ASSERT_EQ(clock.RandomEntry(i), x) << i;
    }
    EXPECT_EQ(static_cast<uint32_t>(clock.mRandomState), x);

    // From a zero seed the first entries are 0x20C9 and (0x20C9 << 1) ^ 0x20C9.
    clock.SetWallClock(&ZeroWallClock);
    clock.RefillRandomTable();
    EXPECT_EQ(clock.RandomEntry(0), 0x20C9u);
    EXPECT_EQ(clock.RandomEntry(1), (0x20C9u << 1) ^ 0x20C9u);

    // RND rows: table entry of the step (modulo 64), taken unsigned, modulo the count.
    clock.mMode = 5;
    for (int32_t step : {0, 1, 63, 64, 65}) {
        clock.mStep = step;
        EXPECT_EQ(clock.StepRow(16), static_cast<int32_t>(clock.RandomEntry(step & 63) % 16u));
    }
}

TEST(ArpClock, TimeBaseAtSyncPositionsAndFreeSpeed) {
    ArpClock clock;
    EXPECT_FLOAT_EQ(clock.mSamplesPerTick, 45.9375f);
    EXPECT_FLOAT_EQ(clock.mTicksPerStep, 120.0f);

    const float expectedTicks[8] = {60, 80, 120, 160, 240, 320, 360, 480};
    for (int32_t index = 0; index < 8; ++index) {
        clock.mSyncIndex = index;
        clock.Update();
        EXPECT_EQ(clock.mTicksPerStep, expectedTicks[index]) << index;
    }

    // Free running: a sixteenth at the speed taken as a tempo, whatever the sync index.
    clock.mSync = false;
    clock.mSpeed = 120.0f;
    clock.mTempo = 60.0f;
    clock.Update();
    EXPECT_EQ(clock.mTicksPerStep, 120.0f);
    EXPECT_EQ(clock.mSamplesPerTick, 45.9375f);

    // A broken tempo keeps the last good time base.
    clock.mSync = true;
    clock.mTempo = 0.0f;
    clock.Update();
    EXPECT_EQ(clock.mSamplesPerTick, 45.9375f);
    clock.mTempo = NAN;
    clock.Update();
    EXPECT_EQ(clock.mSamplesPerTick, 45.9375f);

    clock.mTempo = 120.0f;
    clock.SetSampleRate(48000.0f);
    EXPECT_EQ(clock.mSamplesPerTick, 50.0f);
}

// Sample (counted from the first Advance, 0-based) at which tick k is counted: the first call
// whose count of earlier samples exceeds k ticks.
int64_t TickSample(int64_t k, double samplesPerTick) {
    return static_cast<int64_t>(std::floor(k * samplesPerTick)) + 1;
}

TEST(ArpClock, TicksAndStepsAt120Bpm) {
    ArpClock clock;
    std::vector<int64_t> tickSamples;
    std::vector<int64_t> stepSamples;
    int32_t lastTicks = 0;
    int32_t lastStep = -1;
    for (int64_t sample = 0; sample < 5512 * 4; ++sample) {
        clock.Advance();
        if (clock.mTicks != lastTicks) {
            lastTicks = clock.mTicks;
            tickSamples.push_back(sample);
        }
        if (clock.mStep != lastStep) {
            lastStep = clock.mStep;
            stepSamples.push_back(sample);
        }
    }
    ASSERT_GE(tickSamples.size(), 400u);
    for (size_t k = 1; k <= tickSamples.size(); ++k) {
        ASSERT_EQ(tickSamples[k - 1], TickSample(static_cast<int64_t>(k), 45.9375)) << "tick " << k;
    }
    // Step 0 at the first sample; step 1 at tick 120, step 2 at tick 240, ...: 5512.5 samples
    // apart on average.
    ASSERT_GE(stepSamples.size(), 4u);
    EXPECT_EQ(stepSamples[0], 0);
    EXPECT_EQ(stepSamples[1], TickSample(120, 45.9375));
    EXPECT_EQ(stepSamples[2], TickSample(240, 45.9375));
    EXPECT_EQ(stepSamples[3], TickSample(360, 45.9375));
    EXPECT_EQ(stepSamples[1], 5513);
    EXPECT_EQ(stepSamples[2], 11026);
}

TEST(ArpClock, LongerGapAdvancesSeveralStepsAtOnce) {
    ArpClock clock;
    clock.Advance();  // step 0
    clock.mTicks = 250;  // two and a bit steps of 120 ticks passed in one jump
    clock.Advance();
    EXPECT_EQ(clock.mStep, 2);
    EXPECT_EQ(clock.mLastStepTick, 250);
}

}  // namespace
