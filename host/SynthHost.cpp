#include "host/SynthHost.h"

#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "platform/foundation/HostClock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

// ---- table words ----
// bit 63: dirty; bits 32..62: the tag of the spill that wrote the cell; bits 0..31: the value.
constexpr uint64_t kDirty = uint64_t{1} << 63;
constexpr uint32_t kTagMask = 0x7FFFFFFFu;

uint32_t tagOfFence(uint64_t fence) { return static_cast<uint32_t>(fence) & kTagMask; }
uint32_t tagOfWord(uint64_t word) { return static_cast<uint32_t>(word >> 32) & kTagMask; }
uint64_t makeWord(uint32_t tag, uint32_t payload) { return kDirty | (uint64_t{tag} << 32) | payload; }

constexpr int32_t kUnisonNumberId = 67;
constexpr int32_t kMaxVoicesId = 68;

// "Unison Number" u and "Max Voices" m correct each other in the engine:
//   write u:  M = max(M, u), U = u;      write m:  U = min(U, m), M = m.
// Any sequence of these writes acts on (M, U) like one of three forms of at most two writes:
//   Raise(a, b): only unison writes, largest a, last b    -> unison a, then unison b;
//   Lower(a, b): only max-voice writes, smallest a, last b -> max voices a, then max voices b;
//   Fixed(a, b): both kinds; ends with M = a, U = b (b <= a) -> max voices a, then unison b.
// (A unison write followed by a max-voice write, or the other way round, leaves a state that no
// longer depends on what came before, hence Fixed.)
struct VoicePair {
    enum Kind : uint32_t { None = 0, Raise = 1, Lower = 2, Fixed = 3 };
    uint32_t kind = None;
    int32_t a = 0;
    int32_t b = 0;

    VoicePair then(bool unison, int32_t v) const {
        switch (kind) {
            case Raise: return unison ? VoicePair{Raise, std::max(a, v), v} : VoicePair{Fixed, v, std::min(b, v)};
            case Lower: return unison ? VoicePair{Fixed, std::max(b, v), v} : VoicePair{Lower, std::min(a, v), v};
            case Fixed: return unison ? VoicePair{Fixed, std::max(a, v), v} : VoicePair{Fixed, v, std::min(b, v)};
            default: return VoicePair{unison ? Raise : Lower, v, v};
        }
    }
    uint32_t encode() const {
        return kind | (static_cast<uint32_t>(a & 0xFF) << 8) | (static_cast<uint32_t>(b & 0xFF) << 16);
    }
    static VoicePair decode(uint64_t word) {
        const auto bits = static_cast<uint32_t>(word);
        return {bits & 3u, static_cast<int32_t>((bits >> 8) & 0xFF), static_cast<int32_t>((bits >> 16) & 0xFF)};
    }
};

// The whole-number value of a normalised write to 67 or 68, and back.
int32_t voiceCount(int32_t id, float x) {
    return static_cast<int32_t>(vex::NormalizedToValue(*vex::GetParameterDescription(id), x));
}
float voiceCountNormalised(int32_t id, int32_t count) {
    const ParameterDescription* d = vex::GetParameterDescription(id);
    return (static_cast<float>(count) - d->minValue) / (d->maxValue - d->minValue);
}

// The voice engine ignores values outside 0..1 (and NaN); "Pan" goes to the panner, which
// does not. Such a write changes nothing, so it must not replace a waiting value in the table.
bool voiceEngineIgnores(int32_t id, float x) {
    return vex::GetParameterGroup(id) == vex::kParameterGroupVoice && id != 73 && !(x >= 0.0f && x <= 1.0f);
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
    submit({CommandKind::Parameter, id, value});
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
    submit({CommandKind::Tempo, 0, bpm});
}

void SynthHost::setMasterTune(float hz) {
    mMasterTune = hz;
    // (hz - 420) / 40, written as the engine's global "Master Tune" normalisation.
    const float normalised = hz * 0.025f - 10.5f;
    submit({CommandKind::GlobalParameter, vex::kGlobalMasterTune, normalised});
}

