#pragma once
// Multichannel polyphase sample-rate converter state.
//
// A windowed-sinc prototype of N taps designed at rate * P is split into P polyphase branches
// (branch j holds taps j, j + P, j + 2P, ...), plus one extra branch (branch 0 advanced by one
// tap) so that interpolation between branch P-1 and "the next input's branch 0" needs no
// special case. Each channel keeps its input history in a ring of 2048 floats.
//
// Branch tables are (re)allocated by Setup only; processing never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/dsp/FirLpfBase.h"
#include "engine/dsp/OversamplingFilterCoeffs.h"

class CFscBase : public CFirLpfBase {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxPhases = 511;
    static constexpr int kMaxBranches = kMaxPhases + 1;
    static constexpr int kRingSize = 2048;
    static constexpr int kRingAlloc = 2052;
    static constexpr int kRingMask = kRingSize - 1;

    // channels: 0..8 (more are cut to 8, negative counts as 0).
    explicit CFscBase(int channels);
    ~CFscBase() override = default;

    int32_t GetPhases() const override { return mPhases; }
    int64_t GetStep() const override { return mStep; }
    // Clears every channel ring, the read position and the ring write index.
    void Reset() override;
    // Largest magnitude held in the channel rings (NaN counts as infinite); clearing the rings
    // while the read position and write index stay.
    float HistoryPeak() const;
    void ClearHistory();

    // length: prototype taps (1..P*2048; more are cut); rate: input rate in Hz; cutoff in Hz;
    // phases: 1..511 (cut to that range); step: read advance per output in phase units;
    // gainDb: pass-band gain in dB.
    virtual void Setup(int length, int rate, int cutoff, int phases, int64_t step, double gainDb);

    // dB: Kaiser stopband attenuation used by the next Setup.
    void SetStopbandAttenuation(double dB);
    // n: I0 series terms used by the next Setup.
    void SetSeriesTerms(int n);

    int Channels() const { return mChannels; }
    int TapsPerBranch() const { return mTapsPerBranch; }
    // Number of branch tables currently allocated (phases + 1 after Setup, 0 before).
    int BranchCount() const { return mBranchCount; }
    const float* Branch(int j) const {
        return j >= 0 && j < mBranchCount ? mBranches[static_cast<size_t>(j)] : nullptr;
    }

protected:
    COversamplingFilterCoeffs& Coeffs() { return *static_cast<COversamplingFilterCoeffs*>(mCoeffs.get()); }

    // Branch tables: mBranchCount tables of mTapsPerBranch floats, stored back to back in
    // mBranchStorage. The count has its own field so that a second Setup and destruction
    // release exactly what was built, whatever the phase field has been scaled to since.
    std::vector<float> mBranchStorage;
    std::array<float*, kMaxBranches> mBranches{};
    int32_t mBranchCount = 0;

    // Channel rings, kRingAlloc floats each, allocated at construction.
    std::vector<float> mRingStorage;
    std::array<float*, kMaxChannels> mRings{};

    int32_t mChannels = 0;
    int64_t mRingIndex = 0;     // index of the newest input sample (masked on use)
    int64_t mReadPosition = 0;  // fixed point, relative to the newest consumed input
    int32_t mTapsPerBranch = 0;
    int32_t mPhases = 1;
    int64_t mStep = 1;
    float mFractionScale = 1.0f;
    int32_t mFractionMask = 0;
    int32_t mFractionShift = 0;
};
