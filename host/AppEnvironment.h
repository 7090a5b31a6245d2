#pragma once
// The audio and MIDI environment: joins the audio output, the MIDI inputs and the synth host.
//
// The audio output calls it as an AudioIOListener (render a slice; MIDI from a host application
// with a sample offset, both on the audio thread). MIDI inputs and on-screen controls call it as
// a MidiInputListener (a complete message with its host time). Control changes found in the
// ControlChangeMap become parameter writes, and accepted notes become key notifications; both
// run as tasks on the main queue, posted without locking or allocating.

#include "host/SynthHost.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>

inline constexpr const char* kNotificationOfKeyOnFromMIDI = "NotificationOfKeyOnFromMIDI";
inline constexpr const char* kNotificationOfKeyOffFromMIDI = "NotificationOfKeyOffFromMIDI";
// Every note stopped (all notes off, all sound off, a program load): the keyboards clear every lit
// key. Posted on the main thread with no object and no userInfo.
inline constexpr const char* kNotificationOfAllKeyOffFromMIDI = "NotificationOfAllKeyOffFromMIDI";
inline constexpr const char* kNotificationOfChangedProgram = "NotificationOfChangedProgram";

class AudioIOListener {
public:
    virtual ~AudioIOListener() = default;
    // Renders `frames` into the first two output buffers (left, right). Audio thread.
    virtual void renderAudio(uint64_t hostTime, std::span<float* const> inputs, std::span<float* const> outputs,
                             uint32_t frames) = 0;
    // MIDI from a host application, `sampleOffset` frames into the next slice. Audio thread.
    virtual void handleHostMidi(int32_t sampleOffset, std::span<const uint8_t> bytes) = 0;
};

class MidiInputListener {
public:
    virtual ~MidiInputListener() = default;
    // A complete message sent at `hostTime`; `source` is not used.
    virtual void handleMidiInput(const void* source, uint64_t hostTime, const uint8_t* bytes, std::size_t count) = 0;
};

using ControlChangeMap = std::map<int32_t, int32_t>;

class AppEnvironment : public AudioIOListener, public MidiInputListener {
public:
    // Once per process: creates the environment into gAppEnvironment, prepares the cloud client
    // and starts its single fetch. Later calls do nothing.
    static void setup(float sampleRate);

    // Creates the host and the map and hands the host the notifier's message queue.
    explicit AppEnvironment(float sampleRate);
    // As above with the given message queue (null: no notices).
    AppEnvironment(float sampleRate, MessageQueue* messageQueue);
    ~AppEnvironment() override;
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    SynthHost* host() const noexcept { return mHost.get(); }
    const ControlChangeMap& controlChangeMap() const noexcept { return mControlChangeMap; }
    void buildControlChangeMap();
    // The parameter id of a mapped controller, or -1.
    int32_t mappedParameter(int32_t controller) const;

    void renderAudio(uint64_t hostTime, std::span<float* const> inputs, std::span<float* const> outputs,
                     uint32_t frames) override;
    void handleHostMidi(int32_t sampleOffset, std::span<const uint8_t> bytes) override;
    void handleMidiInput(const void* source, uint64_t hostTime, const uint8_t* bytes, std::size_t count) override;

    // The main-queue tasks.
    void applyMappedControlChange(int32_t parameterId, uint8_t data);
    void postKeyNotification(uint8_t note, uint8_t velocity);
    static void postAllKeysOff();

private:
    void handleMessage(std::span<const uint8_t> bytes, bool fromHost, uint64_t hostTime, int32_t sampleOffset);

    std::unique_ptr<SynthHost> mHost;
    ControlChangeMap mControlChangeMap;
};

// The single environment; null until AppEnvironment::setup, then never changed.
extern AppEnvironment* gAppEnvironment;
