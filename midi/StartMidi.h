#pragma once
// Start-up of the MIDI layer: picks the drivers, then creates the manager.
//
// The ALSA sequencer and JACK MIDI are tried in that order; one that cannot start (no sequencer
// device, no JACK server) is left out. A MIDI file given in the options is played as a source
// of its own from the moment the manager connects to it. When no driver starts the manager
// exists without a client and the program plays only from its own controls.

#include "midi/MidiManager.h"
#include "platform/midi/MidiFilePlayer.h"

#include <string>
#include <vector>

namespace midi {

struct MidiOptions {
    std::string clientName = "VELDRIi";
    MidiInputListener* listener = nullptr;  // the AppEnvironment
    std::string midiFile;                   // empty: none
    bool useAlsa = true;
    bool useJack = true;
    bool networkIncluded = true;            // the "enable_network_midi" setting (true when absent)
};

struct MidiStartResult {
    MidiManager* manager = nullptr;             // also in gMidiManager
    std::vector<std::string> drivers;           // names of the drivers that started
    platform::MidiFilePlayer* filePlayer = nullptr;  // null without a file or when it was refused
    std::string midiFileError;                  // why the file was refused; empty otherwise
};

// Main thread, once at start-up, after the AppEnvironment exists.
MidiStartResult StartMidi(const MidiOptions& options, platform::MidiSystem& system = platform::MidiSystem::shared());

}  // namespace midi
