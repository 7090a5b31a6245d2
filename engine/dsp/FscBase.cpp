/*
 * Builds and owns the converter's state: one history ring per channel, made once in the
 * constructor, and the polyphase branch tables that Setup rebuilds from the windowed-sinc
 * prototype. The constructor sets the prototype's design to 100 dB and 15 series terms, so a later
 * SetStopbandAttenuation or SetSeriesTerms takes effect only at the next Setup. Setup discards the
 * old branches, sets up the prototype for the clamped phase count and length, splits it into
 * phases + 1 zero-padded branches and then clears the history, so processing starts from empty
 * rings at read position 0.
 */
#include "engine/dsp/FscBase.h"

#include <algorithm>
#include <cmath>

CFscBase::CFscBase(int channels) {
    mChannels = std::clamp(channels, 0, kMaxChannels);
    // Rings are made for all eight possible channels, whatever mChannels is. Each ring is
    // kRingAlloc floats, but indexing through kRingMask uses only the first kRingSize of them. The
    // storage is never resized afterwards.
    mRingStorage.assign(static_cast<size_t>(kRingAlloc) * kMaxChannels, 0.0f);
    for (int c = 0; c < kMaxChannels; ++c)
        mRings[static_cast<size_t>(c)] = mRingStorage.data() + static_cast<size_t>(c) * kRingAlloc;
    mCoeffs = std::make_unique<COversamplingFilterCoeffs>();
    SetStopbandAttenuation(100.0);
    SetSeriesTerms(15);
    CFscBase::Reset();
}

void CFscBase::SetStopbandAttenuation(double dB) {
    if (mCoeffs) mCoeffs->SetStopbandAttenuation(dB);
}

void CFscBase::SetSeriesTerms(int n) {
    if (mCoeffs) mCoeffs->SetSeriesTerms(n);
}

float CFscBase::HistoryPeak() const {
    float peak = 0.0f;
    for (const float x : mRingStorage) {
        const float a = std::fabs(x);
        // Once peak is NaN, no later comparison replaces it, so it stays NaN and is reported as
        // INFINITY below. The scan also covers the rings of unused channels and the padding.
        peak = a > peak || a != a ? a : peak;
    }
    return peak != peak ? INFINITY : peak;
}

void CFscBase::ClearHistory() { std::fill(mRingStorage.begin(), mRingStorage.end(), 0.0f); }

void CFscBase::Reset() {
    std::fill(mRingStorage.begin(), mRingStorage.end(), 0.0f);
    mReadPosition = 0;
    mRingIndex = 0;
}

void CFscBase::Setup(int length, int rate, int cutoff, int phases, int64_t step, double gainDb) {
    // Release the previous tables: exactly the mBranchCount that were built.
    mBranches.fill(nullptr);
    mBranchCount = 0;
    mBranchStorage.clear();
    mBranchStorage.shrink_to_fit();

    mPhases = std::clamp(phases, 1, kMaxPhases);
    mStep = std::max<int64_t>(step, 1);

    // Each branch reads at most one ring of history.
    const int maxLength = mPhases * kRingSize;
    // Lengths beyond P * 2048 are cut so that no branch needs more than one ring of history; a
    // negative length gives 0 taps.
    const int n = std::clamp(length, 0, maxLength);

    COversamplingFilterCoeffs& coeffs = Coeffs();
    coeffs.SetRate(rate);
    coeffs.SetFactor(mPhases);
    coeffs.SetLength(n);
    coeffs.SetCutoff(cutoff);
    coeffs.SetGainDb(gainDb);

    // Taps per branch is ceil(n / P), rounded up to a multiple of 4: n = 100 and P = 8 give 13,
    // then 16. The padded taps stay zero.
    int taps = n <= 0 ? 0 : (n + mPhases - 1) / mPhases;
    taps = (taps + 3) & ~3;
    mTapsPerBranch = taps;

    if (taps > 0) {
        const int branches = mPhases + 1;
        mBranchStorage.assign(static_cast<size_t>(branches) * static_cast<size_t>(taps), 0.0f);
        for (int j = 0; j < branches; ++j) {
            float* b = mBranchStorage.data() + static_cast<size_t>(j) * static_cast<size_t>(taps);
            mBranches[static_cast<size_t>(j)] = b;
            for (int k = 0; k < taps; ++k) {
                // Branch j takes prototype taps j, j + P, j + 2P and so on. With j = P this is
                // branch 0 shifted by one tap, the extra branch that interpolation reads for the
                // top phase.
                const int idx = j + k * mPhases;
                if (idx >= n) break;
                b[k] = static_cast<float>(coeffs.Coefficient(idx));
            }
        }
        // Set only after every table is filled. With n = 0 it stays 0, so Branch returns null and
        // the interpolator writes silence.
        mBranchCount = branches;
    }
    // Clears the history for the new geometry. A caller that rescales mPhases afterwards, as
    // SetRatio does, calls Reset again.
    Reset();
}
