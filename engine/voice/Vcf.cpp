#include "engine/voice/Vcf.h"

#include "engine/dsp/FloatMath.h"
#include <algorithm>
#include <cmath>

namespace vex {

namespace {

constexpr int L = kVcfLanes;

// 440 * 2^(c/12 - 5.75): the cutoff in Hz of a control voltage in semitones (69 = 440 Hz).
inline float CutoffHz(float c) { return 440.0f * std::exp2(c / 12.0f - 5.75f); }

// Polynomial fit of the coefficient of the first-order filter in the resonance feedback path,
// as a function of the normalised cutoff n = fc / fs (0..0.5).
inline float FeedbackPoleCoefficient(float n) {
    float p = 68.636917f * n - 115.73077f;
    p = p * n + 41.72018f;
    p = p * n + 24.0088f;
    p = p * n - 9.0514393f;
    p = p * n - 2.457396f;
    p = p * n - 1.5711961f;
    p = p * n + 3.2902469e-6f;
    return p;
}

// tanh(z)/z of the rational approximation: 1 at z = 0.
inline float TanhRatio(float z) {
    const float z2 = z * z;
    const float z4 = z2 * z2;
    return (945.0f + 105.0f * z2 + z4) / (945.0f + 420.0f * z2 + 15.0f * z4);
}

struct LadderSetup {
    float g[L];  // one minus the pole of a one-pole low-pass at the cutoff
    float m[L];  // feedback-path filter coefficient
    float k[L];  // resonance gain
};

// Common set-up of the two ladder models, once per output sample.
void SetUpLadder(const VoiceParameters& params, const float c[L], float feedbackResistor, LadderSetup& s) {
    const float t = params.mInvOversampledRate;
    float b[L];
    float n[L];
    for (int l = 0; l < L; ++l) {
        const float fc = ClampNum(CutoffHz(c[l]), 0.0f, 20000.0f);
        n[l] = MinNum(fc * t, 0.5f);
        const float w = 6.2831855f * n[l];
        b[l] = 4.0f - 2.0f * std::cos(w);
    }
    // Pole of the one-pole low-pass at w: p = (b - sqrt(b^2 - 4)) / 2; g = 1 - p.
    float root[L];
    for (int l = 0; l < L; ++l) root[l] = std::sqrt(b[l] * b[l] - 4.0f);
    const float k = VcfResonanceGain(params.mVcf.mResonance.mCurrent, feedbackResistor);
    for (int l = 0; l < L; ++l) {
        s.g[l] = ClampNum(1.0f + (root[l] - b[l]) / 2.0f, 0.0f, 1.0f);
        s.m[l] = ClampNum(FeedbackPoleCoefficient(n[l]), -1.0f, 0.0f);
        s.k[l] = k;
    }
}

}  // namespace

float VcfResonanceGain(float r, float rr) {
    const float q = 1e5f * r * rr / (1e5f * r + rr);
    return 8.0f * q / (1e5f - 1e5f * r + q);
}

float VcfModelOneDamping(float r) { return ClampNum(2.0f - 2.222f * r, -0.05f, 2.0f); }

float VcfCutoffControl(const VoiceParameters& params, const VcfInputs& in, int l) {
    const VcfParameters& v = params.mVcf;
    // Mod1: keyboard tracking (relative to note 48) or the S/H mixer, through a loaded pot.
    const float mod1 = v.mMod1Source == 0 ? in.lanePitch[l] - 48.0f : 12.0f * in.shMixerSource[l];
    const float gain1 = LoadedPotGain(v.mMod1Level.mCurrent);
    // Mod2: S/H output or LFO sine, through a 100 kOhm pot loaded by 33 kOhm into an input
    // resistor of 12 kOhm (S/H) or 0 Ohm (LFO) above the pot's lower part.
    const float l2 = v.mMod2Level.mCurrent;
    const float q2 = 3.3e9f * l2 / (1e5f * l2 + 33000.0f);
    const float r0 = v.mMod2Source == 0 ? 112000.0f : 100000.0f;
    const float gain2 = 36.363636f * q2 / (r0 - 1e5f * l2 + q2);
    const float mod2 = v.mMod2Source == 0 ? in.sampleHold[l] : in.lfoSine;
    // Mod3: an envelope, 12 semitones per volt at full level.
    const float mod3 = v.mMod3Source == 0 ? in.eg1[l] : in.eg2[l];
    const float gain3 = 12.0f * LoadedPotGain(v.mMod3Level.mCurrent);
    const float velocityTerm = in.velocity[l] * (v.mVelocityAmount.mCurrent * 120.0f);
    return v.mCutoff.mCurrent + mod1 * gain1 + velocityTerm + mod2 * gain2 + mod3 * gain3;
}

void Vcf::ClearModel(int32_t model, int l) {
    switch (model) {
        case kModelI:
            mS1[l] = 0.0f;
            mS2[l] = 0.0f;
            break;
        case kModelII:
            mFb2[l] = 0.0f;
            for (int i = 0; i < 4; ++i) {
                mY2[i][l] = 0.0f;
                mT2[i][l] = 0.0f;
            }
            break;
        default:
            mFb3[l] = 0.0f;
            for (int i = 0; i < 4; ++i) mY3[i][l] = 0.0f;
            break;
    }
}

void Vcf::ResetLane(int lane) {
    if (lane < 0 || lane >= L) return;
    ClearModel(mVcfType, lane);
}

void Vcf::Reset() {
    for (int l = 0; l < L; ++l) {
        ClearModel(kModelI, l);
        ClearModel(kModelII, l);
        ClearModel(kModelIII, l);
    }
    mVcfType = kModelI;
}

void Vcf::Process(const VoiceParameters& params, const VcfInputs& inputs,
                  const float in[kMaxOversamplingFactor][kVcfLanes], int count,
                  float out[kMaxOversamplingFactor][kVcfLanes]) {
    count = std::clamp(count, 0, kMaxOversamplingFactor);
    const int32_t selected = std::clamp<int32_t>(params.mVcf.mType, kModelI, kModelIII);
    if (selected != mVcfType) {
        mVcfType = selected;
        for (int l = 0; l < L; ++l) ClearModel(selected, l);
    }

    float c[L];
    for (int l = 0; l < L; ++l) c[l] = VcfCutoffControl(params, inputs, l);
    const float r = params.mVcf.mResonance.mCurrent;

    if (mVcfType == kModelI) {
        // State-variable filter with one-sample feedback; g is a polynomial for tan(w).
        const float t = params.mInvOversampledRate;
        const float k = VcfModelOneDamping(r);
        float g[L];
        float h[L];
        for (int l = 0; l < L; ++l) {
            const float fc = ClampNum(CutoffHz(c[l]), 1.0f, 20000.0f);
            const float w = 3.1415927f * t * fc;
            g[l] = w + w * w * w * (0.31755f + 0.2033f * w * w);
            h[l] = 1.0f / (1.0f + (g[l] + k) * g[l]);
        }
        for (int i = 0; i < count; ++i) {
            for (int l = 0; l < L; ++l) {
                const float x = in[i][l];
                const float s1 = mS1[l];
                const float s2 = mS2[l];
                const float d = h[l] * g[l] * (-(g[l] + k) * s1 - s2);
                const float u = s1 + d;
                // Saturation only outside a band around the op-amp's offset point.
                const float e = u + 0.05f;
                const float z = e - ClampNum(e, -0.275f, 0.275f);
                const float b1 = u * TanhRatio(z);
                out[i][l] = -12.863f * b1;
                const float v = b1 + 0.18f * h[l] * (x + 0.01f);
                const float z2 = v - 0.05f;
                const float e2 = g[l] * v * TanhRatio(z2);
                mS1[l] = b1 + d;
                mS2[l] = s2 + b1 * g[l] + e2;
            }
        }
        return;
    }

    LadderSetup s;
    if (mVcfType == kModelII) {
        SetUpLadder(params, c, 2000.0f, s);
        for (int i = 0; i < count; ++i) {
            for (int l = 0; l < L; ++l) {
                const float x = in[i][l];
                const float fbPrev = mFb2[l];
                const float fb = mY2[3][l] + s.m[l] * fbPrev;
                const float u = 0.185f * x + s.k[l] * (0.01f - fbPrev + s.m[l] * fb) - 0.11f;
                // 0.10955847 = tanh(0.11): cancels the input bias so silence stays at 0.
                mY2[0][l] = mY2[0][l] + s.g[l] * (VcfTanh(u) + 0.10955847f - mT2[0][l]);
                mT2[0][l] = VcfTanh(mY2[0][l]);
                for (int st = 1; st < 4; ++st) {
                    mY2[st][l] = mY2[st][l] + s.g[l] * (mT2[st - 1][l] - mT2[st][l]);
                    mT2[st][l] = VcfTanh(mY2[st][l]);
                }
                out[i][l] = 4.0540538f * mY2[3][l];
                mFb2[l] = fb;
            }
        }
        return;
    }

    SetUpLadder(params, c, 25300.0f, s);
    for (int i = 0; i < count; ++i) {
        for (int l = 0; l < L; ++l) {
            const float x = in[i][l];
            const float fbPrev = mFb3[l];
            const float fb = mY3[3][l] + s.m[l] * fbPrev;
            const float u = 0.28f * x + s.k[l] * (0.01f - fbPrev + s.m[l] * fb) - 0.08f;
            // 0.07982977 = tanh(0.08).
            mY3[0][l] = mY3[0][l] + s.g[l] * VcfTanh(VcfTanh(u) + 0.07982977f - mY3[0][l]);
            mY3[1][l] = mY3[1][l] + s.g[l] * VcfTanh(mY3[0][l] - mY3[1][l]);
            mY3[2][l] = mY3[2][l] + s.g[l] * VcfTanh(mY3[1][l] - mY3[2][l]);
            mY3[3][l] = mY3[3][l] + s.g[l] * VcfTanh(mY3[2][l] - mY3[3][l]);
            out[i][l] = 2.6792855f * mY3[3][l];
            mFb3[l] = fb;
        }
    }
}

}  // namespace vex
