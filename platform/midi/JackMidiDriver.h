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
// driver's own thread drains the ring and delivers. Events longer than kMaxEventBytes are
// dropped. Without a running JACK server start() fails and the driver is left out.

#include "platform/midi/MidiSystem.h"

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
    static int process(uint32_t frames, void* arg);
    void drain();

    MidiSystem* mSystem = nullptr;
    _jack_client* mClient = nullptr;
    std::atomic<_jack_port*> mPort{nullptr};  // set once the client is active
    MidiEndpointRef mSource = 0;
    double mSampleRate = 48000.0;
    std::unique_ptr<std::array<Slot, kRingSize>> mRing;
    std::atomic<uint64_t> mHead{0};  // written by JACK's thread
    std::atomic<uint64_t> mTail{0};  // written by the drain thread
    std::atomic<uint64_t> mDropped{0};
    std::atomic<bool> mQuit{false};
    std::thread mThread;
};

}  // namespace platform
