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
// Time stamps follow JACK's frame clock, not the moment the callback happens to run: a callback
// that starts late must not stamp its events later than those of the next period (a note-on
// late in one period and its note-off early in the next would swap, and the note would ring on).
// A frame's host time is an anchor (a frame and the host time at which it began) plus the
// frames since, at the server's rate. The anchor follows the earliest wake of the callbacks:
//   - a callback that wakes earlier than its cycle's predicted start moves the anchor to itself;
//   - over a window of callbacks (at least 50 ms and 4 callbacks) the smallest lateness of any
//     wake is added to the anchor, so a frame clock that runs slower than the host clock, or a
//     stall the frame clock did not count, is caught up with while single late callbacks move
//     nothing;
//   - an xrun, or a break in the frame clock (a cycle that does not start where the last one
//     ended), anchors afresh at the callback's wake.
// Every stamp is at least the last one given, so re-anchoring never reorders events: a note-off
// is never stamped before its note-on. A note across an anchor moved earlier gets shorter (at
// worst no length at all); one across an anchor moved later (a catch-up, an xrun) gets longer
// by that step, and still ends.
//
// When the ring is full an event is dropped, but never one that ends a sound (a note-off, a
// damper release, all sound off, reset all controllers, all notes off: platform/midi/
// SoundEnding.h), nor the newest pitch bend or the newest value of a controller. Such an event
// is kept as a mark instead, per channel: a count per note number for note-offs (each delivered
// with release velocity 64; the count saturates at 255), one each for the four controllers that
// end a sound (all notes off delivered as controller 123), one per other controller (0-119 but
// the damper, 64) holding its newest value, and one holding the newest pitch bend. A note played
// twice and released twice gets both note-offs: voice modes that count how often a note is held
// need every one. All notes off and all sound off clear the note-off marks and the pitch bend
// mark of their channel made before them (every note stops and the engine centres the wheel);
// reset all controllers leaves the bend mark alone (the engine does not centre the wheel for
// it). From the first mark until the drain thread has delivered every mark, every other event
// is dropped too and further events of those kinds join the marks (a newer value replaces the
// one marked), so nothing received after a mark is delivered before it. The drain thread
// delivers the marks after everything the ring held before them, stamped with the time of the
// newest event marked but never earlier than the time stamp of the last event it delivered: a
// receiver that plays by time stamp plays a mark after everything that arrived ahead of it. The
// order per channel: all sound off, all notes off, note-offs by note number, reset all
// controllers, damper release (each only stops sound, so their order among themselves leaves the
// same silence), then the controllers by number and the pitch bend. Events longer than
// kMaxEventBytes are dropped. The first drop is reported once on standard error, from the drain
// thread.
//
// A channel's four end marks and its bend mark share one atomic word (mChannelMarks). JACK's
// thread changes it with a compare-and-swap loop; all notes off and all sound off set their flag
// and clear the bend in the same step. The drain thread takes the whole word with one exchange
// and delivers from that snapshot, the bend last. So the bend it delivers was marked after every
// all-notes-off it delivers with it, and a bend marked after an all-notes-off never travels
// ahead of it:
//   - all notes off, then a bend, both before the exchange: the snapshot holds both (the bend
//     set after the flag, which cleared any older bend); all notes off is delivered, then the
//     bend;
//   - both after the exchange: both come with the next pass, in the same order;
//   - all notes off before the exchange, the bend after: all notes off now, the bend next pass;
//   - a bend, then all notes off, both before the exchange: the flag cleared the bend; only all
//     notes off is delivered and the wheel is centred, as the sender left it.
// A snapshot can never hold a bend marked before an all-notes-off that is left for a later
// pass, since that all-notes-off cleared it in the same word. Note-off counts and controller
// values live in words of their own: an all-notes-off and a note-off marked around the exchange
// may be delivered in either order, which leaves the same silence (after the first mark, note-
// ons are dropped, so a note-off marked after an all-notes-off ends no note that sounds).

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

    // `startFailure`, when given, hears why the next start() failed although a JACK server runs;
    // it need only live until that start() returns.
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
    friend struct JackMidiDriverTestAccess;

    struct Slot {
        uint64_t time = 0;
        uint32_t length = 0;
        std::array<uint8_t, kMaxEventBytes> bytes{};
    };
    static constexpr std::size_t kChannels = 16;
    static constexpr uint8_t kMaxNoteOffCount = 255;
    // A channel's word in mChannelMarks: four end flags, and the newest pitch bend marked
    // (kBendMarked | 14-bit value << kBendShift) or no bend.
    enum EndMark : uint32_t { kDamperUpMark, kResetControllersMark, kAllNotesOffMark, kAllSoundOffMark };
    static constexpr uint32_t kBendShift = 4;
    static constexpr uint32_t kBendMarked = uint32_t{1} << 18;
    static constexpr uint32_t kBendBits = kBendMarked | (uint32_t{0x3FFF} << kBendShift);

    static int process(uint32_t frames, void* arg);
    // JACK's thread: the host time at which the current cycle's first frame began, by the frame
    // clock (see the top of this file); `frameTime` is the cycle's frame time, `frames` its length
    // and `now` the host time at the callback's start.
    uint64_t cycleStartTime(uint32_t frameTime, uint32_t frames, uint64_t now);
    // JACK's thread: keeps an event that ends a sound or holds a value, and found no room; false
    // for any other event. `time` is the host time of its frame.
    bool mark(const uint8_t* bytes, std::size_t size, uint64_t time);
    // JACK's thread: changes a channel's end flags and bend mark in one step.
    template <typename Change>
    void changeChannelMarks(std::size_t channel, Change&& change);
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

    // The frame clock's anchor and the last stamp given (JACK's thread only).
    bool mClockAnchored = false;
    uint32_t mNextFrameTime = 0;     // where the current cycle should start, by the last one
    uint32_t mLastCycleFrames = 0;
    uint64_t mCycleFrame = 0;        // the current cycle's first frame, counted without wrapping
    uint64_t mAnchorFrame = 0;       // a frame and the host time at which it began
    uint64_t mAnchorTime = 0;
    uint64_t mWindowStart = 0;       // host time at which the current window began
    uint32_t mWindowCycles = 0;      // callbacks in it
    uint64_t mWindowLateness = 0;    // the smallest lateness of a wake in it
    uint64_t mLastStamp = 0;
    std::atomic<bool> mXrun{false};  // set by JACK when a cycle was missed

    // Per channel and note number, the note-off marks made and not yet delivered (channel * 128 +
    // note), and two words per channel of the note numbers that have some (channel * 2 + note /
    // 64). JACK's thread counts up and sets bits; the drain thread takes bits, then counts.
    std::array<std::atomic<uint8_t>, kChannels * 128> mNoteOffCounts{};
    std::array<std::atomic<uint64_t>, kChannels * 2> mNoteOffMarks{};
    // Per channel, the end flags and the bend mark (see the top of this file).
    std::array<std::atomic<uint32_t>, kChannels> mChannelMarks{};
    // Per channel, two words of controller numbers whose newest value is marked, and the values.
    std::array<std::atomic<uint64_t>, kChannels * 2> mControllerMarks{};
    std::array<std::atomic<uint8_t>, kChannels * 128> mControllerValues{};
    // The time stamp of the newest event marked (JACK's thread), and of the last event delivered
    // (the drain thread).
    std::atomic<uint64_t> mMarkTime{0};
    uint64_t mLastDeliveredTime = 0;
    // Marks made (written by JACK's thread) and those of them delivered (by the drain thread);
    // while they differ every event that does not end a sound is dropped.
    std::atomic<uint64_t> mMarksMade{0};
    std::atomic<uint64_t> mMarksDelivered{0};
    bool mDropReported = false;  // the drain thread
    // Tests only: called on the drain thread right after a channel's end flags and bend were taken.
    void (*mAfterChannelTaken)(JackMidiDriver& driver, std::size_t channel) = nullptr;
    std::atomic<bool> mQuit{false};
    std::thread mThread;
    std::string* mStartFailure = nullptr;
};

}  // namespace platform
