#pragma once
// The two voltage-controlled oscillators of four voice lanes, with hard sync and an XOR ring
// modulator. Phases are signed 32-bit integers with one cycle = 2^30; every edge is placed to
// a fraction of a sample and corrected with the band-limited step.

#include <cstdint>
#include <limits>

#include "engine/dsp/Curves.h"
#include "engine/voice/DriftGenerator.h"
#include "engine/voice/Potentiometer.h"
#include "engine/voice/RingModulator.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

constexpr int kVcoLanes = 4;
constexpr int32_t kPhaseCycle = 1 << 30;

// Comparator pulse width from the PW knob (0..1), the tapered PWM depth (0..1), the
// modulation m (LFO sine or EG1 * -0.39) and the oscillator frequency in Hz; kept within
// [mn, 1 - mn] with mn growing with frequency.
float PulseWidthComparator(float pulseWidth, float pwmDepth, float modulation, float frequency);

// The comparator in three steps, so the terms shared by the lanes are formed once:
// knob and depth terms (per parameter change), the centre for a modulation m, and the width
// at a frequency. PulseWidthComparator(pw, d, m, f) == PulseWidthAt(PulseWidthCentre(
// PulseWidthTermsOf(pw, d), m), f).
struct PulseWidthTerms {
    float knob;       // the PW knob's share of the comparator input
    float depth;      // tapered PWM depth
    float depthLoad;  // the depth pot's loading term
};
PulseWidthTerms PulseWidthTermsOf(float pulseWidth, float pwmDepth);
float PulseWidthCentre(const PulseWidthTerms& terms, float modulation);
float PulseWidthAt(float centre, float frequency);

// Phase threshold for a width: truncation of w * 2^30 clamped to the int32 range.
int32_t PhaseThreshold(float width);

// Phase increment for a frequency in Hz: truncation of clamp(f, 0, fs/2) * 2^30 / fs.
int32_t PhaseIncrement(float frequency, float sampleRate);

// Frequency in Hz of a pitch in semitones (note 69 = 440 Hz).
float PitchToFrequency(float pitch);

// One phase step of one lane. Returns the band-limited saw value and fills the event.
struct PhaseAccumulator {
    int32_t phase;
    float buffer[4];
};
float AdvanceBlepPhase(PhaseAccumulator& acc, int32_t increment, int32_t threshold, EdgeEvent& event);
// Synced variants: master is VCO1's main-phase event of this sample (flag false when sync is
// off). The synced pulse phase may report a second wrap after a reset.
float AdvanceSyncedSaw(PhaseAccumulator& acc, int32_t increment, const EdgeEvent& master, EdgeEvent& event);
float AdvanceSyncedPulsePhase(PhaseAccumulator& acc, int32_t increment, int32_t threshold, const EdgeEvent& master,
                              EdgeEvent& event, EdgeEvent& second);

// Per-sample inputs of the oscillator pair.
struct VcoInputs {
    float lanePitch[kVcoLanes];     // semitones, note scale
    float noteInterval[kVcoLanes];  // semitones
    float eg1[kVcoLanes];           // EG1 output, volts
    float sampleHold[kVcoLanes];    // S/H output
    float shMixer[kVcoLanes];       // S/H mixer output * 0.9722222
    float lfoSine;                  // LFO sine output
    float lfoSquareVoltage;         // 13.377 while high, -0.000317 otherwise
};

struct OscillatorState {
    DriftGenerator mDrift;
    PhaseAccumulator mMain[kVcoLanes] = {};
    PhaseAccumulator mPulse[kVcoLanes] = {};
    int32_t mMute[kVcoLanes] = {};
    float mSaw1[kVcoLanes] = {};       // s[n-1]
    float mSaw2[kVcoLanes] = {};       // s[n-2]
    float mPulseSaw1[kVcoLanes] = {};  // sp[n-1]
    float mWidth[kVcoLanes] = {};
    float mFrequency[kVcoLanes] = {};
    float mSawOffset[kVcoLanes] = {};
    float mSawAudio[kVcoLanes] = {};
    float mPulseOffset[kVcoLanes] = {};
    float mPulseAudio[kVcoLanes] = {};
    DiodeRowCache mFm2Diode;  // the FM2 network's diode row, kept while the depth holds
    int mTrackingSegment[kVcoLanes] = {};  // pulse-width tracking segment read last per lane
    // The lane control's inputs and outputs of the last sample. The same inputs (bit for bit)
    // give the same control, which is then kept: the frequency, the width and the tracking
    // segments above stay as that sample left them.
    struct KeptControl {
        bool formed = false;
        float sampleRate = 0.0f;
        float pitch[kVcoLanes] = {};
        float centre[kVcoLanes] = {};
        int32_t increment[kVcoLanes] = {};
        int32_t threshold[kVcoLanes] = {};
    } mKeptControl;
};

class VcoPair {
public:
    // Random start phases (below 2^30) and drift seeds; seeds are injectable for tests.
    void Seed(int lane, uint32_t phaseSeed1, uint32_t phaseSeed2, uint32_t driftSeed1, uint32_t driftSeed2);

    // Lane start: clears correction buffers and shaping histories, wraps the main phases into
    // [0, 2^30), aligns the pulse phases to the PW knobs, sets the mute counters to 2 and the
    // ring modulator's flags. Drift is not touched.
    void StartLane(int lane, const VoiceParameters& params);

    void Tick(const VoiceParameters& params, const VcoInputs& inputs);

    OscillatorState mVco1;
    OscillatorState mVco2;
    RingModulator mRing;
    // Samples in which no lane reaches an edge advance the four lanes together; off, every
    // sample goes lane by lane (the same results: for comparing the two).
    bool mQuietLanes = true;

private:
    static constexpr float kNotFormed = std::numeric_limits<float>::quiet_NaN();
    // Lane-shared terms that follow smoothed knobs only (FM pot gains and networks, the
    // pulse-width knob terms), each kept with the knob values it was formed from (NaN: not yet
    // formed) and formed again when one of them changes.
    struct KeptTerms {
        float fm1Depth1 = kNotFormed;  // VCO1 "FM1" depth and source
        int32_t fm1Source1 = -1;
        float fm1Gain1 = 0.0f;
        float fm2Depth1 = kNotFormed;  // VCO2 "FM1" depth
        float fm2Gain1 = 0.0f;
        float netDepth[2] = {kNotFormed, kNotFormed};  // each VCO's "FM2" depth
        float netRn[2] = {};
        float netRatio[2] = {};
        float pulseWidth[2] = {kNotFormed, kNotFormed};  // each VCO's PW knob and PWM depth
        float pwmDepth[2] = {kNotFormed, kNotFormed};
        PulseWidthTerms pwTerms[2] = {};
    };
    KeptTerms mKept;
};

}  // namespace vex
