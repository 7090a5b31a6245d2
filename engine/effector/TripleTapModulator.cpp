/*
 * Runs a three-tap modulated delay. Tick advances the control path one sample: two LFOs pass
 * through two resonant sections and 10 Hz one-poles into the three control values mG. Frame reads
 * the mG left by the latest Tick, smooths the input, writes it into each of three 128-sample lines
 * and sums the three smoothed, interpolated taps. Reset designs every filter and coefficient from
 * mSampleRate, so it has to run after SetSampleRate. AdvanceSilent repeats the control path and
 * delay smoothing without audio, and TailBelow and ClearTail test and zero only the audio state.
 */
#include "engine/effector/TripleTapModulator.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Curves.h"
#include "engine/effector/Effector.h"

namespace vex::effector {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr float kQ = 5.0f;
constexpr double kDepthMs = 2.3;
constexpr float kLfo1Multiplier = 7.0f;
constexpr float kLfo2Multiplier = 2.5f;
constexpr float kSmoothing = 1.0f / 256.0f;
// Reads go back to sample i + 1, so capping d at 126 keeps the farthest read at 127 samples back.
// That slot is still unwritten within the 128-slot ring.
constexpr float kMaxDelay = static_cast<float>(TripleTapModulator::kLineSize - 2);
}  // namespace

void TripleTapModulator::Section::Design(float fs, float f, float q) {
    const double w = kTwoPi * f / fs;
    const double alpha = std::sin(w) / (2.0 * q);
    const double beta = 0.5 * (1.0 - alpha) / (1.0 + alpha);
    const double gamma = (0.5 + beta) * std::cos(w);
    b0 = static_cast<float>((0.5 + beta - gamma) / 2.0);
    b2 = b0;
    b1 = static_cast<float>(0.5 + beta - gamma);
    a1 = static_cast<float>(2.0 * gamma);
    a2 = static_cast<float>(-2.0 * beta);
    // Clearing the history means each Reset redesign starts the section from rest.
    x1 = x2 = y1 = y2 = 0.0f;
}

float TripleTapModulator::Section::Tick(float x) {
    // a1 and a2 already carry their signs (2 gamma and -2 beta), so the feedback terms are added.
    const float y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

TripleTapModulator::TripleTapModulator() {
    mLfo1.SetShape(EffectLfo::kShapeTriangle);
    mLfo2.SetShape(EffectLfo::kShapeParabolicSine);
    Reset();
}

void TripleTapModulator::Reset() {
    for (auto& line : mLine) line.fill(0.0f);
    mCounter = 0;
    mP = 0.0f;
    mG2State = 0.0f;
    mG.fill(0.0f);
    mInput = 0.0f;
    mDelay.fill(0.0f);
    mTap.fill(0.0f);
    mLfo1.SetSampleRate(mSampleRate);
    mLfo2.SetSampleRate(mSampleRate);
    mLfo2.SetShape(EffectLfo::kShapeParabolicSine);
    mLow25.Design(mSampleRate, 25.0f, kQ);
    mLow15.Design(mSampleRate, 15.0f, kQ);
    mControlCoeff = static_cast<float>(std::exp(-kTwoPi * 10.0 / mSampleRate));
    mInputCoeff = static_cast<float>(std::exp(-kTwoPi * 10000.0 / mSampleRate));
    mTapCoeff = static_cast<float>(std::exp(-144444.147 / mSampleRate));
}

void TripleTapModulator::Tick(float rate) {
    const float l1 = mLfo1.Tick(kLfo1Multiplier * rate);
    const float l2 = mLfo2.Tick(kLfo2Multiplier * rate);
    const float h = mLow25.Tick(l1);
    // One-pole toward h. At 44100 Hz mControlCoeff is about 0.9986, so mP moves about 0.14% of the
    // gap per sample.
    mP = h + mControlCoeff * (mP - h);
    const float g1 = mLow15.Tick(h - l2);
    const float diff = mP - g1;
    mG2State = diff + mControlCoeff * (mG2State - diff);
    mG[0] = g1;
    mG[1] = mG2State;
    // The third control is one minus the mean of the other two.
    mG[2] = 1.0f - 0.5f * (g1 + mG2State);
}

bool TripleTapModulator::TailBelow(float limit) const {
    const float state[4] = {mInput, mTap[0], mTap[1], mTap[2]};
    if (!AllBelow(state, 4, limit)) return false;
    for (const auto& line : mLine) {
        if (!AllBelow(line.data(), kLineSize, limit)) return false;
    }
    return true;
}

void TripleTapModulator::ClearTail() {
    for (auto& line : mLine) line.fill(0.0f);
    mInput = 0.0f;
    mTap.fill(0.0f);
}

float TripleTapModulator::TapSpan(float depth) const {
    // At depth 1 and 44100 Hz this gives 0.0023 * 44100 ≈ 101.4 samples, under kMaxDelay.
    return static_cast<float>(static_cast<double>(depth) * 0.001 * kDepthMs * static_cast<double>(mSampleRate));
}

void TripleTapModulator::AdvanceSilent(int32_t frames, float rate, float depth) {
    const float f = TapSpan(depth);
    for (int32_t k = 0; k < frames; ++k) {
        Tick(rate);
        // This is the same update Frame applies, so a skipped stretch leaves the delays where
        // playing it would have.
        for (size_t j = 0; j < 3; ++j) mDelay[j] = SmoothTowards(mDelay[j], std::fabs(mG[j]) * f, kSmoothing);
    }
    // Advancing the counter keeps the write position in step with the frames skipped.
    if (frames > 0) mCounter += static_cast<uint32_t>(frames);
}

float TripleTapModulator::Frame(float input, float depth) {
    // mInputCoeff is the weight of the new sample here, not the pole. At 44100 Hz it is
    // exp(-1.425) ≈ 0.24.
    mInput = mInput + (input - mInput) * mInputCoeff;
    const float f = TapSpan(depth);
    float sum = 0.0f;
    for (size_t j = 0; j < 3; ++j) {
        mDelay[j] = SmoothTowards(mDelay[j], std::fabs(mG[j]) * f, kSmoothing);
        auto& line = mLine[j];
        // The write comes before the reads, so a delay of 0 reads this frame's sample.
        line[mCounter & kLineMask] = mInput;
        const float d = std::clamp(mDelay[j], 0.0f, kMaxDelay);
        const uint32_t i = static_cast<uint32_t>(d);
        const float r = d - static_cast<float>(i);
        const float a = line[(mCounter - i) & kLineMask];
        const float b = line[(mCounter - i - 1) & kLineMask];
        // Example: d = 3.25 gives i = 3, r = 0.25, and tap = 0.75·line[c−3] + 0.25·line[c−4]. The
        // unsigned wrap under the mask stays correct because 128 is a power of two.
        const float tap = a + (b - a) * r;
        mTap[j] = tap + mTapCoeff * (mTap[j] - tap);
        sum += mTap[j];
    }
    ++mCounter;
    return sum;
}

}  // namespace vex::effector
