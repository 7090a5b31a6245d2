#pragma once
// The synth host's two queues of MIDI messages waiting for the render slice in which they fall
// due: one stamped with a host time, one with a sample offset from the next slice's start.
//
// Each queue has its own mutex, held only while one message is appended or while the queue is
// scanned at the start of a slice (offset queue first, never both at once). Storage is fixed at
// construction: appending (also on the audio thread) and dispatching never allocate or free;
// a full queue refuses the message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

#include "platform/foundation/HostClock.h"

// One queued MIDI message. Only messages of at most three bytes are ever played; a longer one
// (system exclusive) keeps its length and first three bytes and is discarded when due.
struct MidiEvent {
    std::array<uint8_t, 3> bytes{};  // channel nibble already cleared for channel messages
    uint32_t size = 0;               // length of the message as accepted
    uint64_t hostTime = 0;           // due time in host ticks; 0 in the offset queue
    uint32_t sampleOffset = 0;       // offset queue: frames from the next slice's start
};

class MidiQueues {
public:
    // Messages each queue holds while they wait for their slice; further ones are refused.
    static constexpr std::size_t kCapacity = 4096;
    // Longest message accepted (system exclusive); longer ones are refused.
    static constexpr std::size_t kMaxMessageBytes = 64 * 1024;

    MidiQueues();

    // The acceptance rules (see the .cpp). True when the message is to be queued; `stored` gets
    // it as it would be stored (channel nibble cleared for channel messages).
    static bool accept(std::span<const uint8_t> bytes, bool force, int32_t midiChannel, MidiEvent& stored);

    // Due at dueTime (host ticks, latency already added).
    bool queueAtTime(uint64_t dueTime, std::span<const uint8_t> bytes, bool force, int32_t midiChannel);
    // Due `sampleOffset` frames after the next slice starts; negative counts as 0.
    bool queueAtOffset(int32_t sampleOffset, std::span<const uint8_t> bytes, bool force, int32_t midiChannel);

    // Takes every message due in the slice [hostTime, hostTime + frames) and calls
    // play(status, data1, data2, sampleOffset) for each of at most three bytes (missing bytes 0):
    // first the due offset-queue messages, then the due host-time messages, each in queue order.
    // Offset-queue messages not due have `frames` taken off their offset; host-time messages not
    // due stay as they are. A host-time message already late plays at offset 0.
    template <typename Play>
    void dispatch(uint64_t hostTime, uint32_t frames, double sampleRate, Play&& play);

    std::size_t timeQueueSize() const;
    std::size_t offsetQueueSize() const;

    // Frames from the slice's start to a due time, at the given time base and rate; saturates.
    static uint32_t offsetForDueTime(uint64_t dueTime, uint64_t sliceTime, platform::TimeBase base, double sampleRate);

private:
    void collect(uint64_t hostTime, uint32_t frames, double sampleRate);

    mutable std::mutex mTimeMutex;
    std::vector<MidiEvent> mTimeQueue;
    mutable std::mutex mOffsetMutex;
    std::vector<MidiEvent> mOffsetQueue;
    std::vector<MidiEvent> mDue;  // the dispatching thread only
};

template <typename Play>
void MidiQueues::dispatch(uint64_t hostTime, uint32_t frames, double sampleRate, Play&& play) {
    collect(hostTime, frames, sampleRate);
    for (const MidiEvent& event : mDue) {
        if (event.size > 3) continue;  // system exclusive and longer: never played
        play(event.size > 0 ? uint32_t{event.bytes[0]} : 0u, event.size > 1 ? uint32_t{event.bytes[1]} : 0u,
             event.size > 2 ? uint32_t{event.bytes[2]} : 0u, static_cast<int32_t>(event.sampleOffset));
    }
    mDue.clear();
}
