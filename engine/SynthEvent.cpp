/*
 * Converts a raw MIDI message into a SynthEvent and builds the engine's own events (all-notes-off,
 * parameter change, effect switch, arpeggiator stopped, note). Each builder sets the type and
 * sample offset, then puts its data in the payload bytes, the payload integer or the value field.
 */
#include "engine/SynthEvent.h"

namespace vex {

void SynthEventFromMidi(SynthEvent& out, uint32_t status, uint32_t data1, uint32_t data2, int32_t sampleOffset) {
    // The reset means any unrecognised or non-status message comes back with only the sample
    // offset and channel set.
    out = SynthEvent{};
    out.sampleOffset = sampleOffset;
    out.channel = static_cast<int32_t>(status & 0x0F);
    // Bytes without the high bit are not status bytes, and values above 0xFF are not single bytes;
    // both return here.
    if ((status & 0x80) == 0 || status > 0xFF) {
        return;
    }
    // MIDI data bytes carry 7 bits; masking keeps notes and velocities inside 0-127 for every
    // consumer that indexes by them.
    data1 &= 0x7F;
    data2 &= 0x7F;
    switch (status & 0xF0) {
        case 0x80:
            out.type = kSynthEventNoteOff;
            out.payload.bytes[0] = static_cast<uint8_t>(data1);
            out.payload.bytes[1] = static_cast<uint8_t>(data2);
            break;
        case 0x90:
            // A note-on with velocity 0 counts as a note-off, and it gets release velocity 64 in
            // place of 0.
            out.type = data2 != 0 ? kSynthEventNoteOn : kSynthEventNoteOff;
            out.payload.bytes[0] = static_cast<uint8_t>(data1);
            out.payload.bytes[1] = static_cast<uint8_t>(data2 != 0 ? data2 : 64);
            break;
        case 0xB0:
            // Controllers 123-127 become all-notes-off, 120 all-sound-off and 64 damper (on from
            // value 64 up); any other controller keeps the reset type.
            if (data1 >= 123 && data1 <= 127) {
                out.type = kSynthEventAllNotesOff;
            } else if (data1 == 120) {
                out.type = kSynthEventAllSoundOff;
            } else if (data1 == 64) {
                out.type = kSynthEventDamper;
                out.payload.bytes[0] = data2 >= 64 ? 1 : 0;
            }
            break;
        case 0xE0: {
            // 14-bit bend, centre 8192; each side is scaled on its own so both ends reach +-1.
            const uint32_t bend = data1 | (data2 << 7);
            const int16_t d = static_cast<int16_t>(static_cast<int32_t>(bend) - 8192);
            // Worked values: bytes 0,0 give bend 0 and -1.0; 0x7F,0x7F give 16383, d 8191 and
            // +1.0; 0,0x40 give 8192 and 0.
            const double scaled = bend < 8192 ? d / 8192.0 : d / 8191.0;
            out.type = kSynthEventPitchBend;
            out.value = static_cast<float>(scaled);
            break;
        }
        case 0xF0:
            // Only a Start byte (0xFA) with data1 equal to 3 gives an LFO reset; any other system
            // message is dropped.
            if (status == 0xFA && data1 == 3) {
                out.type = kSynthEventLfoReset;
            }
            break;
        default:
            break;
    }
}

SynthEvent MakeAllNotesOffEvent(int32_t sampleOffset) {
    SynthEvent e;
    e.type = kSynthEventAllNotesOff;
    e.sampleOffset = sampleOffset;
    return e;
}

SynthEvent MakeParameterChangeEvent(int32_t parameterId, int32_t sampleOffset, float normalisedValue) {
    SynthEvent e;
    e.type = kSynthEventParameterChange;
    e.sampleOffset = sampleOffset;
    e.payload.i32 = parameterId;
    e.value = normalisedValue;
    return e;
}

SynthEvent MakeEffectSwitchEvent(int32_t on, int32_t sampleOffset) {
    SynthEvent e;
    e.type = kSynthEventEffectSwitch;
    e.sampleOffset = sampleOffset;
    e.payload.i32 = on;
    return e;
}

SynthEvent MakeArpeggiatorStoppedEvent(int32_t sampleOffset) {
    SynthEvent e;
    e.type = kSynthEventArpeggiatorStopped;
    e.sampleOffset = sampleOffset;
    return e;
}

// The type is stored as given without a check, so callers pick the note-on or note-off kind.
SynthEvent MakeNoteEvent(int32_t type, uint8_t note, uint8_t velocity, int32_t sampleOffset) {
    SynthEvent e;
    e.type = type;
    e.sampleOffset = sampleOffset;
    e.payload.bytes[0] = note;
    e.payload.bytes[1] = velocity;
    return e;
}

}  // namespace vex
