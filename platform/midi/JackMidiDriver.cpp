#include "platform/midi/JackMidiDriver.h"
#include "platform/foundation/ThreadStart.h"

#include "platform/foundation/HostClock.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>

namespace platform {
namespace {
// The JACK library prints its connection attempts; a missing server is an ordinary case here.
void silentJackMessages(const char*) {}
}  // namespace

JackMidiDriver::~JackMidiDriver() { stop(); }

bool JackMidiDriver::start(MidiSystem& system, const std::string& clientName) {
    jack_set_error_function(silentJackMessages);
    jack_set_info_function(silentJackMessages);
    jack_status_t status;
    std::string name = clientName + " MIDI";
    mClient = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!mClient) return false;
    mRing = std::make_unique<std::array<Slot, kRingSize>>();
    mSampleRate = double(jack_get_sample_rate(mClient));
    // Active first, port second: the port shows only once it can take a connection.
    jack_set_thread_init_callback(mClient, [](void*) { platform::threadStarted(); }, nullptr);
    const bool active =
        jack_set_process_callback(mClient, &JackMidiDriver::process, this) == 0 && jack_activate(mClient) == 0;
    _jack_port* port =
        active ? jack_port_register(mClient, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0) : nullptr;
    if (!port) {
        if (active) jack_deactivate(mClient);
        jack_client_close(mClient);
        mClient = nullptr;
        return false;
    }
    mPort.store(port, std::memory_order_release);
    mSystem = &system;
    mSource = system.addSource(this, name);
    mQuit.store(false);
    mThread = std::thread([this] {
        platform::threadStarted();
        while (!mQuit.load()) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    return true;
}

void JackMidiDriver::stop() {
    if (mClient) {
        jack_deactivate(mClient);  // no process callback runs after this
        jack_client_close(mClient);
        mClient = nullptr;
        mPort.store(nullptr, std::memory_order_relaxed);
    }
    mQuit.store(true);
    if (mThread.joinable()) mThread.join();
    if (mSystem && mSource) mSystem->removeEndpoint(mSource);
    mSource = 0;
    mSystem = nullptr;
}

int JackMidiDriver::process(uint32_t frames, void* arg) {
    auto* self = static_cast<JackMidiDriver*>(arg);
    _jack_port* port = self->mPort.load(std::memory_order_acquire);
    if (!port) return 0;  // active, port not registered yet
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    const uint64_t cycleStart = hostTimeNow();
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
        const uint64_t head = self->mHead.load(std::memory_order_relaxed);
        if (ev.size == 0 || ev.size > kMaxEventBytes || head - self->mTail.load(std::memory_order_acquire) >= kRingSize) {
            self->mDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        Slot& slot = (*self->mRing)[head & (kRingSize - 1)];
        slot.time = cycleStart + secondsToHostTicks(double(ev.time) / self->mSampleRate);
        slot.length = uint32_t(ev.size);
        for (std::size_t k = 0; k < ev.size; ++k) slot.bytes[k] = ev.buffer[k];
        self->mHead.store(head + 1, std::memory_order_release);
    }
    return 0;
}

void JackMidiDriver::drain() {
    uint64_t tail = mTail.load(std::memory_order_relaxed);
    const uint64_t head = mHead.load(std::memory_order_acquire);
    while (tail != head) {
        const Slot& slot = (*mRing)[tail & (kRingSize - 1)];
        mSystem->deliverBytes(mSource, slot.time, slot.bytes.data(), slot.length);
        ++tail;
        mTail.store(tail, std::memory_order_release);
    }
}

}  // namespace platform
