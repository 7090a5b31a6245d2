/*
 * Builds the noise colouring filters' coefficients from the sample rate and runs the noise
 * generator's per-sample step. ComputeWhiteNoiseCoefficients and ComputePinkNoiseCoefficients fill
 * the sections that Tick reads through VoiceParameters, so they have to be recomputed whenever the
 * rate changes. Tick draws one two-valued sample per lane and runs it through three white sections
 * and then two pink sections in series. Each section keeps its own output history, while the first
 * section's input history lives in mX1 and mX2.
 */
#include "engine/voice/NoiseGenerator.h"

#include <cmath>

#include "engine/dsp/Float4.h"

namespace vex {
namespace {

// A first-order high shelf followed by a one-pole low-pass, multiplied out into one
// second-order section.
NoiseSection ShelfThroughLowPass(const ShelfCoefficients& sh, const OnePoleCoefficients& lp) {
    // The taps are the product of g(1 + z^-1)/(1 - d z^-1) and (b0 + b1 z^-1)/(1 - f z^-1). Tick
    // adds the feedback as + a1 y1 + a2 y2, so a1 = d + f and a2 = -d f.
    NoiseSection s;
    s.b0 = lp.g * sh.b0;
    s.b1 = lp.g * (sh.b0 + sh.b1);
    s.b2 = lp.g * sh.b1;
    s.a1 = lp.d + sh.f;
    s.a2 = -lp.d * sh.f;
    return s;
}

}  // namespace

WhiteNoiseCoefficients ComputeWhiteNoiseCoefficients(float fs) {
    WhiteNoiseCoefficients out;
    {
        // One-pole high-pass at 110 Hz cascaded with a low shelf (-6 dB at 400 Hz), +1.2 dB.
        const OnePoleCoefficients hp = OnePoleHighPass(fs, 110.0f);
        const ShelfCoefficients sh = LowShelfFirstOrder(PrewarpTangent(fs, 400.0f), std::pow(10.0f, -0.3f));
        const float a = std::pow(10.0f, 0.06f);
        NoiseSection& s = out.mSections[0];
        // Here the high-pass contributes g(1 - z^-1), so the shelf's numerator is multiplied by (1
        // - z^-1). The +1.2 dB scale a = 10^0.06 ≈ 1.148 goes into the feed-forward taps only.
        s.b0 = a * hp.g * sh.b0;
        s.b1 = a * hp.g * (sh.b1 - sh.b0);
        s.b2 = -a * hp.g * sh.b1;
        s.a1 = sh.f + hp.d;
        s.a2 = -sh.f * hp.d;
    }
    {
        // A peaking biquad at 4120 Hz with linear gain 10^0.34 ≈ 2.19 (about +6.8 dB), copied tap
        // for tap.
        const BiquadCoefficients pk = PeakingBiquad(PeakingPrewarp(fs, 4120.0f, 0.9f), std::pow(10.0f, 0.34f));
        out.mSections[1] = {pk.b0, pk.b1, pk.b2, pk.a1, pk.a2};
    }
    {
        // A high shelf at 8800 Hz with gain 10^-0.35 ≈ 0.447 (-7 dB), merged with a 20 kHz
        // low-pass into one section.
        out.mSections[2] = ShelfThroughLowPass(HighShelfFirstOrder(PrewarpCotangent(fs, 8800.0f), std::pow(10.0f, -0.35f)),
                                               OnePoleLowPass(fs, 20000.0f));
    }
    return out;
}

PinkNoiseCoefficients ComputePinkNoiseCoefficients(float fs) {
    PinkNoiseCoefficients out;
    {
        // A peaking biquad at about 14.9 Hz with gain 10^1.1175 ≈ 13.1. The 10^-0.1 ≈ 0.794 (-2
        // dB) scale touches only b0..b2, which changes the section's gain without moving its
        // poles.
        const BiquadCoefficients pk = PeakingBiquad(PeakingPrewarp(fs, 14.928528f, 0.51f), std::pow(10.0f, 1.1175252f));
        const float scale = std::pow(10.0f, -0.1f);
        out.mSections[0] = {pk.b0 * scale, pk.b1 * scale, pk.b2 * scale, pk.a1, pk.a2};
    }
    {
        out.mSections[1] = ShelfThroughLowPass(HighShelfFirstOrder(PrewarpCotangent(fs, 10000.0f), std::pow(10.0f, -0.5f)),
                                               OnePoleLowPass(fs, 16000.0f));
    }
    return out;
}

void NoiseGenerator::ResetLane(int lane) {
    mX1[lane] = mX2[lane] = 0.0f;
    for (int s = 0; s < 5; ++s) mY1[s][lane] = mY2[s][lane] = 0.0f;
    mWhite[lane] = mPink[lane] = 0.0f;
}

void NoiseGenerator::Tick(const VoiceParameters& params) {
    const NoiseSection* sections[5] = {
        &params.mWhiteNoiseCoefficients.mSections[0], &params.mWhiteNoiseCoefficients.mSections[1],
        &params.mWhiteNoiseCoefficients.mSections[2], &params.mPinkNoiseCoefficients.mSections[0],
        &params.mPinkNoiseCoefficients.mSections[1]};
    // The lanes' random signs (a linear congruential generator per lane), then the five
    // sections for the four lanes at once.
    float x[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        // A linear congruential step modulo 2^32 through unsigned wrap-around. Only the top bit is
        // used, so every sample is exactly +4.2 or -4.2. Lanes seeded alike stay alike.
        mSeed[lane] = mSeed[lane] * 196314165u + 907633515u;
        x[lane] = (mSeed[lane] & 0x80000000u) ? -4.2f : 4.2f;
    }
    Float4 in = Float4::Load(x);
    Float4 in1 = Float4::Load(mX1);
    Float4 in2 = Float4::Load(mX2);
    // The old x1 must become x2 before the new input is stored. The loaded copies in1 and in2 keep
    // this sample's values either way.
    in1.Store(mX2);
    in.Store(mX1);
    for (int s = 0; s < 5; ++s) {
        const NoiseSection& c = *sections[s];
        const Float4 y1 = Float4::Load(mY1[s]);
        const Float4 y2 = Float4::Load(mY2[s]);
        const Float4 y = c.b0 * in + c.b1 * in1 + c.b2 * in2 + c.a1 * y1 + c.a2 * y2;
        y1.Store(mY2[s]);
        y.Store(mY1[s]);
        // The next section's input history is this section's output history.
        in = y;
        in1 = y1;
        in2 = y2;
        // The white output is taken after section 2, and the two pink sections go on from that
        // same signal.
        if (s == 2) y.Store(mWhite);
    }
    (-in).Store(mPink);
}

}  // namespace vex
