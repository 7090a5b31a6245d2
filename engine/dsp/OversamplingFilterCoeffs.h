#pragma once
// The windowed-sinc prototype designed at an integer multiple of a base rate, for polyphase
// use: the design rate is baseRate * factor and every coefficient is scaled by the factor, so
// each of the factor polyphase branches keeps unity gain at DC.

#include "engine/dsp/FirLpfCoeffs.h"

class COversamplingFilterCoeffs : public CFirLpfCoeffs {
public:
    COversamplingFilterCoeffs();
    ~COversamplingFilterCoeffs() override = default;

    double Coefficient(int i) const override;
    // baseRate: the rate in Hz of one branch; the design rate becomes baseRate * factor.
    void SetRate(int baseRate) override;
    // (N / 2) / factor; 0 when the factor is 0.
    int HalfLength() const override;

    // f: oversampling factor (number of phases), 1..511 in use. Returns f.
    int SetFactor(int f);

    double Factor() const { return mFactor; }
    int BaseRate() const { return mBaseRate; }

private:
    void UpdateDesignRate();

    double mFactor = 1.0;
    int32_t mBaseRate = 44100;
};
