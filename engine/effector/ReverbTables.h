#pragma once
// Pieces shared by the hall and shimmer reverberators: the line lengths of their four-lane
// diffuser and four-line comb bank, the 128-step decay tables, and the [-1, 1] clamp that every
// stored value on their signal paths goes through.

#include <array>
#include <cmath>
#include <cstdint>

#include "engine/dsp/Float4.h"

namespace vex::effector {

// Every value stored on the reverberators' signal paths is limited to [-1, 1]; NaN passes
// through the comparisons unchanged, so callers feed only finite values.
inline float ClampUnit(float x) {
    return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}

// ClampUnit lane by lane (a NaN lane stays NaN, as in the scalar form).
inline Float4 ClampUnit(Float4 x) {
    const Float4 one = Float4::Broadcast(1.0f);
    const Float4 minusOne = Float4::Broadcast(-1.0f);
    return Select(minusOne > x, minusOne, Select(x > one, one, x));
}

// Delay lengths and tap positions in samples for a given rate. Each length is fs * seconds
// rounded to single precision and truncated toward zero.
struct ReverbLineLengths {
    std::array<uint32_t, 4> diffuser{};  // [1281, 2391, 1699, 1042] at 44100 Hz
    std::array<uint32_t, 4> comb{};      // [6525, 6084, 5467, 5070]
    std::array<uint32_t, 4> leftTaps{};  // [2552, 2419, 1758, 1096]
    std::array<uint32_t, 4> rightTaps{}; // [3301, 1537, 1317, 655]

    // fs in Hz, at most 88200 so that every length fits the 16384/32768-frame lines.
    static ReverbLineLengths ForRate(float fs);
};

// Diffuser allpass coefficients of the four lanes.
inline constexpr std::array<float, 4> kReverbDiffuserCoefficients = {
    -0.5570068359375f, -0.516998291015625f, -0.5369873046875f, -0.53900146484375f};

// Number of decay steps: index 0 is T60 = 0.1 s, index 127 is T60 = 10.0 s.
inline constexpr int32_t kReverbDecaySteps = 128;

// Comb feedback gains per decay index: table[k][i] is the gain of comb line k at decay index i.
// Lines 1 and 3 feed back with a negative sign.
using ReverbDecayTables = std::array<std::array<float, kReverbDecaySteps>, 4>;

// Builds the tables: T = 0.1 + 0.07795275 i seconds, g_k = 0.001^(l_k / T), the gain after which
// a loop of l_k seconds has fallen by 60 dB in T seconds.
ReverbDecayTables BuildReverbDecayTables();

// Pole G of the comb lines' in-loop low-pass for a tone value t in 0..1: the cutoff is t x 20 kHz
// in whole hertz and G = e^(-2 pi f / fs); above 20 kHz the filter is open (G = 0).
inline float ReverbDampingPole(float tone, float sampleRate) {
    const int32_t f = static_cast<int32_t>(tone * 20000.0f);
    if (f > 20000) return 0.0f;
    const float exponent = static_cast<float>(f) * -6.28318548f / sampleRate;
    return static_cast<float>(std::exp(static_cast<double>(exponent)));
}

// Damping gains of the four comb lines for pole G: line k's pole scales with its length
// (G, G*len1/len0, G*len2/len0, G*len3/len0), each limited to [-1, 1].
inline std::array<float, 4> ReverbDampingGains(float pole, float inverseFirstComb,
                                               const std::array<uint32_t, 4>& combLengths) {
    std::array<float, 4> gains{};
    gains[0] = ClampUnit(pole);
    for (int k = 1; k < 4; ++k) {
        gains[k] = ClampUnit(pole * inverseFirstComb * static_cast<float>(combLengths[k]));
    }
    return gains;
}

// One sample of the four-lane allpass diffuser, interleaved four floats per frame in `diffuser` (a
// power-of-two ring, `mask` = frames - 1), write position `wp`: lane k reads its delayed value d,
// writes u[k] + c d and outputs d - c w. `modulation` samples are added to the delays of lanes 0
// and 1 (0 for an unmodulated diffuser).
inline void TickReverbDiffuser(float* diffuser, uint32_t mask, uint32_t wp, const ReverbLineLengths& lengths,
                               uint32_t modulation, const float u[4], float lane[4]) {
    // The four lanes at once: every read lies a whole line length away from the write.
    float* const diffWrite = diffuser + (wp & mask) * 4;
    float read[4];
    for (int k = 0; k < 4; ++k) {
        const uint32_t length = lengths.diffuser[k] + (k < 2 ? modulation : 0u);
        read[k] = diffuser[((wp + length) & mask) * 4 + k];
    }
    const Float4 d = Float4::Set(read[0], read[1], read[2], read[3]);
    const Float4 c = Float4::Load(kReverbDiffuserCoefficients.data());
    const Float4 w = Float4::Load(u) + c * d;
    ClampUnit(w).Store(diffWrite);
    ClampUnit(d - c * w).Store(lane);
}

// One sample of the four-line comb bank, interleaved four floats per frame in `comb` (a
// power-of-two ring of frames, `mask` = frames - 1), write position `wp`. Each line takes the
// input s plus its fed-back output, goes through its in-loop one-pole low-pass
// (R = G R[-1] - (1 - G) p: gain -1 inside the loop) and is written back. Then the left and
// right taps are read, after this sample's writes.
inline void TickReverbCombBank(float* comb, uint32_t mask, uint32_t wp, const ReverbLineLengths& lengths,
                               const std::array<float, 4>& feedbackGains, const std::array<float, 4>& dampingGains,
                               std::array<float, 4>& combStates, float s, float leftTaps[4], float rightTaps[4]) {
    float* const combWrite = comb + (wp & mask) * 4;
    float read[4];
    for (int k = 0; k < 4; ++k) read[k] = comb[((wp + lengths.comb[k]) & mask) * 4 + k];
    // The four combs at once; the taps below read away from the write.
    const Float4 p = ClampUnit(Float4::Broadcast(s) +
                               Float4::Load(feedbackGains.data()) * Float4::Set(read[0], read[1], read[2], read[3]));
    const Float4 r = ClampUnit(Float4::Load(dampingGains.data()) * (p + Float4::Load(combStates.data())) - p);
    r.Store(combStates.data());
    r.Store(combWrite);
    for (int k = 0; k < 4; ++k) {
        leftTaps[k] = comb[((wp + lengths.leftTaps[k]) & mask) * 4 + k];
        rightTaps[k] = comb[((wp + lengths.rightTaps[k]) & mask) * 4 + k];
    }
}

// Decay index 0..127 of a decay value; never leaves the table, whatever the value.
inline int32_t ReverbDecayIndex(float decayValue) {
    if (!(decayValue > 0.0f)) return 0;
    if (decayValue >= static_cast<float>(kReverbDecaySteps - 1)) return kReverbDecaySteps - 1;
    return static_cast<int32_t>(decayValue);
}

}  // namespace vex::effector
