#pragma once
// The voice engine's single LFO: a 32-bit phase counter (one cycle = 2^32) read as a triangle
// and shaped into a rounded sine by LfoSineShapeCurve. Its square is high while the counter is
// negative. A retrigger restarts it at the positive peak with the square high.

#include <cstdint>

#include "engine/voice/VoiceParameters.h"

namespace vex {

// Running state, one per voice engine. At construction the retrigger flag is set, so the first
// tick starts the LFO at its positive peak.
struct LfoState {
    bool mRetrigger = true;
    int32_t mCounter = 0;  // full cycle 2^32; negative half = square high
    bool mCycle = false;   // a new cycle began on the latest tick
    float mSine = 0.0f;    // shaped output, +-0.5475954
    int mShapeSegment = 0; // segment of the sine shaper read last (a search shortcut)
};

// Note lengths of "LFO Sync Time" "1/64" ... "1/1" in ticks of 480 per quarter note.
inline constexpr int32_t LfoSyncTicks[11] = {30, 60, 80, 120, 160, 240, 320, 480, 640, 960, 1920};

// Cycles per beat for a sync-time index (clamped to 0..10): 480 / ticks.
float LfoSyncFactor(int32_t index);

// LFO frequency in Hz of the tapered "LFO Frequency" knob x 0..1: the 100 kOhm pot's lower part
// plus 470 Ohm in parallel with 390 kOhm; 0.0988 Hz at 0, 21.150923 Hz at 1.
float LfoFrequencyForKnob(float taperedKnob);

struct Lfo {
    // Sets mFrequency from the tapered knob and recomputes the phase increment.
    static void SetFrequency(LfoParameters& params, float taperedKnob);
    // Recomputes mPhaseIncrement from frequency or tempo sync, tempo and sample rate:
    // truncation of clamp(rate, 0, fs/2) * 2^32 / fs.
    static void UpdatePhaseIncrement(LfoParameters& params);
    // Advances one sample; honours and clears the retrigger flag.
    static void Tick(LfoState& state, const LfoParameters& params);
    // The state `samples` (>= 1) ticks on, as that many Tick calls leave it, computed at once
    // (the phase is an integer counter). Needs no retrigger pending.
    static void Advance(LfoState& state, const LfoParameters& params, int32_t samples);
};

}  // namespace vex
