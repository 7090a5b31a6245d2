#pragma once
// The MIDI channel messages that only ever end sound: a note-off (0x8n, or 0x9n with velocity 0),
// the damper pedal released (controller 64 below 64), all sound off (120), reset all controllers
// (121) and all notes off (123; 124-127, the mode messages, end every note too). Whatever queue
// or ring carries MIDI must never be the one to lose these: a lost note-off leaves a note
// sounding for good. Data bytes are read as seven bits, as a synthesizer reads them.

#include <cstddef>
#include <cstdint>

namespace platform {

enum class SoundEnding : uint8_t { None, NoteOff, DamperUp, ResetControllers, AllNotesOff, AllSoundOff };

constexpr SoundEnding soundEndingOf(const uint8_t* bytes, std::size_t count) noexcept {
    if (bytes == nullptr || count != 3) return SoundEnding::None;
    const uint8_t kind = bytes[0] & 0xF0;
    const uint8_t data1 = bytes[1] & 0x7F;
    const uint8_t data2 = bytes[2] & 0x7F;
    if (kind == 0x80 || (kind == 0x90 && data2 == 0)) return SoundEnding::NoteOff;
    if (kind != 0xB0) return SoundEnding::None;
    if (data1 == 64) return data2 < 64 ? SoundEnding::DamperUp : SoundEnding::None;
    if (data1 == 120) return SoundEnding::AllSoundOff;
    if (data1 == 121) return SoundEnding::ResetControllers;
    if (data1 >= 123) return SoundEnding::AllNotesOff;
    return SoundEnding::None;
}

}  // namespace platform
