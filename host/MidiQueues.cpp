#include "host/MidiQueues.h"

#include <limits>

namespace {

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
    return enqueue(mTimeQueue, event);
}

bool MidiQueues::queueAtOffset(int32_t sampleOffset, std::span<const uint8_t> bytes, bool force,
                               int32_t midiChannel) {
    MidiEvent event;
    if (!accept(bytes, force, midiChannel, event)) return false;
    event.hostTime = 0;
    event.sampleOffset = sampleOffset < 0 ? 0u : static_cast<uint32_t>(sampleOffset);
    return enqueue(mOffsetQueue, event);
}

bool MidiQueues::enqueue(MidiEventQueue& queue, const MidiEvent& event) {
    if (enterGate()) {
        const bool queued = queue.push(event);
        leaveGate();
        if (queued) return true;
    }
    const platform::SoundEnding ending = platform::soundEndingOf(event.bytes.data(), event.size);
    if (ending == platform::SoundEnding::None) return false;
    mark(ending, event.bytes[1] & 0x7F);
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

void MidiQueues::mark(platform::SoundEnding ending, uint8_t note) noexcept {
    using platform::SoundEnding;
    // Close the gate before the mark shows, and stay counted while making it: the render thread
    // opens the gate only with no marker inside and no mark made since it looked.
    uint64_t gate = mGate.load(std::memory_order_acquire);
    uint64_t next = 0;
    do {
        const uint64_t sequence = ((gate & kSequenceMask) + kSequenceOne) & kSequenceMask;
        next = (((gate | kGateClosed) + kMarkerOne) & ~kSequenceMask) | sequence;
    } while (!mGate.compare_exchange_weak(gate, next, std::memory_order_acq_rel, std::memory_order_acquire));
    switch (ending) {
        case SoundEnding::NoteOff:
            mNoteOffMarks[(note >> 6) & 1].fetch_or(uint64_t{1} << (note & 63), std::memory_order_acq_rel);
            break;
        case SoundEnding::AllNotesOff:
        case SoundEnding::AllSoundOff:
            // Every note stops: the note-offs marked before are not needed any more.
            mEndMarks.fetch_or(endMarkBit(ending), std::memory_order_acq_rel);
            mNoteOffMarks[0].store(0, std::memory_order_release);
            mNoteOffMarks[1].store(0, std::memory_order_release);
            break;
        default:
            mEndMarks.fetch_or(endMarkBit(ending), std::memory_order_acq_rel);
            break;
    }
    mGate.fetch_sub(kMarkerOne, std::memory_order_acq_rel);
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
