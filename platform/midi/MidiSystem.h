#pragma once
// The MIDI client service: clients with set-up-change notifications, input and output ports,
// virtual destinations, and sources and destinations with stable ids, fed by drivers (the ALSA
// sequencer, JACK MIDI, a MIDI file player, an in-process fake).
//
// Endpoints
//   Every source and destination has an id that stays the same while it exists and is never
//   given to another endpoint (0 means none). Drivers add and remove endpoints; each change is
//   announced to every client as a set-up-change notification, run on the main queue.
//
// Data flow
//   A driver hands packets of timestamped bytes to deliver() on its own receive thread. They go
//   to every input port connected to that source, or, for a virtual destination, to the read
//   procedure given when it was made. Routing is guarded by a reader-writer lock: deliver()
//   holds it shared while read procedures run, and disposing a port or a destination or
//   disconnecting a source takes it exclusively, so once such a call returns no read procedure
//   of that port is running or will run again. A read procedure therefore must not dispose,
//   connect or disconnect anything itself.
//
// Time stamps are host ticks (platform/foundation/HostClock.h); 0 means "now".
//
// Network session: this platform has no network MIDI session. Enabling it only records the
// wish; it opens no socket, and it has no endpoints unless a test driver declares some.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace platform {

using MidiClientRef = uint32_t;
using MidiPortRef = uint32_t;
using MidiEndpointRef = uint32_t;

// One run of bytes with the host time at which they were (or are to be) heard.
struct MidiPacket {
    uint64_t timeStamp = 0;  // host ticks; 0 = now
    uint32_t length = 0;
    const uint8_t* data = nullptr;
};

// Packets in time order. The list does not own the bytes.
struct MidiPacketList {
    const MidiPacket* packets = nullptr;
    uint32_t count = 0;
};

enum class MidiObjectType : int32_t { Other = 0, Source = 2, Destination = 3 };

enum class MidiNotificationMessage : int32_t {
    SetupChanged = 1,
    ObjectAdded = 2,
    ObjectRemoved = 3,
};

struct MidiNotification {
    MidiNotificationMessage message = MidiNotificationMessage::SetupChanged;
    MidiObjectType childType = MidiObjectType::Other;
    MidiEndpointRef child = 0;
};

// Called on the main queue. The notification pointer is never null when it comes from the
// system; the receiver still checks, as callers of its own may pass null.
using MidiNotifyProc = void (*)(const MidiNotification* notification, void* context);
// Called on a driver's receive thread.
using MidiReadProc = void (*)(const MidiPacketList* list, void* context);

class MidiSystem;

// A source of endpoints and of incoming bytes. Its hooks run on the thread that calls the
// matching MidiSystem operation (the main thread in the program).
class MidiDriver {
public:
    virtual ~MidiDriver() = default;
    virtual const char* name() const = 0;
    // Starts the driver against the system; false when its device or server is missing. A
    // driver that fails to start is left out and everything else goes on.
    virtual bool start(MidiSystem& system, const std::string& clientName) = 0;
    // Stops delivering and removes the driver's endpoints; the driver's threads are joined.
    virtual void stop() = 0;
    // A client made a virtual destination: a driver that can expose it to other programs does
    // so and returns true. Incoming bytes go to MidiSystem::deliver with the destination's id.
    virtual bool openVirtualDestination(MidiEndpointRef /*destination*/, const std::string& /*name*/) {
        return false;
    }
    virtual void closeVirtualDestination(MidiEndpointRef /*destination*/) {}
    // The first input port connected to one of this driver's sources, and the last one gone.
    virtual void sourceInUse(MidiEndpointRef /*source*/, bool /*inUse*/) {}
};

class MidiSystem {
public:
    MidiSystem();
    ~MidiSystem();  // stops the drivers it owns
    MidiSystem(const MidiSystem&) = delete;
    MidiSystem& operator=(const MidiSystem&) = delete;

    // The process-wide system (no drivers until the program adds some).
    static MidiSystem& shared();

    // ---- drivers (main thread) ----
    // Takes ownership and starts the driver; returns it when it started, else null (and the
    // driver is destroyed).
    MidiDriver* addDriver(std::unique_ptr<MidiDriver> driver, const std::string& clientName);
    std::size_t driverCount() const;
    void stopDrivers();

    // ---- client operations (main thread) ----
    // A client can be made only while at least one driver runs.
    bool createClient(const std::string& name, MidiNotifyProc notify, void* context, MidiClientRef& out);
    void disposeClient(MidiClientRef client);
    bool createInputPort(MidiClientRef client, const std::string& name, MidiReadProc read, void* context,
                         MidiPortRef& out);
    bool createOutputPort(MidiClientRef client, const std::string& name, MidiPortRef& out);
    void disposePort(MidiPortRef port);
    bool connectSource(MidiPortRef port, MidiEndpointRef source);
    void disconnectSource(MidiPortRef port, MidiEndpointRef source);
    bool createDestination(MidiClientRef client, const std::string& name, MidiReadProc read, void* context,
                           MidiEndpointRef& out);
    void disposeEndpoint(MidiEndpointRef endpoint);

    std::vector<MidiEndpointRef> sources() const;
    std::vector<MidiEndpointRef> destinations() const;  // virtual destinations included
    std::string endpointName(MidiEndpointRef endpoint) const;

    // The network session: records the wish only (no socket is ever opened).
    void setNetworkSessionEnabled(bool enabled, int32_t connectionPolicy);
    bool networkSessionEnabled() const;
    int32_t networkSessionConnectionPolicy() const;
    MidiEndpointRef networkSessionSource() const;
    MidiEndpointRef networkSessionDestination() const;

    // ---- driver operations ----
    // Main thread (or a driver's own thread for hot-plug): add and remove endpoints; clients
    // hear of it on the main queue.
    MidiEndpointRef addSource(MidiDriver* driver, const std::string& name);
    MidiEndpointRef addDestination(MidiDriver* driver, const std::string& name);
    void removeEndpoint(MidiEndpointRef endpoint);
    // Marks two endpoints as the network session's (tests only: the real platform has none).
    void setNetworkSessionEndpoints(MidiEndpointRef source, MidiEndpointRef destination);
    // Receive thread: hands packets from a source, or to a virtual destination, to their readers.
    // Returns false when nobody listens.
    bool deliver(MidiEndpointRef endpoint, const MidiPacketList& list) const;
    bool deliverBytes(MidiEndpointRef endpoint, uint64_t timeStamp, const uint8_t* data, uint32_t length) const;

    // ---- fault injection for tests ----
    void setPortCreationRefused(bool refused);

private:
    struct State;
    struct Endpoint;
    struct Port;
    struct Client;
    MidiEndpointRef addEndpoint(MidiObjectType type, MidiDriver* driver, const std::string& name);
    void announce(MidiNotificationMessage message, MidiObjectType type, MidiEndpointRef ref);

    std::shared_ptr<State> mState;
};

}  // namespace platform
