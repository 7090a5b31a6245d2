/*
 * Keeps the registry of MIDI drivers, endpoints, ports and clients in one shared State guarded by
 * a shared_mutex, and routes packets from endpoints to the read procedures connected to them.
 * Drivers add sources and destinations through addEndpoint. Clients create ports, connect them to
 * sources and create virtual destinations that drivers may expose. Calls into drivers and client
 * notifications are made with the lock released, after what they need has been copied out. deliver
 * keeps a shared lock through its read callbacks.
 */
#include "platform/midi/MidiSystem.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <map>
#include <set>

namespace platform {

// One source or destination. Driver endpoints have owner 0 and client-made virtual destinations a
// nonzero owner; removeEndpoint and disposeEndpoint each accept only their own kind.
struct MidiSystem::Endpoint {
    MidiObjectType type = MidiObjectType::Source;
    MidiDriver* driver = nullptr;  // null for a client's virtual destination without a driver
    std::string name;
    // Virtual destinations only.
    MidiClientRef owner = 0;
    MidiReadProc read = nullptr;
    void* context = nullptr;
    // The drivers whose openVirtualDestination accepted this endpoint; disposeEndpoint asks each
    // of them to close it.
    std::vector<MidiDriver*> exposedBy;
};

struct MidiSystem::Port {
    MidiClientRef client = 0;
    bool input = true;
    MidiReadProc read = nullptr;
    void* context = nullptr;
    // A set, so connecting the same source twice counts once.
    std::set<MidiEndpointRef> connected;
};

struct MidiSystem::Client {
    std::string name;
    MidiNotifyProc notify = nullptr;
    void* context = nullptr;
};

struct MidiSystem::State {
    mutable std::shared_mutex mutex;
    std::vector<std::unique_ptr<MidiDriver>> drivers;
    std::map<MidiEndpointRef, Endpoint> endpoints;  // ordered by id = order of appearance
    std::map<MidiPortRef, Port> ports;
    std::map<MidiClientRef, Client> clients;
    // The number of input ports connected to each source. The source's driver hears sourceInUse on
    // the step from 0 to 1 and from 1 to 0.
    std::map<MidiEndpointRef, int> sourceUse;
    uint32_t nextId = 1;  // one counter for every kind of object: ids are never reused
    bool networkEnabled = false;
    int32_t networkPolicy = 0;
    MidiEndpointRef networkSource = 0;
    MidiEndpointRef networkDestination = 0;
    // While set, creating an input or output port fails.
    bool refusePorts = false;
};

// State sits in a shared_ptr so that tasks posted by announce can tell through a weak_ptr when the
// system is gone.
MidiSystem::MidiSystem() : mState(std::make_shared<State>()) {}

MidiSystem::~MidiSystem() { stopDrivers(); }

MidiSystem& MidiSystem::shared() {
    static MidiSystem system;
    return system;
}

MidiDriver* MidiSystem::addDriver(std::unique_ptr<MidiDriver> driver, const std::string& clientName) {
    if (!driver) return nullptr;
    MidiDriver* raw = driver.get();
    {
        std::unique_lock lock(mState->mutex);
        mState->drivers.push_back(std::move(driver));
    }
    // start runs without the lock because a driver calls back into the system, such as addSource,
    // which takes it.
    if (raw->start(*this, clientName)) return raw;
    std::unique_ptr<MidiDriver> failed;
    {
        std::unique_lock lock(mState->mutex);
        auto& list = mState->drivers;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.get() == raw; });
        // The failed driver is taken out under the lock, stopped after the lock is released, and
        // destroyed when failed goes out of scope.
        failed = std::move(*it);
        list.erase(it);
    }
    failed->stop();
    return nullptr;
}

std::size_t MidiSystem::driverCount() const {
    std::shared_lock lock(mState->mutex);
    return mState->drivers.size();
}

void MidiSystem::stopDrivers() {
    std::vector<std::unique_ptr<MidiDriver>> drivers;
    {
        std::unique_lock lock(mState->mutex);
        drivers.swap(mState->drivers);
    }
    // Stopped in reverse order of addition, without the lock because stop may call removeEndpoint.
    // The drivers are destroyed only when the local vector goes at return.
    for (auto it = drivers.rbegin(); it != drivers.rend(); ++it) (*it)->stop();
    std::unique_lock lock(mState->mutex);
    for (auto& [id, ep] : mState->endpoints) {
        ep.exposedBy.clear();
        // Endpoints that still name a stopped driver keep their ids but lose the pointer, so a
        // later connection never calls into a destroyed driver.
        for (auto& d : drivers)
            if (ep.driver == d.get()) ep.driver = nullptr;
    }
}

