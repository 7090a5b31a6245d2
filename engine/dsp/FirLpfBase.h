#pragma once
// Abstract base of the FIR filters and converters that own one coefficient object.

#include <cstdint>
#include <memory>

#include "engine/dsp/FirLpfCoeffs.h"

class CFirLpfBase {
public:
    CFirLpfBase() = default;
    virtual ~CFirLpfBase() = default;
    CFirLpfBase(const CFirLpfBase&) = delete;
    CFirLpfBase& operator=(const CFirLpfBase&) = delete;

    // Polyphase phase count (in position units for fractional converters); 1 for a plain filter.
    virtual int32_t GetPhases() const { return 1; }
    // Read-position advance per output sample, in the same units; 1 for a plain filter.
    virtual int64_t GetStep() const { return 1; }
    virtual void Reset() = 0;
    // Processes inputFrames frames of every channel; returns the output frames per channel.
    virtual int Process(const float* const* inputs, float* const* outputs, int inputFrames) = 0;
    // length: taps; rate: design rate in Hz; cutoff in Hz; gainDb: pass-band gain in dB.
    virtual void Configure(int length, int rate, int cutoff, double gainDb);

    const CFirLpfCoeffs* Coeffs() const { return mCoeffs.get(); }

protected:
    std::unique_ptr<CFirLpfCoeffs> mCoeffs;  // created by the derived class
};
