#pragma once
// The ALSA sequencer as a MIDI driver.
//
// The client takes the program's client name. Every readable port of another client that other
// programs may subscribe to becomes a source, every writable one a destination; ports are
// followed through the sequencer's announce port as they come and go. A source that an input
// port connects to is subscribed to one "Input" port of ours per source. A virtual destination
// is a writable port under its own name that other programs connect to. Incoming events are
// turned back into MIDI bytes and delivered on the driver's own thread, stamped with the host
// time at which they were read.
//
// Without /dev/snd/seq (or any sequencer) start() fails and the driver is left out.

#include "platform/midi/MidiSystem.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct _snd_seq;
struct _snd_midi_event;

namespace platform {

class AlsaSequencerDriver final : public MidiDriver {
public:
    AlsaSequencerDriver() = default;
    ~AlsaSequencerDriver() override;

    const char* name() const override { return "alsa-seq"; }
    bool start(MidiSystem& system, const std::string& clientName) override;
    void stop() override;
    bool openVirtualDestination(MidiEndpointRef destination, const std::string& name) override;
    void closeVirtualDestination(MidiEndpointRef destination) override;
    void sourceInUse(MidiEndpointRef source, bool inUse) override;

    // True when a sequencer device node exists on this machine.
    static bool deviceAvailable();

private:
    using Address = std::pair<int, int>;  // client, port
    void threadMain();
    void scanPorts();
    void portAppeared(int client, int port);
    void portVanished(int client, int port);

    MidiSystem* mSystem = nullptr;
    _snd_seq* mSeq = nullptr;
    int mOwnClient = -1;
    int mAnnouncePort = -1;
    std::thread mThread;
    std::atomic<bool> mQuit{false};

    std::mutex mMutex;  // the maps below: main thread and the driver's thread
    std::map<Address, MidiEndpointRef> mSources;
    std::map<Address, MidiEndpointRef> mDestinations;
    std::map<MidiEndpointRef, int> mInputPortOf;      // source -> our "Input" port
    std::map<int, MidiEndpointRef> mVirtualByPort;    // our writable port -> virtual destination
    std::map<int, MidiEndpointRef> mSourceByInputPort;
};

}  // namespace platform