bool MidiSystem::createClient(const std::string& name, MidiNotifyProc notify, void* context, MidiClientRef& out) {
    std::unique_lock lock(mState->mutex);
    out = 0;
    // A client can be created only while at least one driver is running.
    if (mState->drivers.empty()) return false;
    out = mState->nextId++;
    mState->clients[out] = Client{name, notify, context};
    return true;
}

void MidiSystem::disposeClient(MidiClientRef client) {
    std::vector<MidiPortRef> ports;
    std::vector<MidiEndpointRef> destinations;
    {
        std::shared_lock lock(mState->mutex);
        for (auto& [id, p] : mState->ports)
            if (p.client == client) ports.push_back(id);
        for (auto& [id, e] : mState->endpoints)
            if (e.owner == client) destinations.push_back(id);
    }
    // Ports go first, so each connection gives up its source use and the driver hears of it.
    for (auto p : ports) disposePort(p);
    for (auto e : destinations) disposeEndpoint(e);
    std::unique_lock lock(mState->mutex);
    mState->clients.erase(client);
}

bool MidiSystem::createInputPort(MidiClientRef client, const std::string&, MidiReadProc read, void* context,
                                 MidiPortRef& out) {
    std::unique_lock lock(mState->mutex);
    out = 0;
    // Fails for an unknown client or while port creation is refused; out stays 0.
    if (mState->refusePorts || !mState->clients.count(client)) return false;
    out = mState->nextId++;
    mState->ports[out] = Port{client, true, read, context, {}};
    return true;
}

bool MidiSystem::createOutputPort(MidiClientRef client, const std::string&, MidiPortRef& out) {
    std::unique_lock lock(mState->mutex);
    out = 0;
    if (mState->refusePorts || !mState->clients.count(client)) return false;
    out = mState->nextId++;
    mState->ports[out] = Port{client, false, nullptr, nullptr, {}};
    return true;
}

void MidiSystem::disposePort(MidiPortRef port) {
    std::vector<MidiEndpointRef> connected;
    {
        std::shared_lock lock(mState->mutex);
        auto it = mState->ports.find(port);
        if (it == mState->ports.end()) return;
        connected.assign(it->second.connected.begin(), it->second.connected.end());
    }
    // Disconnected one by one so that use counts fall and drivers hear that sources are no longer
    // in use.
    for (auto source : connected) disconnectSource(port, source);
    std::unique_lock lock(mState->mutex);
    mState->ports.erase(port);
}

bool MidiSystem::connectSource(MidiPortRef port, MidiEndpointRef source) {
    MidiDriver* driver = nullptr;
    {
        std::unique_lock lock(mState->mutex);
        auto p = mState->ports.find(port);
        auto e = mState->endpoints.find(source);
        // Only an input port can connect, and only to a source.
        if (p == mState->ports.end() || !p->second.input || e == mState->endpoints.end() ||
            e->second.type != MidiObjectType::Source)
            return false;
        // A duplicate connection reports success without counting again.
        if (!p->second.connected.insert(source).second) return true;
        // Only the first port to connect picks up the driver to tell.
        if (mState->sourceUse[source]++ == 0) driver = e->second.driver;
    }
    // Called without the lock, since a driver may call back into the system from sourceInUse.
    if (driver) driver->sourceInUse(source, true);
    return true;
}

void MidiSystem::disconnectSource(MidiPortRef port, MidiEndpointRef source) {
    MidiDriver* driver = nullptr;
    {
        // Exclusive: waits for a deliver() that may be calling this port's read procedure.
        std::unique_lock lock(mState->mutex);
        auto p = mState->ports.find(port);
        if (p == mState->ports.end() || p->second.connected.erase(source) == 0) return;
        auto use = mState->sourceUse.find(source);
        // The driver is told only when the last connected port leaves.
        if (use != mState->sourceUse.end() && --use->second == 0) {
            mState->sourceUse.erase(use);
            auto e = mState->endpoints.find(source);
            if (e != mState->endpoints.end()) driver = e->second.driver;
        }
    }
    if (driver) driver->sourceInUse(source, false);
}