void SynthHost::setAnalogTuning(bool analog) {
    mAnalogTuning = analog;
    submit({CommandKind::Tuning, 0, analog ? 1.0f : 0.0f});
}

void SynthHost::setGlobalParameter(int32_t index, float normalised) {
    if (index < 0 || index >= vex::kNumGlobalParameters) return;  // the engine has no such setting
    submit({CommandKind::GlobalParameter, index, normalised});
}

void SynthHost::allNotesOff() {
    static constexpr uint8_t kAllNotesOff[3] = {0xB0, 0x7B, 0x00};
    // Never refused (what ends a sound is kept even by a full queue); should that ever change,
    // keys lit for notes still sounding must stay lit.
    if (!queueMidiAtTime(platform::hostTimeNow(), std::span<const uint8_t>(kAllNotesOff), true)) return;
    if (mAllKeysOffHandler) {
        mAllKeysOffHandler();
    } else {
        AppEnvironment::postAllKeysOff();
    }
}

void SynthHost::setRenderingActive(bool active) {
    if (active) {
        applyPending();  // whatever was written before the callback starts
        mRendering.store(true, std::memory_order_release);
    } else {
        mRendering.store(false, std::memory_order_release);
        applyPending();  // the callback is not running: the main thread may consume
    }
}

// ---------------------------------------------------------------------------------------------
// Writes: the command queue and the table

void SynthHost::submit(const Command& command) {
    if (!mRendering.load(std::memory_order_relaxed)) {
        applyPending();
        applyCommand(command);
        return;
    }
    if (mDirtyCells.load(std::memory_order_acquire) <= 0) {
        if (pushCommand(command)) return;
        // The queue is full: a spill begins, behind every write queued so far.
        const uint64_t fence = mCommandWrite.load(std::memory_order_relaxed);
        mSpillTag = tagOfFence(fence);
        mSpillFence.store(fence, std::memory_order_release);
    }
    // While any cell is dirty every write goes to the table, so none overtakes an earlier one.
    storeInTable(command, mSpillTag);
}

bool SynthHost::pushCommand(const Command& command) {
    const uint64_t write = mCommandWrite.load(std::memory_order_relaxed);
    const uint64_t read = mCommandRead.load(std::memory_order_acquire);
    if (write - read >= kCommandQueueCapacity) return false;
    mCommands[write % kCommandQueueCapacity] = command;
    mCommandWrite.store(write + 1, std::memory_order_release);
    return true;
}

void SynthHost::markCellDirty(uint64_t previous) {
    if ((previous & kDirty) == 0) mDirtyCells.fetch_add(1, std::memory_order_acq_rel);
}

void SynthHost::storeInTable(const Command& command, uint32_t tag) {
    int32_t cell = 0;
    switch (command.kind) {
        case CommandKind::Parameter: cell = command.index; break;
        case CommandKind::Tempo: cell = kTempoCell; break;
        case CommandKind::Tuning: cell = kTuningCell; break;
        case CommandKind::GlobalParameter: cell = kFirstGlobalCell + command.index; break;
    }
    if (command.kind == CommandKind::Parameter && (cell == kUnisonNumberId || cell == kMaxVoicesId)) {
        if (!(command.value >= 0.0f && command.value <= 1.0f)) return;  // the engine ignores it
        const int32_t count = voiceCount(cell, command.value);
        std::atomic<uint64_t>& pair = mCells[kUnisonNumberId];
        uint64_t previous = pair.load(std::memory_order_acquire);
        uint64_t word = 0;
        do {
            // A clean cell was taken by the consumer: its writes are applied, start afresh.
            const VoicePair before = (previous & kDirty) != 0 ? VoicePair::decode(previous) : VoicePair{};
            word = makeWord(tag, before.then(cell == kUnisonNumberId, count).encode());
        } while (!pair.compare_exchange_weak(previous, word, std::memory_order_acq_rel, std::memory_order_acquire));
        markCellDirty(previous);
        return;
    }
    if (command.kind == CommandKind::Parameter && voiceEngineIgnores(cell, command.value)) return;
    const uint64_t word = makeWord(tag, std::bit_cast<uint32_t>(command.value));
    markCellDirty(mCells[static_cast<size_t>(cell)].exchange(word, std::memory_order_acq_rel));
}

