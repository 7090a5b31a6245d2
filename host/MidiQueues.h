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
// What ends a sound, and the wheel's last position, are never refused. A full queue refuses a
// message, but one that finds no room is kept as a mark when it is a note-off, a damper release
// (controller 64 below 64), all sound off (120), reset all controllers (121), all notes off
// (123-127) (platform/midi/SoundEnding.h) or a pitch bend. Controllers the synth maps to
// parameters never come here (the environment turns them into parameter writes, which keep the
// newest value); the engine reads no other controller but those above.
//   - One mark per note number for note-offs, one each for damper up, reset all controllers, all
//     notes off and all sound off, and one for the pitch bend; the channel is cleared, as in the
//     queues. A mark holds no velocity (a note-off plays with release velocity 64, all notes off
//     as controller 123); the bend mark holds the newest bend value marked.
//   - A note's mark counts its note-offs (0x8n, and 0x9n with velocity 0, alike) and plays that
//     many, one after the other at the same offset: a note turned on twice is held twice by the
//     voice modes that keep a note list, and needs both. At most kMaxNoteOffs (256, as often as
//     the engine ever holds one note) are counted: one marked while that many wait is dropped,
//     unless the render thread is playing them; then at least one stays counted and plays
//     later. The render thread takes away exactly the note-offs it played; those the engine has
//     no room for stay counted. The other marks play once however often they were made.
//   - Each mark is due when its message was: a host-time message at its due time (host time
//     plus latency), an offset message at its offset from the start of the next slice (counted
//     down slice by slice as the offset queue counts its messages). A mark made again before it
//     played keeps the later of the two due times (so it still waits for everything the first
//     one waited for).
//   - All notes off and all sound off supersede the note-off and bend marks due no later than
//     themselves (those are cleared, a note's whole count with them: every note stops and the
//     engine centres the wheel anyway); marks due later (a note's count is due when its latest
//     note-off is) stay whole and play after them. Note-offs counted after the clear are kept:
//     the render thread, if it was playing the cleared count, takes nothing away from them.
//   - The first mark closes a gate: from then on every message is refused except those that are
//     marked (they join the marks) until every mark has played. So nothing is accepted after a
//     mark that could play before it, and everything in the queues was accepted before every
//     waiting mark.
//   - The rule: a mark due at time d plays at the end of the first slice that contains d, or
//     comes after it, by the end of which everything accepted before the mark and due at or
//     before d has played: a slice in which the engine took every message due in it, no queuer
//     let in before the gate closed is still inside its append, and the sweep took in every
//     message published. Messages accepted before a mark but due after it play after it, at
//     their own time, as their sender asked; none accepted after it can play before it (the
//     gate). So a note-on never plays after a note-off mark that its sender sent after it for a
//     time no earlier than its own, and no note is left on.
//     Marks due in the same slice play in this order, at the offset of their own due time: all
//     sound off, all notes off, the note-offs by note number (each note's count in a row), reset
//     all controllers, damper up, pitch bend. Among the ones that end a sound the order changes
//     nothing that lasts; the bend comes last because all notes off centres the wheel. Then,
//     once no mark is left, the gate opens again.
//   - A mark due later than the current slice (a note-off queued ahead of time while the queue
//     was full) keeps the gate closed until it has played.
// A queuer stalled inside its append (between taking its place and writing it) holds the marks
// back for as long as it is stalled, as it holds back the messages queued behind it.

