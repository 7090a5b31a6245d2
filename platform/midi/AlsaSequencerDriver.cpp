/*
 * Connects the program's MIDI system to the ALSA sequencer. start opens a nonblocking duplex
 * client, turns every port already present into source and destination endpoints, and starts a
 * thread that polls for sequencer events. That thread turns system announcements into endpoint
 * additions and removals. It decodes events that reach a virtual destination port, or a private
 * input port that sourceInUse subscribes to an external source, into raw bytes for deliverBytes.
 * mMutex guards the maps that the caller's thread and the driver thread share, and calls into
 * mSystem are made outside it.
 */
#include "platform/midi/AlsaSequencerDriver.h"
#include "platform/foundation/ThreadStart.h"

#include "platform/foundation/HostClock.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace platform {

namespace {
// A port counts as an external source only when it can be read and also subscribed to for reading.
// A port with READ alone is ignored; the same holds for writing.
constexpr unsigned kExternalRead = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kExternalWrite = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
}  // namespace

AlsaSequencerDriver::~AlsaSequencerDriver() { stop(); }

bool AlsaSequencerDriver::deviceAvailable() {
    struct stat st;
    return ::stat("/dev/snd/seq", &st) == 0;
}

bool AlsaSequencerDriver::start(MidiSystem& system, const std::string& clientName) {
    if (!deviceAvailable()) return false;
    // With SND_SEQ_NONBLOCK, snd_seq_event_input returns once the queue is empty, so the thread
    // goes back to poll and sees mQuit.
    if (snd_seq_open(&mSeq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        mSeq = nullptr;
        return false;
    }
    snd_seq_set_client_name(mSeq, clientName.c_str());
    mOwnClient = snd_seq_client_id(mSeq);
    // A private port that hears the system announcements of ports coming and going.
    mAnnouncePort = snd_seq_create_simple_port(mSeq, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                               SND_SEQ_PORT_TYPE_APPLICATION);
    // Without the announce port, later port changes go unseen; the initial scan still registers
    // what is there.
    if (mAnnouncePort >= 0)
        snd_seq_connect_from(mSeq, mAnnouncePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    // Set before scanPorts, which registers endpoints through mSystem.
    mSystem = &system;
    scanPorts();
    // Cleared here because a previous stop() leaves it true.
    mQuit.store(false);
    std::string why;
    if (!startThread(
            mThread,
            [this] {
                platform::threadStarted();
                threadMain();
            },
            &why)) {
        // Left out: stop() removes the ports found and closes the sequencer.
        std::fprintf(stderr, "veldrin: ALSA sequencer: the driver's thread could not start: %s\n", why.c_str());
        return false;
    }
    return true;
}

void AlsaSequencerDriver::stop() {
    // The thread is joined first, so it can no longer call portAppeared or deliverBytes while the
    // maps are cleared and the sequencer is closed.
    mQuit.store(true);
    if (mThread.joinable()) mThread.join();
    if (mSystem) {
        // Endpoints are gathered under the lock and removed after it is released, so mSystem's
        // removeEndpoint never runs while mMutex is held.
        std::vector<MidiEndpointRef> gone;
        {
            std::lock_guard lock(mMutex);
            for (auto& [a, ep] : mSources) gone.push_back(ep);
            for (auto& [a, ep] : mDestinations) gone.push_back(ep);
            mSources.clear();
            mDestinations.clear();
            mInputPortOf.clear();
            mVirtualByPort.clear();
            mSourceByInputPort.clear();
        }
        for (auto ep : gone) mSystem->removeEndpoint(ep);
    }
    if (mSeq) snd_seq_close(mSeq);
    mSeq = nullptr;
    mSystem = nullptr;
}

void AlsaSequencerDriver::scanPorts() {
    snd_seq_client_info_t* cinfo;
    snd_seq_port_info_t* pinfo;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    // Client -1, and later port -1, make the query_next calls start from the first client and from
    // each client's first port.
    snd_seq_client_info_set_client(cinfo, -1);
    while (snd_seq_query_next_client(mSeq, cinfo) >= 0) {
        int client = snd_seq_client_info_get_client(cinfo);
        snd_seq_port_info_set_client(pinfo, client);
        snd_seq_port_info_set_port(pinfo, -1);
        while (snd_seq_query_next_port(mSeq, pinfo) >= 0) portAppeared(client, snd_seq_port_info_get_port(pinfo));
    }
}

void AlsaSequencerDriver::portAppeared(int client, int port) {
    // This driver's own ports (announce, input and virtual) and the system client's ports never
    // become endpoints.
    if (client == mOwnClient || client == SND_SEQ_CLIENT_SYSTEM) return;
    snd_seq_port_info_t* pinfo;
    snd_seq_port_info_alloca(&pinfo);
    if (snd_seq_get_any_port_info(mSeq, client, port, pinfo) < 0) return;
    unsigned caps = snd_seq_port_info_get_capability(pinfo);
    if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) return;
    std::string name = snd_seq_port_info_get_name(pinfo);
    Address a{client, port};
    bool addSource = false, addDestination = false;
    {
        std::lock_guard lock(mMutex);
        // A port that is both readable and writable becomes both a source and a destination. An
        // address already known is not added again, so a PORT_START for a port that the scan
        // already found changes nothing.
        addSource = (caps & kExternalRead) == kExternalRead && !mSources.count(a);
        addDestination = (caps & kExternalWrite) == kExternalWrite && !mDestinations.count(a);
    }
    if (addSource) {
        auto ep = mSystem->addSource(this, name);
        std::lock_guard lock(mMutex);
        mSources[a] = ep;
    }
    if (addDestination) {
        auto ep = mSystem->addDestination(this, name);
        std::lock_guard lock(mMutex);
        mDestinations[a] = ep;
    }
}

void AlsaSequencerDriver::portVanished(int client, int port) {
    Address a{client, port};
    std::vector<MidiEndpointRef> gone;
    {
        std::lock_guard lock(mMutex);
        if (auto it = mSources.find(a); it != mSources.end()) {
            gone.push_back(it->second);
            mSources.erase(it);
        }
        if (auto it = mDestinations.find(a); it != mDestinations.end()) {
            gone.push_back(it->second);
            mDestinations.erase(it);
        }
    }
    for (auto ep : gone) mSystem->removeEndpoint(ep);
}

bool AlsaSequencerDriver::openVirtualDestination(MidiEndpointRef destination, const std::string& name) {
    if (!mSeq) return false;
    // Others can write and subscribe to this port. Its events arrive on the driver thread and are
    // delivered under `destination` through mVirtualByPort.
    int port = snd_seq_create_simple_port(mSeq, name.c_str(), kExternalWrite,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return false;
    std::lock_guard lock(mMutex);
    mVirtualByPort[port] = destination;
    return true;
}

void AlsaSequencerDriver::closeVirtualDestination(MidiEndpointRef destination) {
    int port = -1;
    {
        std::lock_guard lock(mMutex);
        // Linear search by value; only the first port mapped to `destination` is removed.
        for (auto it = mVirtualByPort.begin(); it != mVirtualByPort.end(); ++it) {
            if (it->second == destination) {
                port = it->first;
                mVirtualByPort.erase(it);
                break;
            }
        }
    }
    if (port >= 0 && mSeq) snd_seq_delete_simple_port(mSeq, port);
}

void AlsaSequencerDriver::sourceInUse(MidiEndpointRef source, bool inUse) {
    if (!mSeq) return;
    std::lock_guard lock(mMutex);
    // {-1, -1} marks a source that no known address maps to. In that case inUse does nothing.
    Address from{-1, -1};
    for (auto& [a, ep] : mSources)
        if (ep == source) from = a;
    if (inUse) {
        // A second inUse(true) for the same source creates no second port. The private port is
        // subscribed to the source's address, so that source's events arrive with this port as
        // their destination.
        if (from.first < 0 || mInputPortOf.count(source)) return;
        int port = snd_seq_create_simple_port(mSeq, "Input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                              SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return;
        snd_seq_connect_from(mSeq, port, from.first, from.second);
        mInputPortOf[source] = port;
        mSourceByInputPort[port] = source;
    } else if (auto it = mInputPortOf.find(source); it != mInputPortOf.end()) {
        snd_seq_delete_simple_port(mSeq, it->second);  // also drops the subscription
        mSourceByInputPort.erase(it->second);
        mInputPortOf.erase(it);
    }
}

void AlsaSequencerDriver::threadMain() {
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(4096, &decoder) < 0) return;
    snd_midi_event_no_status(decoder, 1);  // every message with its own status byte
    int count = snd_seq_poll_descriptors_count(mSeq, POLLIN);
    // At least one pollfd is kept even when the count is zero or negative. Descriptors are fetched
    // once, at thread start.
    std::vector<pollfd> fds(count > 0 ? count : 1);
    snd_seq_poll_descriptors(mSeq, fds.data(), fds.size(), POLLIN);
    std::vector<uint8_t> bytes(4096);
    while (!mQuit.load()) {
        // The 50 ms timeout bounds how long stop() waits for the join. A timeout or an error only
        // re-checks mQuit.
        if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
        snd_seq_event_t* ev = nullptr;
        while (snd_seq_event_input(mSeq, &ev) >= 0 && ev) {
            const int dest = ev->dest.port;
            if (dest == mAnnouncePort) {
                if (ev->type == SND_SEQ_EVENT_PORT_START) portAppeared(ev->data.addr.client, ev->data.addr.port);
                if (ev->type == SND_SEQ_EVENT_PORT_EXIT) portVanished(ev->data.addr.client, ev->data.addr.port);
                // When a client exits, every port of that client still mapped is removed. The port
                // numbers are collected under the lock first, because portVanished takes mMutex
                // itself.
                if (ev->type == SND_SEQ_EVENT_CLIENT_EXIT) {
                    std::vector<int> ports;
                    {
                        std::lock_guard lock(mMutex);
                        for (auto& [a, e] : mSources)
                            if (a.first == ev->data.addr.client) ports.push_back(a.second);
                        for (auto& [a, e] : mDestinations)
                            if (a.first == ev->data.addr.client) ports.push_back(a.second);
                    }
                    for (int p : ports) portVanished(ev->data.addr.client, p);
                }
                continue;
            }
            MidiEndpointRef target = 0;
            {
                std::lock_guard lock(mMutex);
                if (auto it = mVirtualByPort.find(dest); it != mVirtualByPort.end()) target = it->second;
                if (auto it = mSourceByInputPort.find(dest); it != mSourceByInputPort.end()) target = it->second;
            }
            // Events for ports in neither map, such as the input port of a source just released,
            // are dropped.
            if (!target) continue;
            // Decodes into at most 4096 bytes; n <= 0 (an event with no MIDI byte form, or an
            // error) delivers nothing. The timestamp is the host time at decoding.
            long n = snd_midi_event_decode(decoder, bytes.data(), long(bytes.size()), ev);
            if (n > 0) mSystem->deliverBytes(target, hostTimeNow(), bytes.data(), uint32_t(n));
        }
    }
    snd_midi_event_free(decoder);
}

}  // namespace platform
