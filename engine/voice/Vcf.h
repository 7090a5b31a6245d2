#pragma once
// Voltage-controlled low-pass filter of a four-lane voice block, three selectable models:
//   "I"   a one-sample-feedback state-variable structure with a saturating band-pass integrator,
//   "II"  four saturating one-pole stages (each stage's output goes through tanh),
//   "III" four one-pole stages that saturate the difference between input and state,
// each with a resonance path through a first-order filter. The filter runs at the oversampled
// rate; its cutoff control is formed once per output sample (knob plus three modulation paths
// through their resistor networks plus velocity) and held for the up-sampled values.
//
// tanh below is the [5/4] Pade approximant x*(945 + 105x^2 + x^4)/(945 + 420x^2 + 15x^4),
// evaluated in exactly that form (it stays monotone but is not bounded: it grows as x/15 far
// out, which the circuits never reach for inputs within +-10 V).

#include <cstdint>
#include <limits>

#include "engine/voice/Oversampling.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

constexpr int kVcfLanes = 4;

// Rational tanh approximation (see above).
inline float VcfTanh(float x) {
    const float x2 = x * x;
    const float x4 = x2 * x2;
    return x * (945.0f + 105.0f * x2 + x4) / (945.0f + 420.0f * x2 + 15.0f * x4);
}

// Per-sample inputs of the cutoff control.
struct VcfInputs {
    float lanePitch[kVcfLanes];       // semitones, note-number scale (unison detune included)
    float velocity[kVcfLanes];        // 0..1
    float shMixerSource[kVcfLanes];   // S/H mixer output x 0.9722222, volts
    float sampleHold[kVcfLanes];      // sample-and-hold output, volts
    float eg1[kVcfLanes];             // EG1 (ADSR) output, volts
    float eg2[kVcfLanes];             // EG2 (AR) output, volts
    float lfoSine = 0.0f;             // LFO sine output, +-0.5476
};

// Cutoff control in semitones (69 = 440 Hz) of one lane: knob + Mod1*g1 + velocity term +
// Mod2*g2 + Mod3*g3 (the gains are those of the level potentiometers in their networks).
float VcfCutoffControl(const VoiceParameters& params, const VcfInputs& in, int lane);

// The same for all four lanes at once; the potentiometer gains are formed once.
void VcfCutoffControls(const VoiceParameters& params, const VcfInputs& in, float control[kVcfLanes]);

// Resonance gain k of models II and III for resonance r 0..1 and the feedback resistor Rr
// (2000 Ohm for model II, 25300 Ohm for model III): 0 at r = 0, 8 at r = 1.
float VcfResonanceGain(float r, float feedbackResistor);

// Damping of model I for resonance r 0..1: 2 at r = 0, -0.05 (self-oscillation) at r = 1.
float VcfModelOneDamping(float r);

class Vcf {
public:
    enum Model : int32_t { kModelI = 0, kModelII = 1, kModelIII = 2 };

    // Processes count (1, 2 or 4) up-sampled rows of four lanes. The selected "VCF Type"
    // (params.mVcf.mType) is compared with the model of the state first; a change clears the
    // newly selected model's state in all lanes. in and out may be the same array.
    void Process(const VoiceParameters& params, const VcfInputs& inputs,
                 const float in[kMaxOversamplingFactor][kVcfLanes], int count,
                 float out[kMaxOversamplingFactor][kVcfLanes]);

    // Two filters (two voice blocks) run side by side, eight lanes at a time; the result in
    // each is that of its own Process. io: each block's rows, processed in place.
    static void ProcessPair(const VoiceParameters& params, int count, Vcf& a, const VcfInputs& inputsA,
                            float ioA[kMaxOversamplingFactor][kVcfLanes], Vcf& b, const VcfInputs& inputsB,
                            float ioB[kMaxOversamplingFactor][kVcfLanes]);

