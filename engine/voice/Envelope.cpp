/*
 * Steps the two envelope capacitors by one sample. Tick does one record at a time, and TickLanes
 * does four lanes at once using terms from EnvelopeTermCache::For, which repeats Tick's
 * expressions so both paths give equal bits. Each step blends the circuit path's target with the
 * bias leak to +15 V and moves the level once with SmoothTowards at the combined share. The cache
 * keeps the terms while its seven inputs are unchanged. It raises its generation only when the
 * terms themselves change, which is what SettledLevel records compare against.
 */
#include "engine/voice/Envelope.h"

#include <cmath>
#include <cstring>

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
    // x is in 0..10, so i is 0..10 and i + 1 reaches index 11, the repeated last entry. Example:
    // sustain 0.55 gives x = 5.5, i = 5, t = 0.5, and 4.77988 + 0.91257 * 0.5 = 5.236165 V.
    const int i = static_cast<int>(x);
    const float t = x - static_cast<float>(i);
    return SustainVoltageTable[i] + (SustainVoltageTable[i + 1] - SustainVoltageTable[i]) * t;
}

void AdsrEnvelope::Init(Eg1State& s, float sampleRate) {
    s.mStage = 2;
    s.mLevel = 0.22f;
    // The leak share is formed here only, so it stays tied to the sample rate passed at Init.
    s.mLeak = RcCoefficient(sampleRate, 3.2e7f, kCapacitance);
}

