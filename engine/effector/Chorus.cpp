/*
 * Runs the stereo chorus one frame at a time. Each side's input goes through a low shelf and then
 * a high shelf, is written into that side's delay line, and is read back at a fractional delay
 * that an LFO sweeps and a one-pole smoother follows. SetSetting maps incoming values to rate,
 * depth, mix, right-LFO phase and curve blend, and Frame recomputes the delay target from them on
 * every frame. For silent stretches a caller checks TailPeak, clears with ClearTail, then moves
 * the LFOs, smoothed delays and write counters on with AdvanceSilent, just as Frame would.
 */
#include "engine/effector/Chorus.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Curves.h"

namespace vex::effector {

namespace {
constexpr float kBaseDelayLeftMs = 5.0f;
constexpr float kBaseDelayRightMs = 7.0f;
constexpr float kMaxDepthMs = 15.0f;
constexpr float kLowShelfHz = 200.0f;
constexpr float kHighShelfHz = 4000.0f;
const float kShelfGain = std::pow(10.0f, 0.3f);  // +6 dB
constexpr float kRateLow = 0.02f;
constexpr float kRateHigh = 10.0f;
constexpr float kRateMid = 0.7f;
constexpr float kSmoothing = 1.0f / 256.0f;
// Longest readable delay: the interpolation reads one sample further back.
constexpr float kMaxDelay = static_cast<float>(Chorus::kLineSize - 2);
}  // namespace

Chorus::Chorus() { UpdateShelves(); }

void Chorus::UpdateShelves() {
    // The coefficients depend on the sample rate, so SetSampleRate and Reset both rebuild them.
    mLow = LowShelfFirstOrder(PrewarpTangent(mSampleRate, kLowShelfHz), kShelfGain);
    mHigh = HighShelfFirstOrder(PrewarpCotangent(mSampleRate, kHighShelfHz), kShelfGain);
}

void Chorus::SetSampleRate(float fs) {
    mSampleRate = fs;
    mLfoLeft.SetSampleRate(fs);
    mLfoRight.SetSampleRate(fs);
    UpdateShelves();
}

void Chorus::Reset() {
    mLfoLeft.SetShape(EffectLfo::kShapeTriangle);
    mLfoRight.SetShape(EffectLfo::kShapeTriangle);
    // The shelf states mPrevIn, mLowOut and mHighOut are not touched here; ClearTail zeroes them.
    mDelay.fill(0.0f);
    for (auto& line : mLine) line.fill(0.0f);
    mCounter.fill(0);
    UpdateShelves();
}

void Chorus::SetSetting(uint32_t setting, float v) {
    // NaN becomes 0 before the clamps, since std::clamp would pass a NaN through unchanged.
    if (std::isnan(v)) v = 0.0f;
    switch (setting) {
        case 0:
            v = std::clamp(v, 0.0f, 1.0f);
            // Two linear pieces meet at 0.7 Hz when v = 0.5. For example, v = 0.25 gives 0.02 +
            // 0.68 * 0.5 = 0.36 Hz, and v = 0.75 gives 10 - 9.3 * 0.5 = 5.35 Hz.
            mRate = v >= 0.5f ? kRateHigh + (kRateHigh - kRateMid) * 2.0f * (v - 1.0f)
                              : kRateLow + (kRateMid - kRateLow) * 2.0f * v;
            break;
        case 1:
            v = std::clamp(v, 0.0f, 1.0f);
            // Squaring gives finer control at the low end: v = 0.5 gives 3.75 ms.
            mDepthMs = kMaxDepthMs * v * v;
            break;
        case 2:
            v = std::clamp(v, 0.0f, 2.0f);
            // Both pieces give dry 0.75 and wet 0.75 at v = 1. v = 0 is all dry, and v = 2 gives
            // dry 0, wet 1.
            if (v <= 1.0f) {
                mDry = 1.0f - 0.25f * v;
                mWet = 0.75f * v;
            } else {
                mDry = 1.5f - 0.75f * v;
                mWet = 0.25f * v + 0.5f;
            }
            break;
        case 3: {
            // v / 180 is a fraction of a cycle, so v = 90 adds half a cycle: a left phase of 0.8
            // gives 1.3, wrapped to 0.3. v is not clamped, and only one period is corrected.
            float p = mLfoLeft.GetPhase() + v / 180.0f;
            if (p > 1.0f) p -= 1.0f;
            if (p < 0.0f) p += 1.0f;
            mLfoRight.SetPhase(p);
            break;
        }
        case 14: mCurveBlend = std::clamp(v, 0.0f, 1.0f); break;
        default: break;
    }
}

float Chorus::TailPeak() const {
    float peak = 0.0f;
    for (size_t c = 0; c < 2; ++c) {
        // std::fmax returns the other operand for NaN, so NaN values in the state are passed over
        // rather than reported.
        peak = std::fmax(peak, std::fabs(mPrevIn[c]));
        peak = std::fmax(peak, std::fabs(mLowOut[c]));
        peak = std::fmax(peak, std::fabs(mHighOut[c]));
        for (const float x : mLine[c]) peak = std::fmax(peak, std::fabs(x));
    }
    return peak;
}

// Only stored signal is zeroed; counters, smoothed delays and LFOs stay, so the sweep continues
// from where it was.
void Chorus::ClearTail() {
    mPrevIn.fill(0.0f);
    mLowOut.fill(0.0f);
    mHighOut.fill(0.0f);
    for (auto& line : mLine) line.fill(0.0f);
}

void Chorus::AdvanceSilent(int32_t frames) {
    const float baseMs[2] = {std::trunc(kBaseDelayLeftMs), std::trunc(kBaseDelayRightMs)};
    for (int32_t k = 0; k < frames; ++k) {
        // Uses the same LFO ticks and smoothing as Frame, so after silence the sweep is where
        // continuous processing would have left it. Nothing is written to the lines, which hold
        // zeros after ClearTail.
        const float w[2] = {mLfoLeft.Tick(mRate), mLfoRight.Tick(mRate)};
        for (size_t c = 0; c < 2; ++c) {
            const float s = w[c] + mCurveBlend * (w[c] * w[c] - w[c]);
            const float target = mSampleRate * 0.001f * (mDepthMs * s + baseMs[c]);
            mDelay[c] = SmoothTowards(mDelay[c], target, kSmoothing);
        }
    }
    // The counters wrap modulo 2^32, a multiple of the 4096-sample line, so masking stays
    // consistent across the wrap. Zero or negative frames leave them unchanged.
    if (frames > 0) {
        mCounter[0] += static_cast<uint32_t>(frames);
        mCounter[1] += static_cast<uint32_t>(frames);
    }
}

void Chorus::Frame(float xL, float xR, float& yL, float& yR) {
    const float x[2] = {xL, xR};
    float tap[2];
    const float w[2] = {mLfoLeft.Tick(mRate), mLfoRight.Tick(mRate)};
    const float baseMs[2] = {std::trunc(kBaseDelayLeftMs), std::trunc(kBaseDelayRightMs)};
    for (size_t c = 0; c < 2; ++c) {
        // A cascade of two first-order sections: the low shelf's previous output doubles as the
        // high shelf's previous input.
        const float l = mLow.b0 * x[c] + mLow.b1 * mPrevIn[c] + mLow.f * mLowOut[c];
        const float h = mHigh.b0 * l + mHigh.b1 * mLowOut[c] + mHigh.f * mHighOut[c];
        mPrevIn[c] = x[c];
        mLowOut[c] = l;
        mHighOut[c] = h;

        // At blend 0, s = w; at blend 1, s = w^2, so w = 0.5 gives 0.25.
        const float s = w[c] + mCurveBlend * (w[c] * w[c] - w[c]);
        // Delay in samples. For example, 48000 Hz, depth 3.75 ms, s = 0.5 and the left base of 5
        // ms give 48 * (1.875 + 5) = 330 samples.
        const float target = mSampleRate * 0.001f * (mDepthMs * s + baseMs[c]);
        mDelay[c] = SmoothTowards(mDelay[c], target, kSmoothing);
        const float d = std::clamp(mDelay[c], 0.0f, kMaxDelay);

        auto& line = mLine[c];
        const uint32_t n = mCounter[c];
        // The sample is written before reading, so a delay under one sample interpolates between
        // the current and the previous input.
        line[n & kLineMask] = h;
        const uint32_t i = static_cast<uint32_t>(d);
        const float r = d - static_cast<float>(i);
        const float a = line[(n - i) & kLineMask];
        // With d at most 4094, the older read reaches n - 4095, the oldest slot not yet
        // overwritten.
        const float b = line[(n - i - 1) & kLineMask];
        tap[c] = a + (b - a) * r;
        mCounter[c] = n + 1;
    }
    // With mCross at its initial 1, each output takes only the other side's tap.
    const float wetL = tap[0] + mCross * (tap[1] - tap[0]);
    const float wetR = tap[1] + mCross * (tap[0] - tap[1]);
    yL = mDry * x[0] + mWet * wetL;
    yR = mDry * x[1] + mWet * wetR;
}

}  // namespace vex::effector
