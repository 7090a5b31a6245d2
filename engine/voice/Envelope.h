#pragma once
// The two envelope generators of a voice cluster, modelled as their analog circuits: a 3.3 uF
// capacitor charged and discharged through the 1 MOhm time potentiometers with diodes in the
// paths, and a 32 MOhm bias resistor to +15 V that leaks into it. Levels are the capacitor
// voltage in volts; curves and end levels follow from the component values.
//
// EG1 (ADSR): attack charges towards 13.546 V through the attack pot + 680 Ohm and a diode until
// the comparator at 10.8803 V switches to decay; decay discharges towards the sustain voltage
// through the decay pot + 1 kOhm; release discharges towards 0 V through the release pot + 1 kOhm.
// EG2 (AR): charges towards 10.586235 V and discharges towards -0.5243215 V, both through a diode.

#include <cstdint>

#include "engine/dsp/Curves.h"
#include "engine/dsp/Float4.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

// An envelope level that the last step left where it was (a settled sustain, a finished
// attack or release): with the same stage, leak and terms the next step leaves it again.
struct SettledLevel {
    int32_t stage = -1;  // -1: nothing kept
    float level = 0.0f;
    float leak = 0.0f;
    uint32_t generation = 0;
    bool Holds(int32_t s, float v, float k, uint32_t g) const {
        return stage == s && SameBits(level, v) && SameBits(leak, k) && generation == g;
    }
    // After a step from level v in stage s: kept when the step left both where they were
    // (`unchanged`), forgotten otherwise.
    void Record(bool unchanged, int32_t s, float v, float k, uint32_t g) {
        if (unchanged) {
            *this = {s, v, k, g};
        } else {
            stage = -1;
        }
    }
};

struct Eg1State {
    int32_t mStage = 2;       // 0 attack, 1 decay/sustain, 2 release
    float mLevel = 0.22f;     // capacitor voltage, volts
    float mLeak = 0.0f;       // share per sample of the 32 MOhm bias path
    // Diode readings that depend on the time pots only, kept while the pots stay put.
    DiodeRowCache mAttackRow;
    DiodeRowCache mDecayRow;
    DiodeReadingCache mDecayFloor;
    DiodeRowCache mReleaseRow;
    DiodeReadingCache mReleaseFloor;
    SettledLevel mSettled;  // kept by RunClusterBank
};

struct Eg2State {
    int32_t mStage = 2;       // 0 attack, 2 release
    float mLevel = -0.5243f;  // volts
    DiodeRowCache mAttackRow;
    DiodeRowCache mReleaseRow;
    SettledLevel mSettled;
};

// Sustain voltage by "EG1 Sustain" x 10 (linear interpolation; the last entry repeats the
// tenth for the interpolation at the top).
inline constexpr float SustainVoltageTable[12] = {0.444836f, 1.40019f, 2.27972f, 3.0553f,
                                                  3.9449f,   4.77988f, 5.69245f, 6.61584f,
                                                  7.78299f,  9.00775f, 10.6061f, 10.6061f};

// Sustain voltage for the "EG1 Sustain" knob 0..1 (clamped): 0.444836 V at 0, 10.6061 V at 1.
float SustainVoltage(float sustain);

// EG1 output voltage of a capacitor level: about -0.55 V at rest, 10.0451 V at the peak.
inline float Eg1Output(float level) { return level * 0.993835f - 0.76812f; }

// The terms of one sample's envelope step that depend on the parameters alone and so are the
// same for every cluster; the diode readings are kept while the time pots stay put.
struct EnvelopeTerms {
    float attackK;        // EG1 attack share per sample, dt / (R C)
    float decayK;         // EG1 decay share
    float releaseK;       // EG1 release share
    float sustain;        // EG1 sustain voltage
    float decayFloor;     // EG1 diode floors in decay and release
    float releaseFloor;
    DiodeRowPosition attackRow;
    DiodeRowPosition decayRow;
    DiodeRowPosition releaseRow;
    float eg2AttackK;     // EG2 shares and diode rows
    float eg2ReleaseK;
    DiodeRowPosition eg2AttackRow;
    DiodeRowPosition eg2ReleaseRow;
};

class EnvelopeTermCache {
public:
    const EnvelopeTerms& For(const VoiceParameters& params);
    // Counts the changes of the terms (starts at 1 with the first call): equal generations
    // mean equal terms.
    uint32_t Generation() const { return mGeneration; }

private:
    EnvelopeTerms mTerms{};
    // The parameters the terms were formed from (sample period, EG1 attack, decay, sustain,
    // release, EG2 attack, release): while they hold, the terms are returned as they are.
    float mInputs[7] = {};
    DiodeRowCache mAttackRow;
    DiodeRowCache mDecayRow;
    DiodeReadingCache mDecayFloor;
    DiodeRowCache mReleaseRow;
    DiodeReadingCache mReleaseFloor;
    DiodeRowCache mEg2AttackRow;
    DiodeRowCache mEg2ReleaseRow;
    uint32_t mGeneration = 0;
};


// Lane masks (all bits set or clear) of the stage each of four envelopes is in this sample.
struct EnvelopeStageLanes {
    Float4 attack;
    Float4 decay;    // EG1 only
    Float4 release;
};

struct AdsrEnvelope {
    // Idle state: release stage at 0.22 V with the bias leak RcCoefficient(fs, 3.2e7, 3.3e-6).
    static void Init(Eg1State& state, float sampleRate);
    // One sample. gate: key (or LFO-repeat) gate; retrigger: restart the attack on this gate.
    static void Tick(Eg1State& state, const VoiceParameters& params, bool gate, bool retrigger);
    // The level step of Tick on four lanes, each in the stage its mask gives (after the gate
    // has set the stage); equal to Tick lane by lane. Returns the new levels; peaked: the attack
    // lanes that reached the comparator level (and now move to decay).
    static Float4 TickLanes(Float4 level, Float4 leak, const EnvelopeStageLanes& stages,
                            const EnvelopeTerms& terms, Float4& peaked);
};

struct ArEnvelope {
    // Idle state: release stage at -0.5243 V.
    static void Init(Eg2State& state);
    // One sample; the retrigger is not used by this circuit.
    static void Tick(Eg2State& state, const VoiceParameters& params, bool gate);
    // The level step of Tick on four lanes (attack where the gate is on, else release).
    static Float4 TickLanes(Float4 level, const EnvelopeStageLanes& stages, const EnvelopeTerms& terms);
};

}  // namespace vex
