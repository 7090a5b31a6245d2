#pragma once
// Input and output ports of the MIDI layer.
//
// A MidiInputPort receives the bytes of one source (or of the program's own virtual destination)
// on the driver's receive thread, turns them into complete messages and hands each, with its
// host time, to the listener. Its parser state is touched only on that thread. The port is made
// and deleted on the main thread; the client service guarantees that once the destructor has
// disconnected the source (or disposed the destination) no read procedure of this port runs.
//
// Parser (parseByte): states 0 idle, 1 collecting system exclusive, 2 waiting for the first of
// two data bytes, 3 waiting for the second, 4 waiting for the only data byte. There is no running
// status: after a complete message data bytes are ignored until the next status byte. Real-time
// bytes (0xF8, 0xFA-0xFC, 0xFE, 0xFF) and tune request (0xF6) are delivered at once and may come
// between the bytes of another message without disturbing it. 0xF1, 0xF3, 0xF4, 0xF5, 0xF9 and
// 0xFD are dropped and abandon a message in progress. A system exclusive longer than
// kMaxSysexBytes (0xF0 and 0xF7 included) is dropped whole: its remaining bytes are absorbed
// until its end.

#include "host/AppEnvironment.h"
#include "platform/midi/MidiSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MidiInputPort {
public:
    static constexpr std::size_t kMaxSysexBytes = 64 * 1024;

    enum State : int32_t { kIdle = 0, kSysex = 1, kFirstOfTwo = 2, kSecondOfTwo = 3, kOnlyData = 4 };

    // An input port named `name` connected to `source`. A null listener hears nothing.
    MidiInputPort(platform::MidiSystem& system, platform::MidiClientRef client, const std::string& name,
                  platform::MidiEndpointRef source, MidiInputListener* listener);
    // The program's virtual destination named `name`; no port is made.
    MidiInputPort(platform::MidiSystem& system, platform::MidiClientRef client, const std::string& name,
                  MidiInputListener* listener);
    // A detached port (no client): for driving the parser directly.
    explicit MidiInputPort(MidiInputListener* listener);
    ~MidiInputPort();
    MidiInputPort(const MidiInputPort&) = delete;
    MidiInputPort& operator=(const MidiInputPort&) = delete;

    // The read procedure, on the receive thread. A null list does nothing; a packet with time
    // stamp 0 is stamped with the host time at which the list arrived.
    static void readPackets(const platform::MidiPacketList* list, void* context);
    void readPackets(const platform::MidiPacketList* list);
    // One byte at host time t.
    void parseByte(uint64_t t, uint8_t b);

    bool portOk() const noexcept { return mPortOk; }
    bool destinationOk() const noexcept { return mDestinationOk; }
    platform::MidiPortRef port() const noexcept { return mPort; }
    platform::MidiEndpointRef endpoint() const noexcept { return mEndpoint; }
    int32_t state() const noexcept { return mState; }

private:
    void deliver(uint64_t t, const uint8_t* bytes, std::size_t count);
    void initBuffers();

    MidiInputListener* mListener;
    platform::MidiSystem* mSystem = nullptr;
    platform::MidiClientRef mClient = 0;
    bool mPortOk = false;
    platform::MidiPortRef mPort = 0;
    bool mDestinationOk = false;
    platform::MidiEndpointRef mEndpoint = 0;
    int32_t mState = kIdle;
    std::vector<uint8_t> mMessageBytes;
    std::vector<uint8_t> mSysexBytes;
    bool mSysexOverflow = false;
    uint64_t mMessageTime = 0;
};

// A port toward one destination. Nothing is ever sent through it.
class MidiOutputPort {
public:
    MidiOutputPort(platform::MidiSystem& system, platform::MidiClientRef client, platform::MidiEndpointRef destination);
    ~MidiOutputPort();
    MidiOutputPort(const MidiOutputPort&) = delete;
    MidiOutputPort& operator=(const MidiOutputPort&) = delete;

    bool portOk() const noexcept { return mPortOk; }
    platform::MidiPortRef port() const noexcept { return mPort; }
    platform::MidiEndpointRef endpoint() const noexcept { return mEndpoint; }

private:
    platform::MidiSystem& mSystem;
    platform::MidiClientRef mClient;
    platform::MidiEndpointRef mEndpoint;
    bool mPortOk = false;
    platform::MidiPortRef mPort = 0;
};
