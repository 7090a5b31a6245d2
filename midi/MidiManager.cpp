/*
 * Keeps one process-wide manager that owns a platform MIDI client, a virtual destination and one
 * port per source or destination, and keeps those ports in step with the system's set-up
 * notifications. create builds the manager once, open makes the client, and start adds the virtual
 * destination and every endpoint already present. After that, the static handleSetupChange routes
 * ObjectAdded to addSource or addDestination and ObjectRemoved to handleObjectRemoved. The port
 * lists own their ports through unique_ptr, while mVirtualDestination is a non-owning pointer into
 * mInputPorts, so it is cleared before anything that could destroy that port.
 */
#include "midi/MidiManager.h"

#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <mutex>

MidiManager* gMidiManager = nullptr;

namespace {
std::once_flag gCreateOnce;
}

MidiManager* MidiManager::create(const std::string& clientName, MidiInputListener* listener,
                                 platform::MidiSystem& system) {
    // std::call_once runs the lambda a single time even under concurrent calls, so the arguments
    // of any later call are ignored. gMidiManager is set even when open fails.
    std::call_once(gCreateOnce, [&] {
        auto* manager = new MidiManager(system, listener);
        manager->open(clientName);
        gMidiManager = manager;
    });
    return gMidiManager;
}

void MidiManager::destroyInstance() {
    // Deleting a null pointer does nothing, so a second call has no effect.
    delete gMidiManager;
    gMidiManager = nullptr;
}

MidiManager::MidiManager(platform::MidiSystem& system, MidiInputListener* listener)
    : mSystem(system), mListener(listener) {}

MidiManager::~MidiManager() {
    // The pointer is cleared before the lists so it never outlives its port. The ports are deleted
    // before the client is disposed, so each port's own disposal runs while the client still
    // exists.
    mVirtualDestination = nullptr;
    mInputPorts.clear();
    mOutputPorts.clear();
    if (mClientOk) mSystem.disposeClient(mClient);
}

bool MidiManager::open(const std::string& clientName) {
    // A second open returns true without creating another client.
    if (mClientOk) return true;
    // this is the context that the static handleSetupChange casts back to the manager.
    if (mSystem.createClient(clientName, &MidiManager::handleSetupChange, this, mClient)) {
        mClientOk = true;
        start(clientName);
    }
    return mClientOk;
}

void MidiManager::start(const std::string& name) {
    // If createDestination fails, this port still goes into the list, with endpoint 0 and no
    // destination.
    auto destination = std::make_unique<MidiInputPort>(mSystem, mClient, name, mListener);
    mVirtualDestination = destination.get();
    mInputPorts.push_back(std::move(destination));
    // The platform's network session: enabled, anyone may connect. No socket exists behind it.
    mSystem.setNetworkSessionEnabled(true, 2);
    for (auto source : mSystem.sources()) addSource(source);
    // addDestination rejects the virtual destination's own endpoint when the system lists it among
    // the destinations, and both add methods skip endpoints that already have ports.
    for (auto dest : mSystem.destinations()) addDestination(dest);
}

void MidiManager::handleSetupChange(const platform::MidiNotification* notification, void* context) {
    if (context) static_cast<MidiManager*>(context)->handleSetupChange(notification);
}

void MidiManager::handleSetupChange(const platform::MidiNotification* notification) {
    if (!notification) return;
    using platform::MidiNotificationMessage;
    using platform::MidiObjectType;
    // Other messages, and child types other than Source and Destination, are ignored.
    if (notification->message == MidiNotificationMessage::ObjectAdded) {
        if (notification->childType == MidiObjectType::Source) addSource(notification->child);
        if (notification->childType == MidiObjectType::Destination) addDestination(notification->child);
    } else if (notification->message == MidiNotificationMessage::ObjectRemoved) {
        handleObjectRemoved(notification);
    }
}

MidiInputPort* MidiManager::addSource(platform::MidiEndpointRef endpoint) {
    // A nullptr return means zero, a filtered network endpoint or a duplicate; callers cannot tell
    // these apart.
    if (endpoint == 0) return nullptr;
    if (!mNetworkIncluded && endpoint == mSystem.networkSessionSource()) return nullptr;
    for (auto& p : mInputPorts)
        if (p->endpoint() == endpoint) return nullptr;
    auto port = std::make_unique<MidiInputPort>(mSystem, mClient, "Input", endpoint, mListener);
    MidiInputPort* raw = port.get();
    mInputPorts.push_back(std::move(port));
    return raw;
}

MidiOutputPort* MidiManager::addDestination(platform::MidiEndpointRef endpoint) {
    if (endpoint == 0) return nullptr;
    if (!mNetworkIncluded && endpoint == mSystem.networkSessionDestination()) return nullptr;
    // Without this check the program would open an output port aimed at its own virtual
    // destination.
    if (mVirtualDestination && endpoint == mVirtualDestination->endpoint()) return nullptr;
    for (auto& p : mOutputPorts)
        if (p->endpoint() == endpoint) return nullptr;
    auto port = std::make_unique<MidiOutputPort>(mSystem, mClient, endpoint);
    MidiOutputPort* raw = port.get();
    mOutputPorts.push_back(std::move(port));
    return raw;
}

void MidiManager::removeInputPorts(platform::MidiEndpointRef endpoint) {
    // The reference to the virtual destination goes first: removing ports destroys them.
    if (mVirtualDestination && mVirtualDestination->endpoint() == endpoint) mVirtualDestination = nullptr;
    // Each destructor disconnects its source (or disposes the destination), then its port.
    std::erase_if(mInputPorts, [&](const auto& p) { return p->endpoint() == endpoint; });
}

bool MidiManager::removeOutputPorts(platform::MidiEndpointRef endpoint) {
    const auto before = mOutputPorts.size();
    // Erase-remove drops every port on that endpoint. With 3 ports before and 2 after, the method
    // returns true.
    mOutputPorts.erase(std::remove_if(mOutputPorts.begin(), mOutputPorts.end(),
                                      [&](const auto& p) { return p->endpoint() == endpoint; }),
                       mOutputPorts.end());
    return mOutputPorts.size() != before;
}

void MidiManager::handleObjectRemoved(const platform::MidiNotification* notification) {
    if (!notification || notification->child == 0) return;
    if (notification->childType == platform::MidiObjectType::Destination) {
        // All-notes-off is posted only when a port was actually removed; an unknown destination
        // posts nothing.
        if (removeOutputPorts(notification->child))
            platform::NotificationCenter::defaultCenter().post(kNotificationOfRequestAllNoteOff);
    } else if (notification->childType == platform::MidiObjectType::Source) {
        removeInputPorts(notification->child);
    }
}

void MidiManager::setNetworkSessionIncluded(bool included) {
    // An unchanged value returns early, so repeated calls neither re-add nor re-remove.
    if (mNetworkIncluded == included) return;
    mNetworkIncluded = included;
    const auto source = mSystem.networkSessionSource();
    const auto destination = mSystem.networkSessionDestination();
    if (included) {
        // Without a client nothing is added now; if open succeeds later, start adds these
        // endpoints because the flag is already set.
        if (mClientOk) {
            addSource(source);
            addDestination(destination);
        }
    } else {
        // The zero guard keeps removeInputPorts(0) from deleting a virtual destination that failed
        // and has endpoint 0.
        if (source != 0) removeInputPorts(source);
        if (destination != 0) removeOutputPorts(destination);
    }
}
