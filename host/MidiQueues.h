#pragma once
// The synth host's two queues of MIDI messages waiting for the render slice in which they fall
// due: one stamped with a host time, one with a sample offset from the next slice's start.
//
// Each queue takes messages from any number of threads (main, MIDI, audio) and gives them to the
// render thread without a lock: no thread ever waits for another (MidiEventQueue.h). Storage is
// fixed at construction: appending (also on the audio thread) and dispatching never allocate or
// free; a full queue refuses the message.

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/MidiEventQueue.h"
#include "platform/foundation/HostClock.h"

class MidiQueues {
public:
    // Messages each queue holds while they wait for their slice (also those not yet due);
    // further ones are refused.
    static constexpr std::size_t kCapacity = 4096;
    // Longest message accepted (system exclusive); longer ones are refused.
    static constexpr std::size_t kMaxMessageBytes = 64 * 1024;

    MidiQueues();

    // The acceptance rules (see the .cpp). True when the message is to be queued; `stored` gets
    // it as it would be stored (channel nibble cleared for channel messages).
    static bool accept(std::span<const uint8_t> bytes, bool force, int32_t midiChannel, MidiEvent& stored);

    // Any thread. Due at dueTime (host ticks, latency already added).
    bool queueAtTime(uint64_t dueTime, std::span<const uint8_t> bytes, bool force, int32_t midiChannel);
    // Any thread (normally the audio thread). Due `sampleOffset` frames after the next slice
    // starts; negative counts as 0.
    bool queueAtOffset(int32_t sampleOffset, std::span<const uint8_t> bytes, bool force, int32_t midiChannel);

    // The render thread only; never waits. Takes every message due in the slice
    // [hostTime, hostTime + frames) and calls play(status, data1, data2, sampleOffset) for each of
    // at most three bytes (missing bytes 0): first the due offset-queue messages, then the due
    // host-time messages, each in queue order. Offset-queue messages not due have `frames` taken
    // off their offset; host-time messages not due stay as they are. A host-time message already
    // late plays at offset 0. A message whose producer is still appending it (and any queued
    // behind it in the same queue) waits for the next slice.
    template <typename Play>
    void dispatch(uint64_t hostTime, uint32_t frames, double sampleRate, Play&& play);

    // Any thread: messages held, waiting or still being appended.
    std::size_t timeQueueSize() const noexcept { return mTimeQueue.size(); }
    std::size_t offsetQueueSize() const noexcept { return mOffsetQueue.size(); }

    // Frames from the slice's start to a due time, at the given time base and rate; saturates.
    static uint32_t offsetForDueTime(uint64_t dueTime, uint64_t sliceTime, platform::TimeBase base, double sampleRate);

private:
    MidiEventQueue mTimeQueue{kCapacity};
    MidiEventQueue mOffsetQueue{kCapacity};
};

template <typename Play>
void MidiQueues::dispatch(uint64_t hostTime, uint32_t frames, double sampleRate, Play&& play) {
    const auto playEvent = [&play](const MidiEvent& event, uint32_t offset) {
        if (event.size > 3) return;  // system exclusive and longer: never played
        play(event.size > 0 ? uint32_t{event.bytes[0]} : 0u, event.size > 1 ? uint32_t{event.bytes[1]} : 0u,
             event.size > 2 ? uint32_t{event.bytes[2]} : 0u, static_cast<int32_t>(offset));
    };
    mOffsetQueue.sweep([&](MidiEvent& event) {
        if (event.sampleOffset >= frames) {
            event.sampleOffset -= frames;
            return false;
        }
        playEvent(event, event.sampleOffset);
        return true;
    });
    const platform::TimeBase base = platform::hostTimeBase();
    mTimeQueue.sweep([&](MidiEvent& event) {
        const uint32_t offset = offsetForDueTime(event.hostTime, hostTime, base, sampleRate);
        if (offset >= frames) return false;
        playEvent(event, offset);
        return true;
    });
}
