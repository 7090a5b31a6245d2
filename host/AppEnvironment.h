#pragma once
// The audio and MIDI environment: joins the audio output, the MIDI inputs and the synth host.
//
// The audio output calls it as an AudioIOListener (render a slice; MIDI from a host application
// with a sample offset, both on the audio thread). MIDI inputs and on-screen controls call it as
// a MidiInputListener (a complete message with its host time). Control changes found in the
// ControlChangeMap become parameter writes, and accepted notes become key notifications; both
// happen on the main thread, handed over without locking, allocating or waiting.
//
// Neither hand-over is a queue that can overflow and lose the newest word:
//   - a mapped control change stores its data byte in its parameter's slot (the newest value
//     replaces a waiting one) and asks for one main-queue task, unless one is already waiting;
//     that task writes every waiting slot, in parameter order;
//   - an accepted note message, or an accepted all notes off / all sound off, updates a table of
//     key states and asks for one main-queue task the same way. The keyboards count each note's
//     key-ons and key-offs (an off at 0 does nothing; "all keys off" sets every count to 0), so
//     what any run of a note's messages does to a count is "take d away, not below 0, then add
//     u". Per note the table holds that pair (an on adds to u; an off takes from u, else adds to
//     d) and the number of all-keys-off it came after; the task posts "all keys off" when one
//     came, then per note d key-offs and u key-ons, and empties the pair. Every keyboard thus
//     ends as if told of each message in turn, whatever count it held and however close the
//     messages came (a note-off and the next note-on at one frame included): the keyboards
//     always end lit exactly for the notes last turned on, as long as each note-on has its
//     note-off (a note turned on twice keeps its key lit until its second note-off, as the
//     keyboards count). d and u stop at 255 per pass of the main loop, which bounds a pass.
// A burst of any length thus costs at most two waiting tasks on the main queue. Should a post
// still find the main queue's ring full, the request is withdrawn; the waiting values and key
// states are kept, and the main loop, which notices the dropped post, brings them over on its
// next pass (as would the next message), so nothing is lost but time.

#include "host/SynthHost.h"
#include "platform/memory/ForkExcludedMemory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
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

// Made with `new`, the object (whose key and controller state the audio and MIDI threads write)
// lives out of forks, like its host.
class AppEnvironment : public AudioIOListener, public MidiInputListener, public platform::ForkExcludedObject {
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

    // Main thread: one parameter write from a controller value, and one key notification.
    void applyMappedControlChange(int32_t parameterId, uint8_t data);
    void postKeyNotification(uint8_t note, uint8_t velocity);
    static void postAllKeysOff();

    // Main thread: the two main-queue tasks. The first writes every waiting controller value; the
    // second brings the keyboards' lit keys up to the key states.
    void applyWaitingControlChanges();
    void updateLitKeys();

private:
    void handleMessage(std::span<const uint8_t> bytes, bool fromHost, uint64_t hostTime, int32_t sampleOffset);
    // Any thread: record a note message (velocity 0: a key-off), or every note stopped, and ask
    // for the key task.
    void noteKeyState(uint8_t note, uint8_t velocity) noexcept;
    void releaseAllKeys() noexcept;
    // Any thread: posts `task` unless one asked for by `posted` is already waiting.
    template <typename F>
    void requestMainTask(std::atomic<bool>& posted, F&& task) noexcept;

    static constexpr int16_t kNoValue = -1;
    static constexpr int kNotes = 128;

    std::unique_ptr<SynthHost> mHost;
    ControlChangeMap mControlChangeMap;

    // Per parameter id: the newest controller data byte waiting for the main thread, or kNoValue.
    std::array<std::atomic<int16_t>, vex::kNumParameters> mWaitingControl;
    std::atomic<bool> mControlTaskPosted{false};
    // Per note, waiting for the main thread: the all-keys-off count the note's messages followed
    // (bits 32-63), the key-offs that take from the keyboards' count (bits 16-31) and the key-ons
    // that add to it after them (bits 0-15).
    std::array<std::atomic<uint64_t>, kNotes> mKeyState{};
    std::atomic<uint32_t> mAllKeysOffCount{0};
    std::atomic<bool> mKeyTaskPosted{false};
    // Run by the main loop after it dropped a real-time post (held weakly there).
    std::shared_ptr<std::function<void()>> mAfterDroppedPost;
    // Main thread: the all-keys-off count the keyboards were last told of.
    uint32_t mAllKeysOffShown = 0;
};

// The single environment; null until AppEnvironment::setup, then never changed.
extern AppEnvironment* gAppEnvironment;
