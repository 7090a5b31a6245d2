#pragma once
// Kaiser-windowed sinc low-pass coefficients, designed in double precision:
//     h(i) = (2 fc / rate) * gain * sinc(2 pi fc / rate * (i - centre)) * w(i)
// with sinc(t) = sin(t)/t and w the Kaiser window of the base class.

#include "engine/dsp/KaiserWindowCoeffs.h"

class CFirLpfCoeffs : public CKaiserWindowCoeffs {
public:
    CFirLpfCoeffs();
    ~CFirLpfCoeffs() override = default;

    // i: 0..N-1; 0 outside that range.
    virtual double Coefficient(int i) const;
    // rate: design sample rate in Hz, above 0 (values below 1 are taken as 1).
    virtual void SetRate(int rate);
    // N / 2 (integer division).
    virtual int HalfLength() const;

    // hz: cutoff in Hz, 0..rate/2.
    void SetCutoff(int hz);
    // dB: pass-band gain in decibels; gain = 10^(dB/20).
    void SetGainDb(double dB);

    int Rate() const { return mRate; }
    int Cutoff() const { return mCutoff; }
    double Gain() const { return mGain; }

protected:
    double WindowedSinc(int i) const;
    void UpdateOmega();

    double mTwoFcOverRate = 0.0;
    double mOmega = 0.0;
    int32_t mRate = 2822400;
    double mInvRate = 1.0 / 2822400.0;
    int32_t mCutoff = 158000;
    double mGain = 1.0;
};
