#include "engine/voice/VoiceBlock.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/dsp/Curves.h"
#include "engine/dsp/FloatMath.h"
#include "engine/voice/PanLaw.h"
#include "engine/voice/Vca.h"

namespace vex {

namespace {
// The LFO's tempo-synced rate: beats per minute to beats per second; its phase counter's cycle.
constexpr float kMinutesPerSecond = 0.016666668f;
constexpr float kLfoPhaseCycle = 4294967296.0f;  // 2^32
// The audio mixer's two coupling networks (ohms, farads).
constexpr float kCouplingOhmsA = 50000.0f, kCouplingFaradsA = 1e-6f;
constexpr float kCouplingOhmsB = 33333.332f, kCouplingFaradsB = 1e-5f;
// The parameter smoothing's rate, dB per second.
constexpr float kSmoothingDbPerSecond = 600.0f;
// Unison detune: the lanes' positions 2^(-5 i / (n - 1)) crowd towards the top; the last one,
// 2^-5, is scaled to +1.
constexpr float kUnisonCrowding = 5.0f;
constexpr float kUnisonLastPosition = 0.03125f;  // 2^-kUnisonCrowding
// The S/H mixer's output as the "S/H Mixer" modulation source.
constexpr float kShMixerSourceScale = 0.9722222f;
// The LFO square as a modulation voltage, high and low.
constexpr float kLfoSquareHighVolts = 13.377f;
constexpr float kLfoSquareLowVolts = -0.000317f;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Parameter block defaults and sample-rate dependent fields

VoiceParameters::VoiceParameters() { ApplyVoiceSampleRate(*this, 48000.0f); }

int32_t OversamplingFactorFor(float sampleRate) {
    if (sampleRate >= 128000.0f) return 1;
    if (sampleRate >= 64000.0f) return 2;
    return 4;
}

void ApplyVoiceSampleRate(VoiceParameters& p, float fs) {
    p.mSampleRate = fs;
    p.mInvSampleRate = 1.0f / fs;
    p.mOversamplingFactor = OversamplingFactorFor(fs);
    p.mInvOversampledRate = 1.0f / (static_cast<float>(p.mOversamplingFactor) * fs);
    p.mWhiteNoiseCoefficients = ComputeWhiteNoiseCoefficients(fs);
    p.mPinkNoiseCoefficients = ComputePinkNoiseCoefficients(fs);
    p.mLfo.mSampleRate = fs;
    const float lfoHz =
        p.mLfo.mTempoSync ? p.mLfo.mSyncFactor * p.mLfo.mTempo * kMinutesPerSecond : p.mLfo.mFrequency;
    p.mLfo.mPhaseIncrement = static_cast<uint32_t>(ClampNum(lfoHz, 0.0f, fs * 0.5f) * kLfoPhaseCycle / fs);
    ApplySampleHoldRate(p.mSampleHold, fs);
    p.mAudioMixer.mCouplingCoefficients[0] = OnePoleHighPassRc(fs, kCouplingOhmsA, kCouplingFaradsA);
    p.mAudioMixer.mCouplingCoefficients[1] = OnePoleHighPassRc(fs, kCouplingOhmsB, kCouplingFaradsB);
    p.mHpf.mOversampledRate = fs * static_cast<float>(p.mOversamplingFactor);
    p.mHpf.mHighPassCoefficients = HighPassKnobCoefficients(p.mHpf.mOversampledRate, p.mHpf.mCutoffKnob);
    p.mSmoothingCoefficient = DecayCoefficient(fs, kSmoothingDbPerSecond);
}

// ---------------------------------------------------------------------------------------------

void VoiceBlock::SeedLane(int lane, uint32_t phase1, uint32_t phase2, uint32_t drift1, uint32_t drift2, uint32_t noise) {
    mOscillators.Seed(lane, phase1, phase2, drift1, drift2);
    mNoise.Seed(lane, noise);
}

UnisonSpread ComputeUnisonSpread(int i, int n) {
    if (n <= 1) return {0.0f, 0.0f};
    const float x = std::exp2(-kUnisonCrowding * static_cast<float>(i) / static_cast<float>(n - 1));
    const float detune = (2.0f - 2.0f * x) / (1.0f - kUnisonLastPosition) - 1.0f;
    float pan;
    if (n % 2 == 0 || i < n / 2) {
        pan = (i % 2 == 0) ? -1.0f : 1.0f;
    } else if (i == n / 2) {
        pan = 0.0f;
    } else {
        pan = (i % 2 == 0) ? 1.0f : -1.0f;
    }
    return {detune, pan};
}

namespace {

// The lane among `active` that runs on its own: the only one active, while the block lets it
// (-1: none).
int OwnLaneOf(const VoiceBlock& b, const bool (&active)[kVoiceBlockLanes]) {
    static_assert(kVoiceBlockLanes == 4, "the count below adds four flags");
    const int sounding = int(active[0]) + int(active[1]) + int(active[2]) + int(active[3]);
    if (sounding != 1 || !b.mOwnLaneStages) return -1;
    int l = 0;
    while (!active[l]) ++l;
    return l;
}

// All bits set in lane l, clear in the others.
Float4 LaneMask(int l) {
    alignas(16) static constexpr uint32_t kMasks[kVoiceBlockLanes][kVoiceBlockLanes] = {
        {~0u, 0u, 0u, 0u}, {0u, ~0u, 0u, 0u}, {0u, 0u, ~0u, 0u}, {0u, 0u, 0u, ~0u}};
    float mask[kVoiceBlockLanes];
    std::memcpy(mask, kMasks[l], sizeof mask);
    return Float4::Load(mask);
}

// Puts the down-sampler history held apart back into the four lanes' arrays.
void ReturnOwnDownHistory(VoiceBlock& b) {
    if (b.mOwnDownLane < 0) return;
    b.mDownSampler.PutLane(b.mOwnDownLane, b.mOwnDown);
    b.mOwnDownLane = -1;
}

// The down-sampler history of `lane`, held apart; another lane's history held gives way first.
LaneDownHistory& OwnDownHistory(VoiceBlock& b, int lane) {
    if (b.mOwnDownLane == lane) return b.mOwnDown;
    ReturnOwnDownHistory(b);
    b.mDownSampler.TakeLane(lane, b.mOwnDown);
    b.mOwnDownLane = lane;
    return b.mOwnDown;
}

}  // namespace

void StartVoiceLane(VoiceBlock& b, int lane, const VoiceParameters& params, int unisonIndex, int unisonCount) {
    if (lane < 0 || lane >= kVoiceBlockLanes) return;
    ReturnOwnDownHistory(b);
    b.mActive[lane] = true;
    const UnisonSpread spread = ComputeUnisonSpread(unisonIndex, unisonCount);
    b.mDetuneSpread[lane] = spread.detune;
    b.mPanSpread[lane] = spread.pan;
    b.mNoise.ResetLane(lane);
    b.mSampleHold.ResetLane(lane);
    b.mOscillators.StartLane(lane, params);
    b.mMixer.ResetLane(lane);
    b.mUpSampler.ResetLane(lane);
    b.mVcf.ResetLane(lane);
    b.mHighPass.ResetLane(lane);
    b.mDownSampler.ResetLane(lane);
}

namespace {

// What the front end hands to the filter and the back end: the up-sampled rows and the
// filter's control inputs.
using FilterFeed = VoiceBlockStretch::Feed;

// Steps 1-7: pitch, noise, sample-and-hold, oscillators, audio mixer, up-sampling.
void RunFrontEnd(VoiceBlock& b, const VoiceParameters& params, const VoiceLfoTap& lfo, FilterFeed& feed) {
    constexpr int L = kVoiceBlockLanes;
    // 1. Lane pitch with unison detune.
    VcoInputs vin;
    const float detune = params.mUnisonDetune.mCurrent;
    for (int l = 0; l < L; ++l) vin.lanePitch[l] = b.mPitch[l] + b.mDetuneSpread[l] * detune;

    // 2. Noise, only while something listens: the audio mixer's noise/ring input set to noise
    // at a level above zero, or the sample-and-hold mixer's second source set to noise at a
    // level above zero. A zero level multiplies the noise away, so a generator that stands
    // still meanwhile changes nothing; it goes on from where it stood.
    const bool noiseHeard = (params.mAudioMixer.mNoiseRingSwitch == 0 && params.mAudioMixer.mNoiseRingGain != 0.0f) ||
                            (params.mSampleHold.mSource2 == 0 && params.mSampleHold.mSource2Level.mCurrent != 0.0f);
    if (noiseHeard) b.mNoise.Tick(params);

    // 3. Sample-and-hold mixer from the previous sample's oscillator outputs and the pink noise.
    SampleHoldSources sources;
    for (int l = 0; l < L; ++l) {
        sources.saw1[l] = b.mOscillators.mVco1.mSawOffset[l];
        sources.pulse1[l] = b.mOscillators.mVco1.mPulseOffset[l];
        sources.pink[l] = b.mNoise.mPink[l];
        sources.pulse2[l] = b.mOscillators.mVco2.mPulseOffset[l];
    }
    float shMixer[L];
    SampleHoldMixer(params, sources, shMixer);

    // 4. Sample-and-hold.
    uint8_t retrigger[L];
    for (int l = 0; l < L; ++l) retrigger[l] = b.mGate[l][1];
    b.mSampleHold.Tick(params, shMixer, retrigger, lfo.mCycle);

    // 5. Oscillators.
    for (int l = 0; l < L; ++l) {
        vin.noteInterval[l] = b.mNoteInterval[l];
        vin.eg1[l] = b.mEg1[l];
        vin.sampleHold[l] = b.mSampleHold.mOutput[l];
        vin.shMixer[l] = shMixer[l] * kShMixerSourceScale;
    }
    vin.lfoSine = lfo.mSine;
    vin.lfoSquareVoltage = lfo.mSquareHigh ? kLfoSquareHighVolts : kLfoSquareLowVolts;
    b.mOscillators.Tick(params, vin);

    // 6. Audio mixer.
    const float* noise = params.mNoiseColor == 0 ? b.mNoise.mWhite : b.mNoise.mPink;
    float mixed[L];
    const OscillatorState& o1 = b.mOscillators.mVco1;
    const OscillatorState& o2 = b.mOscillators.mVco2;
    b.mMixer.Tick(params, noise, b.mOscillators.mRing.mOutput, o1.mSawAudio, o1.mPulseAudio, o2.mSawAudio,
                  o2.mPulseAudio, mixed);

    // 7. Up-sampling (a lane on its own: its rows side by side, the other lanes' rows 0) and the
    // filter's control inputs.
    const int own = OwnLaneOf(b, b.mActive);
    if (own >= 0) {
        for (auto& row : feed.over)
            for (float& v : row) v = 0.0f;
        float rows[kMaxOversamplingFactor];
        feed.count = b.mUpSampler.ProcessLane(params.mOversamplingFactor, own, mixed[own], rows);
        for (int i = 0; i < feed.count; ++i) feed.over[i][own] = rows[i];
    } else {
        feed.count = b.mUpSampler.Process(params.mOversamplingFactor, mixed, feed.over);
    }
    for (int l = 0; l < L; ++l) {
        feed.vcf.lanePitch[l] = vin.lanePitch[l];
        feed.vcf.velocity[l] = b.mVelocity[l];
        feed.vcf.shMixerSource[l] = vin.shMixer[l];
        feed.vcf.sampleHold[l] = vin.sampleHold[l];
        feed.vcf.eg1[l] = b.mEg1[l];
        feed.vcf.eg2[l] = b.mEg2[l];
    }
    feed.vcf.lfoSine = lfo.mSine;
}

// Steps 9-12 after the filter: high-pass, amplifier, down-sampling, unison pan.
// vcaGain and active: the lanes' amplifier gains and active flags of the sample.
VoiceBlockOutput RunBackEnd(VoiceBlock& b, const VoiceParameters& params, FilterFeed& feed,
                            const float (&vcaGain)[kVoiceBlockLanes], const bool (&active)[kVoiceBlockLanes]) {
    constexpr int L = kVoiceBlockLanes;
    const float spreadAmount = params.mUnisonSpread.mCurrent;
    // The pan follows the spread knob, which mostly holds: formed only on a change.
    auto panned = [&](int l) {
        VoiceBlock::KeptPan& kept = b.mKeptPan[l];
        const float position = b.mPanSpread[l] * spreadAmount;
        if (!SameBits(kept.position, position)) {
            kept.position = position;
            kept.gains = PanLaw(position, 1.0f);
        }
        return kept.gains;
    };
    if (const int l = OwnLaneOf(b, active); l >= 0) {
        // The lane on its own, its rows side by side; the other lanes give 0.
        const float g = params.mHpf.mHighPassCoefficients.g;
        const float d = params.mHpf.mHighPassCoefficients.d;
        float rows[kMaxOversamplingFactor] = {};
        float lastIn = b.mHighPass.mLastScaledInput[l];
        float lastOut = b.mHighPass.mLastOutput[l];
        for (int i = 0; i < feed.count; ++i) {
            const float m = g * feed.over[i][l];
            const float y = m - lastIn + d * lastOut;
            lastIn = m;
            lastOut = y;
            rows[i] = kHighPassOutputScale * y;
        }
        b.mHighPass.mLastScaledInput[l] = lastIn;
        b.mHighPass.mLastOutput[l] = lastOut;
        // The rows gathered in registers (a vector load of values just stored one by one would
        // wait for the stores), one row to a vector lane.
        static_assert(kMaxOversamplingFactor == 4, "the rows fill one four-lane vector");
        const Float4 amplified =
            VcaDriveStage::ProcessLane(params, vcaGain[l], Float4::Set(rows[0], rows[1], rows[2], rows[3]));
        const float value = DownSampler::ProcessLane(amplified, feed.count, OwnDownHistory(b, l));
        const PanGains gains = panned(l);
        // The outputs are put into their lane in registers (a vector read of lanes just stored
        // one by one would wait for the stores).
        const Float4 lane = LaneMask(l);
        const Float4 zero = Float4::Broadcast(0.0f);
        const Float4 left = Select(lane, Float4::Broadcast(gains.left * value), zero);
        const Float4 right = Select(lane, Float4::Broadcast(gains.right * value), zero);
        VoiceBlockOutput out;
        left.Store(out.left);
        right.Store(out.right);
        return out;
    }
    ReturnOwnDownHistory(b);
    b.mHighPass.Process(params, feed.over, feed.count, feed.over);
    VcaDriveStage::Process(params, vcaGain, feed.over, feed.count, feed.over);
    float lane[L];
    b.mDownSampler.Process(feed.over, feed.count, lane);

    VoiceBlockOutput out;
    for (int l = 0; l < L; ++l) {
        if (active[l]) {
            const PanGains g = panned(l);
            out.left[l] = g.left * lane[l];
            out.right[l] = g.right * lane[l];
        } else {
            out.left[l] = 0.0f;
            out.right[l] = 0.0f;
        }
    }
    return out;
}

}  // namespace

VoiceBlockOutput RenderVoiceBlock(VoiceBlock& b, const VoiceParameters& params, const VoiceLfoTap& lfo) {
    FilterFeed feed;
    RunFrontEnd(b, params, lfo, feed);
    b.mVcf.Process(params, feed.vcf, feed.over, feed.count, feed.over);
    return RunBackEnd(b, params, feed, b.mVcaGain, b.mActive);
}

void RenderVoiceBlockPair(VoiceBlock& a, VoiceBlock& b, const VoiceParameters& params, const VoiceLfoTap& lfo,
                          VoiceBlockOutput& outA, VoiceBlockOutput& outB) {
    FilterFeed feedA;
    FilterFeed feedB;
    RunFrontEnd(a, params, lfo, feedA);
    RunFrontEnd(b, params, lfo, feedB);
    // Both blocks up-sample by the same factor, so the row counts agree.
    Vcf::ProcessPair(params, feedA.count, a.mVcf, feedA.vcf, feedA.over, b.mVcf, feedB.vcf, feedB.over);
    outA = RunBackEnd(a, params, feedA, a.mVcaGain, a.mActive);
    outB = RunBackEnd(b, params, feedB, b.mVcaGain, b.mActive);
}

int OwnSoundingLane(const VoiceBlock& b) { return OwnLaneOf(b, b.mActive); }

void BeginVoiceBlockSample(VoiceBlock& b, const VoiceParameters& params, const VoiceLfoTap& lfo,
                           VoiceBlockStretch& stretch) {
    const int s = stretch.samples++;
    if (s == 0) stretch.ownLane = OwnSoundingLane(b);
    FilterFeed& feed = stretch.feed[s];
    RunFrontEnd(b, params, lfo, feed);
    b.mVcf.PrepareLadder(params, feed.vcf, stretch.coefficients[s]);
    // The sounding lane's stages start from the state the first sample's preparation left.
    if (s == 0 && stretch.ownLane >= 0) b.mVcf.BeginLaneStretch(stretch.lane, stretch.ownLane);
    for (int l = 0; l < kVoiceBlockLanes; ++l) {
        stretch.vcaGain[s][l] = b.mVcaGain[l];
        stretch.active[s][l] = b.mActive[l];
    }
}

namespace {
// Floats from one kept sample's rows to the next's.
constexpr int kFeedStride = sizeof(VoiceBlockStretch::Feed) / sizeof(float);
static_assert(sizeof(VoiceBlockStretch::Feed) % sizeof(float) == 0 && offsetof(VoiceBlockStretch::Feed, over) == 0,
              "the kept rows lie a whole number of floats apart");
}  // namespace

void FilterVoiceBlockStretch(VoiceBlock& b, VoiceBlockStretch& stretch) {
    if (stretch.samples == 0) return;
    b.mVcf.RunLadderStretch(stretch.coefficients, &stretch.feed[0].over[0][0], kFeedStride, stretch.feed[0].count,
                            stretch.samples);
}

void QueueVoiceBlockLaneSample(VoiceBlockStretch& stretch) {
    const int s = stretch.samples - 1;
    if (s < 0 || stretch.ownLane < 0) return;
    Vcf::QueueLaneSample(stretch.lane, &stretch.feed[s].over[0][0], stretch.feed[s].count, stretch.coefficients[s]);
}

int CompletedVoiceBlockLaneSamples(const VoiceBlockStretch& stretch) {
    const int count = stretch.samples > 0 ? stretch.feed[0].count : 0;
    return count > 0 && stretch.ownLane >= 0 ? Vcf::CompletedLaneRows(stretch.lane) / count : 0;
}

void EndVoiceBlockLaneStretch(VoiceBlock& b, VoiceBlockStretch& stretch) {
    if (stretch.samples == 0 || stretch.ownLane < 0) return;
    b.mVcf.EndLaneStretch(stretch.lane);
}

void FilterVoiceBlockStretchPair(VoiceBlock& a, VoiceBlockStretch& stretchA, VoiceBlock& b, VoiceBlockStretch& stretchB) {
    if (stretchA.samples == 0) return;
    // Both blocks up-sample by the same factor and keep the same samples.
    Vcf::RunLadderStretchPair(a.mVcf, stretchA.coefficients, &stretchA.feed[0].over[0][0], b.mVcf,
                              stretchB.coefficients, &stretchB.feed[0].over[0][0], kFeedStride, stretchA.feed[0].count,
                              stretchA.samples);
}

VoiceBlockOutput FinishVoiceBlockSample(VoiceBlock& b, const VoiceParameters& params, VoiceBlockStretch& stretch,
                                        int sample) {
    return RunBackEnd(b, params, stretch.feed[sample], stretch.vcaGain[sample], stretch.active[sample]);
}

}  // namespace vex
