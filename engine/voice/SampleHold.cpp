/*
 * Computes the sample-and-hold's input mix and runs its hold and output lag, four lanes at once.
 * SampleHoldMixer picks the sources by mSource1 and mSource2, weighs them with network terms of
 * the two current levels, and writes the values that Tick samples. Tick reloads a per-lane timer
 * on a trigger (keyboard retrigger or LFO cycle), charges the held value towards the mix while the
 * timer is above zero, then smooths the output towards the held value. ApplySampleHoldRate sets
 * the coefficients and the timer step for a sample rate.
 */
#include "engine/voice/SampleHold.h"

#include <bit>
#include <cmath>

#include "engine/dsp/Curves.h"
#include "engine/dsp/Float4.h"
#include "engine/dsp/FloatMath.h"

namespace vex {

namespace {
// The mixer network's terms, which depend on the two levels only: the loaded pot gains and the
// two divider denominators.
struct MixTerms {
    float q1, q2, p1, p2, d1, d2;
};

MixTerms MixTermsOf(float l1, float l2) {
    const float r1 = 1e5f * l1;
    const float r2 = 1e5f * l2;
    const float t1 = 1e5f * l1 * (1.0f - l1);
    const float t2 = 1e5f * l2 * (1.0f - l2);
    MixTerms m;
    m.q1 = (t1 + 1e5f) * 1e4f / (t1 + 1.1e5f);
    m.q2 = (t2 + 1e5f) * 1e4f / (t2 + 1.1e5f);
    m.p1 = (m.q2 + 1e5f) * r1 / (m.q2 + 1e5f + r1);
    m.p2 = (m.q1 + 1e5f) * r2 / (m.q1 + 1e5f + r2);
    m.d1 = (m.p1 + 1e5f - r1) * (m.q2 + 1e5f);
    m.d2 = (m.p2 + 1e5f - r2) * (m.q1 + 1e5f);
    return m;
}

// One lane (T float) or four (T Float4).
template <typename T>
T Mix(T in1, T in2, const MixTerms& m) {
    // Serves float and Float4 through the same operators. With both levels 0, r1 = r2 = 0 makes p1
    // = p2 = 0 while d1 and d2 stay nonzero, so the result is -0.0346 whatever the inputs.
    return 5.7f * in1 * m.q2 * m.p1 / m.d1 + 5.7f * in2 * m.q1 * m.p2 / m.d2 - 0.0346f;
}
}  // namespace

float SampleHoldMix(float in1, float in2, float l1, float l2) { return Mix(in1, in2, MixTermsOf(l1, l2)); }

void SampleHoldMixer(const VoiceParameters& params, const SampleHoldSources& s, float out[kSampleHoldLanes]) {
    const SampleHoldParameters& p = params.mSampleHold;
    const MixTerms m = MixTermsOf(p.mSource1Level.mCurrent, p.mSource2Level.mCurrent);
    const Float4 in1 = Float4::Load(p.mSource1 == 0 ? s.saw1 : s.pulse1);
    const Float4 in2 = Float4::Load(p.mSource2 == 0 ? s.pink : s.pulse2);
    Mix(in1, in2, m).Store(out);
}

void SampleHold::ResetLane(int lane) {
    mHeld[lane] = 0.0f;
    mTimer[lane] = 0.0f;
    mOutput[lane] = 0.0f;
}

void SampleHold::Tick(const VoiceParameters& params, const float mixer[kSampleHoldLanes],
                      const uint8_t retrigger[kSampleHoldLanes], bool lfoCycle) {
    const SampleHoldParameters& p = params.mSampleHold;
    // Trigger source 1 uses each lane's retrigger byte. Any other value triggers every lane on the
    // LFO's cycle flag.
    const bool keyboard = p.mTriggerSource == 1;
    const auto on = [](bool b) { return std::bit_cast<float>(b ? 0xFFFFFFFFu : 0u); };
    const Float4 trigger = keyboard ? Float4::Set(on(retrigger[0] != 0), on(retrigger[1] != 0), on(retrigger[2] != 0),
                                                  on(retrigger[3] != 0))
                                    : Float4::Broadcast(on(lfoCycle));
    // A trigger sets the timer to 1; otherwise it falls by mRateScale and stops at 0. At 48 kHz
    // the step is 1290.3225 / 48000 ≈ 0.02688, so one trigger charges for 38 samples, about 0.78
    // ms.
    const Float4 timer = Select(trigger, Float4::Broadcast(1.0f),
                                MaxNum(Float4::Load(mTimer) - p.mRateScale, Float4::Broadcast(0.0f)));
    timer.Store(mTimer);
    const Float4 held = Float4::Load(mHeld);
    const Float4 charging = timer > Float4::Broadcast(0.0f);
    // When no lane is charging, the SmoothTowards and Select are skipped.
    const Float4 nowHeld =
        charging.MaskBits() == 0
            ? held
            : Select(charging,
                     SmoothTowards(held, Float4::Load(mixer), Float4::Broadcast(p.mSampleHoldChargeCoefficient)), held);
    nowHeld.Store(mHeld);
    SmoothTowards(Float4::Load(mOutput), nowHeld, Float4::Broadcast(p.mOutputLagCoefficient)).Store(mOutput);
}

void ApplySampleHoldRate(SampleHoldParameters& p, float fs) {
    p.mSampleRate = fs;
    // The charge uses 330 ohm with 100 nF. The output lag uses mOutputLag * 1e6 + 1e4 ohm with 47
    // nF.
    p.mSampleHoldChargeCoefficient = RcCoefficient(fs, 330.0f, 1e-7f);
    p.mOutputLagCoefficient = RcCoefficient(fs, p.mOutputLag * 1e6f + 1e4f, 4.7e-8f);
    p.mRateScale = 1290.3225f / fs;
}

}  // namespace vex