void AdsrEnvelope::Tick(Eg1State& s, const VoiceParameters& params, bool gate, bool retrigger) {
    const Eg1Parameters& p = params.mEg1Params;
    const float dt = params.mInvSampleRate;
    const float leak = s.mLeak;
    float v = s.mLevel;
    if (gate) {
        // A released envelope or a retrigger restarts the attack. A legato gate on a held envelope
        // stays in its current stage.
        if (s.mStage == 2 || retrigger) s.mStage = 0;
        if (s.mStage == 0) {
            // Attack: charge towards 13.546 V less the diode drop, plus the bias leak.
            const float ra = p.mAttack * 1e6f + 680.0f;
            const float ka = dt / (ra * kCapacitance);
            // Weighted mean of the diode-limited charge voltage (weight ka) and 15 V (weight
            // leak). One SmoothTowards step at share ka + leak then moves the level along both
            // paths together.
            const float target = (ka * (13.546f - DiodeModel(13.546f - v, s.mAttackRow.Of(ra))) + 15.0f * leak) / (ka + leak);
            v = SmoothTowards(v, target, ka + leak);
            // Clamping to the comparator level means every decay starts from the same 10.8803 V.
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
            // Whichever is larger, the diode's reading or the reading through the 32 MOhm path,
            // sets how far above the sustain voltage the discharge stops.
            const float floor =
                MaxNum(DiodeModel(v - sustain, s.mDecayRow.Of(rd + 1000.0f)),
                       s.mDecayFloor.Of(15.0f - sustain, rd + 3.2001e7f));
            const float target = ((floor + sustain) * kd + 15.0f * leak) / (kd + leak);
            // While the level is at or above the balance point, it discharges through the decay
            // pot. Below it the diode is off, and only the leak pulls the level up towards 15 V.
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
        // Here the floor sets the level's resting point above 0 V, because the leak keeps charging
        // against the discharge.
        const float floor = MaxNum(DiodeModel(v, s.mReleaseRow.Of(rr + 1000.0f)), s.mReleaseFloor.Of(15.0f, rr + 3.2001e7f));
        const float target = (floor * kr + 15.0f * leak) / (kr + leak);
        v = SmoothTowards(v, target, kr + leak);
    }
    s.mLevel = v;
}

const EnvelopeTerms& EnvelopeTermCache::For(const VoiceParameters& params) {
    // The same expressions as in the Tick functions, so the values are bit for bit theirs.
    const float dt = params.mInvSampleRate;
    const Eg1Parameters& p = params.mEg1Params;
    const Eg2Parameters& p2 = params.mEg2Params;
    const float inputs[7] = {dt, p.mAttack, p.mDecay, p.mSustain, p.mRelease, p2.mAttack, p2.mRelease};
    // A generation of 0 means nothing has been formed yet. The inputs are compared as bits, so a
    // NaN input matches itself and does not force a rebuild.
    if (mGeneration != 0) {
        bool same = true;
        for (int i = 0; i < 7; ++i) same = same && SameBits(inputs[i], mInputs[i]);
        if (same) return mTerms;
    }
    std::memcpy(mInputs, inputs, sizeof inputs);
    EnvelopeTerms t{};
    const float ra = p.mAttack * 1e6f + 680.0f;
    t.attackK = dt / (ra * kCapacitance);
    t.attackRow = mAttackRow.Of(ra);
    t.sustain = SustainVoltage(p.mSustain);
    const float rd = p.mDecay * 1e6f;
    t.decayK = dt / ((rd + 1000.0f) * kCapacitance);
    t.decayRow = mDecayRow.Of(rd + 1000.0f);
    t.decayFloor = mDecayFloor.Of(15.0f - t.sustain, rd + 3.2001e7f);
    const float rr = p.mRelease * 1e6f;
    t.releaseK = dt / ((rr + 1000.0f) * kCapacitance);
    t.releaseRow = mReleaseRow.Of(rr + 1000.0f);
    t.releaseFloor = mReleaseFloor.Of(15.0f, rr + 3.2001e7f);
    const float ra2 = p2.mAttack * 1e6f + 680.0f;
    t.eg2AttackK = dt / (ra2 * kCapacitance);
    t.eg2AttackRow = mEg2AttackRow.Of(ra2);
    const float rr2 = p2.mRelease * 1e6f + 680.0f;
    t.eg2ReleaseK = dt / (rr2 * kCapacitance);
    t.eg2ReleaseRow = mEg2ReleaseRow.Of(rr2);
    // Every member is a 4-byte float or int (no padding), so the bytes compare the values.
    if (mGeneration == 0 || std::memcmp(&t, &mTerms, sizeof t) != 0) {
        mTerms = t;
        ++mGeneration;
    }
    return mTerms;
}

Float4 AdsrEnvelope::TickLanes(Float4 v, Float4 leak, const EnvelopeStageLanes& stages, const EnvelopeTerms& t,
                               Float4& peaked) {
    const Float4 fifteenLeak = 15.0f * leak;
    Float4 next = v;
    peaked = Float4::Broadcast(0.0f);
    // Each stage's step is formed only when a lane is in it; its lanes take it by mask.
    if (stages.attack.MaskBits() != 0) {
        const Float4 ka = Float4::Broadcast(t.attackK);
        const Float4 target = (ka * (13.546f - DiodeModel(13.546f - v, t.attackRow)) + fifteenLeak) / (ka + leak);
        const Float4 charged = SmoothTowards(v, target, ka + leak);
        const Float4 peak = Float4::Broadcast(10.8803f);
        const Float4 reached = charged >= peak;
        next = Select(stages.attack, Select(reached, peak, charged), next);
        // TickLanes does not switch stages itself. The caller must move the peaked lanes to decay,
        // as Tick does with mStage = 1.
        peaked = stages.attack & reached;
    }
    if (stages.decay.MaskBits() != 0) {
        const Float4 kd = Float4::Broadcast(t.decayK);
        const Float4 floor = MaxNum(DiodeModel(v - t.sustain, t.decayRow), Float4::Broadcast(t.decayFloor));
        const Float4 target = ((floor + t.sustain) * kd + fifteenLeak) / (kd + leak);
        const Float4 above = v >= target;
        // Both branches are formed on every lane, and each lane takes its own by the mask. This
        // matches Tick's per-record if.
        const Float4 step = Select(above, SmoothTowards(v, target, kd + leak),
                                   SmoothTowards(v, Float4::Broadcast(15.0f), leak));
        next = Select(stages.decay, step, next);
    }
    if (stages.release.MaskBits() != 0) {
        const Float4 kr = Float4::Broadcast(t.releaseK);
        const Float4 floor = MaxNum(DiodeModel(v, t.releaseRow), Float4::Broadcast(t.releaseFloor));
        const Float4 target = (floor * kr + fifteenLeak) / (kr + leak);
        next = Select(stages.release, SmoothTowards(v, target, kr + leak), next);
    }
    return next;
}

Float4 ArEnvelope::TickLanes(Float4 v, const EnvelopeStageLanes& stages, const EnvelopeTerms& t) {
    Float4 next = v;
    if (stages.attack.MaskBits() != 0) {
        // EG2 has no bias leak term, so its share is the pot's k alone.
        const Float4 target = 10.586235f - DiodeModel(10.586235f - v, t.eg2AttackRow);
        next = Select(stages.attack, SmoothTowards(v, target, Float4::Broadcast(t.eg2AttackK)), next);
    }
    if (stages.release.MaskBits() != 0) {
        // The 0.5243215 V offset measures the diode's voltage from the lower rail, so the release
        // settles near -0.5243 V rather than at 0.
        const Float4 target = DiodeModel(v + 0.5243215f, t.eg2ReleaseRow) - 0.5243215f;
        next = Select(stages.release, SmoothTowards(v, target, Float4::Broadcast(t.eg2ReleaseK)), next);
    }
    return next;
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
        // For EG2 the gate alone picks the stage. There is no decay, and a retrigger has no
        // effect, so mStage is only ever 0 or 2.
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