#include <algorithm>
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
    // Note-offs of one note that a mark counts at most (see the top of this file).
    static constexpr uint32_t kMaxNoteOffs = 256;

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
    // Marks due in the slice play last, by the rule at the top of this file; those the engine has
    // no room for wait for the next slice.
    // A message whose producer has taken its place but not yet written it holds back the messages
    // queued behind it in the same queue for as long as that producer is stalled, whichever thread
    // it runs on (a slice, or many); the render thread does not wait for it.
    template <typename Play>
    void dispatch(uint64_t hostTime, uint32_t frames, double sampleRate, Play&& play);

    // Any thread: messages held, waiting or still being appended (marks not counted).
    std::size_t timeQueueSize() const noexcept { return mTimeQueue.size(); }
    std::size_t offsetQueueSize() const noexcept { return mOffsetQueue.size(); }
    // Any thread: marks wait (or the gate they closed is not open yet): only messages that are
    // marked are accepted.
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

    // The marks: note-offs 0-127, then the four controller endings and the pitch bend.
    static constexpr std::size_t kDamperUpMark = 128;
    static constexpr std::size_t kResetControllersMark = 129;
    static constexpr std::size_t kAllNotesOffMark = 130;
    static constexpr std::size_t kAllSoundOffMark = 131;
    static constexpr std::size_t kPitchBendMark = 132;
    static constexpr std::size_t kMarkCount = 133;
    // A mark's state word:
    //   bits 0-13   value (the bend's 14 bits)
    //   bit 15      present
    //   bits 16-31  count: the note-offs due (note marks only; 1 to kMaxNoteOffs while present)
    //   bits 32-47  clears: bumped whenever all notes off or all sound off clears the mark
    //   bits 48-63  generation: bumped by every change a producer makes (a mark or a clear)
    // The render thread changes only present and count. It clears a mark other than a note's only
    // if the word is still the one it read, so one made again meanwhile plays again; from a note's
    // count it takes what it played, unless the mark was cleared since it read it (what it played
    // was among what the clear took away, and what is counted now came after).
    static constexpr uint64_t kMarkValueMask = (uint64_t{1} << 14) - 1;
    static constexpr uint64_t kMarkPresent = uint64_t{1} << 15;
    static constexpr int kMarkCountShift = 16;
    static constexpr uint64_t kMarkCountOne = uint64_t{1} << kMarkCountShift;
    static constexpr uint64_t kMarkCountMask = uint64_t{0xFFFF} << kMarkCountShift;
    static constexpr uint64_t kMarkClearOne = uint64_t{1} << 32;
    static constexpr uint64_t kMarkClearsMask = uint64_t{0xFFFF} << 32;
    static constexpr uint64_t kMarkGenerationOne = uint64_t{1} << 48;
    static constexpr uint64_t kMarkGenerationMask = uint64_t{0xFFFF} << 48;
    static_assert(kMaxNoteOffs <= (kMarkCountMask >> kMarkCountShift));
    static constexpr uint32_t noteOffsIn(uint64_t state) noexcept {
        return static_cast<uint32_t>((state & kMarkCountMask) >> kMarkCountShift);
    }
    struct Mark {
        std::atomic<uint64_t> state{0};
        // Due times, only ever raised: host ticks (from the host-time queue) and the frame from
        // which the offset queue counts (from the offset queue); a mark is due once both are. A
        // played mark's due times lie in the past, so a new mark made after it keeps its own.
        std::atomic<uint64_t> dueTime{0};
        std::atomic<uint64_t> dueFrame{0};
    };

    // Queues an accepted message, or marks it when it is kept and finds no room or the gate
    // closed, due at dueTime (host ticks) and dueFrame (offset-queue frames).
    bool enqueue(MidiEventQueue& queue, const MidiEvent& event, uint64_t dueTime, uint64_t dueFrame);
    bool enterGate() noexcept;
    void leaveGate() noexcept { mGate.fetch_sub(kQueuerOne, std::memory_order_acq_rel); }
    // The mark a message would be kept as, or kMarkCount.
    static std::size_t markOf(const MidiEvent& event) noexcept;
    void mark(std::size_t index, uint32_t value, uint64_t dueTime, uint64_t dueFrame) noexcept;
    // Clears a mark due no later than the given times (superseded by all notes off or all sound
    // off).
    void clearMarkDueBy(std::size_t index, uint64_t dueTime, uint64_t dueFrame) noexcept;
    // Render thread: plays the marks due in the slice once what was accepted before them and is
    // due there has played; those the engine has no room for stay marked. Opens the gate when
    // none is left.
    template <typename PlayBytes>
    void playMarks(uint64_t hostTime, uint64_t sliceFrame, uint32_t frames, double sampleRate, PlayBytes&& playBytes);
    // Render thread: takes `played` note-offs from a note's count, read as `seen`.
    void takeNoteOffs(std::size_t note, uint64_t seen, uint32_t played) noexcept;
    bool anyMark() const noexcept;
    void openGateIfNoMarks() noexcept;

    MidiEventQueue mTimeQueue{kCapacity};
    MidiEventQueue mOffsetQueue{kCapacity};
    alignas(64) std::atomic<uint64_t> mGate{0};
    std::array<Mark, kMarkCount> mMarks{};
    // The offset queue's frame clock: the frame at which the next slice starts, from which an
    // offset given now counts. Written by the render thread as a slice begins (so an offset
    // given while it dispatches counts from the slice after, never from an earlier one).
    alignas(64) std::atomic<uint64_t> mNextSliceFrame{0};
};

