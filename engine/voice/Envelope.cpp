#include "engine/voice/Envelope.h"

#include <cmath>

#include "engine/dsp/Coefficients.h"
#include "engine/dsp/Curves.h"
#include "engine/dsp/FloatMath.h"

namespace vex {

namespace {
constexpr float kCapacitance = 3.3e-6f;  // farads
}  // namespace

float SustainVoltage(float sustain) {
    // fmax/fmin send NaN to 0.
    const float x = ClampNum(sustain * 10.0f, 0.0f, 10.0f);
    const int i = static_cast<int>(x);
    const float t = x - static_cast<float>(i);
    return SustainVoltageTable[i] + (SustainVoltageTable[i + 1] - SustainVoltageTable[i]) * t;
}

void AdsrEnvelope::Init(Eg1State& s, float sampleRate) {
    s.mStage = 2;
    s.mLevel = 0.22f;
    s.mLeak = RcCoefficient(sampleRate, 3.2e7f, kCapacitance);
}

void AdsrEnvelope::Tick(Eg1State& s, const VoiceParameters& params, bool gate, bool retrigger) {
    const Eg1Parameters& p = params.mEg1Params;
    const float dt = params.mInvSampleRate;
    const float leak = s.mLeak;
    float v = s.mLevel;
    if (gate) {
        if (s.mStage == 2 || retrigger) s.mStage = 0;
        if (s.mStage == 0) {
            // Attack: charge towards 13.546 V less the diode drop, plus the bias leak.
            const float ra = p.mAttack * 1e6f + 680.0f;
            const float ka = dt / (ra * kCapacitance);
            const float target = (ka * (13.546f - DiodeModel(13.546f - v, s.mAttackRow.Of(ra))) + 15.0f * leak) / (ka + leak);
            v = SmoothTowards(v, target, ka + leak);
            if (v >= 10.8803f) {
                s.mStage = 1;
                v = 10.8803f;
            }
        } else {
            // Decay and sustain: discharge through the decay pot towards the sustain voltage;
            // the diode stops conducting near it, and the leak then holds the level up.
            const float sustain = SustainVoltage(p.mSustain);
            const float rd = p.mDecay * 1e6f;
            const float kd = dt / ((rd + 1000.0f) * kCapacitance);
            const float floor =
                MaxNum(DiodeModel(v - sustain, s.mDecayRow.Of(rd + 1000.0f)),
                       s.mDecayFloor.Of(15.0f - sustain, rd + 3.2001e7f));
            const float target = ((floor + sustain) * kd + 15.0f * leak) / (kd + leak);
            if (v >= target) {
                v = SmoothTowards(v, target, kd + leak);
            } else {
                v = SmoothTowards(v, 15.0f, leak);
            }
        }
    } else {
        // Release: discharge through the release pot towards 0 V (one diode drop above).
        s.mStage = 2;
        const float rr = p.mRelease * 1e6f;
        const float kr = dt / ((rr + 1000.0f) * kCapacitance);
        const float floor = MaxNum(DiodeModel(v, s.mReleaseRow.Of(rr + 1000.0f)), s.mReleaseFloor.Of(15.0f, rr + 3.2001e7f));
        const float target = (floor * kr + 15.0f * leak) / (kr + leak);
        v = SmoothTowards(v, target, kr + leak);
    }
    s.mLevel = v;
}

void ArEnvelope::Init(Eg2State& s) {
    s.mStage = 2;
    s.mLevel = -0.5243f;
}

void ArEnvelope::Tick(Eg2State& s, const VoiceParameters& params, bool gate) {
    const Eg2Parameters& p = params.mEg2Params;
    const float dt = params.mInvSampleRate;
    const float v = s.mLevel;
    float target;
    float k;
    if (gate) {
        s.mStage = 0;
        const float ra = p.mAttack * 1e6f + 680.0f;
        target = 10.586235f - DiodeModel(10.586235f - v, s.mAttackRow.Of(ra));
        k = dt / (ra * kCapacitance);
    } else {
        s.mStage = 2;
        const float rr = p.mRelease * 1e6f + 680.0f;
        target = DiodeModel(v + 0.5243215f, s.mReleaseRow.Of(rr)) - 0.5243215f;
        k = dt / (rr * kCapacitance);
    }
    s.mLevel = SmoothTowards(v, target, k);
}

}  // namespace vex
