/*
 * Implements the two port kinds. An input port is either connected to a source through a port or
 * is the program's virtual destination, and both register the static readPackets with this as
 * context. readPackets then feeds each packet byte to parseByte, which assembles messages in
 * mMessageBytes or mSysexBytes and hands complete ones to the listener through deliver. Each
 * destructor undoes only what its constructor recorded as having succeeded. An output port only
 * creates and disposes its port.
 */
#include "midi/MidiPorts.h"

#include "platform/foundation/HostClock.h"

MidiInputPort::MidiInputPort(platform::MidiSystem& system, platform::MidiClientRef client, const std::string& name,
                             platform::MidiEndpointRef source, MidiInputListener* listener)
    : mListener(listener), mSystem(&system), mClient(client), mEndpoint(source) {
    initBuffers();
    // With client 0 nothing is created and both flags stay false, so the destructor releases
    // nothing.
    if (client != 0 && system.createInputPort(client, name, &MidiInputPort::readPackets, this, mPort)) {
        mPortOk = true;
        system.connectSource(mPort, source);
    }
}

MidiInputPort::MidiInputPort(platform::MidiSystem& system, platform::MidiClientRef client, const std::string& name,
                             MidiInputListener* listener)
    : mListener(listener), mSystem(&system), mClient(client) {
    initBuffers();
    platform::MidiEndpointRef destination = 0;
    if (client != 0 && system.createDestination(client, name, &MidiInputPort::readPackets, this, destination)) {
        mDestinationOk = true;
        // mEndpoint is set only on success and otherwise stays 0.
        mEndpoint = destination;
    }
}

// mSystem stays null here, so the destructor returns at once.
MidiInputPort::MidiInputPort(MidiInputListener* listener) : mListener(listener) { initBuffers(); }

MidiInputPort::~MidiInputPort() {
    if (!mSystem) return;
    // The source is disconnected before its port is disposed.
    if (mPortOk) mSystem->disconnectSource(mPort, mEndpoint);
    if (mDestinationOk) mSystem->disposeEndpoint(mEndpoint);
    if (mPortOk) mSystem->disposePort(mPort);
}

void MidiInputPort::initBuffers() {
    // Both buffers have their full room from the start, so the receive thread never allocates.
    mMessageBytes.reserve(3);
    mSysexBytes.reserve(kMaxSysexBytes);
}

void MidiInputPort::readPackets(const platform::MidiPacketList* list, void* context) {
    if (context) static_cast<MidiInputPort*>(context)->readPackets(list);
}

void MidiInputPort::readPackets(const platform::MidiPacketList* list) {
    if (!list || !list->packets) return;
    const uint64_t now = platform::hostTimeNow();
    for (uint32_t i = 0; i < list->count; ++i) {
        const platform::MidiPacket& packet = list->packets[i];
        // now is read once per list. For a list arriving at 1000 with packet stamps 0 and 950, the
        // bytes are parsed at times 1000 and 950.
        const uint64_t t = packet.timeStamp == 0 ? now : packet.timeStamp;
        if (!packet.data) continue;
        for (uint32_t k = 0; k < packet.length; ++k) parseByte(t, packet.data[k]);
    }
}

void MidiInputPort::deliver(uint64_t t, const uint8_t* bytes, std::size_t count) {
    if (mListener) mListener->handleMidiInput(this, t, bytes, count);
}

void MidiInputPort::parseByte(uint64_t t, uint8_t b) {
    if (b < 0x80) {
        switch (mState) {
            case kSysex:
                // Keep one byte of room for the closing 0xF7.
                if (!mSysexOverflow && mSysexBytes.size() + 1 < kMaxSysexBytes) {
                    mSysexBytes.push_back(b);
                } else {
                    mSysexOverflow = true;
                }
                break;
            case kFirstOfTwo:
                mMessageBytes.push_back(b);
                mState = kSecondOfTwo;
                break;
            case kSecondOfTwo:
            case kOnlyData:
                mMessageBytes.push_back(b);
                mState = kIdle;
                // The message carries the time of its status byte, not of its last data byte.
                deliver(mMessageTime, mMessageBytes.data(), mMessageBytes.size());
                break;
            default:
                break;  // idle: a data byte without a status byte is ignored
        }
        return;
    }
    // For channel status bytes 0x80 to 0xEF, program change and channel pressure take one data
    // byte and the rest take two. For example, 0x93 gives kFirstOfTwo and 0xC5 gives kOnlyData. A
    // new status byte also abandons any partial message, including a system exclusive, whose bytes
    // are then never delivered.
    if (b < 0xF0) {
        mMessageTime = t;
        mMessageBytes.clear();
        mMessageBytes.push_back(b);
        const uint8_t kind = b & 0xF0;
        mState = (kind == 0xC0 || kind == 0xD0) ? kOnlyData : kFirstOfTwo;
        return;
    }
    switch (b) {
        case 0xF0:
            mMessageTime = t;
            mSysexBytes.clear();
            mSysexBytes.push_back(b);
            mSysexOverflow = false;
            mState = kSysex;
            break;
        // Song position pointer takes two data bytes and reuses the channel-message states.
        case 0xF2:
            mMessageTime = t;
            mMessageBytes.clear();
            mMessageBytes.push_back(b);
            mState = kFirstOfTwo;
            break;
        case 0xF7:
            // A 0xF7 outside a system exclusive is ignored, and an overflowed one delivers nothing
            // but clears the flag.
            if (mState == kSysex) {
                mState = kIdle;
                if (!mSysexOverflow) {
                    mSysexBytes.push_back(b);
                    deliver(mMessageTime, mSysexBytes.data(), mSysexBytes.size());
                }
                mSysexOverflow = false;
            }
            break;
        case 0xF6:
        case 0xF8:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFE:
        case 0xFF:
            // These bytes are stamped with their own packet time. The pointer is to the parameter
            // b, so it is valid only during the listener call.
            deliver(t, &b, 1);
            break;
        default:  // 0xF1, 0xF3, 0xF4, 0xF5, 0xF9, 0xFD
            // An abandoned system exclusive loses its collected bytes too.
            mState = kIdle;
            break;
    }
}

MidiOutputPort::MidiOutputPort(platform::MidiSystem& system, platform::MidiClientRef client,
                               platform::MidiEndpointRef destination)
    : mSystem(system), mClient(client), mEndpoint(destination) {
    if (system.createOutputPort(client, "Output", mPort)) mPortOk = true;
}

MidiOutputPort::~MidiOutputPort() {
    if (mPortOk) {
        mSystem.disposePort(mPort);
        // The reset means the port is disposed at most once.
        mPortOk = false;
        mPort = 0;
    }
}
