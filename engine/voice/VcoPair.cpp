#include "engine/voice/VcoPair.h"

#include <cmath>
#include <cstring>

#include "engine/dsp/Curves.h"
#include "engine/dsp/Float4.h"
#include "engine/dsp/FloatMath.h"
#include "engine/voice/BandLimitedStep.h"

namespace vex {

namespace {
constexpr float kTwoPow30 = 1073741824.0f;
constexpr float kTwoPowMinus30 = 9.313225746154785e-10f;

// Pitch: 440 Hz at note 69 (2^(69/12 - 5.75) = 1), one volt per octave at the FM inputs, the
// fine knob in cents; "LF KYBD Off" puts VCO1 at 2 Hz before coarse, fine and FM.
constexpr float kA4Hz = 440.0f;
constexpr float kSemitonesPerOctave = 12.0f;
constexpr float kOctavesA4AboveNoteZero = 5.75f;
constexpr float kSemitonesPerVolt = 12.0f;
constexpr float kSemitonesPerCent = 0.01f;
constexpr float kLowFrequencyBasePitch = -24.376301f;
// The analog tuning's tracking errors: VCO1 a little wide, VCO2 a little narrow, both pulled
// together at their pitch 59.5.
constexpr float kAnalogScale1 = 1.005f, kAnalogOffset1 = -0.2975f;
constexpr float kAnalogScale2 = 0.995f, kAnalogOffset2 = 0.2975f;
// "Drift Depth" is in hundredths of a semitone.
constexpr float kDriftDepthScale = 0.01f;

// VCO1's first FM input from the LFO square: the depth pot with a further 390 kOhm in series.
constexpr float kSquareFmSeriesOhms = 4.9e5f;  // the pot's 100 kOhm + 390 kOhm

// The pulse-width comparator's two input paths, each a 100 kOhm pot loaded by a resistor (the
// knob's by 390 kOhm, fed from 15 V; the depth's by 56 kOhm), and the scaling of their sum into
// a width centred on half the cycle.
constexpr float kWidthKnobVoltOhms = -5.85e11f;   // -15 V x 390 kOhm x 100 kOhm
constexpr float kWidthKnobOhmsSquared = 3.9e10f;  // 390 kOhm x 100 kOhm
constexpr float kWidthKnobScale = -0.06666667f;   // -1/15
constexpr float kWidthDepthOhmsSquared = 5.6e9f;  // 56 kOhm x 100 kOhm
constexpr float kWidthDepthScale = -0.46428573f;
constexpr float kWidthOffsetVolts = -0.524f;      // both paths' standing offset
constexpr float kWidthInputScale = -0.43758f;     // comparator input to width
constexpr float kWidthCentre = 0.5f;
// PWM from "ADSR": EG1 at this gain.
constexpr float kEg1WidthModulation = -0.39f;
// The width's minimum grows with the frequency f: f / (clamp(f, 49, 9281) * 4.4360213 +
// 14829.732), the same margin at either end of the cycle.
constexpr float kMinWidthLowHz = 49.0f;
constexpr float kMinWidthHighHz = 9281.0f;
constexpr float kMinWidthSlope = 4.4360213f;
constexpr float kMinWidthOffsetHz = 14829.732f;

// The wave-shaping networks over the last three band-limited saw values s[n], s[n-1], s[n-2]:
// F = -0.39 s[n] + 1.78 s[n-1] - 0.39 s[n-2] for the saw, G = 1.96 s[n-1] - 0.48 (s[n] +
// s[n-2]) - sp[n-1] for the pulse (sp: the pulse phase's saw).
constexpr float kSawOuterTap = -0.39f;
constexpr float kSawCentreTap = 1.78f;
constexpr float kPulseCentreTap = 1.96f;
constexpr float kPulseOuterTap = 0.48f;
// Output levels and offsets: the saw and pulse with their standing offsets (for the S/H mixer)
// and without (for the audio mixer).
constexpr float kSawGain = 4.888f;
constexpr float kSawOffset = 0.652f;
constexpr float kSawAudioOffset = -2.444f;  // half the gain: the audio saw is centred
constexpr float kPulseGain = 3.505f;
constexpr float kPulseOffset = 0.224f;
// What a lane gives while muted after its start: the offsets at rest, no audio.
constexpr float kMutedSawOffset = 3.096f;
constexpr float kMutedPulseOffset = 1.9765f;

inline void AddCorrection(PhaseAccumulator& acc, const float c[4], float scale) {
    for (int k = 0; k < 4; ++k) acc.buffer[k] += c[k] * scale;
}

// Wrap at threshold: place the step correction by the fraction of the sample since the edge.
inline void Wrap(PhaseAccumulator& acc, int32_t increment, int32_t threshold, EdgeEvent& event) {
    // With a zero increment the edge cannot be placed in time: treat it as at this instant.
    const float t = increment > 0 ? static_cast<float>(acc.phase - threshold) / static_cast<float>(increment) : 0.0f;
    const StepCorrection c = ReadBandLimitedStep(t);
    AddCorrection(acc, c.c, 1.0f);
    event.flag = true;
    event.time = t;
    for (int k = 0; k < 4; ++k) event.c[k] = c.c[k];
    acc.phase -= kPhaseCycle;
}

// Naive saw delayed by two samples plus the pending correction; the buffer then shifts.
inline float Output(PhaseAccumulator& acc, int32_t increment) {
    return static_cast<float>(acc.phase) * kTwoPowMinus30 - 2.0f * static_cast<float>(increment) * kTwoPowMinus30 +
           TakePendingCorrection(acc.buffer);
}

#if VEX_FLOAT4_SSE
// The phases of one kind of accumulator (main or pulse) of the four lanes.
inline __m128i PhasesOf(const PhaseAccumulator (&acc)[kVcoLanes]) {
    return _mm_setr_epi32(acc[0].phase, acc[1].phase, acc[2].phase, acc[3].phase);
}

// Output on four lanes whose phases moved on without an edge: the naive saw delayed by two
// samples plus each lane's first pending correction, the lanes' buffers shifted on.
inline Float4 QuietOutput(PhaseAccumulator (&acc)[kVcoLanes], __m128i phase, __m128i increment) {
    float first[kVcoLanes];
    alignas(16) int32_t phases[kVcoLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(phases), phase);
    for (int lane = 0; lane < kVcoLanes; ++lane) {
        acc[lane].phase = phases[lane];
        first[lane] = TakePendingCorrection(acc[lane].buffer);
    }
    const Float4 p{_mm_cvtepi32_ps(phase)};
    const Float4 inc{_mm_cvtepi32_ps(increment)};
    return p * kTwoPowMinus30 - 2.0f * inc * kTwoPowMinus30 + Float4::Set(first[0], first[1], first[2], first[3]);
}
#endif

// Reset to the phase accumulated since the master edge, with a step from the current phase.
inline void SyncReset(PhaseAccumulator& acc, int32_t increment, const EdgeEvent& master) {
    const int32_t reset = static_cast<int32_t>(master.time * static_cast<float>(increment));
    AddCorrection(acc, master.c, static_cast<float>(acc.phase - reset) * kTwoPowMinus30);
    acc.phase = reset;
}
}  // namespace

PulseWidthTerms PulseWidthTermsOf(float pw, float depth) {
    const float xp = (kPotOhms - kPotOhms * pw) * kPotOhms * pw;
    PulseWidthTerms t;
    t.knob = (pw * kWidthKnobVoltOhms + xp * kWidthOffsetVolts) * kWidthKnobScale / (xp + kWidthKnobOhmsSquared);
    t.depth = depth;
    t.depthLoad = (kPotOhms - kPotOhms * depth) * kPotOhms * depth;
    return t;
}

namespace {
// PulseWidthCentre for one modulation value (T float) or four (T Float4).
template <typename T>
T CentreOf(const PulseWidthTerms& t, T m) {
    const float xd = t.depthLoad;
    const T b = (xd * kWidthOffsetVolts + m * t.depth * kWidthDepthOhmsSquared) * kWidthDepthScale /
                (xd + kWidthDepthOhmsSquared);
    return (t.knob + b) * kWidthInputScale + kWidthCentre;
}
}  // namespace

float PulseWidthCentre(const PulseWidthTerms& t, float m) { return CentreOf(t, m); }

float PulseWidthAt(float centre, float f) {
    const float w = centre + PulseWidthTrackingCurve.Lookup(f);
    const float mn = f / (ClampNum(f, kMinWidthLowHz, kMinWidthHighHz) * kMinWidthSlope + kMinWidthOffsetHz);
    const float limited = ClampNum(w, mn, 1.0f - mn);
    // Above about 28 kHz the interval [mn, 1 - mn] is empty and the width would leave 0..1,
    // putting the phase threshold out of the accumulator's range: keep it within 0..1.
    return ClampNum(limited, 0.0f, 1.0f);
}

float PulseWidthComparator(float pw, float depth, float m, float f) {
    return PulseWidthAt(PulseWidthCentre(PulseWidthTermsOf(pw, depth), m), f);
}

int32_t PhaseThreshold(float width) {
    const double v = static_cast<double>(width) * 1073741824.0;
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

int32_t PhaseIncrement(float frequency, float sampleRate) {
    const float f = ClampNum(frequency, 0.0f, sampleRate * 0.5f);
    return static_cast<int32_t>(f * kTwoPow30 / sampleRate);
}

float PitchToFrequency(float pitch) {
    return kA4Hz * std::exp2(pitch / kSemitonesPerOctave - kOctavesA4AboveNoteZero);
}

float AdvanceBlepPhase(PhaseAccumulator& acc, int32_t increment, int32_t threshold, EdgeEvent& event) {
    event.flag = false;
    acc.phase += increment;
    if (acc.phase >= threshold) Wrap(acc, increment, threshold, event);
    return Output(acc, increment);
}

float AdvanceSyncedSaw(PhaseAccumulator& acc, int32_t increment, const EdgeEvent& master, EdgeEvent& event) {
    event.flag = false;
    acc.phase += increment;
    if (acc.phase >= kPhaseCycle) {
        const float t = increment > 0 ? static_cast<float>(acc.phase - kPhaseCycle) / static_cast<float>(increment) : 0.0f;
        if (!master.flag || master.time < t) Wrap(acc, increment, kPhaseCycle, event);
    }
    if (master.flag) SyncReset(acc, increment, master);
    return Output(acc, increment);
}

float AdvanceSyncedPulsePhase(PhaseAccumulator& acc, int32_t increment, int32_t threshold, const EdgeEvent& master,
                              EdgeEvent& event, EdgeEvent& second) {
    event.flag = false;
    second.flag = false;
    acc.phase += increment;
    if (acc.phase >= threshold) {
        const float t = increment > 0 ? static_cast<float>(acc.phase - threshold) / static_cast<float>(increment) : 0.0f;
        if (!master.flag || master.time < t) Wrap(acc, increment, threshold, event);
    }
    if (master.flag) {
        SyncReset(acc, increment, master);
        if (acc.phase >= threshold) {
            EdgeEvent& target = event.flag ? second : event;
            Wrap(acc, increment, threshold, target);
        }
    }
    return Output(acc, increment);
}

void VcoPair::Seed(int lane, uint32_t phaseSeed1, uint32_t phaseSeed2, uint32_t driftSeed1, uint32_t driftSeed2) {
    mVco1.mMain[lane].phase = static_cast<int32_t>(phaseSeed1 & (kPhaseCycle - 1));
    mVco2.mMain[lane].phase = static_cast<int32_t>(phaseSeed2 & (kPhaseCycle - 1));
    mVco1.mPulse[lane].phase = mVco1.mMain[lane].phase;
    mVco2.mPulse[lane].phase = mVco2.mMain[lane].phase;
    mVco1.mDrift.Seed(lane, driftSeed1);
    mVco2.mDrift.Seed(lane, driftSeed2);
}

namespace {
bool StartOscillatorLane(OscillatorState& s, int lane, float pulseWidthKnob) {
    PhaseAccumulator& main = s.mMain[lane];
    main.phase &= (kPhaseCycle - 1);  // wrap into [0, 2^30)
    for (float& v : main.buffer) v = 0.0f;
    PhaseAccumulator& pulse = s.mPulse[lane];
    for (float& v : pulse.buffer) v = 0.0f;
    const int32_t threshold = PhaseThreshold(pulseWidthKnob);
    pulse.phase = main.phase < threshold ? main.phase : main.phase - kPhaseCycle;
    s.mMute[lane] = 2;
    s.mSaw1[lane] = s.mSaw2[lane] = s.mPulseSaw1[lane] = 0.0f;
    return pulse.phase != main.phase;
}

struct FmVoltages {
    float fm1;
    float fm2;
};

// Output shaping of the four lanes from this sample's band-limited saws: the saw and pulse
// networks (second-order FIRs over the last three saw values), offsets for the S/H mixer and
// audio levels; a lane still muted after its start gives fixed offsets and silence.
void Shape(OscillatorState& s, const float (&saw)[kVcoLanes], const float (&pulseSaw)[kVcoLanes]) {
    const Float4 x = Float4::Gather(saw);
    const Float4 x1 = Float4::Load(s.mSaw1);
    const Float4 x2 = Float4::Load(s.mSaw2);
    const Float4 f = kSawOuterTap * x + kSawCentreTap * x1 + kSawOuterTap * x2;
    const Float4 g = kPulseCentreTap * x1 - kPulseOuterTap * (x + x2) - Float4::Load(s.mPulseSaw1);
    (kSawGain * f + kSawOffset).Store(s.mSawOffset);
    (kSawGain * f + kSawAudioOffset).Store(s.mSawAudio);
    (kPulseOffset + kPulseGain * g).Store(s.mPulseOffset);
    (kPulseGain * (Float4::Load(s.mWidth) - 1.0f + g)).Store(s.mPulseAudio);
    for (int lane = 0; lane < kVcoLanes; ++lane) {
        if (s.mMute[lane] > 0) {
            s.mSawOffset[lane] = kMutedSawOffset;
            s.mSawAudio[lane] = 0.0f;
            s.mPulseOffset[lane] = kMutedPulseOffset;
            s.mPulseAudio[lane] = 0.0f;
            --s.mMute[lane];
        }
    }
    x1.Store(s.mSaw2);
    x.Store(s.mSaw1);
    Float4::Gather(pulseSaw).Store(s.mPulseSaw1);
}

// Pitch of one oscillator's lanes before drift: base + coarse + fine + FM at one volt per
// octave.
Float4 OscillatorPitch(Float4 base, const VcoParameters& p, Float4 fm1, Float4 fm2) {
    return base + p.mCoarse.mCurrent + p.mFine.mCurrent * kSemitonesPerCent + kSemitonesPerVolt * (fm1 + fm2);
}

// The second FM input's pot network: depth pot loaded by the source path; the EG source
// goes through a diode into the network's resistance rn.
struct Fm2Network {
    float rn;     // resistance the diode sees, ohms
    float ratio;  // divider gain loaded / rn
};

Fm2Network Fm2NetworkOf(const VcoParameters& p) {
    const float depth = p.mFmDepth2.mCurrent;
    const float loaded = PotLoaded(depth);
    const float rn = loaded + kPotOhms - kPotOhms * depth;
    return {rn, loaded / rn};
}

// FM2 input voltages of the four lanes: the S/H output, or EG1 less the diode's drop.
Float4 Fm2Voltages(const VcoParameters& p, const Fm2Network& n, DiodeRowCache& diode, const VcoInputs& in) {
    // At depth 0 the network passes nothing whatever its (finite) source: the pitch comes out
    // the same, and it no longer waits for the S/H, which reads the last sample's waveforms.
    if (n.ratio == 0.0f) return Float4::Broadcast(0.0f);
    if (p.mFmSource2 == 0) return Float4::Load(in.sampleHold) * n.ratio;
    const DiodeRowPosition& row = diode.Of(n.rn);
    float source[kVcoLanes];
    for (int l = 0; l < kVcoLanes; ++l) source[l] = in.eg1[l] - DiodeModel(in.eg1[l], row);
    return Float4::Gather(source) * n.ratio;
}

// Phase increment and pulse-width phase threshold of four lanes (their frequencies and widths
// go to the oscillator's state); the same arithmetic as PitchToFrequency, PhaseIncrement,
// PulseWidthAt and PhaseThreshold.
struct LaneControl {
    int32_t increment[kVcoLanes];
    int32_t threshold[kVcoLanes];
};

void OscillatorControl(Float4 pitch, Float4 centre, float fs, OscillatorState& s, LaneControl& out) {
    // Held notes without modulation repeat their inputs sample after sample.
    OscillatorState::KeptControl& kept = s.mKeptControl;
    float pitchLanes[kVcoLanes];
    float centreLanes[kVcoLanes];
    pitch.Store(pitchLanes);
    centre.Store(centreLanes);
    if (kept.formed && SameBits(kept.sampleRate, fs) && std::memcmp(kept.pitch, pitchLanes, sizeof pitchLanes) == 0 &&
        std::memcmp(kept.centre, centreLanes, sizeof centreLanes) == 0) {
        std::memcpy(out.increment, kept.increment, sizeof out.increment);
        std::memcpy(out.threshold, kept.threshold, sizeof out.threshold);
        return;
    }
    const Float4 f = kA4Hz * Exp2(pitch / kSemitonesPerOctave - kOctavesA4AboveNoteZero);
    f.Store(s.mFrequency);
    // Increment: truncation of clamp(f, 0, fs/2) * 2^30 / fs (at most 2^29, so it fits).
    (ClampNum(f, 0.0f, fs * 0.5f) * kTwoPow30 / fs).StoreTruncated(out.increment);
    int* const segments[kVcoLanes] = {&s.mTrackingSegment[0], &s.mTrackingSegment[1], &s.mTrackingSegment[2],
                                      &s.mTrackingSegment[3]};
    const Float4 w = centre + PulseWidthTrackingCurve.Lookup(f, segments);
    const Float4 mn = f / (ClampNum(f, kMinWidthLowHz, kMinWidthHighHz) * kMinWidthSlope + kMinWidthOffsetHz);
    const Float4 limited = MinNum(MaxNum(w, mn), 1.0f - mn);
    const Float4 width = ClampNum(limited, 0.0f, 1.0f);
    width.Store(s.mWidth);
    // The width lies in 0..1, so w * 2^30 is exact in single precision and its truncation
    // equals PhaseThreshold's.
    (width * kTwoPow30).StoreTruncated(out.threshold);
    kept.formed = true;
    kept.sampleRate = fs;
    std::memcpy(kept.pitch, pitchLanes, sizeof pitchLanes);
    std::memcpy(kept.centre, centreLanes, sizeof centreLanes);
    std::memcpy(kept.increment, out.increment, sizeof out.increment);
    std::memcpy(kept.threshold, out.threshold, sizeof out.threshold);
}

}  // namespace

void VcoPair::StartLane(int lane, const VoiceParameters& params) {
    const bool high1 = StartOscillatorLane(mVco1, lane, params.mVco1.mPulseWidth.mCurrent);
    const bool high2 = StartOscillatorLane(mVco2, lane, params.mVco2.mPulseWidth.mCurrent);
    mRing.StartLane(lane, high1, high2);
}

void VcoPair::Tick(const VoiceParameters& params, const VcoInputs& in) {
    const VcoParameters& p1 = params.mVco1;
    const VcoParameters& p2 = params.mVco2;
    const float fs = params.mSampleRate;
    const bool sync = p2.mSourceOrSync != 0;

    // FM source gains are shared by the lanes.
    // Kept terms (see KeptTerms) follow their knobs; each is formed exactly as written here.
    KeptTerms& kept = mKept;
    const float d11 = p1.mFmDepth1.mCurrent;
    if (!SameBits(kept.fm1Depth1, d11) || kept.fm1Source1 != p1.mFmSource1) {
        kept.fm1Depth1 = d11;
        kept.fm1Source1 = p1.mFmSource1;
        kept.fm1Gain1 =
            p1.mFmSource1 == 0 ? LoadedPotGain(d11)
                               : PotLoaded(d11) / (kSquareFmSeriesOhms - kPotOhms * d11 + PotLoaded(d11));
    }
    const float fm1Gain1 = kept.fm1Gain1;
    const float fm1Source1 = p1.mFmSource1 == 0 ? in.lfoSine : in.lfoSquareVoltage;
    if (!SameBits(kept.fm2Depth1, p2.mFmDepth1.mCurrent)) {
        kept.fm2Depth1 = p2.mFmDepth1.mCurrent;
        kept.fm2Gain1 = LoadedPotGain(kept.fm2Depth1);
    }
    const float fm2Gain1 = kept.fm2Gain1;

    mVco1.mDrift.Tick(fs, params.mDriftSpeed);
    mVco2.mDrift.Tick(fs, params.mDriftSpeed);
    const float driftScale = params.mDriftDepth * kDriftDepthScale;

    // Terms shared by the lanes: FM networks and the pulse-width comparator's knob and depth
    // paths (and its whole centre when the PWM source is the LFO).
    const VcoParameters* vcoParams[2] = {&p1, &p2};
    for (int v = 0; v < 2; ++v) {
        const VcoParameters& p = *vcoParams[v];
        if (!SameBits(kept.netDepth[v], p.mFmDepth2.mCurrent)) {
            kept.netDepth[v] = p.mFmDepth2.mCurrent;
            const Fm2Network n = Fm2NetworkOf(p);
            kept.netRn[v] = n.rn;
            kept.netRatio[v] = n.ratio;
        }
        if (!SameBits(kept.pulseWidth[v], p.mPulseWidth.mCurrent) || !SameBits(kept.pwmDepth[v], p.mPwmDepth.mCurrent)) {
            kept.pulseWidth[v] = p.mPulseWidth.mCurrent;
            kept.pwmDepth[v] = p.mPwmDepth.mCurrent;
            kept.pwTerms[v] = PulseWidthTermsOf(p.mPulseWidth.mCurrent, p.mPwmDepth.mCurrent);
        }
    }
    const Fm2Network fm2Net1{kept.netRn[0], kept.netRatio[0]};
    const Fm2Network fm2Net2{kept.netRn[1], kept.netRatio[1]};
    const PulseWidthTerms pwTerms1 = kept.pwTerms[0];
    const PulseWidthTerms pwTerms2 = kept.pwTerms[1];
    const float lfoCentre1 = PulseWidthCentre(pwTerms1, in.lfoSine);
    const float lfoCentre2 = PulseWidthCentre(pwTerms2, in.lfoSine);

    // Pitches of the four lanes.
    const Float4 lanePitch = Float4::Load(in.lanePitch);
    const Float4 base1 = p1.mSourceOrSync == 0 ? lanePitch : Float4::Broadcast(kLowFrequencyBasePitch);
    const Float4 base2 = lanePitch + Float4::Load(in.noteInterval);
    const Float4 fm1For1 = Float4::Broadcast(fm1Source1 * fm1Gain1);
    // The S/H mixer at depth 0 likewise adds nothing.
    const Float4 fm1For2 = p2.mFmSource1 == 0 ? Float4::Broadcast(in.lfoSine * fm2Gain1)
                           : fm2Gain1 == 0.0f ? Float4::Broadcast(0.0f)
                                              : Float4::Load(in.shMixer) * fm2Gain1;
    Float4 pitch1 = OscillatorPitch(base1, p1, fm1For1, Fm2Voltages(p1, fm2Net1, mVco1.mFm2Diode, in));
    Float4 pitch2 = OscillatorPitch(base2, p2, fm1For2, Fm2Voltages(p2, fm2Net2, mVco2.mFm2Diode, in));
    if (params.mAnalogTuning) {
        pitch1 = pitch1 * kAnalogScale1 + kAnalogOffset1;
        pitch2 = pitch2 * kAnalogScale2 + kAnalogOffset2;
    }
    pitch1 = pitch1 + mVco1.mDrift.Values() * driftScale;
    pitch2 = pitch2 + mVco2.mDrift.Values() * driftScale;

    // Pulse-width centres: from the LFO (source 0, shared) or from EG1 * -0.39 (source 1).
    const Float4 eg1Modulation = Float4::Load(in.eg1) * kEg1WidthModulation;
    const Float4 centre1 = p1.mPwmSource == 0 ? Float4::Broadcast(lfoCentre1) : CentreOf(pwTerms1, eg1Modulation);
    const Float4 centre2 = p2.mPwmSource == 0 ? Float4::Broadcast(lfoCentre2) : CentreOf(pwTerms2, eg1Modulation);

    LaneControl c1;
    LaneControl c2;
    OscillatorControl(pitch1, centre1, fs, mVco1, c1);
    OscillatorControl(pitch2, centre2, fs, mVco2, c2);

    float saw1[kVcoLanes];
    float pulseSaw1[kVcoLanes];
    float saw2[kVcoLanes];
    float pulseSaw2[kVcoLanes];
#if VEX_FLOAT4_SSE
    // Most samples no lane reaches an edge: no wrap, so no sync reset and no ring modulator
    // step either, and the four lanes advance together.
    {
        const __m128i inc1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1.increment));
        const __m128i inc2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2.increment));
        const __m128i main1 = _mm_add_epi32(PhasesOf(mVco1.mMain), inc1);
        const __m128i pulse1 = _mm_add_epi32(PhasesOf(mVco1.mPulse), inc1);
        const __m128i main2 = _mm_add_epi32(PhasesOf(mVco2.mMain), inc2);
        const __m128i pulse2 = _mm_add_epi32(PhasesOf(mVco2.mPulse), inc2);
        // phase >= limit as phase > limit - 1 (the limits are 0..2^30, so no overflow).
        const __m128i one = _mm_set1_epi32(1);
        const __m128i lastInCycle = _mm_set1_epi32(kPhaseCycle - 1);
        const __m128i threshold1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1.threshold));
        const __m128i threshold2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2.threshold));
        const __m128i edge = _mm_or_si128(
            _mm_or_si128(_mm_cmpgt_epi32(main1, lastInCycle), _mm_cmpgt_epi32(main2, lastInCycle)),
            _mm_or_si128(_mm_cmpgt_epi32(pulse1, _mm_sub_epi32(threshold1, one)),
                         _mm_cmpgt_epi32(pulse2, _mm_sub_epi32(threshold2, one))));
        if (mQuietLanes && _mm_movemask_epi8(edge) == 0) {
            QuietOutput(mVco1.mMain, main1, inc1).Store(saw1);
            QuietOutput(mVco1.mPulse, pulse1, inc1).Store(pulseSaw1);
            QuietOutput(mVco2.mMain, main2, inc2).Store(saw2);
            QuietOutput(mVco2.mPulse, pulse2, inc2).Store(pulseSaw2);
            mRing.TickQuiet();
            Shape(mVco1, saw1, pulseSaw1);
            Shape(mVco2, saw2, pulseSaw2);
            return;
        }
    }
