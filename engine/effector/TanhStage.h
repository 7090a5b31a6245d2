#pragma once
// Normalised tanh saturator behind a one-pole DC blocker:
//   hp = (s - s_prev) + pole * hp
//   out = blend * s + (1 - blend) * tanh(k * hp) / tanh(k)
// The blend applies to the raw input. k is the drive (linear gain), pole = exp(-2 pi fc / rate).

namespace vex::effector {

struct TanhStage {
    float previousInput = 0.0f;
    float highPass = 0.0f;
    float gain = 15.8489f;  // k: 24 dB
    float pole = 0.0f;
    float blend = 0.3f;

    float Tick(float s);
    void Clear() { previousInput = highPass = 0.0f; }
};

}  // namespace vex::effector
