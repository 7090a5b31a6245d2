#include "engine/voice/ClusterControl.h"

#include <array>
#include <bit>
#include <cstddef>

#include "engine/dsp/Coefficients.h"
#include "engine/dsp/Curves.h"
#include "engine/voice/Vca.h"

namespace vex {

namespace {
constexpr int32_t kTrigModeKeyboardGate = 0;  // "KYBD Gate"; 1 is "LFO Repeat"
constexpr int32_t kRepeatModeAuto = 1;        // "Auto Repeat"; 0 is "KYBD Repeat"
constexpr int32_t kVoiceModePoly = 3;
constexpr int32_t kEgSourceAr = 0;            // "VCA EG Source": 0 "AR", 1 "ADSR"
}  // namespace

void InitClusterEnvelopes(ClusterRecord& r, float sampleRate) {
    AdsrEnvelope::Init(r.mEg1, sampleRate);
    ArEnvelope::Init(r.mEg2);
}

float PortamentoCoefficient(float sampleRate, float portamentoTime) {
    return RcCoefficient(sampleRate, portamentoTime * 1e6f + 330.0f, 4.7e-7f);
}

namespace {

// velocity / 127 for every byte, divided at compile time (the same correctly rounded quotient).
constexpr auto kVelocityScale = [] {
    std::array<float, 256> table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<float>(v) / 127.0f;
    return table;
}();

// The gates the two envelopes see this sample: the key gate, or the LFO repeat gate.
struct EnvelopeGates {
    bool eg1Gate;
    bool eg1Retrigger;
    bool eg2Gate;
};

// What every cluster's pitch and gates read of this sample, read once (the records' stores
// could otherwise alias the parameters and force them to be read again for each cluster).
struct SharedControl {
    float transpose;
    bool portamentoOn;
    float sampleRate;
    float portamentoTime;
    float pitchModulation;
    float masterTuneOffset;
    bool autoRepeat;
    bool lfoLow;
    bool lfoCycle;
    bool keyboard1;
    bool keyboard2;
};

SharedControl SharedControlOf(const VoiceParameters& params, const LfoState& lfo, float pitchModulation) {
    SharedControl s;
    s.transpose = static_cast<float>(params.mTranspose);
    s.portamentoOn = params.mPortamentoOn;
    s.sampleRate = params.mSampleRate;
    s.portamentoTime = params.mPortamentoTime;
    s.pitchModulation = pitchModulation;
    s.masterTuneOffset = params.mMasterTuneOffset;
    s.autoRepeat = params.mEg1Params.mRepeatMode == kRepeatModeAuto && params.mVoiceMode != kVoiceModePoly;
    s.lfoLow = lfo.mCounter < 0;
    s.lfoCycle = lfo.mCycle;
    s.keyboard1 = params.mEg1Params.mTrigMode == kTrigModeKeyboardGate;
    s.keyboard2 = params.mEg2Params.mTrigMode == kTrigModeKeyboardGate;
    return s;
}

// The record's portamento coefficient, formed again only when the rate or the time moved.
float KeptPortamentoCoefficient(ClusterRecord& r, float sampleRate, float portamentoTime) {
    if (!SameBits(sampleRate, r.mPortamentoKeyRate) || !SameBits(portamentoTime, r.mPortamentoKeyTime)) {
        r.mPortamentoKeyRate = sampleRate;
        r.mPortamentoKeyTime = portamentoTime;
        r.mPortamentoCoefficient = PortamentoCoefficient(sampleRate, portamentoTime);
    }
    return r.mPortamentoCoefficient;
}

// Pitch, gate and retrigger bytes, interval and velocity of one cluster and the gates its
// envelopes see this sample (the retrigger is then cleared).
// Inlined into both the lane path and the one-cluster path: a call per cluster and sample costs
// more than the body.
[[gnu::always_inline]] inline EnvelopeGates ClusterPitchAndGates(ClusterRecord& r, const SharedControl& s,
                                                                ClusterControlOutput& out) {
    // With portamento on, the transposition glides with the note; the glide itself always runs.
    const float target = static_cast<float>(r.mNote) + (s.portamentoOn ? s.transpose : 0.0f);
    r.mPitch = SmoothTowards(r.mPitch, target, KeptPortamentoCoefficient(r, s.sampleRate, s.portamentoTime));
    out.mPitch = r.mPitch + (s.portamentoOn ? 0.0f : s.transpose) + s.pitchModulation + s.masterTuneOffset;

    // LFO repeat: the gate is the LFO square (counter negative) while the key is down, or
    // always with "Auto Repeat" outside "Poly"; each LFO cycle (or a key retrigger) restarts.
    const bool repeatGate = s.lfoLow && (s.autoRepeat || r.mGate);
    const bool repeatTrigger = s.lfoCycle || r.mRetrigger;
    EnvelopeGates g;
    g.eg1Gate = s.keyboard1 ? r.mGate : repeatGate;
    g.eg1Retrigger = s.keyboard1 ? r.mRetrigger : repeatTrigger;
    g.eg2Gate = s.keyboard2 ? r.mGate : repeatGate;

    out.mGate[0] = r.mGate ? 1 : 0;
    out.mGate[1] = r.mRetrigger ? 1 : 0;
    out.mNoteInterval = static_cast<float>(r.mSecondNote) - static_cast<float>(r.mNote);
    out.mVelocity = kVelocityScale[r.mVelocity];
    r.mRetrigger = false;
    return g;
}

[[maybe_unused]] float LaneMask(bool on) { return std::bit_cast<float>(on ? 0xFFFFFFFFu : 0u); }

}  // namespace

ClusterControlOutput RunClusterEnvelopes(ClusterRecord& r, const VoiceParameters& params, const LfoState& lfo,
                                         float pitchModulation) {
    ClusterControlOutput out;
    const EnvelopeGates g = ClusterPitchAndGates(r, SharedControlOf(params, lfo, pitchModulation), out);
    AdsrEnvelope::Tick(r.mEg1, params, g.eg1Gate, g.eg1Retrigger);
    ArEnvelope::Tick(r.mEg2, params, g.eg2Gate);
    out.mEg1 = Eg1Output(r.mEg1.mLevel);
    out.mEg2 = r.mEg2.mLevel;
    return out;
}

namespace {

// The stages the gates set before the level step, as AdsrEnvelope::Tick and ArEnvelope::Tick
// set them.
int32_t Eg1StageAfterGate(int32_t stage, const EnvelopeGates& g) {
    if (!g.eg1Gate) return 2;
    return stage == 2 || g.eg1Retrigger ? 0 : stage;
}
int32_t Eg2StageAfterGate(const EnvelopeGates& g) { return g.eg2Gate ? 0 : 2; }

// One cluster's envelope levels stepped in the stages its gates have set; a level that the last
// step left where it was is kept without the step. Each step taken is the scalar one.
void StepOwnLevels(ClusterRecord& r, const VoiceParameters& params, uint32_t generation) {
    const int32_t stage1 = r.mEg1.mStage;
    if (!r.mEg1.mSettled.Holds(stage1, r.mEg1.mLevel, r.mEg1.mLeak, generation)) {
        const float before = r.mEg1.mLevel;
        // The stage is set: the gate keeps it (release stays release), no retrigger moves it.
        AdsrEnvelope::Tick(r.mEg1, params, stage1 != 2, false);
        // A step that reached the peak moved the stage on: nothing settled there.
        r.mEg1.mSettled.Record(SameBits(before, r.mEg1.mLevel) && r.mEg1.mStage == stage1, stage1, before,
                               r.mEg1.mLeak, generation);
    }
    const int32_t stage2 = r.mEg2.mStage;
    if (!r.mEg2.mSettled.Holds(stage2, r.mEg2.mLevel, 0.0f, generation)) {
        const float before = r.mEg2.mLevel;
        ArEnvelope::Tick(r.mEg2, params, stage2 == 0);
        r.mEg2.mSettled.Record(SameBits(before, r.mEg2.mLevel), stage2, before, 0.0f, generation);
    }
}

// ClusterVcaGain, kept while its inputs hold, with the velocity's reading kept.
float KeptClusterVcaGain(ClusterRecord& r, const VoiceParameters& params, const ClusterControlOutput& out) {
    const float eg = params.mVca.mEgSource == kEgSourceAr ? out.mEg2 : out.mEg1;
    const float egAmount = params.mVca.mEgAmount.mCurrent;
    const float velocityAmount = params.mVca.mVelocityAmount.mCurrent;
    ClusterRecord::KeptVcaGain& kept = r.mKeptVcaGain;
    if (!kept.Holds(eg, r.mVelocity, egAmount, velocityAmount)) {
        const float gain = VcaResponseOfTerm(params.mVca, r.mVelocityTerm.Of(velocityAmount, r.mVelocity), eg,
                                             r.mVcaResponse);
        kept = {eg, egAmount, velocityAmount, r.mVelocity, gain};
    }
    return kept.gain;
}

// RunClusterControl for one cluster, with the lane path's shortcuts: an envelope level that
// the last step left where it was is kept without the step, and the amplifier gain is kept
// while its inputs hold. Each step taken is the scalar one.
// `out` is filled in place: a copy of it, stored field by field, would wait for those stores.
void RunLoneCluster(ClusterRecord& r, const VoiceParameters& params, const LfoState& lfo, float pitchModulation,
                    ClusterBankCache& cache, ClusterControlOutput& out) {
    out = ClusterControlOutput{};
    const EnvelopeGates g = ClusterPitchAndGates(r, SharedControlOf(params, lfo, pitchModulation), out);
    cache.mEnvelopeTerms.For(params);
    r.mEg1.mStage = Eg1StageAfterGate(r.mEg1.mStage, g);
    r.mEg2.mStage = Eg2StageAfterGate(g);
    StepOwnLevels(r, params, cache.mEnvelopeTerms.Generation());
    out.mEg1 = Eg1Output(r.mEg1.mLevel);
    out.mEg2 = r.mEg2.mLevel;
    out.mVcaGain = KeptClusterVcaGain(r, params, out);
}

// True when every cluster's envelopes are in the first one's state (stages, levels and leak):
// a chord struck on one sample. Each then takes the step the first one takes.
bool EnvelopesInOneState(const ClusterRecord* records, int count) {
    const ClusterRecord& first = records[0];
    for (int i = 1; i < count; ++i) {
        const ClusterRecord& r = records[i];
        if (!SameBits(r.mEg1.mLevel, first.mEg1.mLevel) || !SameBits(r.mEg2.mLevel, first.mEg2.mLevel) ||
            r.mEg1.mStage != first.mEg1.mStage || r.mEg2.mStage != first.mEg2.mStage ||
            !SameBits(r.mEg1.mLeak, first.mEg1.mLeak)) {
            return false;
        }
    }
    return true;
}

// Lane masks of the four lanes whose stage is `stage`.
Float4 StageMask(const int32_t stages[4], int32_t stage) {
#if VEX_FLOAT4_SSE
    // Read lane by lane (as Float4::Gather does): the stages were just stored one by one.
    const __m128i lanes = _mm_setr_epi32(stages[0], stages[1], stages[2], stages[3]);
    return {_mm_castsi128_ps(_mm_cmpeq_epi32(lanes, _mm_set1_epi32(stage)))};
#else
    return Float4::Set(LaneMask(stages[0] == stage), LaneMask(stages[1] == stage), LaneMask(stages[2] == stage),
                       LaneMask(stages[3] == stage));
#endif
}

// The envelope levels of every cluster, four at a time, each cluster in the stage its gate has
// set; records and outputs follow.
void StepClusterLevels(ClusterRecord* records, int count, const EnvelopeTerms& terms, uint32_t generation,
                       ClusterControlOutput* out) {
    float eg1[kMaxClusters], leak[kMaxClusters], eg2[kMaxClusters];
    int32_t stage1[kMaxClusters], stage2[kMaxClusters];
    // Only the groups of four that hold a cluster are filled; lanes past `count` repeat the
    // first cluster and are dropped.
    const int filled = (count + 3) & ~3;
    for (int i = 0; i < filled; ++i) {
        const ClusterRecord& r = records[i < count ? i : 0];
        eg1[i] = r.mEg1.mLevel;
        leak[i] = r.mEg1.mLeak;
        eg2[i] = r.mEg2.mLevel;
        stage1[i] = r.mEg1.mStage;
        stage2[i] = r.mEg2.mStage;
    }
    float peaked[kMaxClusters] = {};
    for (int g = 0; g < count; g += 4) {
        // A group whose envelopes have all settled keeps its levels (the step would return them).
        bool settled1 = true;
        bool settled2 = true;
        for (int l = 0; l < 4 && g + l < count; ++l) {
            const ClusterRecord& r = records[g + l];
            settled1 = settled1 && r.mEg1.mSettled.Holds(r.mEg1.mStage, r.mEg1.mLevel, r.mEg1.mLeak, generation);
            settled2 = settled2 && r.mEg2.mSettled.Holds(r.mEg2.mStage, r.mEg2.mLevel, 0.0f, generation);
        }
        if (!settled1) {
            const EnvelopeStageLanes stages1{StageMask(stage1 + g, 0), StageMask(stage1 + g, 1),
                                             StageMask(stage1 + g, 2)};
            Float4 peak;
            AdsrEnvelope::TickLanes(Float4::Gather(eg1 + g), Float4::Gather(leak + g), stages1, terms, peak)
                .Store(eg1 + g);
            peak.Store(peaked + g);
        }
        if (!settled2) {
            const EnvelopeStageLanes stages2{StageMask(stage2 + g, 0), Float4::Broadcast(0.0f),
                                             StageMask(stage2 + g, 2)};
            ArEnvelope::TickLanes(Float4::Gather(eg2 + g), stages2, terms).Store(eg2 + g);
        }
    }
    for (int i = 0; i < count; ++i) {
        ClusterRecord& r = records[i];
        const bool peak = std::bit_cast<uint32_t>(peaked[i]) != 0u;
        r.mEg1.mSettled.Record(SameBits(r.mEg1.mLevel, eg1[i]) && !peak, r.mEg1.mStage, eg1[i], r.mEg1.mLeak,
                               generation);
        r.mEg2.mSettled.Record(SameBits(r.mEg2.mLevel, eg2[i]), r.mEg2.mStage, eg2[i], 0.0f, generation);
        r.mEg1.mLevel = eg1[i];
        if (peak) r.mEg1.mStage = 1;
        r.mEg2.mLevel = eg2[i];
        out[i].mEg1 = Eg1Output(r.mEg1.mLevel);
        out[i].mEg2 = r.mEg2.mLevel;
    }
}

// Amplifier gains four clusters at a time from the envelope outputs; padding lanes read the
// first cluster's values and keep their curve segments aside. A group whose clusters all have
// the inputs of their kept gain reuses them.
void RunClusterAmplifiers(ClusterRecord* records, int count, const VoiceParameters& params, ClusterBankCache& cache,
                          ClusterControlOutput* out) {
    int spare[2] = {};
    const float egAmount = params.mVca.mEgAmount.mCurrent;
    const float velocityAmount = params.mVca.mVelocityAmount.mCurrent;
    for (int g = 0; g < count; g += 4) {
        int velocity[4];
        float eg[4];
        float velocityTerm[4];
        int (*segments[4])[2];
        bool kept = true;
        for (int l = 0; l < 4; ++l) {
            const int i = g + l < count ? g + l : 0;
            velocity[l] = records[i].mVelocity;
            eg[l] = params.mVca.mEgSource == kEgSourceAr ? out[i].mEg2 : out[i].mEg1;
            segments[l] = g + l < count ? &records[i].mVcaResponse.mSegments : &spare;
            kept = kept && records[i].mKeptVcaGain.Holds(eg[l], velocity[l], egAmount, velocityAmount);
        }
        if (kept) {
            for (int l = 0; l < 4 && g + l < count; ++l) out[g + l].mVcaGain = records[g + l].mKeptVcaGain.gain;
            continue;
        }
        // No EG voltage above 0 (a released voice): the amplifier is shut on every lane, as the
        // full reading would find (its curve key is then at most 0).
        bool shut = true;
        for (int l = 0; l < 4; ++l) shut = shut && !(eg[l] > 0.0f);
        if (shut) {
            for (int l = 0; l < 4 && g + l < count; ++l) out[g + l].mVcaGain = 0.0f;
            continue;
        }
        float gain[4];
        // Padding lanes are left out of the curve reading: their spare segments would miss
        // every sample and force a search.
        const int lanes = count - g >= 4 ? 0xF : (1 << (count - g)) - 1;
        for (int l = 0; l < 4; ++l) {
            const int i = g + l < count ? g + l : 0;
            velocityTerm[l] = records[i].mVelocityTerm.Of(velocityAmount, velocity[l]);
        }
        VcaResponseLanes(params.mVca, Float4::Gather(velocityTerm), Float4::Gather(eg), cache.mVcaResponse, segments,
                         lanes)
            .Store(gain);
        for (int l = 0; l < 4 && g + l < count; ++l) {
            out[g + l].mVcaGain = gain[l];
            records[g + l].mKeptVcaGain = {eg[l], egAmount, velocityAmount, velocity[l], gain[l]};
        }
    }
}

}  // namespace

void RunClusterBank(ClusterRecord* records, int count, const VoiceParameters& params, const LfoState& lfo,
                    float pitchModulation, ClusterBankCache& cache, ClusterControlOutput* out) {
    if (count <= 0) return;
    if (count > kMaxClusters) count = kMaxClusters;
    // A lone cluster takes the one-cluster path: a group of four lanes would cost four clusters.
    if (count == 1) {
        RunLoneCluster(records[0], params, lfo, pitchModulation, cache, out[0]);
        return;
    }
    // Gates and stages one cluster at a time (the stage changes the gate makes happen before
    // the level step, as in AdsrEnvelope::Tick), then the levels four clusters at a time unless
    // every one of them holds, then the amplifier gains.
    const SharedControl shared = SharedControlOf(params, lfo, pitchModulation);
    const EnvelopeTerms& terms = cache.mEnvelopeTerms.For(params);
    const uint32_t generation = cache.mEnvelopeTerms.Generation();
    bool allSettled = true;
    for (int i = 0; i < count; ++i) {
        ClusterRecord& r = records[i];
        out[i] = ClusterControlOutput{};
        const EnvelopeGates g = ClusterPitchAndGates(r, shared, out[i]);
        r.mEg1.mStage = Eg1StageAfterGate(r.mEg1.mStage, g);
        r.mEg2.mStage = Eg2StageAfterGate(g);
        allSettled = allSettled && r.mEg1.mSettled.Holds(r.mEg1.mStage, r.mEg1.mLevel, r.mEg1.mLeak, generation) &&
                     r.mEg2.mSettled.Holds(r.mEg2.mStage, r.mEg2.mLevel, 0.0f, generation);
    }
    if (allSettled) {
        // Held notes in their sustain, released ones at rest: every step would return its level.
        for (int i = 0; i < count; ++i) {
            out[i].mEg1 = Eg1Output(records[i].mEg1.mLevel);
            out[i].mEg2 = records[i].mEg2.mLevel;
        }
    } else if (EnvelopesInOneState(records, count)) {
        // A step depends on the stages, the levels and the leak alone: the first cluster's step
        // (and what it keeps) is every cluster's.
        ClusterRecord& first = records[0];
        StepOwnLevels(first, params, generation);
        bool oneVelocity = true;
        for (int i = 0; i < count; ++i) {
            ClusterRecord& r = records[i];
            r.mEg1.mLevel = first.mEg1.mLevel;
            r.mEg1.mStage = first.mEg1.mStage;
            r.mEg1.mSettled = first.mEg1.mSettled;
            r.mEg2.mLevel = first.mEg2.mLevel;
            r.mEg2.mSettled = first.mEg2.mSettled;
            out[i].mEg1 = Eg1Output(r.mEg1.mLevel);
            out[i].mEg2 = r.mEg2.mLevel;
            oneVelocity = oneVelocity && r.mVelocity == first.mVelocity;
        }
        if (oneVelocity) {
            // The gain depends on the EG voltage and the velocity alone (the curve segments a
            // record keeps only shorten its search).
            const float gain = KeptClusterVcaGain(first, params, out[0]);
            for (int i = 0; i < count; ++i) {
                out[i].mVcaGain = gain;
                records[i].mKeptVcaGain = first.mKeptVcaGain;
            }
            return;
        }
    } else {
        StepClusterLevels(records, count, terms, generation, out);
    }
    RunClusterAmplifiers(records, count, params, cache, out);
}

float ClusterVcaGain(ClusterRecord& r, const VoiceParameters& params, const ClusterControlOutput& out) {
    return VcaResponse(params.mVca, r.mVelocity, params.mVca.mEgSource == kEgSourceAr ? out.mEg2 : out.mEg1,
                       r.mVcaResponse);
}

ClusterControlOutput RunClusterControl(ClusterRecord& r, const VoiceParameters& params, const LfoState& lfo,
                                       float pitchModulation) {
    ClusterControlOutput out = RunClusterEnvelopes(r, params, lfo, pitchModulation);
    out.mVcaGain = ClusterVcaGain(r, params, out);
    return out;
}

namespace {

// Runs `step` (one sample of a scalar recurrence) up to `samples` times on `value`, stopping
// early once a step leaves it unchanged (it then stays put) or `keep` refuses the next value.
// Returns the steps taken; `still`: a step changed nothing.
template <typename Step, typename Keep>
int32_t RunRecurrence(float& value, int32_t samples, bool& still, Step step, Keep keep) {
    float v = value;
    int32_t n = 0;
    still = false;
    for (; n < samples; ++n) {
        const float next = step(v);
        if (SameBits(next, v)) {
            still = true;
            n = samples;
            break;
        }
        if (!keep(next)) break;
        v = next;
    }
    value = v;
    return n;
}

}  // namespace

// DiodeModel(v, position) for a v that moves little from one call to the next: each row's
// breakpoint is kept and only checked, rather than found again by counting every key.
class DiodeFollower {
public:
    explicit DiodeFollower(DiodeRowPosition p) : mPosition(p) {}
    float operator()(float v) {
        if (!(v > 0.0f)) return v;
        const float vc = MinNum(v, 15.0f);
        const float a = Reading(mPosition.row, vc, mCount[0]);
        const float b = Reading(mPosition.row + 1, vc, mCount[1]);
        return a + (b - a) * mPosition.t;
    }

private:
    // DiodeRowReading(row, vc): `n` is the count of the row's keys at or below vc, at least 1.
    static float Reading(int row, float vc, int& n) {
        const float* keys = DiodeTable.keys[row];
        if (n == 0 || !(n == 1 || keys[n - 1] <= vc) || (n < 9 && keys[n] <= vc)) n = DiodeRowCount(row, vc);
        return DiodeRowSegmentReading(row, vc, n);
    }

