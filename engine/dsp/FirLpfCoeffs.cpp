/*
 * Computes Kaiser-windowed sinc low-pass taps: the rate and cutoff setters refresh the cached
 * 2fc/rate and angular factors, and each tap multiplies the base window's value by the scaled
 * sinc.
 */
#include "engine/dsp/FirLpfCoeffs.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

CFirLpfCoeffs::CFirLpfCoeffs() { UpdateOmega(); }

void CFirLpfCoeffs::UpdateOmega() {
    mInvRate = 1.0 / static_cast<double>(mRate);
    mTwoFcOverRate = 2.0 * static_cast<double>(mCutoff) * mInvRate;
    mOmega = 2.0 * kPi * static_cast<double>(mCutoff) * mInvRate;
}

void CFirLpfCoeffs::SetRate(int rate) {
    // Rate is held at 1 or more so the reciprocal below stays finite.
    mRate = rate < 1 ? 1 : rate;
    UpdateOmega();
}

void CFirLpfCoeffs::SetCutoff(int hz) {
    mCutoff = hz;
    UpdateOmega();
}

void CFirLpfCoeffs::SetGainDb(double dB) { mGain = std::pow(10.0, dB * 0.05); }

int CFirLpfCoeffs::HalfLength() const { return mLength / 2; }

double CFirLpfCoeffs::WindowedSinc(int i) const {
    if (i < 0 || i >= mLength) return 0.0;
    const double d = static_cast<double>(i) - mCentre;
    // Centre tap: sin(t)/t tends to 1 at t = 0, so only the scale remains.
    if (d == 0.0) return mTwoFcOverRate * mGain;
    const double t = mOmega * d;
    return std::sin(t) * mTwoFcOverRate * mGain * Value(i) / t;
}

double CFirLpfCoeffs::Coefficient(int i) const { return WindowedSinc(i); }
