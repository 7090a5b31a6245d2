#pragma once
// Sample-and-hold: a two-source mixer whose level potentiometers load each other, a hold
// capacitor charged through 330 Ohm during a 775 us trigger window, and an output lag.

#include <cstdint>

#include "engine/voice/VoiceParameters.h"

namespace vex {

constexpr int kSampleHoldLanes = 4;

struct SampleHoldSources {
    float saw1[kSampleHoldLanes];    // VCO1 saw with offset (previous sample)
    float pulse1[kSampleHoldLanes];  // VCO1 pulse with offset
    float pink[kSampleHoldLanes];    // pink noise
    float pulse2[kSampleHoldLanes];  // VCO2 pulse with offset
};

// Mixer output of one lane from its two chosen inputs and the levels (0..1, not tapered).
float SampleHoldMix(float in1, float in2, float level1, float level2);

void SampleHoldMixer(const VoiceParameters& params, const SampleHoldSources& sources, float out[kSampleHoldLanes]);

class SampleHold {
public:
    void ResetLane(int lane);
    // retrigger: the lanes' retrigger bytes; lfoCycle: the LFO's cycle flag. Output in mOutput.
    void Tick(const VoiceParameters& params, const float mixer[kSampleHoldLanes],
              const uint8_t retrigger[kSampleHoldLanes], bool lfoCycle);

    float mHeld[kSampleHoldLanes] = {};
    float mTimer[kSampleHoldLanes] = {};
    float mOutput[kSampleHoldLanes] = {};
};

// Sample-rate dependent S/H fields (charge and lag coefficients, timer step).
void ApplySampleHoldRate(SampleHoldParameters& p, float sampleRate);

}  // namespace vex
