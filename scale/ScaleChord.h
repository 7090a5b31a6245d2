#pragma once
// A chord as the scale classes and the scale engine hand it out: up to four notes, the number of
// valid notes and the note the chord is built on.

#include <cstdint>

namespace tesk::y3app::scale {

struct ScaleChord {
    // Notes 0..count-1 are the chord; entries at and above count carry no meaning.
    // Scale classes give semitone offsets from the key (may be negative or exceed an octave);
    // the scale engine gives MIDI-style note numbers.
    int16_t notes[4] = {0, 0, 0, 0};
    // Number of valid notes, 1..4.
    int32_t count = 0;
    // The note the chord is built on (same units as the notes).
    int32_t root = 0;
};

}  // namespace tesk::y3app::scale
