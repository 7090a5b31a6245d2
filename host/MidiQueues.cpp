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
    const bool noteOff = isNoteOff(event);
    // While marked note-offs wait, nothing may overtake them: other messages are refused, and
    // further note-offs join the marks.
    if (!hasMarkedNoteOffs() && queue.push(event)) return true;
    if (!noteOff) return false;
    markNoteOff(event.bytes[1] & 0x7F);
    return true;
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
