#include "engine/effector/Flanger.h"

#include <algorithm>
#include <cmath>

#include "engine/effector/Effector.h"

namespace vex::effector {

namespace {
constexpr float kMixScale = 0.6f;
constexpr float kDepthMs = 3.5f;
constexpr float kBaseDelayMs = 0.1f;
constexpr float kFeedbackMin = 0.52f;
constexpr float kFeedbackMax = 0.9f;
constexpr float kShelfHz = 200.0f;
const float kShelfGain = std::pow(10.0f, -0.15f);  // -3 dB
constexpr float kRateMin = 0.02f;
constexpr float kRateMax = 10.0f;
constexpr float kSmootherReset = 1.0f;
constexpr float kMaxDelay = static_cast<float>(Flanger::kLineSize - 2);
}  // namespace

Flanger::Flanger() {
    mLfoLeft.SetShape(EffectLfo::kShapeParabolicSine);
    mLfoRight.SetShape(EffectLfo::kShapeParabolicSine);
    UpdateShelf();
}

void Flanger::UpdateShelf() { mShelf = LowShelfFirstOrder(PrewarpTangent(mSampleRate, kShelfHz), kShelfGain); }

void Flanger::SetSampleRate(float fs) {
    mSampleRate = fs;
    UpdateShelf();
}

void Flanger::Reset() {
    for (EffectLfo* lfo : {&mLfoLeft, &mLfoRight}) {
        lfo->SetShape(EffectLfo::kShapeParabolicSine);
        lfo->SetPhase(0.0f);
        lfo->SetSampleRate(mSampleRate);
    }
    for (auto& line : mLine) line.fill(0.0f);
    mCounter.fill(0);
    mTapSmoothK = kSmootherReset;
    mFeedbackSample.fill(0.0f);
    UpdateShelf();
}

void Flanger::SetSetting(uint32_t setting, float v) {
    if (!(v >= 0.0f)) v = 0.0f;
    v = std::min(v, 1.0f);
    switch (setting) {
        case 0: mRate = kRateMin + (kRateMax - kRateMin) * v * v * v; break;
        case 2: {
            const float x = kMixScale * v;
            if (x <= 0.5f) {
                mWet = 1.5f * x;
                mDry = 1.0f - 0.5f * x;
            } else {
                mWet = 0.5f * x + 0.5f;
                mDry = 1.5f - 1.5f * x;
            }
            break;
        }
        case 3: mFeedback = -kFeedbackMin + (kFeedbackMin - kFeedbackMax) * v; break;
        default: break;
    }
}

bool Flanger::TailBelow(float limit) const {
    for (size_t c = 0; c < 2; ++c) {
        const float state[3] = {mFeedbackSample[c], mShelfIn[c], mShelfOut[c]};
        if (!AllBelow(state, 3, limit) || !AllBelow(mLine[c].data(), kLineSize, limit)) return false;
    }
    return true;
}

void Flanger::ClearTail() {
    for (auto& line : mLine) line.fill(0.0f);
    mFeedbackSample.fill(0.0f);
    mShelfIn.fill(0.0f);
    mShelfOut.fill(0.0f);
}

void Flanger::AdvanceSilent(int32_t frames) {
    if (frames <= 0) return;
    mLfoLeft.Advance(mRate, frames);
    mLfoRight.Advance(mRate, frames);
    mCounter[0] += static_cast<uint32_t>(frames);
    mCounter[1] += static_cast<uint32_t>(frames);
}

void Flanger::Frame(float xL, float xR, float& yL, float& yR) {
    const float x[2] = {xL, xR};
    const float w[2] = {mLfoLeft.Tick(mRate), mLfoRight.Tick(mRate)};
    float y[2];
    for (size_t c = 0; c < 2; ++c) {
        const float input = x[c] + mFeedback * mFeedbackSample[c];
        const float s = w[c] + mCurveBlend * (w[c] * w[c] - w[c]);
        const float delay = mSampleRate * 0.001f * (kDepthMs * s + std::trunc(kBaseDelayMs));
        const float d = std::clamp(delay, 0.0f, kMaxDelay);

        auto& line = mLine[c];
        const uint32_t n = mCounter[c];
        line[n & kLineMask] = input;
        const uint32_t i = static_cast<uint32_t>(d);
        const float r = d - static_cast<float>(i);
        const float a = line[(n - i) & kLineMask];
        const float b = line[(n - i - 1) & kLineMask];
        const float tap = a + (b - a) * r;
        mCounter[c] = n + 1;

        mFeedbackSample[c] = tap + (1.0f - mTapSmoothK) * mFeedbackSample[c];
        const float shelved = mShelf.b0 * tap + mShelf.b1 * mShelfIn[c] + mShelf.f * mShelfOut[c];
        mShelfIn[c] = tap;
        mShelfOut[c] = shelved;
        y[c] = mWet * shelved + mDry * x[c];
    }
    yL = y[0];
    yR = y[1];
}

}  // namespace vex::effector
