// The JACK MIDI driver's marks and the time stamps the synth plays by, through a private
// dummy-driver JACK server. The reader of what the driver delivers is held up while the driver's
// ring fills to one slot short of full; then, in one period, a note-on takes the ring's last slot
// late in the period (stamped most of a period ahead) and its note-off, finding no room, becomes
// a mark. The reader is let go at once, so the driver delivers the mark while the
// note-on's time still lies ahead. The mark must not be stamped earlier than the note-on: a
// synth host that plays by time stamp plays the note-on first, and the note ends. Skipped when
// jackd is missing.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "engine/voice/VoiceEngine.h"
#include "host/SynthHost.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/midi/JackMidiDriver.h"
#include "tests/host/EngineProbe.h"
#include "tests/support/JackTestServer.h"

namespace {

using namespace std::chrono_literals;
using Message = std::array<uint8_t, 3>;

constexpr jack_nframes_t kPeriod = 2048;  // at 48000 Hz: the note-on is stamped 42.6 ms ahead
constexpr Message kHold{0xA0, 0x7F, 0x7F};
constexpr Message kFiller{0xA0, 1, 1};
constexpr Message kOn{0x90, 60, 100};
constexpr Message kOff{0x80, 60, 0};

// Writes one script per request in a single period: each message at its frame.
struct Sender {
    jack_port_t* out = nullptr;
    std::vector<std::pair<jack_nframes_t, Message>> script;  // set while idle
    std::atomic<bool> start{false};
    std::atomic<uint64_t> scriptsSent{0};
    std::atomic<uint32_t> written{0};
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t>* releaseAt = nullptr;  // set to a time shortly after a script that asks
    bool releaseAfter = false;                   // set while idle

    static int process(jack_nframes_t n, void* self) {
        auto* s = static_cast<Sender*>(self);
        {
            [[maybe_unused]] const vex_test::UnseenWrites unseen;
            void* midi = jack_port_get_buffer(s->out, n);
            jack_midi_clear_buffer(midi);
            if (s->start.exchange(false)) {
                uint32_t written = 0;
                for (const auto& [frame, message] : s->script) {
                    if (jack_midi_event_write(midi, std::min(frame, n - 1), message.data(), 3) == 0) ++written;
                }
                s->written.store(written);
                // The driver's cycle runs right after this one: the reader goes on 8 ms from now.
                if (s->releaseAfter) s->releaseAt->store(platform::hostTimeNow() + platform::secondsToHostTicks(0.008));
                s->scriptsSent.fetch_add(1);
            }
        }
        s->cycles.fetch_add(1);
        return 0;
    }
};

struct Delivered {
    Message bytes;
    uint64_t time;
};

// What the driver delivers, with its time stamps. On the hold message the delivering thread waits
// until the release time is set and has come.
struct Reader {
    std::mutex mutex;
    std::vector<Delivered> got;
    std::atomic<bool> held{false};
    std::atomic<uint64_t> releaseAt{0};
    std::atomic<bool> quitting{false};

    static void read(const platform::MidiPacketList* list, void* self) {
        auto* r = static_cast<Reader*>(self);
        for (uint32_t p = 0; p < list->count; ++p) {
            const platform::MidiPacket& packet = list->packets[p];
            if (packet.length != 3) continue;
            const Message bytes{packet.data[0], packet.data[1], packet.data[2]};
            {
                std::lock_guard<std::mutex> lock(r->mutex);
                r->got.push_back({bytes, packet.timeStamp});
            }
            if (bytes != kHold) continue;
            r->held.store(true);
            for (int i = 0; i < 300000 && !r->quitting.load(); ++i) {
                const uint64_t at = r->releaseAt.load();
                if (at != 0 && platform::hostTimeNow() >= at) break;
                std::this_thread::sleep_for(100us);
            }
            r->held.store(false);
        }
    }
    std::vector<Delivered> messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return got;
    }
};

