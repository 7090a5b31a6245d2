#pragma once
// Per-sample control of one voice cluster: portamento and transposition of the pitch, pitch
// modulation and master tune, the gates of the two envelopes (keyboard or LFO repeat), the
// envelope outputs and the amplifier gain. The voice manager runs it once per sample for every
// sounding cluster and copies the output into the cluster's lanes.

#include <cstdint>
#include <limits>

#include "engine/voice/Envelope.h"
#include "engine/voice/Lfo.h"
#include "engine/voice/Vca.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

// One voice cluster: the unison lanes that play one note (or, in "Duo", two notes).
struct ClusterRecord {
    int32_t mIndex = 0;       // cluster number; lanes mIndex * unison .. + unison - 1
    int32_t mState = 2;       // 0 Held, 1 Sustained, 2 Released
    uint8_t mNote = 60;       // note (in "Duo" the lowest held note)
    uint8_t mSecondNote = 60; // in "Duo" the highest held note, else equal to mNote
    uint8_t mVelocity = 127;  // note-on velocity 0..127
    bool mGate = false;       // envelope gate
    bool mRetrigger = false;  // envelopes restart on this gate (false: legato pitch change)
    float mPitch = 60.0f;     // portamento state, note-number units
    Eg1State mEg1;
    Eg2State mEg2;
    // Values that change only with parameters, kept between samples.
    float mPortamentoKeyRate = 0.0f;   // sample rate and time the coefficient was made for
    float mPortamentoKeyTime = -1.0f;
    float mPortamentoCoefficient = 0.0f;
    VcaResponseCache mVcaResponse;
    KeptVcaVelocityTerm mVelocityTerm;  // the velocity's reading at the velocity amount
    // The amplifier gain last formed by RunClusterBank and what it was formed from (EG value,
    // velocity, "VCA EG Amount", velocity amount): a held note whose envelope has settled
    // gives the same gain again without the curve readings.
    struct KeptVcaGain {
        float eg = std::numeric_limits<float>::quiet_NaN();
        float egAmount = 0.0f;
        float velocityAmount = 0.0f;
        int32_t velocity = -1;
        float gain = 0.0f;
        bool Holds(float e, int32_t v, float amount, float vAmount) const {
            return SameBits(eg, e) && velocity == v && SameBits(egAmount, amount) && SameBits(velocityAmount, vAmount);
        }
    } mKeptVcaGain;
};

// Puts a record's envelopes into their idle state (needs the sample rate for the EG1 leak).
void InitClusterEnvelopes(ClusterRecord& record, float sampleRate);

// What a cluster's lanes receive each sample.
struct ClusterControlOutput {
    uint8_t mGate[2] = {};        // gate byte, retrigger byte
    float mPitch = 0.0f;          // semitones, note-number scale, modulation and tuning included
    float mNoteInterval = 0.0f;   // second note - note, semitones
    float mVelocity = 0.0f;       // velocity / 127
    float mEg1 = 0.0f;            // EG1 output, volts (-0.55 .. 10.0451)
    float mEg2 = 0.0f;            // EG2 output, volts (-0.5243 .. 10.586)
    float mVcaGain = 0.0f;        // amplifier gain
};

// Portamento coefficient: a 1 MOhm pot (tapered time T 0..1) plus 330 Ohm charging 0.47 uF.
float PortamentoCoefficient(float sampleRate, float portamentoTime);

// One sample of the cluster's control. pitchModulation: vibrato and pitch bend in semitones.
// Clears the record's retrigger flag.
ClusterControlOutput RunClusterControl(ClusterRecord& record, const VoiceParameters& params,
                                       const LfoState& lfo, float pitchModulation);

// RunClusterControl in its two steps: pitch, gates and envelopes (mVcaGain left 0), then the
// amplifier gain from the envelope outputs. Running the first step for every cluster before
// the second lets the clusters' long division chains overlap.
ClusterControlOutput RunClusterEnvelopes(ClusterRecord& record, const VoiceParameters& params,
                                         const LfoState& lfo, float pitchModulation);
float ClusterVcaGain(ClusterRecord& record, const VoiceParameters& params, const ClusterControlOutput& out);

// Shared terms kept between samples by the caller of RunClusterBank.
struct ClusterBankCache {
    EnvelopeTermCache mEnvelopeTerms;
    VcaResponseCache mVcaResponse;  // the EG-amount terms (segments stay with each record)
};

constexpr int kMaxClusters = 8;

// RunClusterControl for up to kMaxClusters clusters at once, the envelopes of four clusters at
// a time on four lanes; out[i] equals RunClusterControl(records[i], ...) bit for bit.
void RunClusterBank(ClusterRecord* records, int count, const VoiceParameters& params, const LfoState& lfo,
                    float pitchModulation, ClusterBankCache& cache, ClusterControlOutput* out);

// Up to `samples` samples of a released cluster's own control when nothing reads its outputs:
// the pitch glide and both envelopes' release, each step RunClusterControl's to the bit. Stops
// before a step after which the cluster would no longer be finished (the amplifier would open).
// The gate must be off, both envelopes in their release and neither gate open to the LFO, and
// the parameters must hold. Returns the samples run; `atRest` tells whether a step among them
// changed nothing (every further one would then change nothing either).
int32_t AdvanceReleasedCluster(ClusterRecord& record, const VoiceParameters& params, ClusterBankCache& cache,
                               int32_t samples, bool& atRest);

// True when the gate is off and the amplifier's envelope ("VCA EG Source") has ended its
// release: EG1 output <= 0 ("ADSR") or EG2 level <= 0 ("AR").
bool IsClusterFinished(const ClusterRecord& record, const VoiceParameters& params);

}  // namespace vex
