#include "midi/StartMidi.h"

#include "platform/midi/AlsaSequencerDriver.h"
#include "platform/midi/JackMidiDriver.h"

#include <memory>

namespace midi {

MidiStartResult StartMidi(const MidiOptions& options, platform::MidiSystem& system) {
    MidiStartResult result;
    auto add = [&](std::unique_ptr<platform::MidiDriver> driver) {
        const std::string name = driver->name();
        platform::MidiDriver* started = system.addDriver(std::move(driver), options.clientName);
        if (started) result.drivers.push_back(name);
        return started;
    };
    if (options.useAlsa) add(std::make_unique<platform::AlsaSequencerDriver>());
    if (options.useJack) add(std::make_unique<platform::JackMidiDriver>());
    if (!options.midiFile.empty()) {
        // Read once here for a clear message; the player reads it again when it starts.
        platform::MidiFileSong song;
        if (!platform::MidiFileReader::load(options.midiFile, song, result.midiFileError)) {
            // refused: the program goes on without it
        } else {
            result.filePlayer = static_cast<platform::MidiFilePlayer*>(
                add(std::make_unique<platform::MidiFilePlayer>(options.midiFile)));
        }
    }
    result.manager = MidiManager::create(options.clientName, options.listener, system);
    if (result.manager) result.manager->setNetworkSessionIncluded(options.networkIncluded);
    return result;
}

}  // namespace midi
