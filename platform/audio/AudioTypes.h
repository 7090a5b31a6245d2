#pragma once
// Plain types shared by the audio session, the output graph and the device backends: status
// codes, time stamps, buffer lists, the stream format and component descriptions.

#include <cstdint>

namespace platform {

// Result of an audio call: 0 is success, anything else names the failure.
using AudioStatus = int32_t;
inline constexpr AudioStatus kAudioNoErr = 0;
inline constexpr AudioStatus kAudioErrInvalidState = -10;      // call out of order
inline constexpr AudioStatus kAudioErrInvalidComponent = -11;  // unknown component description
inline constexpr AudioStatus kAudioErrInvalidParameter = -12;  // value the unit cannot take
inline constexpr AudioStatus kAudioErrInvalidProperty = -13;   // property not supported
inline constexpr AudioStatus kAudioErrFormat = -14;            // stream format not supported
inline constexpr AudioStatus kAudioErrNoDevice = -20;          // no device, server or file
inline constexpr AudioStatus kAudioErrDevice = -21;            // the device refused a request
inline constexpr AudioStatus kAudioErrInjected = -99;          // failure set up by a test

constexpr uint32_t fourCharCode(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct AudioComponentDescription {
    uint32_t type = 0;
    uint32_t subType = 0;
    uint32_t manufacturer = 0;
    uint32_t flags = 0;
    uint32_t flagsMask = 0;
    friend bool operator==(const AudioComponentDescription&, const AudioComponentDescription&) = default;
};

// The one output unit the graph offers.
inline constexpr AudioComponentDescription kOutputUnitDescription{
    fourCharCode("auou"), fourCharCode("rioc"), fourCharCode("appl"), 0, 0};

inline constexpr uint32_t kFormatLinearPcm = fourCharCode("lpcm");
inline constexpr uint32_t kFormatFlagIsFloat = 1;
inline constexpr uint32_t kFormatFlagIsPacked = 8;

struct AudioStreamFormat {
    double sampleRate = 0.0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
    friend bool operator==(const AudioStreamFormat&, const AudioStreamFormat&) = default;
};

enum class AudioScope : uint32_t { Global = 0, Input = 1, Output = 2 };

// Unit properties that listeners can watch.
inline constexpr uint32_t kPropertyInterAppConnected = 101;
inline constexpr uint32_t kPropertyHostTransportState = 2013;

inline constexpr uint32_t kTimeStampHostTimeValid = 2;

struct AudioTimeStamp {
    double sampleTime = 0.0;
    uint64_t hostTime = 0;  // host clock ticks (platform/foundation/HostClock.h)
    uint32_t flags = 0;
};

struct AudioBuffer {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// The callback's buffers: this system always hands over one interleaved buffer.
struct AudioBufferList {
    uint32_t numberBuffers = 0;
    AudioBuffer buffers[1];
};

using AudioRenderCallback = AudioStatus (*)(void* context, uint32_t* actionFlags,
                                            const AudioTimeStamp* timeStamp, uint32_t bus,
                                            uint32_t frames, AudioBufferList* data);
using AudioPropertyListener = void (*)(void* context, uint32_t property);
// MIDI from an inter-app host: one message with its sample offset in the next rendered buffer.
using HostMidiEventCallback = void (*)(void* context, uint32_t status, uint32_t data1, uint32_t data2,
                                       uint32_t sampleOffset);
using HostSysExCallback = void (*)(void* context, const uint8_t* bytes, uint32_t length);

struct HostMidiCallbacks {
    void* context = nullptr;
    HostMidiEventCallback event = nullptr;
    HostSysExCallback sysEx = nullptr;
};

// Sets flush-to-zero and denormals-are-zero for the calling thread. Every device callback calls
// it first, so denormal numbers never slow the signal path.
void setDenormalsOff() noexcept;
// True when both modes are set on the calling thread (for tests).
bool denormalsAreOff() noexcept;

}  // namespace platform