    DiodeRowPosition mPosition;
    int mCount[2] = {};
};

int32_t AdvanceReleasedCluster(ClusterRecord& r, const VoiceParameters& params, ClusterBankCache& cache,
                               int32_t samples, bool& atRest) {
    atRest = false;
    if (samples <= 0) return 0;
    const EnvelopeTerms& t = cache.mEnvelopeTerms.For(params);
    // The release steps of AdsrEnvelope::Tick and ArEnvelope::Tick with the same terms.
    const float leak = r.mEg1.mLeak;
    const float fifteenLeak = 15.0f * leak;
    const float kr = t.releaseK;
    const float krLeak = kr + leak;
    DiodeFollower releaseDiode(t.releaseRow);
    DiodeFollower eg2ReleaseDiode(t.eg2ReleaseRow);
    auto eg1Step = [&](float v) {
        const float floor = MaxNum(releaseDiode(v), t.releaseFloor);
        return SmoothTowards(v, (floor * kr + fifteenLeak) / krLeak, krLeak);
    };
    auto eg2Step = [&](float v) {
        return SmoothTowards(v, eg2ReleaseDiode(v + 0.5243215f) - 0.5243215f, t.eg2ReleaseK);
    };
    auto any = [](float) { return true; };
    // The amplifier's envelope first: it decides how many samples stay finished.
    const bool arSource = params.mVca.mEgSource == kEgSourceAr;
    bool still1 = false;
    bool still2 = false;
    int32_t run = 0;
    if (arSource) {
        run = RunRecurrence(r.mEg2.mLevel, samples, still2, eg2Step, [](float v) { return v <= 0.0f; });
        if (run > 0) RunRecurrence(r.mEg1.mLevel, run, still1, eg1Step, any);
    } else {
        run = RunRecurrence(r.mEg1.mLevel, samples, still1, eg1Step, [](float v) { return Eg1Output(v) <= 0.0f; });
        if (run > 0) RunRecurrence(r.mEg2.mLevel, run, still2, eg2Step, any);
    }
    if (run == 0) return 0;
    // The glide, as ClusterPitchAndGates runs it.
    const float transpose = static_cast<float>(params.mTranspose);
    const float target = static_cast<float>(r.mNote) + (params.mPortamentoOn ? transpose : 0.0f);
    const float coefficient = KeptPortamentoCoefficient(r, params.mSampleRate, params.mPortamentoTime);
    bool stillPitch = false;
    RunRecurrence(r.mPitch, run, stillPitch, [&](float p) { return SmoothTowards(p, target, coefficient); }, any);
    r.mEg1.mStage = 2;
    r.mEg2.mStage = 2;
    atRest = still1 && still2 && stillPitch;
    return run;
}

bool IsClusterFinished(const ClusterRecord& r, const VoiceParameters& params) {
    if (r.mGate) return false;
    if (params.mVca.mEgSource == kEgSourceAr) return r.mEg2.mStage == 2 && r.mEg2.mLevel <= 0.0f;
    return r.mEg1.mStage == 2 && Eg1Output(r.mEg1.mLevel) <= 0.0f;
}

}  // namespace vex
