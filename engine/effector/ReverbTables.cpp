/*
 * Computes two things used by the hall and shimmer reverberators: delay-line lengths for a sample
 * rate, and comb feedback gains for each of the 128 decay steps. ForRate turns four fixed groups
 * of four durations in seconds into whole samples. BuildReverbDecayTables passes each T60 step
 * through the 60 dB gain formula for the four comb loops.
 */
#include "engine/effector/ReverbTables.h"

#include <algorithm>
#include <cmath>

namespace vex::effector {

namespace {

uint32_t LengthOf(float fs, float seconds) {
    const float samples = fs * seconds;
    // Truncates toward zero. A negative, zero or NaN product gives 0, so the cast never sees an
    // out-of-range value.
    return samples > 0.0f ? static_cast<uint32_t>(samples) : 0u;
}

std::array<uint32_t, 4> LengthsOf(float fs, const std::array<float, 4>& seconds) {
    std::array<uint32_t, 4> out{};
    for (int k = 0; k < 4; ++k) out[k] = LengthOf(fs, seconds[k]);
    return out;
}

}  // namespace

ReverbLineLengths ReverbLineLengths::ForRate(float fs) {
    ReverbLineLengths lengths;
    lengths.diffuser = LengthsOf(fs, {0.0290625f, 0.054229166f, 0.038541667f, 0.023645833f});
    lengths.comb = LengthsOf(fs, {0.14797917f, 0.13797916f, 0.12397917f, 0.11497916f});
    lengths.leftTaps = LengthsOf(fs, {0.057875f, 0.054875f, 0.039875f, 0.024875f});
    lengths.rightTaps = LengthsOf(fs, {0.074875f, 0.034875f, 0.029875f, 0.014875f});
    return lengths;
}

ReverbDecayTables BuildReverbDecayTables() {
    // Loop lengths in seconds of the four comb lines.
    static constexpr float kLoopSeconds[4] = {0.147958338f, 0.137958333f, 0.123958334f, 0.114958331f};
    // log2(0.001) is about -9.966, so exp2(e * this) equals 0.001^e: the -60 dB factor raised to
    // the loop length's fraction of T60.
    const double log2OfMinus60Db = std::log2(0.001);
    ReverbDecayTables tables{};
    for (int32_t i = 0; i < kReverbDecaySteps; ++i) {
        // T60 runs from 0.1 s at i = 0 to 0.1 + 127 x 0.07795275 = 10.0 s at i = 127.
        const float t60 = std::fma(static_cast<float>(i), 0.07795275f, 0.1f);
        const float rate = 1.0f / t60;
        for (int k = 0; k < 4; ++k) {
            const float exponent = rate * kLoopSeconds[k];
            const float g = static_cast<float>(std::exp2(static_cast<double>(exponent) * log2OfMinus60Db));
            tables[k][i] = (k % 2 == 0) ? std::min(g, 1.0f) : std::clamp(-g, -1.0f, 1.0f);
        }
    }
    return tables;
}

}  // namespace vex::effector
