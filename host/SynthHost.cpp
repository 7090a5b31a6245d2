#include "host/SynthHost.h"

#include "host/EventNotifier.h"
#include "platform/foundation/HostClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

}  // namespace

SynthHost::SynthHost(float sampleRate)
    : mSampleRate(sampleRate),
      mParameterEvents(std::make_unique<vex::ParameterEventQueue>()),
      mCommands(new Command[kCommandQueueCapacity]) {
    mSynth = std::make_unique<vex::VexVeldrinSynth>(mParameterEvents.get());
    mSynth->SetSampleRate(mSampleRate);
    mSynth->Reset();
    mTempo = 120.0f;
    mSynth->SetTempo(120.0f);
    mMasterTune = 440.0f;
    mSynth->SetGlobalParameter(0, 0.5f);
    mAnalogTuning = true;
    mSynth->SetTuning(true);
    publishMonitors();
}

// The synth goes before the notice queue it was given (members are destroyed in reverse order).
SynthHost::~SynthHost() = default;

// ---------------------------------------------------------------------------------------------
// Main-thread writes

void SynthHost::setParameter(int32_t id, float value) {
    if (id < 0 || id >= vex::kNumParameters) return;
    mParameters[static_cast<size_t>(id)] = value;
    pushCommand({CommandKind::Parameter, id, value});
    if (mMessageQueue) mMessageQueue->push(1, vex::ios::any(id), vex::ios::any(0));
}

float SynthHost::getParameter(int32_t id) const {
    if (id < 0 || id >= vex::kNumParameters) return 0.0f;
    return mParameters[static_cast<size_t>(id)];
}

void SynthHost::resetParameters() {
    for (int32_t id = 0; id < vex::kNumParameters; ++id) {
        const ParameterDescription* d = vex::GetParameterDescription(id);
        const float range = d->maxValue - d->minValue;
        // A description with no range (spare ids) has no meaningful normalised default.
        const float value = range != 0.0f ? (d->defaultValue - d->minValue) / range : 0.0f;
        setParameter(id, value);
    }
}

void SynthHost::setTempo(float bpm) {
    mTempo = bpm;
    pushCommand({CommandKind::Tempo, 0, bpm});
}

void SynthHost::setMasterTune(float hz) {
    mMasterTune = hz;
    // (hz - 420) / 40, written as the engine's global "Master Tune" normalisation.
    const float normalised = hz * 0.025f - 10.5f;
    pushCommand({CommandKind::GlobalParameter, 0, normalised});
}

void SynthHost::setAnalogTuning(bool analog) {
    mAnalogTuning = analog;
    pushCommand({CommandKind::Tuning, 0, analog ? 1.0f : 0.0f});
}

void SynthHost::setGlobalParameter(int32_t index, float normalised) {
    pushCommand({CommandKind::GlobalParameter, index, normalised});
}

void SynthHost::allNotesOff() {
    static constexpr uint8_t kAllNotesOff[3] = {0xB0, 0x7B, 0x00};
    queueMidiAtTime(platform::hostTimeNow(), std::span<const uint8_t>(kAllNotesOff), true);
}

void SynthHost::setRenderingActive(bool active) {
    if (active) {
        applyCommands();  // whatever was written before the callback starts
        mRendering.store(true, std::memory_order_release);
    } else {
        mRendering.store(false, std::memory_order_release);
        applyCommands();  // the callback has been joined: the main thread may consume
    }
}

// ---------------------------------------------------------------------------------------------
// Command queue

void SynthHost::pushCommand(const Command& command) {
    for (;;) {
        const uint64_t write = mCommandWrite.load(std::memory_order_relaxed);
        const uint64_t read = mCommandRead.load(std::memory_order_acquire);
        if (write - read < kCommandQueueCapacity) {
            mCommands[write % kCommandQueueCapacity] = command;
            mCommandWrite.store(write + 1, std::memory_order_release);
            break;
        }
        // Full: only possible while the render thread consumes. Wait for it to make room rather
        // than lose or reorder a write.
        if (!mRendering.load(std::memory_order_acquire)) {
            applyCommands();
            continue;
        }
        std::this_thread::yield();
    }
    if (!mRendering.load(std::memory_order_acquire)) applyCommands();
}

void SynthHost::applyCommands() {
    uint64_t read = mCommandRead.load(std::memory_order_relaxed);
    const uint64_t write = mCommandWrite.load(std::memory_order_acquire);
    while (read != write) {
        applyCommand(mCommands[read % kCommandQueueCapacity]);
        ++read;
        mCommandRead.store(read, std::memory_order_release);
    }
}

