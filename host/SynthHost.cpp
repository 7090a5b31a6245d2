#include "host/SynthHost.h"

#include "host/EventNotifier.h"
#include "platform/foundation/HostClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace {

bool isAcceptedSingleByte(uint8_t s) {
    switch (s) {
        case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
            return true;
        default:
            return false;
    }
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

}  // namespace

SynthHost::SynthHost(float sampleRate)
    : mSampleRate(sampleRate),
      mParameterEvents(std::make_unique<vex::ParameterEventQueue>()),
      mCommands(new Command[kCommandQueueCapacity]) {
    mTimeQueue.reserve(kMidiQueueCapacity);
    mOffsetQueue.reserve(kMidiQueueCapacity);
    mDue.reserve(2 * kMidiQueueCapacity);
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
// MIDI queues
//
// Acceptance, with n bytes and status s (channel test: force, or receive channel -1, or equal to
// s & 0x0F; a channel message that passes is stored with s & 0xF0):
//   n = 1        F6 F8 FA FB FC FE FF                no channel test
//   n = 2        C0-DF (program change, pressure)    channel test
//   n = 3        F2 (song position)                  no channel test
//   n = 3        80-BF, E0-EF                        channel test
//   n >= 4       anything (system exclusive) up to 64 KiB; queued, never played
// Everything else is refused.

bool SynthHost::acceptMessage(std::span<const uint8_t> bytes, bool force, int32_t midiChannel,
                              MidiEvent& stored) {
    const std::size_t n = bytes.size();
    if (n == 0 || n > kMaxMessageBytes) return false;
    const uint8_t s = bytes[0];
    bool channelMessage = false;
    if (n == 1) {
        if (!isAcceptedSingleByte(s)) return false;
    } else if (n == 2) {
        if (s < 0xC0 || s > 0xDF) return false;
        channelMessage = true;
    } else if (n == 3) {
        if (s == 0xF2) {
            channelMessage = false;
        } else if ((s >= 0x80 && s <= 0xBF) || (s >= 0xE0 && s <= 0xEF)) {
            channelMessage = true;
        } else {
            return false;
        }
    }
    stored = MidiEvent{};
    stored.size = static_cast<uint32_t>(n);
    for (std::size_t i = 0; i < n && i < stored.bytes.size(); ++i) stored.bytes[i] = bytes[i];
    if (channelMessage) {
        const bool passes = force || midiChannel == -1 || midiChannel == (s & 0x0F);
        if (!passes) return false;
        stored.bytes[0] = static_cast<uint8_t>(s & 0xF0);
    }
    return true;
}

bool SynthHost::queueMidiAtTime(uint64_t hostTime, std::span<const uint8_t> bytes, bool force) {
    MidiEvent event;
    if (!acceptMessage(bytes, force, midiChannel(), event)) return false;
    const uint64_t latencyTicks = platform::nanosToHostTicks(outputLatencyNanos(), platform::hostTimeBase());
    event.hostTime = saturatingAdd(hostTime, latencyTicks);
    event.sampleOffset = 0;
    std::lock_guard<std::mutex> lock(mTimeQueueMutex);
    if (mTimeQueue.size() >= kMidiQueueCapacity) return false;
    mTimeQueue.push_back(event);
    return true;
}

bool SynthHost::queueMidiAtOffset(int32_t sampleOffset, std::span<const uint8_t> bytes, bool force) {
    MidiEvent event;
    if (!acceptMessage(bytes, force, midiChannel(), event)) return false;
    event.hostTime = 0;
    event.sampleOffset = sampleOffset < 0 ? 0u : static_cast<uint32_t>(sampleOffset);
    std::lock_guard<std::mutex> lock(mOffsetQueueMutex);
    if (mOffsetQueue.size() >= kMidiQueueCapacity) return false;
    mOffsetQueue.push_back(event);
    return true;
}

std::size_t SynthHost::queuedTimeMessages() const {
    std::lock_guard<std::mutex> lock(mTimeQueueMutex);
    return mTimeQueue.size();
}

std::size_t SynthHost::queuedOffsetMessages() const {
    std::lock_guard<std::mutex> lock(mOffsetQueueMutex);
    return mOffsetQueue.size();
}

void SynthHost::dispatchMidiEvents(uint64_t hostTime, uint32_t frames) {
    mDue.clear();
    {
        std::lock_guard<std::mutex> lock(mOffsetQueueMutex);
        std::size_t kept = 0;
        for (MidiEvent& event : mOffsetQueue) {
            if (event.sampleOffset < frames) {
                mDue.push_back(event);
            } else {
                event.sampleOffset -= frames;
                mOffsetQueue[kept++] = event;
            }
        }
        mOffsetQueue.resize(kept);
    }
    {
        const platform::TimeBase base = platform::hostTimeBase();
        const double framesPerNano = 1e-9 * static_cast<double>(mSampleRate);
        std::lock_guard<std::mutex> lock(mTimeQueueMutex);
        std::size_t kept = 0;
        for (MidiEvent& event : mTimeQueue) {
            const uint64_t d = event.hostTime >= hostTime ? event.hostTime - hostTime : 0;
            const uint64_t nanos = platform::hostTicksToNanos(d, base);  // saturates
            const double exact = static_cast<double>(nanos) * framesPerNano;
            // Saturate instead of wrapping: a far-future message stays queued.
            const uint32_t offset = exact >= 4294967295.0 ? std::numeric_limits<uint32_t>::max()
                                                          : static_cast<uint32_t>(exact);
            if (offset < frames) {
                MidiEvent due = event;
                due.sampleOffset = offset;
                mDue.push_back(due);
            } else {
                mTimeQueue[kept++] = event;
            }
        }
        mTimeQueue.resize(kept);
    }
    // Offset-queue messages first, then host-time messages, each in queue order (not sorted).
    for (const MidiEvent& event : mDue) {
        if (event.size > 3) continue;  // system exclusive and longer: never played
        mSynth->ReceiveMidiMessage(event.size > 0 ? event.bytes[0] : 0u, event.size > 1 ? event.bytes[1] : 0u,
                                   event.size > 2 ? event.bytes[2] : 0u, static_cast<int32_t>(event.sampleOffset));
    }
    mDue.clear();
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
