// Short notes across a period boundary through a private dummy-driver JACK server while the
// receiving client's process callback runs late in some cycles: each note-on comes 6 frames
// before a period's end and its note-off 5 frames into the next period. The sending client runs
// ahead of the receiver in the server's graph and, in every other period that holds a note-on,
// sleeps 2 ms after writing, so the receiver's callback starts 2 ms late in exactly those cycles.
// Whatever the cycle's lateness, every note must end: through the JACK MIDI client (which stamps
// events with host times, which the synth plays by) and through the audio client's MIDI port
// (which hands events on with their frame offsets). Skipped when jackd is missing.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "engine/voice/VoiceEngine.h"
#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/audio/JackBackend.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/midi/JackMidiDriver.h"
#include "tests/host/EngineProbe.h"
#include "tests/support/JackTestServer.h"

namespace {

using namespace std::chrono_literals;
using Message = std::array<uint8_t, 3>;

constexpr int kRate = 48000;
constexpr jack_nframes_t kPeriod = 256;
constexpr int kNotes = 300;

Message noteOn(int i) { return {0x90, static_cast<uint8_t>(48 + i % 12), 100}; }
Message noteOff(int i) { return {0x80, static_cast<uint8_t>(48 + i % 12), 0}; }

// In period p of a run: the note-off of note p - 1 at frame 5 and the note-on of note p at frame
// kPeriod - 6; after an even note's note-on it sleeps 2 ms.
struct ShortNoteSender {
    jack_port_t* out = nullptr;
    std::atomic<bool> start{false};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> cycles{0};
    int period = -1;  // JACK's thread: the run's period, -1 when idle

