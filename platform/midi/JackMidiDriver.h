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
// SoundEnding.h). Such an event is kept as a mark instead, per channel: one per note number for
// note-offs (release velocity 64 when delivered), one each for the four controllers (all notes
// off delivered as controller 123); all notes off and all sound off clear the note-off marks
// of their channel made before them. From the first mark until the drain thread has delivered
// every mark, every other event is dropped too and further events that end a sound join the
// marks, so nothing received after a mark is delivered before it. The drain thread delivers the
// marks, stamped with the time it does so, after everything the ring held before them, in this
// order per channel: all sound off, all notes off, note-offs by note number, reset all
// controllers, damper release (each only stops sound, so their order among themselves leaves
// the same silence). Events longer than kMaxEventBytes are dropped. The first drop is reported
// once on standard error, from the drain thread.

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

    JackMidiDriver() = default;
    ~JackMidiDriver() override;

    const char* name() const override { return "jack-midi"; }
    bool start(MidiSystem& system, const std::string& clientName) override;
    void stop() override;

    MidiEndpointRef source() const { return mSource; }
    uint64_t droppedEvents() const { return mDropped.load(std::memory_order_relaxed); }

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
    // JACK's thread: keeps an event that ends a sound and found no room.
    void mark(const uint8_t* bytes);
    void drain();
    void deliverMarks();
    void deliverMark(uint8_t status, uint8_t data1, uint8_t data2);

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
    // Marks made (written by JACK's thread) and those of them delivered (by the drain thread);
    // while they differ every event that does not end a sound is dropped.
    std::atomic<uint64_t> mMarksMade{0};
    std::atomic<uint64_t> mMarksDelivered{0};
    bool mDropReported = false;  // the drain thread
    std::atomic<bool> mQuit{false};
    std::thread mThread;
};

}  // namespace platform
