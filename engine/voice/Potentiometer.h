#pragma once
// The level and depth potentiometers of the voice: a 100 kOhm pot at position c (0..1) whose
// wiper is loaded by 100 kOhm.

namespace vex {

constexpr float kPotOhms = 1e5f;          // the pot's track, and the load on its wiper
constexpr float kPotOhmsSquared = 1e10f;  // kPotOhms * kPotOhms, exactly
static_assert(kPotOhms * kPotOhms == kPotOhmsSquared);

// The lower part of the track in parallel with the load, in ohms: 1e10 c / (1e5 c + 1e5).
inline float PotLoaded(float c) { return kPotOhmsSquared * c / (kPotOhms * c + kPotOhms); }

// The divider's gain: P(c) / (1e5 - 1e5 c + P(c)), with P = PotLoaded; 0 at 0, 1 at 1.
inline float LoadedPotGain(float c) {
    const float p = PotLoaded(c);
    return p / (kPotOhms - kPotOhms * c + p);
}

}  // namespace vex
