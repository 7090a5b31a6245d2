#pragma once
// Engine events, the fixed-capacity rings they travel in, and the engine-to-panel notices.
//
// Every consumer (arpeggiator, voice engine, each effect) takes its ring's events in push order,
// sample by sample: at sample i it takes entries while the oldest entry's sampleOffset <= i, and
// stops at the first later one, so a later offset holds back every entry behind it.

#include <cstdint>
#include <cstring>
#include <memory>

namespace vex {

enum SynthEventType : int32_t {
    kSynthEventNone = 0,
    kSynthEventNoteOn = 1,
    kSynthEventNoteOff = 2,
    kSynthEventDamper = 3,
    kSynthEventAllNotesOff = 4,
    kSynthEventPitchBend = 5,
    kSynthEventReserved = 6,
    kSynthEventParameterChange = 7,
    kSynthEventEffectSwitch = 8,
    kSynthEventArpeggiatorParameter = 9,
    kSynthEventArpeggiatorStopped = 10,
    kSynthEventLfoReset = 11,
    // Control change 120: every note ends and every sound (releases, effect tails) stops at once.
    kSynthEventAllSoundOff = 12,
};

// Sample-accurate engine event. The 4-byte payload is read by type:
//   NoteOn/NoteOff: bytes[0] note, bytes[1] velocity; Damper: bytes[0] 1 pressed / 0 released;
//   ParameterChange: parameter id (signed: motion lanes send -1), replaced by the sub-index when
//   routed; EffectSwitch: 1 on / 0 off; ArpeggiatorParameter: arpeggiator sub-index.
struct SynthEvent {
    int32_t type = kSynthEventNone;
    int32_t sampleOffset = 0;
    int32_t channel = 0;
    union Payload {
        uint8_t bytes[4];
        int32_t i32;
        uint32_t u32;
    } payload{};
    float value = 0.0f;

    uint8_t Note() const { return payload.bytes[0]; }
    uint8_t Velocity() const { return payload.bytes[1]; }
    int32_t Id() const { return payload.i32; }
};
static_assert(sizeof(SynthEvent) == 20, "SynthEvent is five 32-bit fields");

// Engine-to-panel notice. kind 1: parameter changed by the engine; kind 2: arpeggiator stopped.
struct ParameterEvent {
    int32_t kind = 0;
    float parameterId = 0.0f;
    float value = 0.0f;
};

enum ParameterEventKind : int32_t {
    kParameterEventChanged = 1,
    kParameterEventArpeggiatorStopped = 2,
};

// Fixed-capacity ring with free-running 32-bit counters. Storage is allocated once, at
// construction (every entry value-initialised, so a SynthEvent entry starts with type 0); Push,
// Pop, Front and Drop copy at most one record and never allocate.
// The capacity is a power of two; a requested capacity that is not is rounded up to one
// (at least 1, at most 2^30), so the index mask always covers the storage exactly.
// The number of queued entries is writeCount - readCount taken as a signed 32-bit difference, so
// the counters may wrap modulo 2^32.
// Single-threaded. What happens when a push finds the ring full is the owner's rule; the ring
// itself drops the new record and reports it:
//   - drop the new event:        ring.Push(e);                      (false when dropped)
//   - flush, then push:          if (ring.IsFull()) TakeDueEvents(ring, kTakeAllEvents, handle);
//                                ring.Push(e);
template <typename T>
class EventRing {
public:
    explicit EventRing(int32_t capacity)
        : mCapacity(RoundUpToPowerOfTwo(capacity)),
          mMask(mCapacity - 1),
          mEntries(new T[static_cast<size_t>(mCapacity)]()) {}

    int32_t Capacity() const { return mCapacity; }
    int32_t Count() const { return static_cast<int32_t>(mWriteCount - mReadCount); }
    bool IsEmpty() const { return Count() <= 0; }
    bool IsFull() const { return Count() >= mCapacity; }

    // Appends unless full; returns false (and drops the record) when full.
    bool Push(const T& record) {
        if (IsFull()) return false;
        mEntries[mWriteCount & static_cast<uint32_t>(mMask)] = record;
        ++mWriteCount;
        return true;
    }

