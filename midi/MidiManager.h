#pragma once
// The MIDI manager: owns the program's MIDI client, a virtual destination under the client's
// name that other programs can send to, one input port per source and one output port per
// destination, and follows the set-up as devices come and go.
//
// Every method runs on the main thread (set-up changes arrive on the main queue); the lists are
// not locked. Removing a destination that had an output port posts
// "NotificationOfRequestAllNoteOff" on the default notification centre. The network session's
// two endpoints are left out until setNetworkSessionIncluded(true).

#include "midi/MidiPorts.h"
#include "platform/midi/MidiSystem.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kNotificationOfRequestAllNoteOff = "NotificationOfRequestAllNoteOff";

class MidiManager {
public:
    // Once per process: makes the manager with the listener, creates the client (and, when that
    // succeeds, starts it) and stores the manager in gMidiManager whether or not the client
    // exists. Later calls return the first manager.
    static MidiManager* create(const std::string& clientName, MidiInputListener* listener,
                               platform::MidiSystem& system = platform::MidiSystem::shared());
    // Deletes the manager in gMidiManager and forgets it.
    static void destroyInstance();

    // A manager of its own (tests): no client until open().
    MidiManager(platform::MidiSystem& system, MidiInputListener* listener);
    // Deletes every input port, then every output port, then disposes the client.
    ~MidiManager();
    MidiManager(const MidiManager&) = delete;
    MidiManager& operator=(const MidiManager&) = delete;

    // Creates the client with handleSetupChange as its notification procedure; when it is made,
    // sets clientOk and runs start(name). Returns clientOk.
    bool open(const std::string& clientName);
    void start(const std::string& name);

    static void handleSetupChange(const platform::MidiNotification* notification, void* context);
    void handleSetupChange(const platform::MidiNotification* notification);
    MidiInputPort* addSource(platform::MidiEndpointRef endpoint);
    MidiOutputPort* addDestination(platform::MidiEndpointRef endpoint);
    void handleObjectRemoved(const platform::MidiNotification* notification);
    void setNetworkSessionIncluded(bool included);

    bool clientOk() const noexcept { return mClientOk; }
    platform::MidiClientRef client() const noexcept { return mClient; }
    bool networkIncluded() const noexcept { return mNetworkIncluded; }
    MidiInputPort* virtualDestination() const noexcept { return mVirtualDestination; }
    const std::vector<std::unique_ptr<MidiInputPort>>& inputPorts() const noexcept { return mInputPorts; }
    const std::vector<std::unique_ptr<MidiOutputPort>>& outputPorts() const noexcept { return mOutputPorts; }

private:
    void removeInputPorts(platform::MidiEndpointRef endpoint);
    bool removeOutputPorts(platform::MidiEndpointRef endpoint);

    platform::MidiSystem& mSystem;
    MidiInputListener* mListener;
    bool mClientOk = false;
    platform::MidiClientRef mClient = 0;
    std::vector<std::unique_ptr<MidiInputPort>> mInputPorts;
    std::vector<std::unique_ptr<MidiOutputPort>> mOutputPorts;
    bool mNetworkIncluded = false;
    MidiInputPort* mVirtualDestination = nullptr;
};

// The single manager; set by MidiManager::create.
extern MidiManager* gMidiManager;
