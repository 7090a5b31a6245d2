/*
 * Helpers shared by the performance views: the skin suffix for image names, the current skin, the
 * device class, where on-screen MIDI goes, which channel it uses, and note names. MIDI bytes leave
 * through sendMidi, which stamps them with the host time and hands them to the override listener
 * if one is set, or else to gAppEnvironment.
 */
#include "ui/performance/PerformanceShared.h"

#include "host/AppEnvironment.h"
#include "platform/foundation/HostClock.h"
#include "platform/ui/Application.h"
#include "programs/ProgramProcessor.h"

#include <cstddef>

namespace performance {

namespace {
// When non-null, midiOutput returns this listener ahead of gAppEnvironment.
MidiInputListener* gOverride = nullptr;
}

std::string imageNameBySkinNo(const std::string& name, int32_t skin) {
    if (skin == 0) return name;
    // For example, "Knob" with skin 2 gives "Knob_Rev2", and with skin 1 or 3 gives "Knob_Rev1".
    return name + (skin == 2 ? "_Rev2" : "_Rev1");
}

int32_t currentSkinNo() {
    // Checks hasInstance first, so asking for the skin never creates the program processor.
    if (!ProgramProcessor::hasInstance()) return 0;
    return static_cast<int32_t>(ProgramProcessor::sharedInstance().skin());
}

bool isPad() { return platform::ui::isPadIdiom(); }

MidiInputListener* midiOutput() {
    if (gOverride) return gOverride;
    return gAppEnvironment;
}

void setMidiOutputOverride(MidiInputListener* listener) { gOverride = listener; }

void sendMidi(const uint8_t* bytes, std::size_t count) {
    // Passes a null source and the current host time. With no destination at all, the bytes are
    // dropped.
    if (MidiInputListener* out = midiOutput()) out->handleMidiInput(nullptr, platform::hostTimeNow(), bytes, count);
}

int32_t currentMidiChannel() {
    if (gAppEnvironment == nullptr || gAppEnvironment->host() == nullptr) return 0;
    const int32_t ch = gAppEnvironment->host()->midiChannel();
    // Any value outside 0..15, such as Omni's -1, becomes channel 0.
    return ch < 0 || ch > 15 ? 0 : ch;
}

std::string noteName(int32_t note) {
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The double modulo keeps the pitch class in 0..11 for negative notes, so -1 gives 11 ("B").
    const int32_t pc = ((note % 12) + 12) % 12;
    // Floors the division for negative notes: -1 gives (-12)/12 - 1 = -2, so "B-2". Note 48 gives
    // 4 - 1 = 3, so "C3".
    const int32_t octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
    return std::string(kNames[pc]) + std::to_string(octave);
}

}  // namespace performance
