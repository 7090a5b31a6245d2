#pragma once
// JACK MIDI as a MIDI driver: a JACK client of its own with one MIDI input port ("midi_in"),
// offered as a single source. Other JACK clients connect to the port.
//
// The client is activated before its port is registered: JACK refuses a connection to a port
// whose client is not active yet, and whoever watches the port list (a patchbay, a session
// script) connects the moment the port shows. Until the port exists the process callback does
// nothing.
//
// The process callback copies each event, stamped with the host time of its frame, into a
// fixed single-producer/single-consumer ring (no lock, no allocation on JACK's thread); the
// driver's own thread drains the ring and delivers. Without a running JACK server start() fails
// and the driver is left out.
//
// When the ring is full an event is dropped, but never one that ends a sound (a note-off, a
// damper release, all sound off, reset all controllers, all notes off: platform/midi/
// SoundEnding.h), nor the newest pitch bend or the newest value of a controller. Such an event
// is kept as a mark instead, per channel: one per note number for note-offs (release velocity 64
// when delivered), one each for the four controllers that end a sound (all notes off delivered as
// controller 123), one per other controller (0-119 but the damper, 64) holding its newest value,
// and one holding the newest pitch bend. All notes off and all sound off clear the note-off marks
// and the pitch bend mark of their channel made before them (every note stops and the wheel is
// centred). From the first mark until the drain thread has delivered every mark, every other
// event is dropped too and further events of those kinds join the marks (a newer value replaces
// the one marked), so nothing received after a mark is delivered before it. The drain thread
// delivers the marks after everything the ring held before them, stamped with the frame time of
// the newest event marked but never earlier than the time stamp of the last event it delivered:
// a receiver that plays by time stamp plays a mark after everything that arrived ahead of it. The
// order per channel: all sound off, all notes off, note-offs by note number, reset all
// controllers, damper release (each only stops sound, so their order among themselves leaves the
// same silence), then the controllers by number and the pitch bend. Events longer than
// kMaxEventBytes are dropped. The first drop is reported once on standard error, from the drain
// thread.

#include "platform/midi/MidiSystem.h"
#include "platform/midi/SoundEnding.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

struct _jack_client;
struct _jack_port;

namespace platform {

class JackMidiDriver final : public MidiDriver {
public:
    static constexpr std::size_t kMaxEventBytes = 256;
    // Events, a power of two: more than JACK carries to one port in a period (at most 2,727
    // three-byte events), so a densest period's burst fits while the drain thread sleeps.
    static constexpr std::size_t kRingSize = 4096;

    // `startFailure`, when given, hears why start() failed although a JACK server runs.
    explicit JackMidiDriver(std::string* startFailure = nullptr) : mStartFailure(startFailure) {}
    ~JackMidiDriver() override;

    const char* name() const override { return "jack-midi"; }
    bool start(MidiSystem& system, const std::string& clientName) override;
    void stop() override;

    MidiEndpointRef source() const { return mSource; }
    uint64_t droppedEvents() const { return mDropped.load(std::memory_order_relaxed); }
    // Events taken into the ring so far (marks not counted).
    uint64_t receivedEvents() const { return mHead.load(std::memory_order_relaxed); }

private:
    struct Slot {
        uint64_t time = 0;
        uint32_t length = 0;
        std::array<uint8_t, kMaxEventBytes> bytes{};
    };
    static constexpr std::size_t kChannels = 16;
    // Bits of a channel's four controller marks in mEndMarks (channel * 4 + kind).
    enum EndMark : uint32_t { kDamperUpMark, kResetControllersMark, kAllNotesOffMark, kAllSoundOffMark };

    static int process(uint32_t frames, void* arg);
    // JACK's thread: keeps an event that ends a sound or holds a value, and found no room; false
    // for any other event. `time` is the host time of its frame.
    bool mark(const uint8_t* bytes, std::size_t size, uint64_t time);
    void drain();
    void deliverMarks();
    void deliverMark(uint8_t status, uint8_t data1, uint8_t data2, uint64_t time);

    MidiSystem* mSystem = nullptr;
    _jack_client* mClient = nullptr;
    std::atomic<_jack_port*> mPort{nullptr};  // set once the client is active
    MidiEndpointRef mSource = 0;
    double mSampleRate = 48000.0;
    std::unique_ptr<std::array<Slot, kRingSize>> mRing;
    std::atomic<uint64_t> mHead{0};  // written by JACK's thread
    std::atomic<uint64_t> mTail{0};  // written by the drain thread
    std::atomic<uint64_t> mDropped{0};
    // Per channel, two words of note numbers whose note-off is marked (channel * 2 + note / 64).
    std::array<std::atomic<uint64_t>, kChannels * 2> mNoteOffMarks{};
    std::atomic<uint64_t> mEndMarks{0};
    // Per channel, the newest pitch bend marked (kValueMarked | 14-bit value), or 0.
    static constexpr uint32_t kValueMarked = uint32_t{1} << 15;
    std::array<std::atomic<uint32_t>, kChannels> mBendMarks{};
    // Per channel, two words of controller numbers whose newest value is marked, and the values.
    std::array<std::atomic<uint64_t>, kChannels * 2> mControllerMarks{};
    std::array<std::atomic<uint8_t>, kChannels * 128> mControllerValues{};
    // The frame time of the newest event marked (JACK's thread), and of the last event delivered
    // (the drain thread).
    std::atomic<uint64_t> mMarkTime{0};
    uint64_t mLastDeliveredTime = 0;
    // Marks made (written by JACK's thread) and those of them delivered (by the drain thread);
    // while they differ every event that does not end a sound is dropped.
    std::atomic<uint64_t> mMarksMade{0};
    std::atomic<uint64_t> mMarksDelivered{0};
    bool mDropReported = false;  // the drain thread
    std::atomic<bool> mQuit{false};
    std::thread mThread;
    std::string* mStartFailure = nullptr;
};

}  // namespace platform
