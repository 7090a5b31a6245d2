#pragma once
// Small helpers shared by the effect tests: stereo blocks and event builders.

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/SynthEvent.h"

namespace fx_test {

struct Block {
    explicit Block(int32_t frames, float value = 0.0f) : left(frames, value), right(frames, value) {}
    vex::StereoBuffer Buffer() { return {left.data(), right.data()}; }
    int32_t Frames() const { return static_cast<int32_t>(left.size()); }
    std::vector<float> left, right;
};

inline vex::SynthEvent ParamEvent(uint32_t subIndex, float value, int32_t offset) {
    vex::SynthEvent e;
    e.type = vex::kSynthEventParameterChange;
    e.sampleOffset = offset;
    e.payload.u32 = subIndex;
    e.value = value;
    return e;
}

// Deterministic test signal in -amplitude..amplitude (a sum of two sines and a little LCG noise).
inline void FillSignal(Block& b, float amplitude, uint32_t seed = 1) {
    uint32_t state = seed;
    for (int32_t k = 0; k < b.Frames(); ++k) {
        state = state * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.2f;
        const float a = 0.5f * std::sin(0.031f * k) + 0.3f * std::sin(0.17f * k + 1.0f) + noise;
        b.left[k] = amplitude * a;
        b.right[k] = amplitude * (0.7f * a + 0.3f * std::sin(0.05f * k));
    }
}

inline bool AllFinite(const Block& b) {
    for (int32_t k = 0; k < b.Frames(); ++k) {
        if (!std::isfinite(b.left[k]) || !std::isfinite(b.right[k])) return false;
    }
    return true;
}

}  // namespace fx_test