template <typename PlayBytes>
void MidiQueues::playMarks(uint64_t hostTime, uint64_t sliceFrame, uint32_t frames, double sampleRate,
                           PlayBytes&& playBytes) {
    // The marks first: whatever was accepted before one of them is then seen below.
    std::array<uint64_t, kMarkCount> states;
    std::array<uint64_t, kMarkCount> dueTimes;
    std::array<uint64_t, kMarkCount> dueFrames;
    for (std::size_t i = 0; i < kMarkCount; ++i) {
        states[i] = mMarks[i].state.load(std::memory_order_acquire);
        dueTimes[i] = mMarks[i].dueTime.load(std::memory_order_acquire);
        dueFrames[i] = mMarks[i].dueFrame.load(std::memory_order_acquire);
    }
    if ((mGate.load(std::memory_order_acquire) & kQueuerMask) != 0) return;  // a queuer is still appending
    // Published after this slice's sweep: accepted before, not offered yet.
    if (!mOffsetQueue.allTakenIn() || !mTimeQueue.allTakenIn()) return;
    const platform::TimeBase base = platform::hostTimeBase();
    // The offset at which mark i plays; `frames` or more when it is due in a later slice.
    const auto offsetOf = [&](std::size_t i) -> uint32_t {
        const uint64_t framesAhead = dueFrames[i] > sliceFrame ? dueFrames[i] - sliceFrame : 0;
        return std::max<uint32_t>(offsetForDueTime(dueTimes[i], hostTime, base, sampleRate),
                                  framesAhead < frames ? static_cast<uint32_t>(framesAhead) : frames);
    };
    const auto play = [&](std::size_t i, uint32_t status, uint32_t data1, uint32_t data2) {
        const uint64_t state = states[i];
        if ((state & kMarkPresent) == 0) return true;
        const uint32_t offset = offsetOf(i);
        if (offset >= frames) return true;  // due in a later slice
        if (!playBytes(status, data1, data2, static_cast<int32_t>(offset))) return false;
        uint64_t expected = state;
        mMarks[i].state.compare_exchange_strong(expected, state & ~kMarkPresent, std::memory_order_acq_rel,
                                                std::memory_order_relaxed);
        return true;
    };
    if (!play(kAllSoundOffMark, 0xB0u, 120u, 0u) || !play(kAllNotesOffMark, 0xB0u, 123u, 0u)) return;
    for (std::size_t note = 0; note < 128; ++note) {
        const uint64_t state = states[note];
        if ((state & kMarkPresent) == 0) continue;
        const uint32_t offset = offsetOf(note);
        if (offset >= frames) continue;  // due in a later slice
        const uint32_t count = noteOffsIn(state);
        uint32_t played = 0;
        while (played < count && playBytes(0x80u, static_cast<uint32_t>(note), 64u, static_cast<int32_t>(offset))) {
            ++played;
        }
        takeNoteOffs(note, state, played);
        if (played < count) return;  // the engine has no room: the rest waits for the next slice
    }
    if (!play(kResetControllersMark, 0xB0u, 121u, 0u) || !play(kDamperUpMark, 0xB0u, 64u, 0u)) return;
    const auto bend = static_cast<uint32_t>(states[kPitchBendMark] & kMarkValueMask);
    if (!play(kPitchBendMark, 0xE0u, bend & 0x7Fu, bend >> 7)) return;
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
    // The offset queue's clock moves on before the sweep (see mNextSliceFrame).
    const uint64_t sliceFrame = mNextSliceFrame.load(std::memory_order_relaxed);
    mNextSliceFrame.store(sliceFrame + frames, std::memory_order_release);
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
    if (!full && hasMarks()) playMarks(hostTime, sliceFrame, frames, sampleRate, playBytes);
}
