#pragma once
// Two-valued noise (+/-4.2 from the sign bit of a 32-bit LCG) coloured by five cascaded
// second-order sections: three give the white output, two more the pink output.

#include <cstdint>

#include "engine/voice/VoiceParameters.h"

namespace vex {

class NoiseGenerator {
public:
    static constexpr int kLanes = 4;

    void Seed(int lane, uint32_t seed) { mSeed[lane] = seed; }
    // Clears the filter histories of a lane; the random state runs on.
    void ResetLane(int lane);
    void Tick(const VoiceParameters& params);

    uint32_t mSeed[kLanes] = {};
    float mX1[kLanes] = {};     // first section's inputs
    float mX2[kLanes] = {};
    float mY1[5][kLanes] = {};  // outputs of each section
    float mY2[5][kLanes] = {};
    float mWhite[kLanes] = {};
    float mPink[kLanes] = {};
};

}  // namespace vex