bool MidiSystem::createDestination(MidiClientRef client, const std::string& name, MidiReadProc read, void* context,
                                   MidiEndpointRef& out) {
    std::vector<MidiDriver*> drivers;
    {
        std::unique_lock lock(mState->mutex);
        out = 0;
        if (!mState->clients.count(client)) return false;
        // The endpoint is inserted before drivers are offered it, so it already exists when they
        // see its id.
        out = mState->nextId++;
        Endpoint e;
        e.type = MidiObjectType::Destination;
        e.name = name;
        e.owner = client;
        e.read = read;
        e.context = context;
        mState->endpoints[out] = std::move(e);
        for (auto& d : mState->drivers) drivers.push_back(d.get());
    }
    std::vector<MidiDriver*> exposed;
    // Each driver is asked without the lock; a driver that refuses just does not expose the
    // destination.
    for (auto* d : drivers)
        if (d->openVirtualDestination(out, name)) exposed.push_back(d);
    {
        std::unique_lock lock(mState->mutex);
        mState->endpoints[out].exposedBy = std::move(exposed);
    }
    announce(MidiNotificationMessage::ObjectAdded, MidiObjectType::Destination, out);
    return true;
}

void MidiSystem::disposeEndpoint(MidiEndpointRef endpoint) {
    std::vector<MidiDriver*> exposed;
    {
        std::shared_lock lock(mState->mutex);
        auto e = mState->endpoints.find(endpoint);
        // Only client-owned virtual destinations are disposed here; driver endpoints go through
        // removeEndpoint.
        if (e == mState->endpoints.end() || e->second.owner == 0) return;
        exposed = e->second.exposedBy;
    }
    // Drivers close their copies without the lock, before the endpoint disappears.
    for (auto* d : exposed) d->closeVirtualDestination(endpoint);
    {
        std::unique_lock lock(mState->mutex);
        mState->endpoints.erase(endpoint);
    }
    announce(MidiNotificationMessage::ObjectRemoved, MidiObjectType::Destination, endpoint);
}

std::vector<MidiEndpointRef> MidiSystem::sources() const {
    std::shared_lock lock(mState->mutex);
    std::vector<MidiEndpointRef> out;
    for (auto& [id, e] : mState->endpoints)
        if (e.type == MidiObjectType::Source) out.push_back(id);
    // In ascending id order, which is the order of creation.
    return out;
}

std::vector<MidiEndpointRef> MidiSystem::destinations() const {
    std::shared_lock lock(mState->mutex);
    std::vector<MidiEndpointRef> out;
    for (auto& [id, e] : mState->endpoints)
        if (e.type == MidiObjectType::Destination) out.push_back(id);
    return out;
}

std::string MidiSystem::endpointName(MidiEndpointRef endpoint) const {
    std::shared_lock lock(mState->mutex);
    auto e = mState->endpoints.find(endpoint);
    return e == mState->endpoints.end() ? std::string() : e->second.name;
}

void MidiSystem::setNetworkSessionEnabled(bool enabled, int32_t connectionPolicy) {
    std::unique_lock lock(mState->mutex);
    mState->networkEnabled = enabled;
    mState->networkPolicy = connectionPolicy;
}

bool MidiSystem::networkSessionEnabled() const {
    std::shared_lock lock(mState->mutex);
    return mState->networkEnabled;
}

int32_t MidiSystem::networkSessionConnectionPolicy() const {
    std::shared_lock lock(mState->mutex);
    return mState->networkPolicy;
}

MidiEndpointRef MidiSystem::networkSessionSource() const {
    std::shared_lock lock(mState->mutex);
    return mState->networkSource;
}

MidiEndpointRef MidiSystem::networkSessionDestination() const {
    std::shared_lock lock(mState->mutex);
    return mState->networkDestination;
}

// The id comes from the counter shared with clients and ports, so it never equals another object's
// id.
MidiEndpointRef MidiSystem::addEndpoint(MidiObjectType type, MidiDriver* driver, const std::string& name) {
    MidiEndpointRef id;
    {
        std::unique_lock lock(mState->mutex);
        id = mState->nextId++;
        Endpoint e;
        e.type = type;
        e.driver = driver;
        e.name = name;
        mState->endpoints[id] = std::move(e);
    }
    announce(MidiNotificationMessage::ObjectAdded, type, id);
    return id;
}

