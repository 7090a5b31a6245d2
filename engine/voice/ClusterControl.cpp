#include "engine/voice/ClusterControl.h"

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

ClusterControlOutput RunClusterEnvelopes(ClusterRecord& r, const VoiceParameters& params, const LfoState& lfo,
                                         float pitchModulation) {
    const float transpose = static_cast<float>(params.mTranspose);
    // With portamento on, the transposition glides with the note; the glide itself always runs.
    const float target = static_cast<float>(r.mNote) + (params.mPortamentoOn ? transpose : 0.0f);
    if (!SameBits(params.mSampleRate, r.mPortamentoKeyRate) || !SameBits(params.mPortamentoTime, r.mPortamentoKeyTime)) {
        r.mPortamentoKeyRate = params.mSampleRate;
        r.mPortamentoKeyTime = params.mPortamentoTime;
        r.mPortamentoCoefficient = PortamentoCoefficient(params.mSampleRate, params.mPortamentoTime);
    }
    r.mPitch = SmoothTowards(r.mPitch, target, r.mPortamentoCoefficient);

    ClusterControlOutput out;
    out.mPitch = r.mPitch + (params.mPortamentoOn ? 0.0f : transpose) + pitchModulation + params.mMasterTuneOffset;

    // LFO repeat: the gate is the LFO square (counter negative) while the key is down, or
    // always with "Auto Repeat" outside "Poly"; each LFO cycle (or a key retrigger) restarts.
    const bool autoRepeat = params.mEg1Params.mRepeatMode == kRepeatModeAuto && params.mVoiceMode != kVoiceModePoly;
    const bool repeatGate = lfo.mCounter < 0 && (autoRepeat || r.mGate);
    const bool repeatTrigger = lfo.mCycle || r.mRetrigger;

    if (params.mEg1Params.mTrigMode == kTrigModeKeyboardGate) {
        AdsrEnvelope::Tick(r.mEg1, params, r.mGate, r.mRetrigger);
    } else {
        AdsrEnvelope::Tick(r.mEg1, params, repeatGate, repeatTrigger);
    }
    if (params.mEg2Params.mTrigMode == kTrigModeKeyboardGate) {
        ArEnvelope::Tick(r.mEg2, params, r.mGate);
    } else {
        ArEnvelope::Tick(r.mEg2, params, repeatGate);
    }

    out.mGate[0] = r.mGate ? 1 : 0;
    out.mGate[1] = r.mRetrigger ? 1 : 0;
    out.mNoteInterval = static_cast<float>(r.mSecondNote) - static_cast<float>(r.mNote);
    out.mVelocity = static_cast<float>(r.mVelocity) / 127.0f;
    out.mEg1 = Eg1Output(r.mEg1.mLevel);
    out.mEg2 = r.mEg2.mLevel;
    r.mRetrigger = false;
    return out;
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

bool IsClusterFinished(const ClusterRecord& r, const VoiceParameters& params) {
    if (r.mGate) return false;
    if (params.mVca.mEgSource == kEgSourceAr) return r.mEg2.mStage == 2 && r.mEg2.mLevel <= 0.0f;
    return r.mEg1.mStage == 2 && Eg1Output(r.mEg1.mLevel) <= 0.0f;
}

}  // namespace vex
