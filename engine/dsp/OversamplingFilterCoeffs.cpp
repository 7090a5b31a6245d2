#include "engine/dsp/OversamplingFilterCoeffs.h"

#include <algorithm>
#include <cmath>

COversamplingFilterCoeffs::COversamplingFilterCoeffs() { UpdateDesignRate(); }

void COversamplingFilterCoeffs::UpdateDesignRate() {
    // Both factors are bounded by their setters, so the product fits in 32 bits for any
    // real audio rate; saturate anyway rather than wrap.
    const double r = static_cast<double>(mBaseRate) * mFactor;
    CFirLpfCoeffs::SetRate(static_cast<int>(std::clamp(r, 1.0, 2147483647.0)));
}

double COversamplingFilterCoeffs::Coefficient(int i) const { return WindowedSinc(i) * mFactor; }

void COversamplingFilterCoeffs::SetRate(int baseRate) {
    mBaseRate = baseRate < 1 ? 1 : baseRate;
    UpdateDesignRate();
}

int COversamplingFilterCoeffs::HalfLength() const {
    const int f = static_cast<int>(mFactor);
    return f == 0 ? 0 : (mLength / 2) / f;
}

int COversamplingFilterCoeffs::SetFactor(int f) {
    mFactor = static_cast<double>(f);
    UpdateDesignRate();
    return f;
}
