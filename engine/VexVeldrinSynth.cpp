#include "engine/VexVeldrinSynth.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/ParameterCatalogue.h"
#include "engine/arpeggiator/Arpeggiator.h"
#include "engine/dsp/Denormals.h"
#include "engine/effector/Delay.h"
#include "engine/effector/Distortion.h"
#include "engine/effector/EQ.h"
#include "engine/effector/MasterLevel.h"
#include "engine/effector/ModulationFX.h"
#include "engine/effector/Phaser.h"
#include "engine/effector/Reverb.h"
#include "engine/voice/VoiceEngine.h"

namespace vex {
namespace {

constexpr int32_t kMasterLevelSlot = 6;

// Chain slot of an effect group (1..7), or -1.
int32_t SlotOfEffectGroup(int32_t group) {
    for (int32_t slot = 0; slot < kNumEffectSlots; ++slot) {
        if (kEffectGroupOfSlot[slot] == group) return slot;
    }
    return -1;
}

// Arpeggiator ids that address a lane step: Note, Octave, Gate, Velocity, then motion lanes 1-4.
bool LaneStepOfArpeggiatorId(int32_t id, int32_t& lane, int32_t& step) {
    constexpr int32_t kFirstLaneId = kFirstArpeggiatorParameter + kArpNoteLaneSubIndex;  // 94
    constexpr int32_t kLastLaneId = kFirstArpeggiatorParameter + kArpMotionValueSubIndex +
                                    kNumMotionLanes * kNumArpSteps - 1;  // 221
    if (id < kFirstLaneId || id > kLastLaneId) return false;
    lane = (id - kFirstLaneId) / kNumArpSteps;
    step = (id - kFirstLaneId) % kNumArpSteps;
    return true;
}

// One glide step of a panner gain: a 1/256 share of the distance as one fused multiply-add;
// when rounding leaves the gain stuck short of its target it moves one float step instead.
inline float GlideGain(float gain, float target) {
    const float next = std::fma(target - gain, 1.0f / 256.0f, gain);
    if (next == gain && gain != target) {
        return std::nextafter(gain, target);
    }
    return next;
}

}  // namespace

void StereoPanner::SetParameter(int32_t index, float x) {
    if (index != 0) return;
    const float p = 2.0f * x;
    const float l = (2.0f - p) * (2.0f - p);
    const float r = p * p;
    mLeftTarget = l < 1.0f ? l : 1.0f;
    mRightTarget = r < 1.0f ? r : 1.0f;
}

void StereoPanner::Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) {
    if (mLeftGain == mLeftTarget && mRightGain == mRightTarget) {
        // Arrived: the glide leaves both gains as they are.
        const float left = mLeftGain;
        const float right = mRightGain;
        for (int32_t i = 0; i < frames; ++i) {
            out.left[i] = in.left[i] * left;
            out.right[i] = in.right[i] * right;
        }
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        out.left[i] = in.left[i] * mLeftGain;
        out.right[i] = in.right[i] * mRightGain;
        mLeftGain = GlideGain(mLeftGain, mLeftTarget);
        mRightGain = GlideGain(mRightGain, mRightTarget);
    }
}

VexVeldrinSynth::VexVeldrinSynth(ParameterEventQueue* queue)
    : mVoiceEngine(std::make_unique<VoiceEngine>()),
      mArpeggiator(std::make_unique<arpeggiator::Arpeggiator>()),
      mQueue(queue),
      mSoundOffDry(new float[2 * static_cast<size_t>(kMaxRenderFrames)]()) {
    mVoiceEngine->SetParameterEventQueue(queue);
    mArpeggiator->AddListener(this);
    mEffects[0] = std::make_unique<effector::Distortion>(true);
    mEffects[1] = std::make_unique<effector::Phaser>();
    mEffects[2] = std::make_unique<effector::ModulationFX>();
    mEffects[3] = std::make_unique<effector::EQ>();
    mEffects[4] = std::make_unique<effector::Delay>();
    mEffects[5] = std::make_unique<effector::Reverb>();
    mEffects[6] = std::make_unique<effector::MasterLevel>();
    for (uint32_t slot = 0; slot < kNumEffects; ++slot) {
        SetEffectSwitch(slot, 0.0f);
    }
}

