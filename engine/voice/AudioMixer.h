#pragma once
// Audio mixer of a voice lane: noise-or-ring, VCO1 and VCO2 through loaded level pots, then two
// AC-coupling stages; the output is inverted.

#include "engine/voice/VoiceParameters.h"

namespace vex {

class AudioMixer {
public:
    static constexpr int kLanes = 4;

    void ResetLane(int lane);
    // noise: the noise by "Noise Color"; ring: ring modulator; saw/pulse: audio outputs.
    void Tick(const VoiceParameters& params, const float noise[kLanes], const float ring[kLanes],
              const float saw1[kLanes], const float pulse1[kLanes], const float saw2[kLanes],
              const float pulse2[kLanes], float out[kLanes]);

    float mInA[kLanes] = {};   // previous mix
    float mOutA[kLanes] = {};  // previous first-stage output
    float mInB[kLanes] = {};   // previous gB * yA
    float mOutB[kLanes] = {};  // previous second-stage output
};

}  // namespace vex