MidiEndpointRef MidiSystem::addSource(MidiDriver* driver, const std::string& name) {
    return addEndpoint(MidiObjectType::Source, driver, name);
}

MidiEndpointRef MidiSystem::addDestination(MidiDriver* driver, const std::string& name) {
    return addEndpoint(MidiObjectType::Destination, driver, name);
}

void MidiSystem::removeEndpoint(MidiEndpointRef endpoint) {
    MidiObjectType type;
    {
        std::unique_lock lock(mState->mutex);
        auto e = mState->endpoints.find(endpoint);
        // Client-owned destinations are left to disposeEndpoint.
        if (e == mState->endpoints.end() || e->second.owner != 0) return;
        type = e->second.type;
        mState->endpoints.erase(e);
        // The use count is dropped without a sourceInUse(false) call to the driver.
        mState->sourceUse.erase(endpoint);
        // Ports stay connected to the id, which is never reused; they simply hear nothing more.
        for (auto& [pid, p] : mState->ports) p.connected.erase(endpoint);
        // Network session references to the endpoint are cleared so they never name a removed id.
        if (mState->networkSource == endpoint) mState->networkSource = 0;
        if (mState->networkDestination == endpoint) mState->networkDestination = 0;
    }
    announce(MidiNotificationMessage::ObjectRemoved, type, endpoint);
}

void MidiSystem::setNetworkSessionEndpoints(MidiEndpointRef source, MidiEndpointRef destination) {
    std::unique_lock lock(mState->mutex);
    mState->networkSource = source;
    mState->networkDestination = destination;
}

bool MidiSystem::deliver(MidiEndpointRef endpoint, const MidiPacketList& list) const {
    // The shared lock stays held while read procedures run, so disconnectSource's exclusive lock
    // waits for them to return. It also means a read procedure must not call a method that takes
    // the lock exclusively.
    std::shared_lock lock(mState->mutex);
    auto e = mState->endpoints.find(endpoint);
    if (e == mState->endpoints.end()) return false;
    if (e->second.type == MidiObjectType::Destination) {
        // A destination without a read procedure hears nothing and returns false.
        if (!e->second.read) return false;
        e->second.read(&list, e->second.context);
        return true;
    }
    bool heard = false;
    for (auto& [pid, p] : mState->ports) {
        if (p.input && p.read && p.connected.count(endpoint)) {
            p.read(&list, p.context);
            heard = true;
        }
    }
    // False when no connected input port has a read procedure.
    return heard;
}

bool MidiSystem::deliverBytes(MidiEndpointRef endpoint, uint64_t timeStamp, const uint8_t* data,
                              uint32_t length) const {
    // One packet that points at data, without copying it.
    MidiPacket packet{timeStamp, length, data};
    return deliver(endpoint, MidiPacketList{&packet, 1});
}

void MidiSystem::setPortCreationRefused(bool refused) {
    std::unique_lock lock(mState->mutex);
    mState->refusePorts = refused;
}

void MidiSystem::announce(MidiNotificationMessage message, MidiObjectType type, MidiEndpointRef ref) {
    std::vector<MidiClientRef> clients;
    {
        std::shared_lock lock(mState->mutex);
        // The client ids are copied out so that posting happens without the lock.
        for (auto& [id, c] : mState->clients) clients.push_back(id);
    }
    std::weak_ptr<State> weak = mState;
    MidiNotification note{message, type, ref};
    for (auto client : clients) {
        // One task per client on the main queue, each holding its own copy of the notification.
        mainQueue().post([weak, client, note] {
            auto state = weak.lock();
            // The system was destroyed before the task ran.
            if (!state) return;
            MidiNotifyProc notify = nullptr;
            void* context = nullptr;
            {
                std::shared_lock lock(state->mutex);
                auto c = state->clients.find(client);
                // A client disposed after announce gets nothing.
                if (c == state->clients.end()) return;
                notify = c->second.notify;
                context = c->second.context;
            }
            // Called without the lock so that notify may call back into the system.
            if (notify) notify(&note, context);
        });
    }
}

}  // namespace platform
