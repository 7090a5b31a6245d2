#include "engine/voice/SampleHold.h"

#include <cmath>

#include "engine/dsp/Curves.h"
#include "engine/dsp/FloatMath.h"

namespace vex {

float SampleHoldMix(float in1, float in2, float l1, float l2) {
    const float r1 = 1e5f * l1;
    const float r2 = 1e5f * l2;
    const float t1 = 1e5f * l1 * (1.0f - l1);
    const float t2 = 1e5f * l2 * (1.0f - l2);
    const float q1 = (t1 + 1e5f) * 1e4f / (t1 + 1.1e5f);
    const float q2 = (t2 + 1e5f) * 1e4f / (t2 + 1.1e5f);
    const float p1 = (q2 + 1e5f) * r1 / (q2 + 1e5f + r1);
    const float p2 = (q1 + 1e5f) * r2 / (q1 + 1e5f + r2);
    return 5.7f * in1 * q2 * p1 / ((p1 + 1e5f - r1) * (q2 + 1e5f)) +
           5.7f * in2 * q1 * p2 / ((p2 + 1e5f - r2) * (q1 + 1e5f)) - 0.0346f;
}

void SampleHoldMixer(const VoiceParameters& params, const SampleHoldSources& s, float out[kSampleHoldLanes]) {
    const SampleHoldParameters& p = params.mSampleHold;
    const float l1 = p.mSource1Level.mCurrent;
    const float l2 = p.mSource2Level.mCurrent;
    for (int lane = 0; lane < kSampleHoldLanes; ++lane) {
        const float in1 = p.mSource1 == 0 ? s.saw1[lane] : s.pulse1[lane];
        const float in2 = p.mSource2 == 0 ? s.pink[lane] : s.pulse2[lane];
        out[lane] = SampleHoldMix(in1, in2, l1, l2);
    }
}

void SampleHold::ResetLane(int lane) {
    mHeld[lane] = 0.0f;
    mTimer[lane] = 0.0f;
    mOutput[lane] = 0.0f;
}

void SampleHold::Tick(const VoiceParameters& params, const float mixer[kSampleHoldLanes],
                      const uint8_t retrigger[kSampleHoldLanes], bool lfoCycle) {
    const SampleHoldParameters& p = params.mSampleHold;
    const bool keyboard = p.mTriggerSource == 1;
    for (int lane = 0; lane < kSampleHoldLanes; ++lane) {
        const bool trigger = keyboard ? retrigger[lane] != 0 : lfoCycle;
        mTimer[lane] = trigger ? 1.0f : MaxNum(mTimer[lane] - p.mRateScale, 0.0f);
        if (mTimer[lane] > 0.0f) mHeld[lane] = SmoothTowards(mHeld[lane], mixer[lane], p.mSampleHoldChargeCoefficient);
        mOutput[lane] = SmoothTowards(mOutput[lane], mHeld[lane], p.mOutputLagCoefficient);
    }
}

void ApplySampleHoldRate(SampleHoldParameters& p, float fs) {
    p.mSampleRate = fs;
    p.mSampleHoldChargeCoefficient = RcCoefficient(fs, 330.0f, 1e-7f);
    p.mOutputLagCoefficient = RcCoefficient(fs, p.mOutputLag * 1e6f + 1e4f, 4.7e-8f);
    p.mRateScale = 1290.3225f / fs;
}

}  // namespace vex
