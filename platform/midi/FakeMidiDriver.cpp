/*
 * Implements a test MIDI driver with no device behind it. start() only remembers the system and
 * client name, or fails on request. Endpoints it adds are registered with that system and tracked
 * so stop() can remove them. send() hands bytes or packets straight to the system on the caller's
 * thread. Open virtual destinations and sources in use are only recorded for tests to read. Calls
 * needing the system return 0 or false, or do nothing, before start() or after stop().
 */
#include "platform/midi/FakeMidiDriver.h"

#include <algorithm>

namespace platform {

bool FakeMidiDriver::start(MidiSystem& system, const std::string& clientName) {
    if (!mStartSucceeds) return false;
    mSystem = &system;
    mClientName = clientName;
    return true;
}

void FakeMidiDriver::stop() {
    if (!mSystem) return;
    // Removes only the endpoints added through this driver.
    for (auto ep : mOwn) mSystem->removeEndpoint(ep);
    mOwn.clear();
    mSystem = nullptr;
}

bool FakeMidiDriver::openVirtualDestination(MidiEndpointRef destination, const std::string&) {
    mOpen.push_back(destination);
    return true;
}

void FakeMidiDriver::closeVirtualDestination(MidiEndpointRef destination) {
    // Erases every copy, so a destination opened twice is gone after one close.
    mOpen.erase(std::remove(mOpen.begin(), mOpen.end(), destination), mOpen.end());
}

void FakeMidiDriver::sourceInUse(MidiEndpointRef source, bool inUse) {
    if (inUse) {
        // Duplicates are kept, yet one call with false removes every copy.
        mInUse.push_back(source);
    } else {
        mInUse.erase(std::remove(mInUse.begin(), mInUse.end(), source), mInUse.end());
    }
}

MidiEndpointRef FakeMidiDriver::addSource(const std::string& name) {
    // Returns 0, no endpoint, while the driver is not started.
    if (!mSystem) return 0;
    MidiEndpointRef ep = mSystem->addSource(this, name);
    mOwn.push_back(ep);
    return ep;
}

MidiEndpointRef FakeMidiDriver::addDestination(const std::string& name) {
    if (!mSystem) return 0;
    MidiEndpointRef ep = mSystem->addDestination(this, name);
    mOwn.push_back(ep);
    return ep;
}

void FakeMidiDriver::remove(MidiEndpointRef endpoint) {
    if (!mSystem) return;
    mSystem->removeEndpoint(endpoint);
    mOwn.erase(std::remove(mOwn.begin(), mOwn.end(), endpoint), mOwn.end());
}

void FakeMidiDriver::addNetworkSession() {
    if (!mSystem) return;
    MidiEndpointRef src = addSource("Network Session");
    MidiEndpointRef dst = addDestination("Network Session");
    mSystem->setNetworkSessionEndpoints(src, dst);
}

bool FakeMidiDriver::send(MidiEndpointRef endpoint, std::initializer_list<uint8_t> bytes, uint64_t timeStamp) {
    if (!mSystem) return false;
    std::vector<uint8_t> data(bytes);
    return mSystem->deliverBytes(endpoint, timeStamp, data.data(), static_cast<uint32_t>(data.size()));
}

bool FakeMidiDriver::send(MidiEndpointRef endpoint, const std::vector<MidiPacket>& packets) {
    if (!mSystem) return false;
    return mSystem->deliver(endpoint, MidiPacketList{packets.data(), static_cast<uint32_t>(packets.size())});
}

}  // namespace platform