TEST(JackMidiMarkTime, ANoteOffMarkedBehindANoteOnInTheRingsLastSlotPlaysAfterIt) {
    vex_test::JackTestServer server(48000, static_cast<int>(kPeriod));
    Sender sender;
    Reader reader;
    sender.releaseAt = &reader.releaseAt;
    vex_test::ClientCloser senderClient{server.OpenClient("veldrin-mark-sender")};  // closed before `sender` goes
    if (!senderClient.client) GTEST_SKIP() << server.WhyNot();
    sender.out = jack_port_register(senderClient.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(sender.out, nullptr);
    jack_set_process_callback(senderClient.client, &Sender::process, &sender);
    ASSERT_EQ(jack_activate(senderClient.client), 0);

    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    platform::MidiSystem system;  // stops the driver before the reader goes
    struct Release {
        Reader& reader;
        ~Release() { reader.quitting = true; }  // the drain thread must not be held at the end
    } release{reader};
    auto* driver = static_cast<platform::JackMidiDriver*>(
        system.addDriver(std::make_unique<platform::JackMidiDriver>(), "veldrin-mark"));
    ASSERT_NE(driver, nullptr);
    platform::MidiClientRef client = 0;
    platform::MidiPortRef port = 0;
    ASSERT_TRUE(system.createClient("veldrin-mark", nullptr, nullptr, client));
    ASSERT_TRUE(system.createInputPort(client, "in", &Reader::read, &reader, port));
    ASSERT_TRUE(system.connectSource(port, driver->source()));
    ASSERT_EQ(jack_connect(senderClient.client, "veldrin-mark-sender:midi_out", "veldrin-mark MIDI:midi_in"), 0);

    // Sends a script in one period and waits a few cycles, until the driver has surely read it.
    const auto send = [&](std::vector<std::pair<jack_nframes_t, Message>> script, bool releaseAfter = false) {
        const uint64_t after = sender.cycles.load() + 2;
        ASSERT_TRUE(vex_test::WaitFor([&] { return sender.cycles.load() >= after; }));
        const uint64_t sent = sender.scriptsSent.load();
        sender.script = std::move(script);
        sender.releaseAfter = releaseAfter;
        sender.start = true;
        ASSERT_TRUE(vex_test::WaitFor([&] { return sender.scriptsSent.load() > sent; })) << "the server stopped cycling";
        ASSERT_EQ(sender.written.load(), sender.script.size()) << "JACK took the whole script in one period";
        const uint64_t read = sender.cycles.load() + 3;
        ASSERT_TRUE(vex_test::WaitFor([&] { return sender.cycles.load() >= read; }));
    };
    const auto fillers = [](std::size_t count) {
        std::vector<std::pair<jack_nframes_t, Message>> script;
        for (std::size_t i = 0; i < count; ++i) script.push_back({static_cast<jack_nframes_t>(i * kPeriod / count), kFiller});
        return script;
    };

    // A period the driver's client is late for can be lost on a busy machine: each step is sent
    // again until the driver has it, and the whole scene is played again
    // should the note-off have found room after all (at most five times).
    bool marked = false;
    std::vector<Delivered> got;
    for (int attempt = 0; attempt < 5 && !marked && !HasFatalFailure(); ++attempt) {
        const std::size_t gotBefore = reader.messages().size();
        reader.releaseAt = 0;
        const uint64_t base = driver->receivedEvents();
        const uint64_t droppedBefore = driver->droppedEvents();
        for (int i = 0; i < 20 && driver->receivedEvents() == base; ++i) send({{0, kHold}});
        ASSERT_TRUE(vex_test::WaitFor([&] { return reader.held.load(); })) << "the reader holds";
        // One slot short of full: the held message still counts.
        const uint64_t target = base + platform::JackMidiDriver::kRingSize - 1;
        for (int i = 0; i < 40 && driver->receivedEvents() < target; ++i) {
            send(fillers(std::min<uint64_t>(kPeriod - 1, target - driver->receivedEvents())));
        }
        ASSERT_EQ(driver->receivedEvents(), target);
        ASSERT_EQ(driver->droppedEvents(), droppedBefore);
        // The note-on in the last slot late in the period, its note-off behind it at the last frame.
        for (int i = 0; i < 20 && driver->receivedEvents() == target; ++i) {
            send({{kPeriod - 256, kOn}, {kPeriod - 1, kOff}}, true);
        }
        // Both in the ring (the driver's cycle came after the reader went on): played again below.
        const bool lastSlot = driver->receivedEvents() == target + 1;
        ASSERT_TRUE(vex_test::WaitFor([&] {
            const std::vector<Delivered> all = reader.messages();
            return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(gotBefore), all.end(),
                               [](const Delivered& d) { return d.bytes[0] == 0x80 && d.bytes[1] == 60; });
        })) << "the note-off arrived";
        const std::vector<Delivered> all = reader.messages();
        got.assign(all.begin() + static_cast<std::ptrdiff_t>(gotBefore), all.end());
        marked = lastSlot &&
                 std::any_of(got.begin(), got.end(), [](const Delivered& d) { return d.bytes == Message{0x80, 60, 64}; });
    }
    if (HasFatalFailure()) return;
    ASSERT_TRUE(marked) << "the note-off never became a mark (the reader went on too early each time)";

    const auto on = std::find_if(got.begin(), got.end(), [](const Delivered& d) { return d.bytes == kOn; });
    const auto off = std::find_if(got.begin(), got.end(), [](const Delivered& d) { return d.bytes[0] == 0x80; });
    ASSERT_NE(on, got.end());
    ASSERT_LT(on, off);
    EXPECT_GE(off->time, on->time) << "the mark is stamped " << double(on->time - off->time) / 1e6
                                   << " ms before the note-on";

    // A synth host that plays by time stamp: everything delivered, queued with its time (its queue
    // fills as well, so the note-off becomes a mark there too), rendered slice by slice.
    SynthHost host(44100.0f);
    host.resetParameters();
    host.setRenderingActive(true);
    for (const Delivered& d : got) {
        const bool queued = host.queueMidiAtTime(d.time, d.bytes, false);
        if (d.bytes == kOn || d.bytes[0] == 0x80) {
            ASSERT_TRUE(queued);
        }
    }
    std::vector<float> left(64), right(64);
    const vex::StereoBuffer buffer{left.data(), right.data()};
    const uint64_t sliceTicks = platform::secondsToHostTicks(64.0 / 44100.0);
    uint64_t now = got.front().time;
    bool notePlayed = false;
    for (int slice = 0; slice < 16000; ++slice, now += sliceTicks) {
        host.render(now, &buffer, 64);
        // Held, or released and sounding on: the note-on has played.
        notePlayed = notePlayed || host.synth().GetVoiceEngine().GetVoiceManager().GetNumSoundingClusters() > 0;
        if (now > off->time + platform::secondsToHostTicks(0.05) && host.queuedTimeMessages() == 0) break;
    }
    host.setRenderingActive(false);
    EXPECT_TRUE(notePlayed) << "the note-on never played";
    EXPECT_EQ(host_test::heldNotes(host.synth()), 0) << "the note-off played before its note-on: the note sounds for good";

    system.disposePort(port);
    system.disposeClient(client);
    loop.runUntilIdle();
}

}  // namespace