    // Oldest entry; only meaningful when not empty (always a valid slot, never out of bounds).
    const T& Front() const { return mEntries[mReadCount & static_cast<uint32_t>(mMask)]; }

    // Copies the oldest entry into `out` and removes it; false (out untouched) when empty.
    bool Pop(T& out) {
        if (IsEmpty()) return false;
        out = Front();
        ++mReadCount;
        return true;
    }

    // Removes the oldest entry; nothing when empty (the read counter never passes the write one).
    void Drop() {
        if (!IsEmpty()) ++mReadCount;
    }
    void Clear() { mReadCount = mWriteCount; }

    // For tests of counter wrap-around: empties the ring and starts both counters at `start`.
    void SetCountersForTest(uint32_t start) { mWriteCount = mReadCount = start; }

private:
    static int32_t RoundUpToPowerOfTwo(int32_t requested) {
        int32_t capacity = 1;
        while (capacity < requested && capacity < (1 << 30)) capacity <<= 1;
        return capacity;
    }

    int32_t mCapacity;
    int32_t mMask;
    std::unique_ptr<T[]> mEntries;
    uint32_t mWriteCount = 0;
    uint32_t mReadCount = 0;
};

// Sample index that makes TakeDueEvents take every queued event, due or not.
constexpr int32_t kTakeAllEvents = 2147483647;

// Takes every event of `ring` due at sample `sampleIndex` (offset <= sampleIndex) in push order,
// calling handle(event) for each; stops at the first later offset, which holds back every entry
// behind it. Pass kTakeAllEvents to take everything queued.
template <typename Handler>
inline void TakeDueEvents(EventRing<SynthEvent>& ring, int32_t sampleIndex, Handler&& handle) {
    while (!ring.IsEmpty() && ring.Front().sampleOffset <= sampleIndex) {
        SynthEvent event = ring.Front();
        ring.Drop();
        handle(event);
    }
}

// The first frame after `from` at which TakeDueEvents may take an event of `ring` (its front
// event's offset), limited to `frames`: the frames from `from` up to it have no event to take.
inline int32_t NextDueFrame(const EventRing<SynthEvent>& ring, int32_t from, int32_t frames) {
    if (ring.IsEmpty()) return frames;
    const int32_t due = ring.Front().sampleOffset;
    return due <= from ? from + 1 : (due < frames ? due : frames);
}

// Fills `out` from one MIDI message; the caller queues it unless its type is 0.
// Any 32-bit input is safe: data bytes are taken as 7-bit values (bit 7 and above ignored), so a
// note or velocity byte is always 0-127; a status above 0xFF or without bit 7 gives type 0.
void SynthEventFromMidi(SynthEvent& out, uint32_t status, uint32_t data1, uint32_t data2, int32_t sampleOffset);

SynthEvent MakeAllNotesOffEvent(int32_t sampleOffset);
SynthEvent MakeParameterChangeEvent(int32_t parameterId, int32_t sampleOffset, float normalisedValue);
SynthEvent MakeEffectSwitchEvent(int32_t on, int32_t sampleOffset);
SynthEvent MakeArpeggiatorStoppedEvent(int32_t sampleOffset);
SynthEvent MakeNoteEvent(int32_t type, uint8_t note, uint8_t velocity, int32_t sampleOffset);

// Engine-to-panel queue: 512 zeroed notices, a push into a full queue is dropped silently.
// Pushed and popped on the render thread only: main-thread parameter writes reach the engine
// through the host's command queue at the start of a slice, so voice-count corrections are
// pushed on the render thread too and the queue needs no lock.
class ParameterEventQueue {
public:
    static constexpr int32_t kCapacity = 512;
    ParameterEventQueue() : mRing(kCapacity) {}
    void Push(const ParameterEvent& event) { mRing.Push(event); }
    bool Pop(ParameterEvent& out) { return mRing.Pop(out); }
    int32_t Count() const { return mRing.Count(); }

private:
    EventRing<ParameterEvent> mRing;
};

// Stereo output of one render call: two non-interleaved channels, left first.
struct StereoBuffer {
    float* left = nullptr;
    float* right = nullptr;
};

constexpr int32_t kMaxRenderFrames = 2048;

}  // namespace vex
