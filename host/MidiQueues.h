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
// queued and plays at the start of the next slice, and so does everything queued behind it.
//
// What ends a sound is never refused. A full queue refuses a message, but a note-off, a damper
// release (controller 64 below 64), all sound off (120), reset all controllers (121) or all notes
// off (123-127) that finds no room is kept as a mark (platform/midi/SoundEnding.h). The marks:
//   - one per note number for note-offs, and one each for damper up, reset all controllers, all
//     notes off and all sound off; the channel is cleared, as in the queues. A mark holds no
//     time and no velocity: marked messages play at the first frame of a slice, a note-off with
//     release velocity 64, all notes off as controller 123;
//   - all notes off and all sound off supersede the note-off marks made before them (those are
//     cleared: every note stops anyway);
//   - the first mark closes a gate: from then on every message is refused except those that end
//     a sound, which join the marks, until every mark has played. So nothing accepted after a
//     mark can be played before it;
//   - the marks play once every message accepted before them has played: when both queues are
//     empty and no queuer let in before the gate closed is still inside its append. They play
//     in this order: all sound off, all notes off, the note-offs by note number, reset all
//     controllers, damper up. Among themselves the order changes nothing that lasts, as each
//     only stops sound, and the note-off marks left beside an all-notes-off or all-sound-off
//     mark are the ones made after it, so they also play after it. Then the gate opens again.
// A queuer stalled inside its append (between taking its place and writing it) holds the marks
// back for as long as it is stalled, as it holds back the messages queued behind it.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "host/MidiEventQueue.h"
#include "platform/foundation/HostClock.h"
#include "platform/midi/SoundEnding.h"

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
    // Waiting marks play last, at offset 0, once everything accepted before them has played (see
    // the top of this file); those the engine has no room for wait for the next slice.
    // A message whose producer has taken its place but not yet written it holds back the messages
    // queued behind it in the same queue for as long as that producer is stalled, whichever thread
    // it runs on (a slice, or many); the render thread does not wait for it.
    template <typename Play>
    void dispatch(uint64_t hostTime, uint32_t frames, double sampleRate, Play&& play);

    // Any thread: messages held, waiting or still being appended (marks not counted).
    std::size_t timeQueueSize() const noexcept { return mTimeQueue.size(); }
    std::size_t offsetQueueSize() const noexcept { return mOffsetQueue.size(); }
    // Any thread: marks wait (or the gate they closed is not open yet): only messages that end a
    // sound are accepted.
    bool hasMarks() const noexcept { return (mGate.load(std::memory_order_acquire) & kGateClosed) != 0; }

    // Frames from the slice's start to a due time, at the given time base and rate; saturates.
    static uint32_t offsetForDueTime(uint64_t dueTime, uint64_t sliceTime, platform::TimeBase base, double sampleRate);

private:
    // The gate word: closed flag | sequence of marks made | markers inside `mark` | queuers inside
    // their append. The sequence lets the render thread open the gate only if no mark was made
    // since it looked.
    static constexpr uint64_t kGateClosed = uint64_t{1} << 63;
    static constexpr uint64_t kQueuerOne = 1;
    static constexpr uint64_t kQueuerMask = (uint64_t{1} << 20) - 1;
    static constexpr uint64_t kMarkerOne = uint64_t{1} << 20;
    static constexpr uint64_t kMarkerMask = kQueuerMask << 20;
    static constexpr uint64_t kSequenceOne = uint64_t{1} << 40;
    static constexpr uint64_t kSequenceMask = ((uint64_t{1} << 23) - 1) << 40;

    static constexpr uint32_t endMarkBit(platform::SoundEnding ending) noexcept {
        return uint32_t{1} << static_cast<uint32_t>(ending);
    }

    // Queues an accepted message, or marks it when it ends a sound and finds no room or the gate
    // closed.
    bool enqueue(MidiEventQueue& queue, const MidiEvent& event);
    bool enterGate() noexcept;
    void leaveGate() noexcept { mGate.fetch_sub(kQueuerOne, std::memory_order_acq_rel); }
    void mark(platform::SoundEnding ending, uint8_t note) noexcept;
    // Render thread: plays the marks once what was accepted before them has played; those the
    // engine has no room for stay marked. Opens the gate when none is left.
    template <typename PlayBytes>
    void playMarks(PlayBytes&& playBytes);
    bool anyMark() const noexcept {
        return (mEndMarks.load(std::memory_order_acquire) | mNoteOffMarks[0].load(std::memory_order_acquire) |
                mNoteOffMarks[1].load(std::memory_order_acquire)) != 0;
    }
    void openGateIfNoMarks() noexcept;

    MidiEventQueue mTimeQueue{kCapacity};
    MidiEventQueue mOffsetQueue{kCapacity};
    alignas(64) std::atomic<uint64_t> mGate{0};
    // Note numbers 0-63 and 64-127 whose note-off is marked.
    std::array<std::atomic<uint64_t>, 2> mNoteOffMarks{};
    // endMarkBit of damper up, reset all controllers, all notes off and all sound off.
    std::atomic<uint32_t> mEndMarks{0};
};

template <typename PlayBytes>
void MidiQueues::playMarks(PlayBytes&& playBytes) {
    using platform::SoundEnding;
    // The marks first: whatever was accepted before one of them is then counted below.
    const uint32_t ends = mEndMarks.load(std::memory_order_acquire);
    const uint64_t notes[2] = {mNoteOffMarks[0].load(std::memory_order_acquire),
                               mNoteOffMarks[1].load(std::memory_order_acquire)};
    if ((mGate.load(std::memory_order_acquire) & kQueuerMask) != 0) return;  // a queuer is still appending
    if (mOffsetQueue.size() != 0 || mTimeQueue.size() != 0) return;          // accepted before, not played yet
    const auto playEnd = [&](SoundEnding ending, uint32_t controller, uint32_t value) {
        const uint32_t bit = endMarkBit(ending);
        if ((ends & bit) == 0) return true;
        if (!playBytes(0xB0u, controller, value, 0)) return false;
        mEndMarks.fetch_and(~bit, std::memory_order_acq_rel);
        return true;
    };
    if (!playEnd(SoundEnding::AllSoundOff, 120, 0) || !playEnd(SoundEnding::AllNotesOff, 123, 0)) return;
    for (std::size_t word = 0; word < mNoteOffMarks.size(); ++word) {
        for (uint64_t left = notes[word]; left != 0; left &= left - 1) {
            const int bit = std::countr_zero(left);
            if (!playBytes(0x80u, static_cast<uint32_t>(word * 64 + static_cast<std::size_t>(bit)), 64u, 0)) return;
            mNoteOffMarks[word].fetch_and(~(uint64_t{1} << bit), std::memory_order_acq_rel);
        }
    }
    if (!playEnd(SoundEnding::ResetControllers, 121, 0) || !playEnd(SoundEnding::DamperUp, 64, 0)) return;
    openGateIfNoMarks();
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
    if (!full && hasMarks()) playMarks(playBytes);
}
