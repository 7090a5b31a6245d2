#pragma once
// Closed-form coefficient functions: RC charging, decay rates, one-pole high- and low-pass,
// bilinear prewarping, first-order shelves and peaking biquads.
//
// All arguments are in single precision: fs is the sample rate in Hz at which the coefficients
// will run (> 0), frequencies in Hz, resistances in ohms, capacitances in farads. Feedback
// coefficients are stored with the sign with which they are added:
//   one-pole high-pass  y[n] = g*(x[n] - x[n-1]) + d*y[n-1]
//   one-pole low-pass   y[n] = g*(x[n] + x[n-1]) + d*y[n-1]
//   shelf               y[n] = b0*x[n] + b1*x[n-1] + f*y[n-1]
//   biquad              y[n] = b0*x[n] + b1*x[n-1] + b2*x[n-2] + a1*y[n-1] + a2*y[n-2]

namespace vex {

struct OnePoleCoefficients {
    float g;
    float d;
};

struct ShelfCoefficients {
    float b0;
    float b1;
    float f;
};

struct PeakingPrewarpResult {
    float t;  // tangent of half the (limited) bandwidth angle
    float c;  // cosine of the centre angle
};

struct BiquadCoefficients {
    float b0;
    float b1;
    float b2;
    float a1;
    float a2;
};

// 1 - e^(-1/(R*fs*C)): share per sample by which a capacitor C charges through R.
float RcCoefficient(float fs, float resistance, float capacitance);

// 1 - 10^(rate/(-20*fs)), rate in dB per second; the exponent is formed in double precision.
float DecayCoefficient(float fs, float rateDbPerSecond);

// Bilinear one-pole high-pass; the cutoff is clamped to 0..fs/2.
OnePoleCoefficients OnePoleHighPass(float fs, float cutoff);

// High-pass of an RC network: cutoff 1/(2*pi*R*C).
OnePoleCoefficients OnePoleHighPassRc(float fs, float resistance, float capacitance);

// Bilinear one-pole low-pass; the cutoff is clamped to 0..fs/2.
OnePoleCoefficients OnePoleLowPass(float fs, float cutoff);

// tan(pi*f/fs) and tan(pi/2 - pi*f/fs): the prewarped shelf frequencies.
float PrewarpTangent(float fs, float f);
float PrewarpCotangent(float fs, float f);

// First-order shelves; k from PrewarpTangent (low) or PrewarpCotangent (high), A linear gain.
ShelfCoefficients LowShelfFirstOrder(float k, float gain);
ShelfCoefficients HighShelfFirstOrder(float k, float gain);

// Peaking-filter prewarp for centre f (Hz) and bandwidth factor q (> 0); the tangent argument
// is limited to 0.475*pi.
PeakingPrewarpResult PeakingPrewarp(float fs, float f, float q);

// Peaking biquad from a PeakingPrewarp pair and a linear gain A (> 0).
BiquadCoefficients PeakingBiquad(PeakingPrewarpResult prewarp, float gain);

}  // namespace vex
