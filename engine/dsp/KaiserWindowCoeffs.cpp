#include "engine/dsp/KaiserWindowCoeffs.h"

#include <algorithm>
#include <cmath>

double CKaiserWindowCoeffs::BesselI0(double z, int terms) {
    double sum = 1.0;
    double term = 1.0;  // (z/2)^k / k!
    const double half = z * 0.5;
    for (int k = 1; k <= terms; ++k) {
        term *= half / static_cast<double>(k);
        sum += term * term;
    }
    return sum;
}

void CKaiserWindowCoeffs::SetLength(int n) {
    mLength = std::max(n, 1);
    mCentre = static_cast<double>(mLength - 1) * 0.5;
    // A one-point window has no extent: its single point sits at the centre.
    mInvLengthMinusOne = mLength > 1 ? 1.0 / static_cast<double>(mLength - 1) : 0.0;
}

void CKaiserWindowCoeffs::SetStopbandAttenuation(double a) {
    mAttenuationDb = a;
    if (!(a > 21.0)) {
        mBeta = 0.0;
    } else if (a < 50.0) {
        mBeta = 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    } else {
        mBeta = 0.1102 * a - 0.95874;  // 0.1102 * (A - 8.7)
    }
    UpdateNormalisation();
}

void CKaiserWindowCoeffs::SetSeriesTerms(int n) {
    mSeriesTerms = n;
    UpdateNormalisation();
}

void CKaiserWindowCoeffs::UpdateNormalisation() {
    mNormalisation = mSeriesTerms <= 0 ? 1.0 : 1.0 / BesselI0(mBeta, mSeriesTerms);
}

double CKaiserWindowCoeffs::Value(int i) const {
    if (i < 0 || i >= mLength) return 0.0;
    if (mSeriesTerms <= 0) return mNormalisation;
    const double x = (static_cast<double>(i) - mCentre) * 2.0 * mInvLengthMinusOne;
    // Rounding can push |x| a hair past 1 at the ends; the window is 1/I0(beta) there.
    const double r = std::sqrt(std::max(0.0, 1.0 - x * x));
    return BesselI0(mBeta * r, mSeriesTerms) * mNormalisation;
}
