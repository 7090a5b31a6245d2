#include "host/MidiQueues.h"

#include <limits>

namespace {

// Raises an atomic to at least `value`.
void raise(std::atomic<uint64_t>& word, uint64_t value) noexcept {
    uint64_t previous = word.load(std::memory_order_relaxed);
    while (previous < value &&
           !word.compare_exchange_weak(previous, value, std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

bool isAcceptedSingleByte(uint8_t s) {
    switch (s) {
        case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
            return true;
        default:
            return false;
    }
}

}  // namespace

MidiQueues::MidiQueues() = default;

// Acceptance, with n bytes and status s (channel test: force, or receive channel -1, or equal to
// s & 0x0F; a channel message that passes is stored with s & 0xF0):
//   n = 1        F6 F8 FA FB FC FE FF                no channel test
//   n = 2        C0-DF (program change, pressure)    channel test
//   n = 3        F2 (song position)                  no channel test
//   n = 3        80-BF, E0-EF                        channel test
//   n >= 4       anything (system exclusive) up to 64 KiB; queued, never played
// Everything else is refused.
bool MidiQueues::accept(std::span<const uint8_t> bytes, bool force, int32_t midiChannel, MidiEvent& stored) {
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
        if ((s >= 0x80 && s <= 0xBF) || (s >= 0xE0 && s <= 0xEF)) {
            channelMessage = true;
        } else if (s != 0xF2) {
            return false;
        }
    }
    if (channelMessage && !(force || midiChannel == -1 || midiChannel == (s & 0x0F))) return false;
    stored = MidiEvent{};
    stored.size = static_cast<uint32_t>(n);
    for (std::size_t i = 0; i < n && i < stored.bytes.size(); ++i) stored.bytes[i] = bytes[i];
    if (channelMessage) stored.bytes[0] = static_cast<uint8_t>(s & 0xF0);
    return true;
}

bool MidiQueues::queueAtTime(uint64_t dueTime, std::span<const uint8_t> bytes, bool force, int32_t midiChannel) {
    MidiEvent event;
    if (!accept(bytes, force, midiChannel, event)) return false;
    event.hostTime = dueTime;
    event.sampleOffset = 0;
    return enqueue(mTimeQueue, event, dueTime, 0);
}

bool MidiQueues::queueAtOffset(int32_t sampleOffset, std::span<const uint8_t> bytes, bool force,
                               int32_t midiChannel) {
    MidiEvent event;
    if (!accept(bytes, force, midiChannel, event)) return false;
    event.hostTime = 0;
    event.sampleOffset = sampleOffset < 0 ? 0u : static_cast<uint32_t>(sampleOffset);
    // Should it be marked: due at the offset counted from the next slice's first frame.
    return enqueue(mOffsetQueue, event, 0, mNextSliceFrame.load(std::memory_order_acquire) + event.sampleOffset);
}

std::size_t MidiQueues::markOf(const MidiEvent& event) noexcept {
    using platform::SoundEnding;
    if (event.size == 3 && event.bytes[0] == 0xE0) return kPitchBendMark;
    switch (platform::soundEndingOf(event.bytes.data(), event.size)) {
        case SoundEnding::NoteOff: return event.bytes[1] & 0x7F;
        case SoundEnding::DamperUp: return kDamperUpMark;
        case SoundEnding::ResetControllers: return kResetControllersMark;
        case SoundEnding::AllNotesOff: return kAllNotesOffMark;
        case SoundEnding::AllSoundOff: return kAllSoundOffMark;
        case SoundEnding::None: break;
    }
    return kMarkCount;
}

bool MidiQueues::enqueue(MidiEventQueue& queue, const MidiEvent& event, uint64_t dueTime, uint64_t dueFrame) {
    if (enterGate()) {
        const bool queued = queue.push(event);
        leaveGate();
        if (queued) return true;
    }
    const std::size_t index = markOf(event);
    if (index == kMarkCount) return false;
    const uint32_t value = index == kPitchBendMark ? ((event.bytes[1] & 0x7Fu) | ((event.bytes[2] & 0x7Fu) << 7)) : 0u;
    mark(index, value, dueTime, dueFrame);
    return true;
}

// Lets a queuer in unless marks wait; it is counted until it has taken and written its place.
bool MidiQueues::enterGate() noexcept {
    uint64_t gate = mGate.load(std::memory_order_acquire);
    do {
        if ((gate & kGateClosed) != 0) return false;
    } while (!mGate.compare_exchange_weak(gate, gate + kQueuerOne, std::memory_order_acq_rel,
                                          std::memory_order_acquire));
    return true;
}

void MidiQueues::mark(std::size_t index, uint32_t value, uint64_t dueTime, uint64_t dueFrame) noexcept {
    // Close the gate before the mark shows, and stay counted while making it: the render thread
    // opens the gate only with no marker inside and no mark made since it looked.
    uint64_t gate = mGate.load(std::memory_order_acquire);
    uint64_t next = 0;
    do {
        const uint64_t sequence = ((gate & kSequenceMask) + kSequenceOne) & kSequenceMask;
        next = (((gate | kGateClosed) + kMarkerOne) & ~kSequenceMask) | sequence;
    } while (!mGate.compare_exchange_weak(gate, next, std::memory_order_acq_rel, std::memory_order_acquire));

    Mark& m = mMarks[index];
    // The due times first (raised, never lowered), then the state: the render thread that sees
    // the state sees due times at least as late.
    raise(m.dueTime, dueTime);
    raise(m.dueFrame, dueFrame);
    uint64_t state = m.state.load(std::memory_order_relaxed);
    uint64_t marked = 0;
    do {
        marked = (state + kMarkGenerationOne) | kMarkPresent;  // the generation wraps off the top
        if (index < 128) {
            if (noteOffsIn(state) < kMaxNoteOffs) marked += kMarkCountOne;  // one more note-off due
        } else {
            marked = (marked & ~kMarkValueMask) | (value & kMarkValueMask);
        }
    } while (!m.state.compare_exchange_weak(state, marked, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (index == kAllNotesOffMark || index == kAllSoundOffMark) {
        // Every note stops and the wheel is centred: the marks due no later are not needed.
        const uint64_t untilTime = m.dueTime.load(std::memory_order_acquire);
        const uint64_t untilFrame = m.dueFrame.load(std::memory_order_acquire);
        for (std::size_t note = 0; note < 128; ++note) clearMarkDueBy(note, untilTime, untilFrame);
        clearMarkDueBy(kPitchBendMark, untilTime, untilFrame);
    }
    mGate.fetch_sub(kMarkerOne, std::memory_order_acq_rel);
}

void MidiQueues::clearMarkDueBy(std::size_t index, uint64_t dueTime, uint64_t dueFrame) noexcept {
    Mark& m = mMarks[index];
    uint64_t state = m.state.load(std::memory_order_acquire);
    while ((state & kMarkPresent) != 0) {
        // A producer raises the due time before it changes the state (and every change it makes
        // bumps the generation): if the state below is still this one, the due time read here is
        // the one that goes with it.
        if (m.dueTime.load(std::memory_order_acquire) > dueTime || m.dueFrame.load(std::memory_order_acquire) > dueFrame) {
            return;
        }
        // Not present, no count, no value; clears and generation bumped.
        const uint64_t cleared = (((state & kMarkClearsMask) + kMarkClearOne) & kMarkClearsMask) |
                                 ((state & kMarkGenerationMask) + kMarkGenerationOne);
        if (m.state.compare_exchange_weak(state, cleared, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return;
        }
    }
}

void MidiQueues::takeNoteOffs(std::size_t note, uint64_t seen, uint32_t played) noexcept {
    if (played == 0 && noteOffsIn(seen) != 0) return;
    Mark& m = mMarks[note];
    uint64_t state = m.state.load(std::memory_order_acquire);
    uint64_t next = 0;
    do {
        // Cleared since it was read: what played was taken away with the rest, and what is
        // counted now was marked after the clear.
        if ((state & kMarkClearsMask) != (seen & kMarkClearsMask)) return;
        // Since it was read the count has only grown, or stayed at kMaxNoteOffs.
        uint64_t left = noteOffsIn(state) > played ? noteOffsIn(state) - played : 0;
        // Marked again meanwhile (on a full count, which grew no further): that note-off plays too.
        if (left == 0 && (state & kMarkGenerationMask) != (seen & kMarkGenerationMask)) left = 1;
        next = (state & ~(kMarkCountMask | kMarkPresent)) | (left << kMarkCountShift) | (left > 0 ? kMarkPresent : 0);
    } while (!m.state.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire));
}

bool MidiQueues::anyMark() const noexcept {
    for (const Mark& m : mMarks) {
        if ((m.state.load(std::memory_order_acquire) & kMarkPresent) != 0) return true;
    }
    return false;
}

void MidiQueues::openGateIfNoMarks() noexcept {
    uint64_t gate = mGate.load(std::memory_order_acquire);
    if ((gate & kGateClosed) == 0 || (gate & kMarkerMask) != 0) return;
    // A marker that left before the load above has its mark showing here; one that came after it
    // changed the gate word, and the exchange fails (the next slice looks again).
    if (anyMark()) return;
    mGate.compare_exchange_strong(gate, gate & ~kGateClosed, std::memory_order_acq_rel, std::memory_order_relaxed);
}

uint32_t MidiQueues::offsetForDueTime(uint64_t dueTime, uint64_t sliceTime, platform::TimeBase base,
                                      double sampleRate) {
    const uint64_t d = dueTime >= sliceTime ? dueTime - sliceTime : 0;
    const uint64_t nanos = platform::hostTicksToNanos(d, base);  // saturates
    const double frames = static_cast<double>(nanos) * (1e-9 * sampleRate);
    // Saturate instead of wrapping: a far-future message keeps waiting.
    if (!(frames < 4294967295.0)) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(frames);
}
