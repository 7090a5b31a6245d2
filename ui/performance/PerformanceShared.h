#pragma once
// What the keyboards, the pads and the performance-surface controller share: notification names,
// the skin rules of their images, the device class, and the one exit of their MIDI bytes.

#include <cstdint>
#include <string>

class MidiInputListener;

namespace performance {

// Posted by the top bar, the panel and this surface (no object).
inline constexpr const char* kNotificationOfChangeKeyOrPadMode = "NotificationOfChangeKeyOrPadMode";
inline constexpr const char* kNotificationOfClosedPadOrKey = "NotificationOfClosedPadOrKey";
inline constexpr const char* kNotificationOfChangedKeyView = "NotificationOfChangedKeyView";
inline constexpr const char* kNotificationOfChangedOctave = "NotificationOfChangedOctave";
inline constexpr const char* kNotificationOfPushedScaleButton = "NotificationOfPushedScaleButton";
inline constexpr const char* kNotificationOfRequestAllNoteOff = "NotificationOfRequestAllNoteOff";
inline constexpr const char* kNotificationOfKeyOnFromMIDI = "NotificationOfKeyOnFromMIDI";
inline constexpr const char* kNotificationOfKeyOffFromMIDI = "NotificationOfKeyOffFromMIDI";
// Every note stopped (all notes off, all sound off, a program load): every lit key goes dark.
inline constexpr const char* kNotificationOfAllKeyOffFromMIDI = "NotificationOfAllKeyOffFromMIDI";
inline constexpr const char* kNotificationOfChangedSkinNo = "NotificationOfChangedSkinNo";

// Skin suffix of an image name: skin 0 none, skin 2 "_Rev2", any other "_Rev1".
std::string imageNameBySkinNo(const std::string& name, int32_t skin);
// The skin of the current program: the stored skin of the program manager's current record (its
// bank for the preset banks), 0 before the program manager exists.
int32_t currentSkinNo();
// "iPad" in the surface's sense: any device class but the phone.
bool isPad();

// Where the on-screen MIDI goes: the application environment (gAppEnvironment), or the listener a
// test or a benchmark put in its place. Null: nothing is sent.
MidiInputListener* midiOutput();
// Replaces the destination (null restores the application environment).
void setMidiOutputOverride(MidiInputListener* listener);
// Hands one complete message over with the current host time.
void sendMidi(const uint8_t* bytes, std::size_t count);
// The channel of every on-screen message: the synth host's receive channel, 0 when it is "Omni"
// (-1) or when there is no host yet.
int32_t currentMidiChannel();

// Note names: "C" .. "B" followed by the octave, note / 12 - 1 ("C3" is note 48).
std::string noteName(int32_t note);
// Pitch classes 0, 2, 4, 5, 7, 9 and 11 are white keys.
inline bool isWhiteNote(int32_t note) { return ((0xAB5 >> (((note % 12) + 12) % 12)) & 1) != 0; }

}  // namespace performance
