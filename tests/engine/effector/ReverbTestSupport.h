#pragma once
// Small helpers shared by the reverberator tests: stereo blocks, deterministic noise, a
// single-bin DFT and block-wise driving of a kernel.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/SynthEvent.h"

namespace reverb_test {

constexpr float kFs = 44100.0f;
constexpr int kBlock = 2048;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    explicit Stereo(size_t frames, float value = 0.0f) : left(frames, value), right(frames, value) {}
    vex::StereoBuffer At(size_t offset) { return {left.data() + offset, right.data() + offset}; }
    size_t Frames() const { return left.size(); }
};

// Deterministic uniform noise in [-amplitude, amplitude].
class Noise {
public:
    explicit Noise(uint32_t seed = 12345u) : mState(seed) {}
    float Next(float amplitude) {
        mState = mState * 1664525u + 1013904223u;
        const float unit = static_cast<float>(mState >> 8) / 16777216.0f;  // [0, 1)
        return (2.0f * unit - 1.0f) * amplitude;
    }
    Stereo Block(size_t frames, float amplitude) {
        Stereo s(frames);
        for (size_t i = 0; i < frames; ++i) {
            s.left[i] = Next(amplitude);
            s.right[i] = Next(amplitude);
        }
        return s;
    }

private:
    uint32_t mState;
};

// Power of `x` at frequency f (Goertzel).
inline double PowerAt(const std::vector<float>& x, size_t begin, size_t end, double f, double fs = kFs) {
    const double w = 2.0 * M_PI * f / fs;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// Runs `kernel(in, out, frames)` over the whole signal in place, in blocks of at most `block`.
template <typename Kernel>
void RunInBlocks(Stereo& signal, Kernel&& kernel, int block = kBlock) {
    for (size_t offset = 0; offset < signal.Frames(); offset += static_cast<size_t>(block)) {
        const int frames = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), signal.Frames() - offset));
        vex::StereoBuffer buffer = signal.At(offset);
        kernel(buffer, buffer, frames);
    }
}

inline bool AllZero(const Stereo& s) {
    for (size_t i = 0; i < s.Frames(); ++i) {
        if (s.left[i] != 0.0f || s.right[i] != 0.0f) return false;
    }
    return true;
}

inline double Rms(const std::vector<float>& x, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

}  // namespace reverb_test