VexVeldrinSynth::~VexVeldrinSynth() {
    mVoiceEngine.reset();
    for (int32_t slot = kNumEffects - 1; slot >= 0; --slot) {
        mEffects[static_cast<size_t>(slot)].reset();
    }
    mArpeggiator.reset();
}

bool VexVeldrinSynth::SetSampleRate(float hz) {
    if (!(hz >= kMinSampleRate && hz <= kMaxSampleRate)) return false;
    mSampleRate = hz;
    mVoiceEngine->SetSampleRate(hz);
    for (auto& effect : mEffects) effect->SetSampleRate(hz);
    mArpeggiator->SetSampleRate(hz);
    return true;
}

void VexVeldrinSynth::Reset() {
    mVoiceEngine->Reset();
    for (auto& effect : mEffects) effect->Reset();
    mArpeggiator->Reset();
}

void VexVeldrinSynth::SetTempo(float bpm) {
    mVoiceEngine->SetTempo(bpm);
    for (auto& effect : mEffects) effect->SetTempo(bpm);
    mArpeggiator->SetTempo(bpm);
}

void VexVeldrinSynth::SetTuning(bool analog) { mVoiceEngine->SetTuning(analog); }

void VexVeldrinSynth::SetGlobalParameter(int32_t index, float normalised) {
    if (index < 0 || index >= kNumGlobalParameters) return;
    mVoiceEngine->SetGlobalParameter(index, normalised);
}

void VexVeldrinSynth::SetParameter(uint32_t id, float normalised) {
    if (id >= static_cast<uint32_t>(kNumParameters)) return;
    const int32_t signedId = static_cast<int32_t>(id);
    const int32_t group = GetParameterGroup(signedId);
    const int32_t sub = GetParameterSubIndex(signedId, group);
    switch (group) {
        case kParameterGroupVoice:
            if (sub == 73) {
                mPanner.SetParameter(0, normalised);
            } else {
                mVoiceEngine->SetParameter(static_cast<uint32_t>(sub), normalised);
            }
            break;
        case kParameterGroupArpeggiator: {
            int32_t lane = 0;
            int32_t step = 0;
            if (LaneStepOfArpeggiatorId(signedId, lane, step)) {
                mArpeggiator->SetStepValue(lane, step, normalised);
            } else {
                mArpeggiator->SetParameter(static_cast<uint32_t>(sub), normalised);
            }
            break;
        }
        case kParameterGroupEffectSwitch:
            SetEffectSwitch(static_cast<uint32_t>(sub), normalised);
            break;
        default: {
            const int32_t slot = SlotOfEffectGroup(group);
            if (slot >= 0) {
                mEffects[static_cast<size_t>(slot)]->SetParameter(static_cast<uint32_t>(sub), normalised);
            }
            break;
        }
    }
}

void VexVeldrinSynth::SetEffectSwitch(uint32_t slot, float normalised) {
    if (slot >= static_cast<uint32_t>(kNumEffects)) return;
    const ParameterDescription* switchDescription =
        GetParameterDescription(kFirstEffectSwitchParameter + static_cast<int32_t>(slot));
    const float mapped = NormalizedToValue(*switchDescription, normalised);
    // The master level stage cannot be switched off; its switch shows a state only.
    const bool on = mapped != 0.0f || slot == kMasterLevelSlot;
    // Same rule as an EffectSwitch event: a repeat does nothing; switching on resets; a fade starts.
    mEffects[slot]->SetEnabled(on);
}

bool VexVeldrinSynth::ReceiveMidiMessage(uint32_t status, uint32_t data1, uint32_t data2, int32_t sampleOffset) {
    SynthEvent event;
    SynthEventFromMidi(event, status, data1, data2, sampleOffset);
    if (event.type == kSynthEventNone) return true;
    return mArpeggiator->PushEvent(event);
}

