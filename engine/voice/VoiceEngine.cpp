/*
 * Turns host input (sample rate, tempo, tuning, normalized parameters and timed synth events) into
 * VoiceParameters and voice-manager calls, and renders stereo output one frame at a time. Events
 * wait in the mEvents ring until Render reaches their frame. Every setter and handled event sets
 * mDisturbed, and most also clear mParamsAtRest. Render uses these two flags, with the LFO
 * retrigger, to choose for each frame between writing exact zeros, running a resting voice's
 * control alone, rendering a stretch stage by stage, or the full per-sample path. Only a rendered
 * frame clears mDisturbed, and only smoothing sets mParamsAtRest again.
 */
#include "engine/voice/VoiceEngine.h"

#include <cmath>
#include <random>

#include "engine/ParameterCatalogue.h"
#include "engine/dsp/Curves.h"
#include "engine/voice/HighPassStage.h"
#include "engine/voice/SampleHold.h"
#include "engine/voice/SmoothedValue.h"

namespace vex {

namespace {
// Voice sub-indices the setter treats specially.
constexpr uint32_t kLfoFrequency = 25;
constexpr uint32_t kLfoTempoSync = 26;
constexpr uint32_t kLfoSyncTime = 27;
// Unison number and max voices hold each other in check: setting either one moves the other so
// that unison never exceeds max voices.
constexpr uint32_t kUnisonNumber = 67;
constexpr uint32_t kMaxVoices = 68;
constexpr uint32_t kDamper = 75;

// Truncates toward zero, so a value of 2.9 gives 2.
int32_t AsInt(float v) { return static_cast<int32_t>(v); }

// "VCF Frequency" knob as a cutoff control in semitones: 16 Hz at 0, 16384 Hz at 1.
float VcfKnobToSemitones(float x) { return 11.623684f + 120.0f * VcfFrequencyCurve.Lookup(x); }

// The 31 "S/H Output Lag" path: lag pot (1 MOhm, tapered) + 10 kOhm charging 47 nF.
void SetSampleHoldLag(SampleHoldParameters& sh, float taperedLag) {
    sh.mOutputLag = taperedLag;
    // The charging resistance is lag·1e6 + 1e4 ohms. At lag 0 the time constant is 10 kOhm × 47 nF
    // = 0.47 ms; at lag 1 it is 1.01 MOhm × 47 nF ≈ 47.5 ms.
    sh.mOutputLagCoefficient = RcCoefficient(sh.mSampleRate, taperedLag * 1e6f + 1e4f, 4.7e-8f);
}

void SetHighPassKnob(HpfParameters& hpf, float x) {
    hpf.mCutoffKnob = x;
    // The coefficients are formed at the oversampled rate because the high-pass runs between the
    // up- and down-sampler.
    hpf.mHighPassCoefficients = HighPassKnobCoefficients(hpf.mOversampledRate, x);
}

// VCO1 uses sub-indices 5..14, VCO2 15..24 with the same layout; `offset` is 0..9.
void SetVcoParameter(VcoParameters& vco, bool isVco2, uint32_t offset, float x, float v) {
    switch (offset) {
        case 0: vco.mCoarse.mTarget = v; break;
        case 1: vco.mFine.mTarget = v; break;
        case 2: vco.mFmDepth1.mTarget = KnobTaper(x); break;
        case 3: vco.mFmDepth2.mTarget = KnobTaper(x); break;
        case 4: vco.mPulseWidth.mTarget = x; break;
        case 5: vco.mPwmDepth.mTarget = KnobTaper(x); break;
        case 6: vco.mFmSource1 = AsInt(v); break;
        case 7: vco.mFmSource2 = AsInt(v); break;
        case 8: vco.mPwmSource = AsInt(v); break;
        // For VCO2 any nonzero value collapses to 1, so it is a plain switch; VCO1 keeps the full
        // integer choice.
        case 9: vco.mSourceOrSync = isVco2 ? (v != 0.0f ? 1 : 0) : AsInt(v); break;
        default: break;
    }
}
}  // namespace

// Starts at 48 kHz and pushes the default voice mode, voice counts and velocity routing to their
// consumers, so the derived targets match the defaults before any setter runs.
VoiceEngine::VoiceEngine() : mEvents(kEventRingCapacity) {
    ApplyVoiceSampleRate(mParams, 48000.0f);
    {
        // The device exists only for this seeding.
        std::random_device device("/dev/urandom");
        mVoiceManager.SeedRandom([&device] { return static_cast<uint32_t>(device()); });
    }
    mVoiceManager.UpdateParams(mParams.mVoiceMode, mParams.mMaxVoices, mParams.mUnisonNumber);
    ApplyVelocityRouting();
}

VoiceEngine::~VoiceEngine() = default;

void VoiceEngine::SeedRandomForTest(uint32_t seed) {
    uint32_t state = seed;
    mVoiceManager.SeedRandom([&state] {
        // A 32-bit linear congruential step that wraps on unsigned overflow, so each seed gives a
        // repeatable sequence. Seed 0 first yields 1013904223.
        state = state * 1664525u + 1013904223u;
        return state;
    });
}

void VoiceEngine::SetSampleRate(float hz) {
    mDisturbed = true;
    mParamsAtRest = false;
    // Zero, negative, NaN or infinite rates are ignored, but the flags above are still set.
    if (!(hz > 0.0f) || !std::isfinite(hz)) return;
    ApplyVoiceSampleRate(mParams, hz);
    // The LFO increment depends on the sample rate, so it is recomputed here.
    Lfo::UpdatePhaseIncrement(mParams.mLfo);
}

void VoiceEngine::Reset() {
    mDisturbed = true;
    mVoiceManager.Reset();
}

void VoiceEngine::SetTempo(float bpm) {
    mDisturbed = true;
    mParams.mLfo.mTempo = bpm;
    Lfo::UpdatePhaseIncrement(mParams.mLfo);
}

void VoiceEngine::SetTuning(bool analog) {
    mDisturbed = true;
    mParams.mAnalogTuning = analog;
}

void VoiceEngine::SetGlobalParameter(int32_t index, float x) {
    mDisturbed = true;
    if (index != kGlobalMasterTune) return;
    const float hz = NormalizedToValue(*GetGlobalParameterDescription(kGlobalMasterTune), x);
    // Multiplying by 0.0022727272 divides by 440, so the offset is in semitones from 440 Hz. 440
    // Hz gives 0, and 880 Hz gives +12.
    mParams.mMasterTuneOffset = 12.0f * std::log2(hz * 0.0022727272f);
}

void VoiceEngine::SetParameterEventQueue(ParameterEventQueue* queue) { mQueue = queue; }

void VoiceEngine::ApplyVelocityRouting() {
    const float amount = mParams.mVelocityAmount;
    // Both targets are written every time, so switching the destination also clears the one no
    // longer routed. Destination 1 sends the raw amount to the filter; any other value sends the
    // tapered amount to the amplifier.
    if (mParams.mVelocityDest == 1) {
        mParams.mVcf.mVelocityAmount.mTarget = amount;
        mParams.mVca.mVelocityAmount.mTarget = KnobTaper(0.0f);
    } else {
        mParams.mVcf.mVelocityAmount.mTarget = 0.0f;
        mParams.mVca.mVelocityAmount.mTarget = KnobTaper(amount);
    }
}

void VoiceEngine::SetParameter(uint32_t k, float x) {
    mDisturbed = true;
    mParamsAtRest = false;
    // NaN fails both comparisons, so it is dropped like any out-of-range value.
    if (!(x >= 0.0f && x <= 1.0f)) return;  // outside 0..1 or NaN: ignored
    if (k >= static_cast<uint32_t>(kNumVoiceParameters)) return;
    // A glide towards -0 never arrives (its step lands on +0), which would keep the engine from
    // ever idling: zeros are taken as +0.
    x += 0.0f;
    // The mapped value gets the same +0 treatment as x.
    const float v =
        NormalizedToValue(*GetParameterDescriptionInGroup(kParameterGroupVoice, static_cast<int32_t>(k)), x) + 0.0f;
    VoiceParameters& p = mParams;

    // Sub-indices 5..24 are the two oscillators' blocks of ten, handed over with their offset.
    if (k >= 5 && k <= 14) {
        SetVcoParameter(p.mVco1, false, k - 5, x, v);
        return;
    }
    if (k >= 15 && k <= 24) {
        SetVcoParameter(p.mVco2, true, k - 15, x, v);
        return;
    }

    switch (k) {
        case 0: p.mNoiseColor = AsInt(v); break;
        case 1: p.mPortamentoTime = KnobTaper(x); break;
        case 2: p.mPortamentoOn = v != 0.0f; break;
        case 3: p.mTranspose = static_cast<int8_t>(AsInt(v)); break;
        case 4: p.mVibrato.mTarget = x; break;
        // Tempo sync and sync time change what the increment is formed from, so both of them
        // recompute it.
        case kLfoFrequency: Lfo::SetFrequency(p.mLfo, KnobTaper(x)); break;
        case kLfoTempoSync:
            p.mLfo.mTempoSync = v != 0.0f;
            Lfo::UpdatePhaseIncrement(p.mLfo);
            break;
        case kLfoSyncTime:
            p.mLfo.mSyncFactor = LfoSyncFactor(AsInt(v));
            Lfo::UpdatePhaseIncrement(p.mLfo);
            break;
        case 28: p.mLfo.mKeySync = v != 0.0f; break;
        case 29: p.mSampleHold.mSource1Level.mTarget = x; break;
        case 30: p.mSampleHold.mSource2Level.mTarget = x; break;
        case 31: SetSampleHoldLag(p.mSampleHold, KnobTaper(x)); break;
        case 32: p.mSampleHold.mSource1 = AsInt(v); break;
        case 33: p.mSampleHold.mSource2 = AsInt(v); break;
        case 34: p.mSampleHold.mTriggerSource = AsInt(v); break;
        case 35: p.mAudioMixer.mNoiseRingLevel.mTarget = KnobTaper(x); break;
        case 36: p.mAudioMixer.mVco1Level.mTarget = KnobTaper(x); break;
        case 37: p.mAudioMixer.mVco2Level.mTarget = KnobTaper(x); break;
        case 38: p.mAudioMixer.mNoiseRingSwitch = AsInt(v); break;
        case 39: p.mAudioMixer.mVco1Waveform = AsInt(v); break;
        case 40: p.mAudioMixer.mVco2Waveform = AsInt(v); break;
        case 41: p.mVcf.mCutoff.mTarget = VcfKnobToSemitones(x); break;
        case 42: p.mVcf.mResonance.mTarget = x; break;
        case 43: p.mVcf.mType = AsInt(v); break;
        case 44: p.mVcf.mMod1Level.mTarget = x; break;
        case 45: p.mVcf.mMod2Level.mTarget = x; break;
        case 46: p.mVcf.mMod3Level.mTarget = x; break;
        case 47: p.mVcf.mMod1Source = AsInt(v); break;
        case 48: p.mVcf.mMod2Source = AsInt(v); break;
        case 49: p.mVcf.mMod3Source = AsInt(v); break;
        case 50: SetHighPassKnob(p.mHpf, x); break;
        case 52: p.mVca.mDriveGain.mTarget = KnobTaper(x); break;
        case 53: p.mVca.mEgAmount.mTarget = x; break;
        case 54: p.mVca.mEgSource = AsInt(v); break;
        case 55: p.mEg1Params.mAttack = KnobTaper(x); break;
        case 56: p.mEg1Params.mDecay = KnobTaper(x); break;
        case 57: p.mEg1Params.mSustain = x; break;
        case 58: p.mEg1Params.mRelease = KnobTaper(x); break;
        case 59: p.mEg2Params.mAttack = KnobTaper(x); break;
        case 60: p.mEg2Params.mRelease = KnobTaper(x); break;
        case 61: p.mEg1Params.mTrigMode = AsInt(v); break;
        case 62: p.mEg1Params.mRepeatMode = AsInt(v); break;
        case 63: p.mEg2Params.mTrigMode = AsInt(v); break;
        case 64: p.mVoiceMode = AsInt(v); break;
        case 65: p.mUnisonDetune.mTarget = KnobTaper(x); break;
        case 66: p.mUnisonSpread.mTarget = x; break;
        case kUnisonNumber: {
            const int32_t u = AsInt(v);
            // Raising the unison count above max voices lifts max voices to match. The change is
            // reported on the queue, when one is set, with this call's normalized value. Example:
            // max 4, unison set to 6 gives max 6 plus an event.
            if (p.mMaxVoices < u) {
                p.mMaxVoices = u;
                if (mQueue) mQueue->Push({kParameterEventChanged, static_cast<float>(kMaxVoices), x});
            }
            p.mUnisonNumber = u;
            break;
        }
        case kMaxVoices: {
            const int32_t m = AsInt(v);
            // Lowering max voices below the unison count pulls unison down with it and reports
            // that change in the same way.
            if (m < p.mUnisonNumber) {
                p.mUnisonNumber = m;
                if (mQueue) mQueue->Push({kParameterEventChanged, static_cast<float>(kUnisonNumber), x});
            }
            p.mMaxVoices = m;
            break;
        }
        case 69:
            p.mVelocityDest = AsInt(v);
            ApplyVelocityRouting();
            break;
        case 70:
            p.mVelocityAmount = x;
            ApplyVelocityRouting();
            break;
        case 71: p.mDriftDepth = v; break;
        case 72: p.mDriftSpeed = v; break;
        // Positive and negative values use different divisors, so 8191 maps to +1.0 and -8192 maps
        // to -1.0.
        case 74: p.mPitchBend.mTarget = v >= 0.0f ? v / 8191.0f : v / 8192.0f; break;
        // The damper goes straight to the voice manager rather than into the parameters.
        case kDamper: mVoiceManager.SetDamper(v != 0.0f); break;
        default: break;  // 51 "Drive" and 73 "Pan" have no field here
    }
}

// ---------------------------------------------------------------------------------------------
// Events

void VoiceEngine::PushEvent(const SynthEvent& event) {
    // A full ring is worked off at once (every queued event, due or not) before the push.
    if (mEvents.IsFull()) TakeDueEvents(mEvents, kTakeAllEvents, [this](const SynthEvent& e) { HandleEvent(e); });
    // After a forced drain the ring has room, so this push always has space.
    mEvents.Push(event);
}

void VoiceEngine::ProcessEvents(int32_t sampleIndex) {
    // Handles every queued event due by this frame.
    TakeDueEvents(mEvents, sampleIndex, [this](const SynthEvent& e) { HandleEvent(e); });
}

void VoiceEngine::HandleEvent(const SynthEvent& event) {
    mDisturbed = true;
    mParamsAtRest = false;
    switch (event.type) {
        case kSynthEventNoteOn:
            mVoiceManager.NoteOn(mParams, event.Note(), event.Velocity());
            // With key sync on, each note-on restarts the LFO at its next tick.
            if (mParams.mLfo.mKeySync) mLfoState.mRetrigger = true;
            break;
        case kSynthEventLfoReset: mLfoState.mRetrigger = true; break;
        case kSynthEventNoteOff: mVoiceManager.NoteOff(mParams, event.Note()); break;
        case kSynthEventDamper: mVoiceManager.SetDamper(event.payload.bytes[0] != 0); break;
        case kSynthEventAllNotesOff:
        case kSynthEventAllSoundOff:
            mVoiceManager.AllNotesOff();
            // Clearing all notes also returns the pitch bend target to centre.
            mParams.mPitchBend.mTarget = 0.0f;
            break;
        // Adding +0 turns a -0 bend into +0, so the glide can arrive.
        case kSynthEventPitchBend: mParams.mPitchBend.mTarget = event.value + 0.0f; break;
        case kSynthEventParameterChange: SetParameter(static_cast<uint32_t>(event.Id()), event.value); break;
        default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering

void VoiceEngine::Render(uint64_t /*unused*/, StereoBuffer* buffer, int32_t frames) {
    // Runs before the buffer check, so mode and voice-count changes reach the manager even on a
    // call that renders nothing.
    mVoiceManager.UpdateParams(mParams.mVoiceMode, mParams.mMaxVoices, mParams.mUnisonNumber);
    if (buffer == nullptr || buffer->left == nullptr || buffer->right == nullptr) return;
    // `count` samples from `start` written as exact zeros, the LFO moved on over them.
    auto silence = [&](int32_t start, int32_t count) {
        // The LFO is moved on by the skipped count, so its phase matches what it would be had
        // those frames been rendered.
        Lfo::Advance(mLfoState, mParams.mLfo, count);
        for (int32_t k = start; k < start + count; ++k) {
            buffer->left[k] = 0.0f;
            buffer->right[k] = 0.0f;
        }
    };
    for (int32_t i = 0; i < frames; ++i) {
        ProcessEvents(i);
        if (mIdleSkipping && IsIdle()) {
            // Nothing sounds and nothing glides: up to the next event every sample is exactly 0
            // and only the LFO moves on.
            const int32_t end = NextDueFrame(mEvents, i, frames);
            silence(i, end - i);
            // Setting i to end - 1 lets the loop's ++i land on the event's frame. Example: idle at
            // 10 with an event at 40 zeroes frames 10..39, and 40 is then processed.
            i = end - 1;
            continue;
        }
        if (mIdleSkipping && mVoiceManager.AreBlocksResting() && !mDisturbed && mParamsAtRest && !mLfoState.mRetrigger) {
            // A finished voice rests and only its control still settles: its outputs go
            // nowhere, so it runs on its own up to the next event.
            const int32_t run = mVoiceManager.AdvanceRestingControl(mParams, NextDueFrame(mEvents, i, frames) - i);
            // A run of 0 falls through to the other paths for this frame.
            if (run > 0) {
                silence(i, run);
                i += run - 1;
                continue;
            }
        }
        // The run covers frames up to the next due event, and i is advanced the same way as in the
        // idle skip.
        if (mStretches && mParamsAtRest && mVoiceManager.CanRenderStretch(mParams)) {
            // Nothing glides and no event falls before the next due frame: the voices render
            // stage by stage over the stretch.
            const int32_t run = mVoiceManager.RenderStretch(mParams, mLfoState, buffer->left + i, buffer->right + i,
                                                            NextDueFrame(mEvents, i, frames) - i);
            i += run - 1;
            mDisturbed = false;
            continue;
        }
        // Smoothing runs only while something still glides. Once at rest it stays skipped until a
        // setter or event clears the flag.
        if (!mParamsAtRest) {
            SmoothVoiceParameters(mParams);
            mParamsAtRest = VoiceParametersAtRest(mParams);
        }
        // The LFO ticks before the voices render, so they read this frame's LFO value.
        Lfo::Tick(mLfoState, mParams.mLfo);
        const VoiceManager::Output out = mVoiceManager.Render(mParams, mLfoState, VoicePitchModulation(mParams, mLfoState));
        buffer->left[i] = out.left;
        buffer->right[i] = out.right;
        // Finished clusters are retired only after their last output has been taken.
        mVoiceManager.RetireFinishedClusters(mParams);
        mDisturbed = false;
    }
}

bool VoiceEngine::IsIdle() const {
    // Idle means no sounding clusters, or an undisturbed engine whose control has settled. In both
    // cases no LFO retrigger may be pending and every parameter must be at rest.
    const bool still = mVoiceManager.GetNumSoundingClusters() == 0 || (!mDisturbed && mVoiceManager.IsControlAtRest());
    return still && !mLfoState.mRetrigger && mParamsAtRest;
}

// Only index 0 reports a level, which is the sine offset by 0.548; every other index reads 0.
float VoiceEngine::GetLfoLevel(int32_t index) const { return index == 0 ? mLfoState.mSine + 0.548f : 0.0f; }

}  // namespace vex
