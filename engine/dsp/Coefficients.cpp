// Coefficient functions. Bilinear-transform designs after the usual first-order forms
// (K = tan(pi*fc/fs)); the first-order shelves switch between boost and cut forms so that
// the cut is the exact inverse of the boost.
#include "engine/dsp/Coefficients.h"

#include <cmath>

#include "engine/dsp/FloatMath.h"

namespace vex {

namespace {
// kPi and kHalfPi are pi and pi/2 rounded to float. PrewarpCotangent relies on tan(pi/2 - θ) being
// the cotangent of θ.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

// Clamping keeps the tangent's argument within 0..pi/2. A cutoff of 0 gives k = 0, a cutoff of
// fs/4 gives k = 1, and anything above fs/2 is treated as fs/2.
float PrewarpedK(float fs, float cutoff) {
    const float fc = ClampNum(cutoff, 0.0f, fs * 0.5f);
    return std::tan(kPi * fc / fs);
}
}  // namespace

float RcCoefficient(float fs, float resistance, float capacitance) {
    // expm1 keeps precision when the exponent is tiny. With R*C = 1 s at fs = 48000 the result is
    // about 2.08e-5, where 1 - exp would keep only a few significant float digits.
    return -std::expm1(-1.0f / ((resistance * fs) * capacitance));
}

float DecayCoefficient(float fs, float rateDbPerSecond) {
    // Example: 60 dB per second at fs = 48000 gives an exponent of -6.25e-5 and a coefficient of
    // about 1.44e-4 per sample. A rate of 0 gives 0.
    const float exponent = static_cast<float>(static_cast<double>(rateDbPerSecond) / (-20.0 * static_cast<double>(fs)));
    return 1.0f - std::pow(10.0f, exponent);
}

OnePoleCoefficients OnePoleHighPass(float fs, float cutoff) {
    const float k = PrewarpedK(fs, cutoff);
    // d is the bilinear pole. A cutoff of fs/4 (k = 1) gives d = 0 and g = 0.5, and a cutoff of 0
    // gives d = 1.
    const float d = (1.0f - k) / (1.0f + k);
    return {(1.0f + d) / 2.0f, d};
}

OnePoleCoefficients OnePoleHighPassRc(float fs, float resistance, float capacitance) {
    // 6.2831855 is 2*pi in float, turning the RC time constant into its corner frequency.
    return OnePoleHighPass(fs, 1.0f / (6.2831855f * resistance * capacitance));
}

OnePoleCoefficients OnePoleLowPass(float fs, float cutoff) {
    const float k = PrewarpedK(fs, cutoff);
    const float d = (1.0f - k) / (1.0f + k);
    return {(1.0f - d) / 2.0f, d};
}

float PrewarpTangent(float fs, float f) { return std::tan(kPi * f / fs); }

float PrewarpCotangent(float fs, float f) { return std::tan(-kPi * f / fs + kHalfPi); }

ShelfCoefficients LowShelfFirstOrder(float k, float gain) {
    if (gain >= 1.0f) {
        return {(1.0f + k * gain) / (1.0f + k), -(1.0f - k * gain) / (1.0f + k), (1.0f - k) / (1.0f + k)};
    }
    // In the cut form the pole is placed with kc = k/gain while the numerator keeps k. For
    // example, k = 0.2 at gain 0.5 gives kc = 0.4.
    const float kc = k / gain;
    return {(1.0f + k) / (1.0f + kc), -(1.0f - k) / (1.0f + kc), (1.0f - kc) / (1.0f + kc)};
}

ShelfCoefficients HighShelfFirstOrder(float k, float gain) {
    if (gain >= 1.0f) {
        return {(1.0f + k * gain) / (1.0f + k), (1.0f - k * gain) / (1.0f + k), (k - 1.0f) / (k + 1.0f)};
    }
    const float kc = k / gain;
    return {(1.0f + k) / (1.0f + kc), (1.0f - k) / (1.0f + kc), (kc - 1.0f) / (kc + 1.0f)};
}

PeakingPrewarpResult PeakingPrewarp(float fs, float f, float q) {
    // w is the centre angle in radians, computed in double and rounded to float once.
    const float w = static_cast<float>(static_cast<double>(f) * 6.2831854820251465 / static_cast<double>(fs));
    const float t = std::tan(MinNum(w / (2.0f * q), 1.4922565f));
    return {t, std::cos(w)};
}

BiquadCoefficients PeakingBiquad(PeakingPrewarpResult p, float gain) {
    const float t = p.t;
    const float c = p.c;
    // At gain exactly 1 the boost form makes the numerator equal the denominator (b0 = 1, b1 =
    // -a1, b2 = -a2), so the filter passes the signal unchanged.
    if (gain >= 1.0f) {
        const float n = 1.0f / (1.0f + t);
        return {(1.0f + t * gain) * n, -2.0f * c * n, (1.0f - t * gain) * n, 2.0f * c * n, (t - 1.0f) * n};
    }
    const float tc = t / gain;
    const float n = 1.0f / (1.0f + tc);
    return {(1.0f + t) * n, -2.0f * c * n, (1.0f - t) * n, 2.0f * c * n, (tc - 1.0f) * n};
}

}  // namespace vex
