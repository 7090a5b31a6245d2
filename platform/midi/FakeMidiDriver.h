#pragma once
// An in-process MIDI driver for tests: sources and destinations appear and disappear on request,
// bytes are sent from the calling thread, and an optional network session gets two endpoints.

#include "platform/midi/MidiSystem.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

class FakeMidiDriver final : public MidiDriver {
public:
    // A driver that refuses to start stands for a missing device or server.
    explicit FakeMidiDriver(bool startSucceeds = true) : mStartSucceeds(startSucceeds) {}

    const char* name() const override { return "fake"; }
    bool start(MidiSystem& system, const std::string& clientName) override;
    void stop() override;
    bool openVirtualDestination(MidiEndpointRef destination, const std::string& name) override;
    void closeVirtualDestination(MidiEndpointRef destination) override;
    void sourceInUse(MidiEndpointRef source, bool inUse) override;

    MidiEndpointRef addSource(const std::string& name);
    MidiEndpointRef addDestination(const std::string& name);
    void remove(MidiEndpointRef endpoint);
    // Declares a network session with its own source and destination.
    void addNetworkSession();

    // Sends bytes from a source (or into a virtual destination) on the calling thread.
    bool send(MidiEndpointRef endpoint, std::initializer_list<uint8_t> bytes, uint64_t timeStamp = 0);
    bool send(MidiEndpointRef endpoint, const std::vector<MidiPacket>& packets);

    const std::string& clientName() const { return mClientName; }
    const std::vector<MidiEndpointRef>& openDestinations() const { return mOpen; }
    const std::vector<MidiEndpointRef>& sourcesInUse() const { return mInUse; }

private:
    bool mStartSucceeds;
    MidiSystem* mSystem = nullptr;
    std::string mClientName;
    std::vector<MidiEndpointRef> mOwn;
    std::vector<MidiEndpointRef> mOpen;
    std::vector<MidiEndpointRef> mInUse;
};

}  // namespace platform
