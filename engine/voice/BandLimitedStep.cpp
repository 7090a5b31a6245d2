/*
 * Builds the 257×4 step table at compile time and reads it. MakeTable sums a 1025-point
 * Blackman-windowed sinc using constexpr sine and cosine, then divides by the total so each value
 * runs from 1 toward 0. ReadBandLimitedStep interpolates linearly between adjacent rows.
 */
#include "engine/voice/BandLimitedStep.h"

#include <cmath>

#include "engine/dsp/FloatMath.h"

namespace vex {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Constant-expression sine and cosine (Taylor series after reduction to [-pi, pi]).
constexpr double ReduceAngle(double x) {
    const double twoPi = 2.0 * kPi;
    // The cast truncates toward zero, and the two checks below bring the remainder into [−π, π].
    long long n = static_cast<long long>(x / twoPi);
    x -= static_cast<double>(n) * twoPi;
    if (x > kPi) x -= twoPi;
    if (x < -kPi) x += twoPi;
    return x;
}

constexpr double ConstSin(double x) {
    x = ReduceAngle(x);
    double term = x;
    double sum = x;
    for (int n = 1; n < 30; ++n) {
        term *= -x * x / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}

constexpr double ConstCos(double x) { return ConstSin(x + kPi / 2.0); }

// h[i] = Blackman(i/1024) * sinc((i - 512)/512); C(j) = sum of h[0..j];
// row r, column k = 1 - C(256k + r) / C(1024).
constexpr BandLimitedStepData MakeTable() {
    double cumulative[1025]{};
    double sum = 0.0;
    for (int i = 0; i <= 1024; ++i) {
        const double t = i / 1024.0;
        const double blackman = 0.42 - 0.5 * ConstCos(2.0 * kPi * t) + 0.08 * ConstCos(4.0 * kPi * t);
        const double x = (i - 512) / 512.0;
        // At i = 512, x is 0, and the limit 1 stands in for the 0/0.
        const double sinc = (i == 512) ? 1.0 : ConstSin(kPi * x) / (kPi * x);
        sum += blackman * sinc;
        cumulative[i] = sum;
    }
    BandLimitedStepData data{};
    for (int r = 0; r <= 256; ++r)
        for (int k = 0; k < 4; ++k) {
            // Example: r = 128 and k = 2 give j = 640, so the entry is 1 − C(640)/C(1024).
            const int j = 256 * k + r;
            data.rows[r][k] = static_cast<float>(1.0 - cumulative[j] / cumulative[1024]);
        }
    return data;
}

}  // namespace

// constinit makes the compiler reject the table unless MakeTable runs entirely at compile time.
constinit const BandLimitedStepData BandLimitedStepTable = MakeTable();

StepCorrection ReadBandLimitedStep(float t) {
    const float clamped = ClampNum(t, 0.0f, 1.0f);  // NaN -> 0
    const float u = clamped * 256.0f;
    int i = static_cast<int>(std::floor(u));
    StepCorrection out;
    // Only t = 1 reaches i = 256. Returning row 256 directly avoids reading row 257, which is past
    // the table.
    if (i >= 256) {
        for (int k = 0; k < 4; ++k) out.c[k] = BandLimitedStepTable.rows[256][k];
        return out;
    }
    if (i < 0) i = 0;
    // Example: t = 0.3 gives u = 76.8, i = 76 and frac = 0.8, so the result is 80% of the way from
    // row 76 to row 77.
    const float frac = u - static_cast<float>(i);
    const float* a = BandLimitedStepTable.rows[i];
    const float* b = BandLimitedStepTable.rows[i + 1];
    for (int k = 0; k < 4; ++k) out.c[k] = a[k] + (b[k] - a[k]) * frac;
    return out;
}

}  // namespace vex