    // Stretch form. A ladder model (II or III) without resonance feeds nothing from a row's last
    // stage back into the next row's first, so the stage loop of many samples may run after all
    // their front ends, with each sample's coefficients formed in its turn and kept: the
    // samples' stages then overlap, and the result is that of Process sample by sample.
    static constexpr int kMaxStretchSamples = 32;
    struct StretchCoefficients {
        float g[kVcfLanes];
        float m[kVcfLanes];
        float h[kVcfLanes];  // model I
        float k;             // model I damping or ladder resonance gain
    };
    // Whether the selected model runs without resonance feedback (the stretch form applies).
    static bool RunsWithoutFeedback(const VoiceParameters& params);
    // One sample's part of Process before its stages: the model selected (its state cleared on
    // a change) and the coefficients formed, then copied to `out` (for the lane stretch below,
    // whatever the model and resonance).
    void PrepareLadder(const VoiceParameters& params, const VcfInputs& inputs, StretchCoefficients& out);
    // The stages of `samples` samples (at most kMaxStretchSamples), each with `count` rows of
    // four lanes processed in place: sample s's rows start at rows + s * sampleStride. Each
    // sample runs with the coefficients PrepareLadder kept for it. Only while
    // RunsWithoutFeedback holds.
    void RunLadderStretch(const StretchCoefficients* coefficients, float* rows, int sampleStride, int count,
                          int samples);
    // The same for one lane on its own (a block with a lone sounding lane), row by row: its
    // four stages side by side, stage s running s rows behind stage 0, so that one step of four
    // lanes moves every stage on by a row. The caller spreads the steps between other work, which then
    // runs while each step's chain of arithmetic completes. Only that lane's rows are filtered
    // and only its state moves on; the results are RunLadderStretch's.
    struct LaneStretch {
        int lane = 0;
        int32_t model = kModelIII;
        // With resonance feedback (or model I) the rows cannot overlap: each step runs one row
        // through every stage with the arithmetic of Process, and the row is complete at once.
        bool rowByRow = false;
        float s1 = 0.0f;    // model I states
        float s2 = 0.0f;
        float rowH = 0.0f;  // the queued sample's model I coefficient and its k
        float rowK = 0.0f;
        int step = 0;       // steps taken (one per row that went in, three more at the end)
        float fb = 0.0f;    // the feedback state after the last completed row
        alignas(16) float y[4] = {};   // stage values (vector lane s: stage s)
        alignas(16) float t[4] = {};   // model II: their saturated values
        alignas(16) float g[4] = {};   // the coefficient of the row each stage works on
        float m[4] = {};               // the feedback coefficient of the last four rows (row k at k % 4)
        float* out[4] = {};            // where the last four rows go (row k at k % 4)
        // The queued sample: its rows (of four lanes), their count, the next to go in, stage
        // 0's input term of each and the sample's coefficients.
        float* rows = nullptr;
        int count = 0;
        int next = 0;
        alignas(16) float in0[4] = {};
        float rowG = 0.0f;
        float rowM = 0.0f;
    };
    // Starts after the first sample's PrepareLadder (which may clear the state on a type change).
    void BeginLaneStretch(LaneStretch& ls, int lane) const;
    // Queues a sample's `count` rows of four lanes (the lane's are filtered in place); the rows of
    // the sample queued before must all have gone in.
    static void QueueLaneSample(LaneStretch& ls, float* rows, int count, const StretchCoefficients& c);
    // Puts the next queued row in (nothing when none waits). A row is complete (written) three
    // steps after it went in.
    static void StepLaneRow(LaneStretch& ls);
    // The rows still queued, then the steps that complete every row; the state is kept.
    void EndLaneStretch(LaneStretch& ls);
    // Rows of the stretch completed so far.
    static int CompletedLaneRows(const LaneStretch& ls) {
        if (ls.rowByRow) return ls.step;
        return ls.step > 3 ? ls.step - 3 : 0;
    }
    // Two filters (two voice blocks) side by side, eight lanes at a time.
    static void RunLadderStretchPair(Vcf& a, const StretchCoefficients* coefficientsA, float* rowsA, Vcf& b,
                                     const StretchCoefficients* coefficientsB, float* rowsB, int sampleStride,
                                     int count, int samples);

    // Clears the state of the model the filter currently runs, for one lane (0..3).
    void ResetLane(int lane);
    // Clears every model's state in every lane and selects model I.
    void Reset();

    int32_t mVcfType = kModelI;
    // Model I: integrator states.
    float mS1[kVcfLanes] = {};
    float mS2[kVcfLanes] = {};
    // Model II: feedback, stage outputs and their saturated values of the previous sample.
    float mFb2[kVcfLanes] = {};
    float mY2[4][kVcfLanes] = {};
    float mT2[4][kVcfLanes] = {};
    // Model III: feedback and stage outputs.
    float mFb3[kVcfLanes] = {};
    float mY3[4][kVcfLanes] = {};

private:
    // Per-lane coefficients of the running model. They depend on the lane's cutoff control,
    // the oversampled rate and the resonance only, so a lane whose control is unchanged since
    // the last sample keeps them (the cosine, root and exponential are the costly part).
    struct Coefficients {
        int32_t model = -1;
        float invRate = 0.0f;
        float resonance = 0.0f;
        float k = 0.0f;  // model I damping, or ladder resonance gain
        bool valid[kVcfLanes] = {};
        float control[kVcfLanes] = {};
        float g[kVcfLanes] = {};
        float m[kVcfLanes] = {};  // ladders: feedback-path coefficient
        float h[kVcfLanes] = {};  // model I: 1 / (1 + (g + k) g)
    };

    // The three modulation paths' pot gains and the levels (and Mod2 source) they were formed
    // from; NaN levels: not yet formed.
    struct ModulationGainCache {
        float level1 = std::numeric_limits<float>::quiet_NaN();
        float level2 = std::numeric_limits<float>::quiet_NaN();
        float level3 = std::numeric_limits<float>::quiet_NaN();
        int32_t source2 = -1;
        float gain1 = 0.0f;
        float gain2 = 0.0f;
        float gain3 = 0.0f;
        void Refresh(const VcfParameters& v);
    };

    void ClearModel(int32_t model, int lane);
    // Selects the model (clearing it on a change) and brings the coefficients up to date.
    void Prepare(const VoiceParameters& params, const VcfInputs& inputs);

    Coefficients mCoefficients;
    ModulationGainCache mModulationGains;
};

}  // namespace vex