void SynthHost::applyCommand(const Command& command) {
    switch (command.kind) {
        case CommandKind::Parameter:
            mSynth->SetParameter(static_cast<uint32_t>(command.index), command.value);
            break;
        case CommandKind::Tempo:
            mSynth->SetTempo(command.value);
            break;
        case CommandKind::GlobalParameter:
            mSynth->SetGlobalParameter(command.index, command.value);
            break;
        case CommandKind::Tuning:
            mSynth->SetTuning(command.value != 0.0f);
            break;
    }
}

std::size_t SynthHost::pendingCommands() const noexcept {
    return static_cast<std::size_t>(mCommandWrite.load(std::memory_order_acquire) -
                                    mCommandRead.load(std::memory_order_acquire));
}

// ---------------------------------------------------------------------------------------------
// MIDI

bool SynthHost::queueMidiAtTime(uint64_t hostTime, std::span<const uint8_t> bytes, bool force) {
    const uint64_t latencyTicks = platform::nanosToHostTicks(outputLatencyNanos(), platform::hostTimeBase());
    return mMidiQueues.queueAtTime(saturatingAdd(hostTime, latencyTicks), bytes, force, midiChannel());
}

bool SynthHost::queueMidiAtOffset(int32_t sampleOffset, std::span<const uint8_t> bytes, bool force) {
    return mMidiQueues.queueAtOffset(sampleOffset, bytes, force, midiChannel());
}

std::size_t SynthHost::queuedTimeMessages() const { return mMidiQueues.timeQueueSize(); }
std::size_t SynthHost::queuedOffsetMessages() const { return mMidiQueues.offsetQueueSize(); }

void SynthHost::dispatchMidiEvents(uint64_t hostTime, uint32_t frames) {
    vex::VexVeldrinSynth& synth = *mSynth;
    mMidiQueues.dispatch(hostTime, frames, static_cast<double>(mSampleRate),
                         [&synth](uint32_t status, uint32_t data1, uint32_t data2, int32_t offset) {
                             synth.ReceiveMidiMessage(status, data1, data2, offset);
                         });
}

// ---------------------------------------------------------------------------------------------
// Render

void SynthHost::render(uint64_t hostTime, const vex::StereoBuffer* buffer, uint32_t frames) {
    if (buffer == nullptr || buffer->left == nullptr || buffer->right == nullptr) return;
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t slice = std::min<uint32_t>(frames - done, static_cast<uint32_t>(vex::kMaxRenderFrames));
        const uint64_t sliceTime =
            done == 0 ? hostTime
                      : saturatingAdd(hostTime, platform::secondsToHostTicks(static_cast<double>(done) /
                                                                             static_cast<double>(mSampleRate)));
        const vex::StereoBuffer part{buffer->left + done, buffer->right + done};
        renderSlice(sliceTime, part, slice);
        done += slice;
    }
}

void SynthHost::renderSlice(uint64_t hostTime, const vex::StereoBuffer& buffer, uint32_t frames) {
    applyCommands();
    dispatchMidiEvents(hostTime, frames);
    vex::StereoBuffer out = buffer;
    mSynth->Render(0, &out, static_cast<int32_t>(frames));
    publishMonitors();
    handOverNotices();
}

void SynthHost::publishMonitors() {
    mArpStep.store(mSynth->GetMonitorValue(0), std::memory_order_relaxed);
    mLfoLevel.store(mSynth->GetMonitorValue(1), std::memory_order_relaxed);
}

void SynthHost::handOverNotices() {
    ClipParameterEventListener* listener = mListener.load(std::memory_order_acquire);
    if (listener == nullptr) return;  // notices stay queued until a listener exists
    vex::ParameterEvent notice;
    while (mParameterEvents->Pop(notice)) {
        if (notice.kind == vex::kParameterEventArpeggiatorStopped) {
            listener->pushParameterChange(kArpeggiatorStoppedId, 0.0f);
        } else if (notice.kind == vex::kParameterEventChanged) {
            const float id = notice.parameterId;
            if (!(id > -2147483648.0f && id < 2147483648.0f)) continue;  // NaN or beyond int32
            listener->pushParameterChange(static_cast<int32_t>(id), notice.value);
        }
    }
    listener->commitParameterChanges();
}

int32_t SynthHost::arpStep() const {
    if (!(mParameters[kArpParameterId] > 0.0f)) return -1;
    return static_cast<int32_t>(mArpStep.load(std::memory_order_relaxed));
}
