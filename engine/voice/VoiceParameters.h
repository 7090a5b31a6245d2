#pragma once
// The voice engine's shared parameter block: every voice parameter in the form the voice path
// reads it (smoothed, tapered, mapped), plus the coefficients derived from the sample rate.
// Written by the parameter setter (main thread through the engine's command queue), read by
// the voice blocks on the audio thread.

#include <cstdint>
#include <limits>

#include "engine/dsp/Coefficients.h"
// LoadedPotGain, which turns the level knobs into the gains held here.
#include "engine/voice/Potentiometer.h"

namespace vex {

// A value that glides towards its target: setters write mTarget, the per-sample smoothing step
// moves mCurrent, voices read mCurrent.
struct SmoothedValue {
    float mTarget = 0.0f;
    float mCurrent = 0.0f;

    void SetImmediately(float v) {
        mTarget = v;
        mCurrent = v;
    }
};

// Five biquad coefficients run as y = b0*x + b1*x1 + b2*x2 + a1*y1 + a2*y2.
struct NoiseSection {
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

struct WhiteNoiseCoefficients {
    NoiseSection mSections[3];
};

struct PinkNoiseCoefficients {
    NoiseSection mSections[2];
};

// Oscillator parameters; VCO1 and VCO2 share the layout. Source selectors:
//   mFmSource1: VCO1 0 "LFO Sine" / 1 "LFO Square"; VCO2 0 "LFO Sine" / 1 "S/H Mixer"
//   mFmSource2: 0 "S/H" / 1 "ADSR";  mPwmSource: 0 "LFO Sine" / 1 "ADSR"
//   mSourceOrSync: VCO1 0 "Audio KYBD On" / 1 "LF KYBD Off"; VCO2 sync 0 off / 1 on
struct VcoParameters {
    SmoothedValue mCoarse;      // semitones -36..36
    SmoothedValue mFine;        // cents -400..400
    SmoothedValue mFmDepth1;    // tapered 0..1
    int32_t mFmSource2 = 0;
    SmoothedValue mFmDepth2;    // tapered 0..1
    SmoothedValue mPulseWidth;  // knob 0..1
    int32_t mPwmSource = 0;
    SmoothedValue mPwmDepth;    // tapered 0..1
    int32_t mSourceOrSync = 0;
    int32_t mFmSource1 = 0;
};

struct LfoParameters {
    bool mKeySync = true;
    float mFrequency = 2.0f;   // Hz
    bool mTempoSync = false;
    float mSyncFactor = 1.0f;  // cycles per beat
    float mTempo = 120.0f;     // BPM
    float mSampleRate = 48000.0f;
    uint32_t mPhaseIncrement = 0;
};

// Sources: mSource1 0 "VCO1 Sawtooth" / 1 "VCO1 Pulse"; mSource2 0 "Noise Generator" /
// 1 "VCO2 Pulse"; mTriggerSource 0 "LFO" / 1 "Keyboard".
struct SampleHoldParameters {
    int32_t mSource1 = 0;
    SmoothedValue mSource1Level;  // knob 0..1 (not tapered)
    int32_t mSource2 = 0;
    SmoothedValue mSource2Level;
    int32_t mTriggerSource = 0;
    float mSampleRate = 48000.0f;
    float mSampleHoldChargeCoefficient = 0.0f;  // RcCoefficient(fs, 330, 1e-7)
    float mOutputLag = 0.0f;                    // tapered 0..1
    float mOutputLagCoefficient = 0.0f;         // RcCoefficient(fs, lag*1e6 + 1e4, 4.7e-8)
    float mRateScale = 0.0f;                    // trigger-timer step 1290.3225 / fs
};

// mNoiseRingSwitch 0 "Noise" / 1 "Ring"; waveforms 0 "Sawtooth" / 1 "Pulse". The gains are
// the loaded-potentiometer gains of the smoothed tapered levels, refreshed every sample when
// the level moved (m*GainLevel: the level the gain was last formed from; NaN: not yet formed).
struct AudioMixerParameters {
    int32_t mNoiseRingSwitch = 0;
    SmoothedValue mNoiseRingLevel;
    float mNoiseRingGain = 0.0f;
    float mNoiseRingGainLevel = std::numeric_limits<float>::quiet_NaN();
    int32_t mVco1Waveform = 0;
    SmoothedValue mVco1Level;
    float mVco1Gain = 0.0f;
    float mVco1GainLevel = std::numeric_limits<float>::quiet_NaN();
    int32_t mVco2Waveform = 0;
    SmoothedValue mVco2Level;
    float mVco2Gain = 0.0f;
    float mVco2GainLevel = std::numeric_limits<float>::quiet_NaN();
    OnePoleCoefficients mCouplingCoefficients[2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
};

struct VcfParameters {
    int32_t mMod1Source = 0;  // 0 "KYBD Track" / 1 "S/H Mixer"
    SmoothedValue mMod1Level;
    int32_t mMod2Source = 0;  // 0 "S/H" / 1 "LFO Sine"
    SmoothedValue mMod2Level;
    int32_t mMod3Source = 0;  // 0 "ADSR" / 1 "AR"
    SmoothedValue mMod3Level;
    int32_t mType = 0;        // 0 "I", 1 "II", 2 "III"
    SmoothedValue mCutoff{60.0f, 60.0f};
    SmoothedValue mVelocityAmount;
    SmoothedValue mResonance;
};

struct HpfParameters {
    float mCutoffKnob = 0.0f;  // 0..1
    float mOversampledRate = 192000.0f;
    OnePoleCoefficients mHighPassCoefficients = {0.0f, 0.0f};
};

struct VcaParameters {
    SmoothedValue mDriveGain;
    int32_t mEgSource = 0;  // 0 "AR" / 1 "ADSR"
    SmoothedValue mEgAmount{1.0f, 1.0f};
    SmoothedValue mVelocityAmount;
};

struct Eg1Parameters {
    int32_t mRepeatMode = 0;
    int32_t mTrigMode = 0;
    float mAttack = 0.0f;
    float mDecay = 0.0f;
    float mSustain = 1.0f;
    float mRelease = 0.0f;
};

struct Eg2Parameters {
    int32_t mTrigMode = 0;
    float mAttack = 0.0f;
    float mRelease = 0.0f;
};

struct VoiceParameters {
    VoiceParameters();