    static int process(jack_nframes_t n, void* self) {
        auto* s = static_cast<ShortNoteSender*>(self);
        bool late = false;
        {
            [[maybe_unused]] const vex_test::UnseenWrites unseen;
            void* midi = jack_port_get_buffer(s->out, n);
            jack_midi_clear_buffer(midi);
            if (s->start.exchange(false)) s->period = 0;
            if (s->period >= 0 && n == kPeriod) {
                const int p = s->period++;
                if (p > 0) jack_midi_event_write(midi, 5, noteOff(p - 1).data(), 3);
                if (p < kNotes) {
                    jack_midi_event_write(midi, n - 6, noteOn(p).data(), 3);
                    late = p % 2 == 0;
                } else {
                    s->period = -1;
                    s->done.store(true);
                }
            }
        }
        if (late) std::this_thread::sleep_for(2ms);
        s->cycles.fetch_add(1);
        return 0;
    }
};

// A server and the sending client, started; the receiver connects to `midi_out` of
// "veldrin-late-sender".
class JackMidiLateCycle : public ::testing::Test {
protected:
    void SetUp() override {
        mServer.emplace(kRate, static_cast<int>(kPeriod));
        mSender.client = mServer->OpenClient("veldrin-late-sender");
        if (!mSender.client) GTEST_SKIP() << mServer->WhyNot();
        sender.out = jack_port_register(mSender.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        ASSERT_NE(sender.out, nullptr);
        jack_set_process_callback(mSender.client, &ShortNoteSender::process, &sender);
        ASSERT_EQ(jack_activate(mSender.client), 0);
    }
    void TearDown() override {
        if (mSender.client) {
            jack_deactivate(mSender.client);
            jack_client_close(mSender.client);
            mSender.client = nullptr;  // closed before `sender` goes
        }
    }
    void connect(const char* port) { ASSERT_EQ(jack_connect(mSender.client, "veldrin-late-sender:midi_out", port), 0); }
    // Plays every note once, from a few cycles after the connection on.
    void play(const std::function<void()>& idle = [] {}) {
        const uint64_t after = sender.cycles.load() + 3;  // the connection carries data by then
        ASSERT_TRUE(vex_test::WaitFor([&] {
            idle();
            return sender.cycles.load() >= after;
        }));
        sender.start = true;
        ASSERT_TRUE(vex_test::WaitFor([&] {
            idle();
            return sender.done.load();
        })) << "the server stopped cycling";
    }

    ShortNoteSender sender;

private:
    std::optional<vex_test::JackTestServer> mServer;
    vex_test::ClientCloser mSender;
};

struct Delivered {
    Message bytes;
    uint64_t time;       // its time stamp
    uint64_t arrivedAt;  // host time when the reader got it
};

struct Reader {
    std::mutex mutex;
    std::vector<Delivered> got;
    static void read(const platform::MidiPacketList* list, void* self) {
        auto* r = static_cast<Reader*>(self);
        const uint64_t now = platform::hostTimeNow();
        std::lock_guard<std::mutex> lock(r->mutex);
        for (uint32_t p = 0; p < list->count; ++p) {
            const platform::MidiPacket& packet = list->packets[p];
            if (packet.length == 3) r->got.push_back({{packet.data[0], packet.data[1], packet.data[2]}, packet.timeStamp, now});
        }
    }
    std::vector<Delivered> messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return got;
    }
};

// Everything delivered, queued in a synth host with its time stamp and rendered slice by slice
// until all of it has played: the notes still held at the end, and the share of the rendered
// time (between the first note-on and the last note-off) that ended slices with a note held.
struct Played {
    int leftOn = 0;
    double heldShare = 0.0;
};
Played playByTime(const std::vector<Delivered>& got) {
    SynthHost host(44100.0f);
    host.resetParameters();
    host.setRenderingActive(true);
    uint64_t last = 0;
    for (const Delivered& d : got) {
        EXPECT_TRUE(host.queueMidiAtTime(d.time, d.bytes, false));
        last = std::max(last, d.time);
    }
    std::vector<float> left(64), right(64);
    const vex::StereoBuffer buffer{left.data(), right.data()};
    const uint64_t sliceTicks = platform::secondsToHostTicks(64.0 / 44100.0);
    uint64_t now = got.front().time;
    int slices = 0, heldSlices = 0;
    for (int slice = 0; slice < 100000; ++slice, now += sliceTicks) {
        host.render(now, &buffer, 64);
        if (now <= last) {
            ++slices;
            heldSlices += host_test::heldNotes(host.synth()) > 0;
        }
        if (now > last + platform::secondsToHostTicks(0.05) && host.queuedTimeMessages() == 0) break;
    }
    host.setRenderingActive(false);
    return {host_test::heldNotes(host.synth()), slices > 0 ? double(heldSlices) / slices : 0.0};
}

TEST_F(JackMidiLateCycle, TheMidiClientStampsByTheFrameClock) {
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    Reader reader;
    platform::MidiSystem system;  // stops the driver before the reader goes
    auto* driver = static_cast<platform::JackMidiDriver*>(
        system.addDriver(std::make_unique<platform::JackMidiDriver>(), "veldrin-late"));
    ASSERT_NE(driver, nullptr);
    platform::MidiClientRef client = 0;
    platform::MidiPortRef port = 0;
    ASSERT_TRUE(system.createClient("veldrin-late", nullptr, nullptr, client));
    ASSERT_TRUE(system.createInputPort(client, "in", &Reader::read, &reader, port));
    ASSERT_TRUE(system.connectSource(port, driver->source()));
    connect("veldrin-late MIDI:midi_in");
    if (HasFatalFailure()) return;
    play();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(vex_test::WaitFor([&] { return reader.messages().size() >= 2 * kNotes; }))
        << "the driver delivered " << reader.messages().size() << " of " << 2 * kNotes << " events";
    const std::vector<Delivered> got = reader.messages();
    ASSERT_EQ(got.size(), std::size_t{2 * kNotes});
    ASSERT_EQ(driver->droppedEvents(), 0u);

    const uint64_t period = platform::secondsToHostTicks(double(kPeriod) / kRate);
    int wentBack = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (i > 0) wentBack += got[i].time < got[i - 1].time;
        // Near the host clock: the frame began before the event arrived (a cycle is read once it
        // began; the event lies within it) and not long before.
        ASSERT_LE(got[i].time, got[i].arrivedAt + period) << i;
        ASSERT_LT(got[i].arrivedAt - std::min(got[i].arrivedAt, got[i].time), platform::secondsToHostTicks(5.0)) << i;
    }
    EXPECT_EQ(wentBack, 0) << "stamps earlier than the one before";
    int reversed = 0;
    for (int n = 0; n < kNotes; ++n) {
        // Sent in this order, one on and one off per period: note n's on is event 2n, its off 2n + 1.
        ASSERT_EQ(got[2 * n].bytes, noteOn(n));
        ASSERT_EQ(got[2 * n + 1].bytes, noteOff(n));
        reversed += got[2 * n + 1].time < got[2 * n].time;
    }
    EXPECT_EQ(reversed, 0) << "note-offs stamped before their note-ons";
    const Played played = playByTime(got);
    EXPECT_EQ(played.leftOn, 0) << "notes left on when played by time stamp";
    std::printf("[ measure  ] %d of %d note-offs stamped before their note-ons; %d notes left on; a note held at "
                "the end of %.0f%% of the slices\n",
                reversed, kNotes, played.leftOn, 100.0 * played.heldShare);

