#pragma once
// Constant-power pan: theta = (p + 1) * pi/4, left = cos(theta), right = sin(theta).

#include <cmath>

#include "engine/dsp/FloatMath.h"

namespace vex {

struct PanGains {
    float left;
    float right;
};

// position -1 (all left) .. +1 (all right), clamped; gain linear.
inline PanGains PanLaw(float position, float gain) {
    const float p = ClampNum(position, -1.0f, 1.0f);
    const float theta = (p + 1.0f) * 0.7853982f;
    return {std::cos(theta) * gain, std::sin(theta) * gain};
}

}  // namespace vex