    float mSampleRate = 48000.0f;
    float mInvSampleRate = 1.0f / 48000.0f;
    int32_t mOversamplingFactor = 4;
    float mInvOversampledRate = 1.0f / 192000.0f;
    float mMasterTuneOffset = 0.0f;  // semitones
    bool mAnalogTuning = true;
    int32_t mVoiceMode = 2;
    int32_t mMaxVoices = 1;
    int32_t mUnisonNumber = 1;
    SmoothedValue mUnisonDetune;  // tapered 0..1
    SmoothedValue mUnisonSpread;  // 0..1
    bool mPortamentoOn = false;
    int8_t mTranspose = 0;
    SmoothedValue mPitchBend;     // -1..+1
    SmoothedValue mVibrato;       // 0..1
    float mPortamentoTime = 0.0f;
    int32_t mNoiseColor = 0;      // 0 white, 1 pink
    WhiteNoiseCoefficients mWhiteNoiseCoefficients;
    PinkNoiseCoefficients mPinkNoiseCoefficients;
    VcoParameters mVco1;
    VcoParameters mVco2;
    float mDriftSpeed = 0.2f;   // Hz
    float mDriftDepth = 0.25f;  // cents
    LfoParameters mLfo;
    SampleHoldParameters mSampleHold;
    AudioMixerParameters mAudioMixer;
    VcfParameters mVcf;
    HpfParameters mHpf;
    VcaParameters mVca;
    Eg1Parameters mEg1Params;
    Eg2Parameters mEg2Params;
    int32_t mVelocityDest = 0;  // 0 VCA, 1 VCF
    float mVelocityAmount = 0.0f;
    float mSmoothingCoefficient = 0.0f;
};

// Oversampling factor of the voice filter and amplifier: 4 below 64 kHz, 2 below 128 kHz,
// else 1.
int32_t OversamplingFactorFor(float sampleRate);

// Noise colouring sections for a sample rate (Hz).
WhiteNoiseCoefficients ComputeWhiteNoiseCoefficients(float sampleRate);
PinkNoiseCoefficients ComputePinkNoiseCoefficients(float sampleRate);

// Recomputes every sample-rate dependent field of the block (rate, inverse, factor, noise
// sections, LFO increment, S/H charge/lag/rate scale, coupling, high-pass, smoothing).
void ApplyVoiceSampleRate(VoiceParameters& params, float sampleRate);


}  // namespace vex