#endif
    // Edge records, made once: every Advance function clears its events' flags first, and an
    // event's time and coefficients are read only while its flag is set.
    RingEdges edges;
    edges.sync = sync;
    const EdgeEvent none;
    for (int lane = 0; lane < kVcoLanes; ++lane) {
        const int32_t inc1 = c1.increment[lane];
        const int32_t inc2 = c2.increment[lane];
        // Phases.
        const float s1 = AdvanceBlepPhase(mVco1.mMain[lane], inc1, kPhaseCycle, edges.vco1Main);
        const float sp1 = AdvanceBlepPhase(mVco1.mPulse[lane], inc1, c1.threshold[lane], edges.vco1Pulse);
        const EdgeEvent& master = sync ? edges.vco1Main : none;
        const float s2 = AdvanceSyncedSaw(mVco2.mMain[lane], inc2, master, edges.vco2Main);
        const float sp2 = AdvanceSyncedPulsePhase(mVco2.mPulse[lane], inc2, c2.threshold[lane], master,
                                                  edges.vco2Pulse, edges.vco2Pulse2);

        saw1[lane] = s1;
        pulseSaw1[lane] = sp1;
        saw2[lane] = s2;
        pulseSaw2[lane] = sp2;
        mRing.TickLane(lane, edges);
    }
    Shape(mVco1, saw1, pulseSaw1);
    Shape(mVco2, saw2, pulseSaw2);
}

}  // namespace vex
