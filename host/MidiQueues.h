#pragma once
// The synth host's two queues of MIDI messages waiting for the render slice in which they fall
// due: one stamped with a host time, one with a sample offset from the next slice's start.
//
// Each queue takes messages from any number of threads (main, MIDI, audio) and gives them to the
// render thread without a lock: no thread ever waits for another (MidiEventQueue.h). Storage is
// fixed at construction: appending (also on the audio thread) and dispatching never allocate or
// free.
//
// Nothing accepted is lost. A message due in a slice that the engine has no room for stays
// queued and plays at the start of the next slice, and so does everything queued behind it. A
// full queue refuses a message, but never a note-off: a note-off that finds its queue full is
// kept as a mark for its note (one per note number, the channel being cleared), and while any
// mark waits every other message is refused, so the marked note-offs still come after
// everything accepted before them. The marks play (as 0x80 note 64) once both queues are empty.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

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

    // Any thread. Due at dueTime (host ticks, latency already added). True when accepted.
    bool queueAtTime(uint64_t dueTime, std::span<const uint8_t> bytes, bool force, int32_t midiChannel);
    // Any thread (normally the audio thread). Due `sampleOffset` frames after the next slice
    // starts; negative counts as 0.
    bool queueAtOffset(int32_t sampleOffset, std::span<const uint8_t> bytes, bool force, int32_t midiChannel);

    // The render thread only; never waits. Takes every message due in the slice
    // [hostTime, hostTime + frames) and calls play(status, data1, data2, sampleOffset) for each of
    // at most three bytes (missing bytes 0): first the due offset-queue messages, then the due
    // host-time messages, each in queue order. Offset-queue messages not due have `frames` taken
    // off their offset; host-time messages not due stay as they are. A host-time message already
    // late plays at offset 0.
    // play may return bool: false means the engine had no room for the message. It then stays
    // queued, and so does every due message after it in either queue; they play at the start of
    // the next slice (offset 0), in the same order, ahead of what is due there.
    // A message whose producer has taken its place but not yet written it holds back the messages
    // queued behind it in the same queue for as long as that producer is stalled, whichever thread
    // it runs on (a slice, or many); the render thread does not wait for it.
    template <typename Play>
    void dispatch(uint64_t hostTime, uint32_t frames, double sampleRate, Play&& play);

    // Any thread: messages held, waiting or still being appended (marked note-offs not counted).
    std::size_t timeQueueSize() const noexcept { return mTimeQueue.size(); }
    std::size_t offsetQueueSize() const noexcept { return mOffsetQueue.size(); }
    // Any thread: note-offs kept as marks because their queue was full.
    bool hasMarkedNoteOffs() const noexcept {
        return (mNoteOffMarks[0].load(std::memory_order_acquire) |
                mNoteOffMarks[1].load(std::memory_order_acquire)) != 0;
    }

    // A three-byte note-off (0x80, or 0x90 with velocity 0), as stored.
    static bool isNoteOff(const MidiEvent& event) noexcept {
        if (event.size != 3) return false;
        const uint8_t kind = event.bytes[0] & 0xF0;
        return kind == 0x80 || (kind == 0x90 && event.bytes[2] == 0);
    }

    // Frames from the slice's start to a due time, at the given time base and rate; saturates.
    static uint32_t offsetForDueTime(uint64_t dueTime, uint64_t sliceTime, platform::TimeBase base, double sampleRate);

private:
    // Queues an accepted message, or marks it when it is a note-off that finds no room.
    bool enqueue(MidiEventQueue& queue, const MidiEvent& event);
    void markNoteOff(uint8_t note) noexcept {
        mNoteOffMarks[(note >> 6) & 1].fetch_or(uint64_t{1} << (note & 63), std::memory_order_acq_rel);
    }
    // Render thread: plays the marked note-offs; those the engine has no room for stay marked.
    template <typename PlayBytes>
    bool playMarkedNoteOffs(PlayBytes&& playBytes);

    MidiEventQueue mTimeQueue{kCapacity};
    MidiEventQueue mOffsetQueue{kCapacity};
    // Note numbers 0-63 and 64-127 whose note-off found its queue full.
    std::array<std::atomic<uint64_t>, 2> mNoteOffMarks{};
};

template <typename PlayBytes>
bool MidiQueues::playMarkedNoteOffs(PlayBytes&& playBytes) {
    for (std::size_t word = 0; word < mNoteOffMarks.size(); ++word) {
        uint64_t marks = mNoteOffMarks[word].exchange(0, std::memory_order_acq_rel);
        while (marks != 0) {
            const int bit = std::countr_zero(marks);
            if (!playBytes(0x80u, static_cast<uint32_t>(word * 64 + static_cast<std::size_t>(bit)), 64u, 0)) {
                mNoteOffMarks[word].fetch_or(marks, std::memory_order_acq_rel);  // the next slice
                return false;
            }
            marks &= marks - 1;
        }
    }
    return true;
}

template <typename Play>
void MidiQueues::dispatch(uint64_t hostTime, uint32_t frames, double sampleRate, Play&& play) {
    // True when the engine took the message (a play returning nothing always takes it).
    const auto playBytes = [&play](uint32_t status, uint32_t data1, uint32_t data2, int32_t offset) -> bool {
        if constexpr (std::is_void_v<std::invoke_result_t<Play&, uint32_t, uint32_t, uint32_t, int32_t>>) {
            play(status, data1, data2, offset);
            return true;
        } else {
            return static_cast<bool>(play(status, data1, data2, offset));
        }
    };
    const auto playEvent = [&playBytes](const MidiEvent& event, uint32_t offset) -> bool {
        if (event.size > 3) return true;  // system exclusive and longer: never played, discarded
        return playBytes(event.size > 0 ? uint32_t{event.bytes[0]} : 0u, event.size > 1 ? uint32_t{event.bytes[1]} : 0u,
                         event.size > 2 ? uint32_t{event.bytes[2]} : 0u, static_cast<int32_t>(offset));
    };
    bool full = false;  // the engine took no more: every due message from here on waits
    mOffsetQueue.sweep([&](MidiEvent& event) {
        if (event.sampleOffset >= frames) {
            event.sampleOffset -= frames;
            return false;
        }
        if (!full && playEvent(event, event.sampleOffset)) return true;
        full = true;
        event.sampleOffset = 0;  // due already: the first frame of the next slice
        return false;
    });
    const platform::TimeBase base = platform::hostTimeBase();
    mTimeQueue.sweep([&](MidiEvent& event) {
        if (full) return false;  // waits; the next slice works its offset out again (0 once late)
        const uint32_t offset = offsetForDueTime(event.hostTime, hostTime, base, sampleRate);
        if (offset >= frames) return false;
        if (playEvent(event, offset)) return true;
        full = true;
        return false;
    });
    // Marked note-offs come after everything that was accepted before them.
    if (!full && hasMarkedNoteOffs() && mOffsetQueue.size() == 0 && mTimeQueue.size() == 0) {
        playMarkedNoteOffs(playBytes);
    }
}
