#pragma once
// Kaiser window of N points, designed in double precision.
//
// w(i) = I0(beta * sqrt(1 - x^2)) / I0(beta), x = (i - centre) * 2 / (N - 1), with I0 the
// modified Bessel function of the first kind, order 0, summed as a truncated power series
//     I0(z) = 1 + sum_{k=1..terms} ((z/2)^k / k!)^2.
// beta follows Kaiser's empirical formula for a stopband attenuation A in dB
// (J. F. Kaiser, "Nonrecursive digital filter design using the I0-sinh window function", 1974).

#include <cstdint>

class CKaiserWindowCoeffs {
public:
    CKaiserWindowCoeffs() = default;
    virtual ~CKaiserWindowCoeffs() = default;

    // n: window length in points, at least 1 (smaller values are taken as 1).
    virtual void SetLength(int n);
    // i: 0..N-1; 0 outside that range.
    virtual double Value(int i) const;

    // a: stopband attenuation in dB (any value; <= 21 dB gives a rectangular window, beta 0).
    void SetStopbandAttenuation(double a);
    // n: number of series terms of I0; n <= 0 makes every window value the normalisation (1).
    void SetSeriesTerms(int n);

    int Length() const { return mLength; }
    double Centre() const { return mCentre; }
    double Beta() const { return mBeta; }
    double Normalisation() const { return mNormalisation; }
    double StopbandAttenuation() const { return mAttenuationDb; }
    int SeriesTerms() const { return mSeriesTerms; }

    // I0(z) by the truncated series with the given number of terms.
    static double BesselI0(double z, int terms);

protected:
    void UpdateNormalisation();

    int32_t mLength = 48;
    double mCentre = 23.5;
    double mBeta = 7.85726;
    double mNormalisation = 0.002672620818820172;
    double mInvLengthMinusOne = 1.0 / 47.0;
    double mAttenuationDb = 80.0;
    int32_t mSeriesTerms = 15;
};
