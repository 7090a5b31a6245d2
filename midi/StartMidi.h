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
    std::string clientName;                     // the name the drivers were started under
    // Why no JACK MIDI port is open although a JACK server runs ("JACK MIDI: cannot map the JACK
    // server's shared memory", say); empty otherwise. The program sets it too when its audio JACK
    // client, which would carry the MIDI port, could not be set up.
    std::string jackFailure;
};

// Main thread, once at start-up, after the AppEnvironment exists.
MidiStartResult StartMidi(const MidiOptions& options, platform::MidiSystem& system = platform::MidiSystem::shared());

// The MIDI input as it really stands, for the start-up report: the ports other programs can
// send to (`extra` first: ports opened elsewhere, such as the audio JACK client's), then the
// sources the manager is connected to. "none (...)" only when there is nothing at all, with
// the JACK failure when there was one.
std::string DescribeMidiInput(const MidiStartResult& result, const std::vector<std::string>& extra,
                              platform::MidiSystem& system = platform::MidiSystem::shared());

}  // namespace midi