void SynthHost::applyPending() {
    applyQueue();
    applyTable();
}

void SynthHost::applyQueue() {
    uint64_t read = mCommandRead.load(std::memory_order_relaxed);
    const uint64_t write = mCommandWrite.load(std::memory_order_acquire);
    while (read != write) {
        applyCommand(mCommands[read % kCommandQueueCapacity]);
        ++read;
        mCommandRead.store(read, std::memory_order_release);
    }
}

void SynthHost::applyTable() {
    if (mDirtyCells.load(std::memory_order_acquire) <= 0) return;
    const uint64_t fence = mSpillFence.load(std::memory_order_acquire);
    // The writes queued before the spill began come first (the main thread may have queued
    // them after this slice's queue pass started).
    if (mCommandRead.load(std::memory_order_relaxed) < fence) applyQueue();
    // Only cells of this spill: a newer one may begin while this pass runs, behind queued writes
    // this pass has not applied.
    const uint32_t tag = tagOfFence(fence);
    for (int32_t cell = 0; cell < kNumCells; ++cell) {
        std::atomic<uint64_t>& slot = mCells[static_cast<size_t>(cell)];
        const uint64_t seen = slot.load(std::memory_order_relaxed);
        if ((seen & kDirty) == 0 || tagOfWord(seen) != tag) continue;
        const uint64_t word = slot.exchange(0, std::memory_order_acq_rel);
        mDirtyCells.fetch_sub(1, std::memory_order_acq_rel);
        applyCell(cell, word);
    }
}

void SynthHost::applyCell(int32_t cell, uint64_t word) {
    const float value = std::bit_cast<float>(static_cast<uint32_t>(word));
    if (cell == kUnisonNumberId) {
        const VoicePair pair = VoicePair::decode(word);
        const auto set = [this](int32_t id, int32_t count) {
            mSynth->SetParameter(static_cast<uint32_t>(id), voiceCountNormalised(id, count));
        };
        switch (pair.kind) {
            case VoicePair::Raise:
                set(kUnisonNumberId, pair.a);
                if (pair.b != pair.a) set(kUnisonNumberId, pair.b);
                break;
            case VoicePair::Lower:
                set(kMaxVoicesId, pair.a);
                if (pair.b != pair.a) set(kMaxVoicesId, pair.b);
                break;
            case VoicePair::Fixed:
                set(kMaxVoicesId, pair.a);
                set(kUnisonNumberId, pair.b);
                break;
            default: break;
        }
    } else if (cell < vex::kNumParameters) {
        mSynth->SetParameter(static_cast<uint32_t>(cell), value);
    } else if (cell == kTempoCell) {
        mSynth->SetTempo(value);
    } else if (cell == kTuningCell) {
        mSynth->SetTuning(value != 0.0f);
    } else {
        mSynth->SetGlobalParameter(cell - kFirstGlobalCell, value);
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
    const auto queued = static_cast<std::size_t>(mCommandWrite.load(std::memory_order_acquire) -
                                                 mCommandRead.load(std::memory_order_acquire));
    return queued + pendingTableCells();
}

std::size_t SynthHost::pendingTableCells() const noexcept {
    const int32_t dirty = mDirtyCells.load(std::memory_order_acquire);
    return dirty > 0 ? static_cast<std::size_t>(dirty) : 0u;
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
                             // False when the engine's input ring is full: the rest waits for
                             // the next slice.
                             return synth.ReceiveMidiMessage(status, data1, data2, offset);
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
    applyPending();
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
