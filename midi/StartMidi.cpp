/*
 * Starts the configured MIDI drivers on the given system, optionally loads a MIDI file for a
 * player driver, then creates the manager and applies the network-session option. It records in a
 * MidiStartResult what started and what failed. DescribeMidiInput later turns that result, plus
 * the manager's connected sources, into a single status line.
 */
#include "midi/StartMidi.h"

#include "platform/midi/AlsaSequencerDriver.h"
#include "platform/midi/JackMidiDriver.h"

#include <memory>

namespace midi {

MidiStartResult StartMidi(const MidiOptions& options, platform::MidiSystem& system) {
    MidiStartResult result;
    result.clientName = options.clientName;
    auto add = [&](std::unique_ptr<platform::MidiDriver> driver) {
        // The name is copied before the driver is moved away. Only drivers that addDriver returns
        // non-null for are recorded.
        const std::string name = driver->name();
        platform::MidiDriver* started = system.addDriver(std::move(driver), options.clientName);
        if (started) result.drivers.push_back(name);
        return started;
    };
    if (options.useAlsa) add(std::make_unique<platform::AlsaSequencerDriver>());
    if (options.useJack) {
        std::string why;
        // jackFailure is filled only when JACK did not start and gave a non-empty reason.
        if (!add(std::make_unique<platform::JackMidiDriver>(&why)) && !why.empty())
            result.jackFailure = "JACK MIDI: " + why;
    }
    if (!options.midiFile.empty()) {
        // Read once, here, for a clear message; the player plays what was read.
        platform::MidiFileSong song;
        // On failure load fills midiFileError and filePlayer stays null. On success the song is
        // moved into the player, so the file is not read twice.
        if (!platform::MidiFileReader::load(options.midiFile, song, result.midiFileError)) {
            // refused: the caller says why and decides whether to go on without it
        } else {
            // If add returns null because the player did not start, the cast yields null.
            result.filePlayer = static_cast<platform::MidiFilePlayer*>(add(std::make_unique<platform::MidiFilePlayer>(
                options.midiFile, std::move(song), platform::MidiFilePlayer::Options{})));
        }
    }
    // The drivers are added before this call, so start enumerates endpoints after they exist.
    result.manager = MidiManager::create(options.clientName, options.listener, system);
    // When options.networkIncluded is false this changes nothing, because false is the manager's
    // initial value.
    if (result.manager) result.manager->setNetworkSessionIncluded(options.networkIncluded);
    return result;
}

std::string DescribeMidiInput(const MidiStartResult& result, const std::vector<std::string>& extra,
                              platform::MidiSystem& system) {
    std::vector<std::string> parts = extra;
    for (const std::string& driver : result.drivers) {
        // Driver names other than these two add no part.
        if (driver == "alsa-seq") parts.push_back("ALSA sequencer port \"" + result.clientName + "\"");
        if (driver == "jack-midi") parts.push_back("JACK port \"" + result.clientName + " MIDI:midi_in\"");
    }
    std::string sources;
    if (result.manager != nullptr) {
        for (const auto& port : result.manager->inputPorts()) {
            if (port.get() == result.manager->virtualDestination()) continue;
            const std::string name = system.endpointName(port->endpoint());
            // With clientName "Synth", a source named "Synth MIDI" is skipped.
            if (name.empty() || name == result.clientName + " MIDI") continue;  // our own JACK port
            sources += (sources.empty() ? "" : ", ") + name;
        }
    }
    if (!sources.empty()) parts.push_back("connected to " + sources);
    if (parts.empty())
        return "MIDI input: none (" + (result.jackFailure.empty() ? "no ALSA sequencer or JACK server" : result.jackFailure) +
               ")";
    std::string line = "MIDI input: ";
    // Parts {"A", "B"} give "MIDI input: A; B".
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : "") + parts[i];
    return line;
}

}  // namespace midi