void VexVeldrinSynth::Render(uint64_t /*unused*/, StereoBuffer* buffer, int32_t frames) {
    if (buffer == nullptr || frames <= 0) return;
    if (frames > kMaxRenderFrames) frames = kMaxRenderFrames;
    // Whoever calls (a device callback, the headless player, a test), decaying feedback paths
    // never run into denormal numbers.
    const ScopedDenormalsOff denormalsOff;
    mSoundOffAt = kNoSoundOff;
    mArpeggiator->Process(frames);
    mVoiceEngine->Render(0, buffer, frames);
    if (mSoundOffAt < frames) {
        RenderEffectsCutAt(*buffer, frames, mSoundOffAt);
    } else {
        for (auto& effect : mEffects) effect->ProcessBlock(*buffer, frames);
    }
    mSoundOffAt = kNoSoundOff;
    mPanner.Process(*buffer, *buffer, frames);
}

// All sound off at frame `cut`: the voices stopped there (their events came first), so what the
// voice engine rendered from `cut` on holds only notes begun after it. The chain runs the block
// as usual (taking its events); the frames from `cut` on are then rendered again from that dry
// copy through a chain whose tails were cut, so nothing from before `cut` is heard after it.
void VexVeldrinSynth::RenderEffectsCutAt(const StereoBuffer& buffer, int32_t frames, int32_t cut) {
    const int32_t rest = frames - cut;
    float* dryLeft = mSoundOffDry.get();
    float* dryRight = dryLeft + kMaxRenderFrames;
    std::copy_n(buffer.left + cut, rest, dryLeft);
    std::copy_n(buffer.right + cut, rest, dryRight);
    for (auto& effect : mEffects) effect->ProcessBlock(buffer, frames);
    std::copy_n(dryLeft, rest, buffer.left + cut);
    std::copy_n(dryRight, rest, buffer.right + cut);
    const StereoBuffer after{buffer.left + cut, buffer.right + cut};
    for (auto& effect : mEffects) {
        effect->CutTail();
        effect->ProcessBlock(after, rest);
    }
}

float VexVeldrinSynth::GetMonitorValue(int32_t index) const {
    switch (index) {
        case 0: return static_cast<float>(mArpeggiator->GetCurrentStep());
        case 1: return mVoiceEngine->GetLfoLevel(0);
        default: return 0.0f;
    }
}

void VexVeldrinSynth::OnArpeggiatorOutput(const std::vector<SynthEvent>& events) {
    for (const SynthEvent& source : events) {
        if (source.type == kSynthEventArpeggiatorStopped) {
            if (mQueue != nullptr) mQueue->Push(ParameterEvent{kParameterEventArpeggiatorStopped, 0.0f, 0.0f});
            continue;
        }
        if (source.type != kSynthEventParameterChange) {
            if (source.type == kSynthEventAllSoundOff && source.sampleOffset < mSoundOffAt) {
                mSoundOffAt = source.sampleOffset < 0 ? 0 : source.sampleOffset;
            }
            mVoiceEngine->PushEvent(source);
            continue;
        }
        const int32_t id = source.Id();
        if (id < 0) continue;  // a motion lane with no target
        const int32_t group = GetParameterGroup(id);
        SynthEvent event = source;
        event.payload.i32 = GetParameterSubIndex(id, group);
        switch (group) {
            case kParameterGroupVoice:
                mVoiceEngine->PushEvent(event);
                break;
            case kParameterGroupArpeggiator:
                // Back into the arpeggiator for its next block. Offset 0: an offset from this
                // block would hold back every later event of the next one until that sample.
                event.type = kSynthEventArpeggiatorParameter;
                event.sampleOffset = 0;
                mArpeggiator->PushEvent(event);
                break;
            case kParameterGroupEffectSwitch: {
                const float mapped = NormalizedToValue(*GetParameterDescription(id), event.value);
                const int32_t on = static_cast<int32_t>(mapped) != 0 ? 1 : 0;
                mEffects[static_cast<size_t>(id - kFirstEffectSwitchParameter)]->PushEvent(
                    MakeEffectSwitchEvent(on, event.sampleOffset));
                break;
            }
            default: {
                const int32_t slot = SlotOfEffectGroup(group);
                if (slot >= 0) mEffects[static_cast<size_t>(slot)]->PushEvent(event);
                break;
            }
        }
        if (mQueue != nullptr) {
            mQueue->Push(ParameterEvent{kParameterEventChanged, static_cast<float>(id), source.value});
        }
    }
}

}  // namespace vex
