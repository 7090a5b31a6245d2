#pragma once
// "Glowcore" saturation: an asymmetric exponential curve followed by a tone control between a
// high-passed and a low-passed copy of the shaped signal.
//   d = drive * z
//   y = 0.755 (1 - e^(-12 d))  for z > 0      (approaches  0.755 for large positive input)
//   y = 0.765 (e^(12 d) - 1)   otherwise      (approaches -0.765 for large negative input)
//   hp = (y - y_prev) + hpPole * hp;  lp = y + lpPole * (lp - y);  out = lp + tone (hp - lp)
// The 12 is 6 x the shaper slope 2.

#include <cmath>

namespace vex::effector {

struct GlowcoreShaper {
    static constexpr float kSlope = 2.0f;
    static constexpr float kPositiveLimit = 0.755f;
    static constexpr float kNegativeLimit = 0.765f;

    float previousShaped = 0.0f;
    float highPass = 0.0f;
    float lowPass = 0.0f;
    float highPassPole = 0.0f;  // exp(-2 pi 1000 / rate)
    float lowPassPole = 0.0f;   // exp(-2 pi 400 / rate)

    static float Shape(float z, float drive) {
        const float d = drive * z;
        if (z > 0.0f) return kPositiveLimit * (1.0f - std::exp(-6.0f * kSlope * d));
        return kNegativeLimit * (std::exp(6.0f * kSlope * d) - 1.0f);
    }

    void SetRate(float rate) {
        highPassPole = std::exp(-2.0f * 3.14159265f * 1000.0f / rate);
        lowPassPole = std::exp(-2.0f * 3.14159265f * 400.0f / rate);
    }

    // Shaped and tone-filtered value of z; drive 0.1..1, tone 0..1.
    float Tick(float z, float drive, float tone) {
        const float y = Shape(z, drive);
        highPass = (y - previousShaped) + highPassPole * highPass;
        previousShaped = y;
        lowPass = y + lowPassPole * (lowPass - y);
        return lowPass + tone * (highPass - lowPass);
    }
};

}  // namespace vex::effector
