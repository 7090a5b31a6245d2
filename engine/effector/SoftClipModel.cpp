/*
 * Runs a fixed overdrive model, one sample at a time, in place on a stereo buffer. The left input
 * is scaled and limited, then passes a three-biquad cascade and a gain of 6. Filter B's band-pass
 * output is added to that signal and fed into low-pass filter A; A's limited output is summed back
 * and the sum passes a second cascade. The result is scaled by mix and shaped by a tone network of
 * three biquads with two crossfades. SetSetting stores per-update increments t1..t3. Update leaks
 * them into s1..s3, which set the crossfade blends and filter B's coefficients, so tone changes
 * glide in.
 */
#include "engine/effector/SoftClipModel.h"

#include <algorithm>

#include "engine/effector/Effector.h"

namespace vex::effector {

namespace {

// Fixed point: s = 99 t. Tone at v = 1 sets t1 = 0.01, so s1 settles at 0.99.
constexpr float kLeak = 0.99f;        // tone smoother: s = leak * (s + t)
constexpr float kLeakInput = 0.01f;   // input scale of the tone smoother

// Each row is b0, b1, b2, a1, a2, in the order SetCoefficients reads them.
constexpr float kCascade1[3][5] = {
    {0.997159004f, -0.997159004f, 0.0f, -0.994316995f, 0.0f},
    {0.844519019f, -1.66692805f, 0.822408974f, -1.42082f, 0.460034996f},
    {1.0f, -1.97341704f, 0.988840997f, -1.97688496f, 0.97696197f},
};
constexpr float kCascade2[3][5] = {
    {0.316365004f, -0.301461011f, 0.0f, -0.985095978f, 0.0f},
    {0.398961991f, 0.166483f, -0.0209010001f, -1.07653105f, 0.621074021f},
    {0.925679028f, -1.78660095f, 0.864180982f, -1.78660095f, 0.78986001f},
};
constexpr float kBiquad1[5] = {0.997866988f, -0.997866988f, 0.0f, -0.99573499f, 0.0f};
// Row 0 or row 1 is picked by RefreshToneNetwork: kBiquad2 by t1 and kBiquad3 by t2, each against
// 0.5.
constexpr float kBiquad2[2][5] = {
    {0.349997818f, -0.160181195f, 0.0f, -0.810183406f, 0.0f},
    {7.55948544f, -7.01714897f, 0.0f, -0.457663417f, 0.0f},
};
constexpr float kBiquad3[2][5] = {
    {0.959270716f, -1.88067806f, 0.921598196f, -1.88067806f, 0.880868912f},
    {1.03641236f, -1.96840501f, 0.93370682f, -1.96918571f, 0.969338477f},
};

float Limit(float x, float low, float high) { return std::min(std::max(x, low), high); }

// Terms linear in p, evaluated in double and rounded to single.
float Linear(double slope, double offset, float p) { return static_cast<float>(slope * p + offset); }

}  // namespace

float SoftClipModel::Biquad::Tick(float x) {
    // Direct form I: the two input and two output histories shift after each output.
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

void SoftClipModel::Biquad::SetCoefficients(const float (&row)[5]) {
    b0 = row[0];
    b1 = row[1];
    b2 = row[2];
    a1 = row[3];
    a2 = row[4];
}

float SoftClipModel::ThirdOrder::Tick(float in) {
    const float out = n[0] * in + n[1] * x[0] + n[2] * x[1] + n[3] * x[2] - d[0] * y[0] - d[1] * y[1] -
                      d[2] * y[2];
    x[2] = x[1];
    x[1] = x[0];
    x[0] = in;
    y[2] = y[1];
    y[1] = y[0];
    y[0] = out;
    return out;
}

void SoftClipModel::ThirdOrder::Clear() {
    for (float& v : x) v = 0.0f;
    for (float& v : y) v = 0.0f;
}

// The tone biquads start on row 0. Filters A and B are built from the initial parameter 0 and s3 =
// 0.
SoftClipModel::SoftClipModel() {
    for (int i = 0; i < 3; ++i) {
        mCascade1[i].SetCoefficients(kCascade1[i]);
        mCascade2[i].SetCoefficients(kCascade2[i]);
    }
    mBiquad1.SetCoefficients(kBiquad1);
    mBiquad2.SetCoefficients(kBiquad2[0]);
    mBiquad3.SetCoefficients(kBiquad3[0]);
    RecomputeFilterA();
    RecomputeFilterB();
}

// Low-pass whose gain rises with p (about 0.06 at p = 0.5, 1.0 at p = 1).
void SoftClipModel::RecomputeFilterA() {
    const float p = mFilterAParameter;
    // At p = 1, g is about -3.97e7 and d0 is about -0.730, so the DC gain is (n0 + n1) / (1 + d0),
    // about 0.270 / 0.270 = 1. The large terms nearly cancel, so they are summed in double.
    const float g = Linear(1204432472.0, -1244178744.0, p);
    const float n0 = -5368709.0f;
    mFilterA.n[0] = n0 / g;
    mFilterA.n[1] = n0 / g;
    mFilterA.n[2] = 0.0f;
    mFilterA.n[3] = 0.0f;
    mFilterA.d[0] = Linear(-879056162.0, 908065015.0, p) / g;
    mFilterA.d[1] = 0.0f;
    mFilterA.d[2] = 0.0f;
}

// Band-pass whose centre moves from about 580 Hz (p = 0) to about 1560 Hz (p = 0.891).
void SoftClipModel::RecomputeFilterB() {
    // Filter B follows the smoothed s3, not t3, so it is recomputed on every Update.
    const float p = mS3;
    const float g = Linear(1037411563.0, -1083408180.0, p);
    const float n0 = -14797550.0f;
    mFilterB.n[0] = n0 / g;
    mFilterB.n[1] = 0.0f;
    // With n2 = -n0 the numerator is zero at DC and at Nyquist, which gives the band-pass shape.
    mFilterB.n[2] = -n0 / g;
    mFilterB.n[3] = 0.0f;
    mFilterB.d[0] = Linear(-1794567359.0, 1850610579.0, p) / g;
    mFilterB.d[1] = Linear(757155796.0, -773557404.0, p) / g;
    mFilterB.d[2] = 0.0f;
}

void SoftClipModel::RefreshToneNetwork() {
    const bool highT2 = mT2 >= 0.5f;
    // The blend is 1 - 2 s below the threshold and 2 s - 1 above it; for example s2 = 0.25 gives
    // 0.5 below the threshold.
    mBlend2 = highT2 ? 2.0f * mS2 - 1.0f : 1.0f - 2.0f * mS2;
    mBiquad3.SetCoefficients(kBiquad3[highT2 ? 1 : 0]);
    const bool highT1 = mT1 >= 0.5f;
    mBlend1 = highT1 ? 2.0f * mS1 - 1.0f : 1.0f - 2.0f * mS1;
    mBiquad2.SetCoefficients(kBiquad2[highT1 ? 1 : 0]);
}

void SoftClipModel::SetSetting(int32_t setting, float value) {
    const float v = ClampNormalized(value);
    switch (setting) {
        case kSettingDrive: {
            // Drive v = 0 gives an input gain of 0.16 and an output gain of 1; v = 1 gives 1 and
            // 0.7.
            mFilterAParameter = 0.5f + 0.5f * v;
            RecomputeFilterA();
            const float g = 0.4f + 0.6f * (v * v);
            mInputGain = g * g;
            mOutputGain = 1.0f - 0.3f * v;
            return;
        }
        case kSettingTone:
            // Only the increments change here: t1 runs from 0.004 to 0.01 and t2 from 0.01 to
            // 0.004. The network is refreshed from the current s values, which then glide.
            mT1 = kLeakInput * (0.4f + 0.6f * v);
            mT2 = kLeakInput * (1.0f - 0.6f * v);
            mT3 = 0.009f * v;
            RefreshToneNetwork();
            RecomputeFilterB();
            return;
        case kSettingMix:
            mMix = v;
            return;
        case kSettingUnlock:
            // Rounds, so v >= 0.5 unlocks.
            mUnlocked = static_cast<int32_t>(v + 0.5f) != 0;
            return;
        default:
            break;
    }
    // Settings outside 0..3 reach this point and are ignored until unlocked.
    if (!mUnlocked) return;
    switch (setting) {
        case 4: mInputGain = v * v; break;
        case 5: mMix = v; break;
        case 6: mT1 = kLeakInput * v; RefreshToneNetwork(); break;
        case 7: mT2 = kLeakInput * v; RefreshToneNetwork(); break;
        case 8: mFilterAParameter = v; RecomputeFilterA(); break;
        // The raw t3 scales by 0.01, while the tone setting scales by at most 0.009.
        case 9: mT3 = kLeakInput * v; RecomputeFilterB(); break;
        case 10: mOutputGain = v; break;
        default: break;
    }
}

void SoftClipModel::Reset() {
    // The s values are not cleared, so the coefficients are rebuilt from the current smoothed
    // tone.
    ClearTail();
    RefreshToneNetwork();
    RecomputeFilterA();
    RecomputeFilterB();
}

void SoftClipModel::Update() {
    mS1 = kLeak * (mS1 + mT1);
    mS2 = kLeak * (mS2 + mT2);
    mS3 = kLeak * (mS3 + mT3);
    RefreshToneNetwork();
    RecomputeFilterB();
}

bool SoftClipModel::Biquad::Below(float limit) const {
    const float state[4] = {x1, x2, y1, y2};
    return AllBelow(state, 4, limit);
}

bool SoftClipModel::ThirdOrder::Below(float limit) const {
    return AllBelow(x, 3, limit) && AllBelow(y, 3, limit);
}

// Returns false at the first filter with a state at or above the limit.
bool SoftClipModel::TailBelow(float limit) const {
    for (const Biquad& b : mCascade1) {
        if (!b.Below(limit)) return false;
    }
    for (const Biquad& b : mCascade2) {
        if (!b.Below(limit)) return false;
    }
    return mFilterA.Below(limit) && mFilterB.Below(limit) && mBiquad1.Below(limit) && mBiquad2.Below(limit) &&
           mBiquad3.Below(limit);
}

void SoftClipModel::ClearTail() {
    for (Biquad& b : mCascade1) b.Clear();
    for (Biquad& b : mCascade2) b.Clear();
    mFilterA.Clear();
    mFilterB.Clear();
    mBiquad1.Clear();
    mBiquad2.Clear();
    mBiquad3.Clear();
}

void SoftClipModel::AdvanceSilent(int32_t frames) {
    if (frames <= 0) return;
    // Update runs on samples 0-127, 256-383, ... of the block.
    const int32_t updates = (frames >> 8) * 128 + std::min(frames & 0xff, 128);
    for (int32_t i = 0; i < updates; ++i) {
        const float s1 = kLeak * (mS1 + mT1);
        const float s2 = kLeak * (mS2 + mT2);
        const float s3 = kLeak * (mS3 + mT3);
        // At rest: every further update would compute the same values.
        if (s1 == mS1 && s2 == mS2 && s3 == mS3) break;
        Update();
    }
}

void SoftClipModel::ProcessBlock(const StereoBuffer& buffer, int32_t frames, SampleHook hook) {
    for (int32_t k = 0; k < frames; ++k) {
        hook(k);
        // The tone smoothers run on samples 0-127, 256-383, ... of each block.
        if ((k & 0x80) == 0) Update();

        const float left = buffer.left[k];
        const float right = buffer.right[k];
        // Only the left channel drives the wet path, limited to ±0.5 after the input gain.
        const float e0 = Limit(left * mInputGain, -0.5f, 0.5f);
        float y = e0;
        for (Biquad& b : mCascade1) y = b.Tick(y);
        const float w = 6.0f * y;
        const float yB = mFilterB.Tick(w);
        // u = 0.4 w + 12.64 yB.
        const float u = 0.4f * (w + 31.6f * yB);
        const float yA = mFilterA.Tick(u);
        // Filter A's output is amplified 100 times and limited, added to w, then limited again to
        // ±1.
        float s = Limit(w + Limit(100.0f * yA, -1.0f, 1.0f), -1.0f, 1.0f);
        for (Biquad& b : mCascade2) s = b.Tick(s);
        // Mix scales the wet signal before the tone network, so the network's histories hold the
        // scaled signal.
        const float m = s * mMix;
        const float p = mBiquad1.Tick(m);
        const float q = mBiquad2.Tick(p);
        const float r = mBlend1 * q + (1.0f - mBlend1) * p;
        const float t = mBiquad3.Tick(r);
        // The second crossfade blends biquad 3's output with its input r, just as the first blends
        // q with p.
        const float e = mBlend2 * t + (1.0f - mBlend2) * r;
        const float wet = mOutputGain * e;
        const float dry = 1.0f - mMix;
        // The same mono wet value is added to both channels, over each channel's own dry signal.
        buffer.left[k] = left * dry + wet;
        buffer.right[k] = right * dry + wet;
    }
}

}  // namespace vex::effector