    system.disposePort(port);
    system.disposeClient(client);
    loop.runUntilIdle();
}

// The audio client renders a synth; what its MIDI port receives goes to the synth by frame.
struct AudioSide {
    AppEnvironment* env = nullptr;
    std::vector<float> left = std::vector<float>(platform::JackBackend::kMaxCycleFrames);
    std::vector<float> right = std::vector<float>(platform::JackBackend::kMaxCycleFrames);
    std::atomic<int> held{0};
    std::atomic<int> mostHeld{0};
    std::atomic<uint64_t> cycles{0};

    static void midi(void* self, uint32_t status, uint32_t d1, uint32_t d2, uint32_t offset) {
        auto* a = static_cast<AudioSide*>(self);
        const uint8_t bytes[3] = {uint8_t(status), uint8_t(d1), uint8_t(d2)};
        a->env->handleHostMidi(static_cast<int32_t>(offset), std::span<const uint8_t>(bytes, 3));
    }
    static void render(void* self, float* interleaved, uint32_t frames, uint64_t hostTime) {
        auto* a = static_cast<AudioSide*>(self);
        float* outputs[2] = {a->left.data(), a->right.data()};
        a->env->renderAudio(hostTime, {}, outputs, frames);
        std::fill(interleaved, interleaved + 2 * frames, 0.0f);
        const int held = host_test::heldNotes(a->env->host()->synth());
        a->held.store(held);
        if (held > a->mostHeld.load()) a->mostHeld.store(held);
        a->cycles.fetch_add(1);
    }
};

TEST_F(JackMidiLateCycle, TheAudioClientsPortPlaysByFrame) {
    platform::RunLoop loop;
    platform::ScopedMainRunLoop scoped(loop);
    MessageQueue messages;
    AppEnvironment env(static_cast<float>(kRate), &messages);
    env.host()->resetParameters();
    env.host()->setRenderingActive(true);
    AudioSide side;
    side.env = &env;
    platform::JackBackend backend("veldrin-late-audio");
    backend.setAutoConnect(false);
    backend.setHostMidiCallbacks({&side, &AudioSide::midi, nullptr});
    platform::AudioStreamConfig config;
    config.sampleRate = kRate;
    config.bufferFrames = kPeriod;
    ASSERT_EQ(backend.open(config, &AudioSide::render, &side), platform::kAudioNoErr) << backend.lastError();
    struct Close {
        platform::JackBackend& backend;
        SynthHost& host;
        ~Close() {
            backend.close();
            host.setRenderingActive(false);
        }
    } close{backend, *env.host()};
    ASSERT_EQ(backend.start(), platform::kAudioNoErr);
    connect("veldrin-late-audio:midi_in");
    if (HasFatalFailure()) return;
    const auto pump = [&] { loop.runOnce(0ms); };
    play(pump);
    if (HasFatalFailure()) return;
    const uint64_t settled = side.cycles.load() + 8;
    ASSERT_TRUE(vex_test::WaitFor([&] {
        pump();
        return side.cycles.load() >= settled;
    }));
    EXPECT_GT(side.mostHeld.load(), 0) << "the notes played";
    EXPECT_EQ(side.held.load(), 0) << "notes left on";
    loop.runUntilIdle();
}

}  // namespace
