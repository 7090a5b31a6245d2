#pragma once
// Analog pitch drift: a random walk of linear segments between random targets, one walk per
// lane. Each segment lasts one cycle of a phase accumulator whose rate is itself random
// (0.25 to 4 times the drift speed), so segment lengths vary.

#include <cstdint>
#include <limits>

#include "engine/dsp/Float4.h"

namespace vex {

class DriftGenerator {
public:
    static constexpr int kLanes = 4;

    // Seeds one lane (any 32-bit value, e.g. from a non-deterministic source): the seed is
    // advanced once, both targets start at seed * 2^-31 and the rate at 0, so the first Tick
    // draws a new segment.
    void Seed(int lane, uint32_t seed);

    // Advances all four lanes by one sample. sampleRate in Hz (> 0); speed in Hz (0..0.5).
    void Tick(float sampleRate, float speed);

    // Current drift of a lane, -1..+1: previous + (current - previous) * phase * 2^-32.
    float Value(int lane) const;
    // Value of the four lanes.
    Float4 Values() const;

    int32_t mSeed[kLanes] = {};
    uint32_t mPhase[kLanes] = {};
    float mRate[kLanes] = {};
    float mPrevious[kLanes] = {};
    float mCurrent[kLanes] = {};

private:
    // Each lane's phase increment and the rate, speed and sample rate it was formed from
    // (NaN: not yet formed).
    uint32_t mIncrement[kLanes] = {};
    float mIncrementRate[kLanes] = {kNotFormed, kNotFormed, kNotFormed, kNotFormed};
    float mIncrementSpeed = kNotFormed;
    float mIncrementSampleRate = kNotFormed;
    static constexpr float kNotFormed = std::numeric_limits<float>::quiet_NaN();
};

}  // namespace vex
