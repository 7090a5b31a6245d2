// The JACK MIDI driver with its ring full, through a private dummy-driver JACK server: a test
// client floods the driver's port while the reader of what the driver delivers is held up, so
// the driver's ring fills and it must drop. What ends a sound is never the event dropped, nor the
// newest pitch bend or controller value: a note-off and a damper release sent after the ring
// filled, and the last of a run of bends and of controller values, arrive after everything the
// ring held, and nothing received after them overtakes them. Skipped when jackd is missing.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <functional>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadStart.h"
#include "platform/midi/JackMidiDriver.h"
#include "tests/support/JackTestServer.h"

namespace {

using namespace std::chrono_literals;
using Message = std::array<uint8_t, 3>;


// Writes one script per request within a single period, spread over its frames.
struct FloodSender {
    jack_port_t* out = nullptr;
    std::vector<Message> script;  // set while idle
    std::atomic<bool> start{false};
    std::atomic<uint32_t> written{0};
    std::atomic<uint64_t> scriptsSent{0};  // raised after `written` is set
    std::atomic<uint64_t> cycles{0};

    static int process(jack_nframes_t n, void* self) {
        auto* s = static_cast<FloodSender*>(self);
        {
            [[maybe_unused]] const vex_test::UnseenWrites unseen;
            void* midi = jack_port_get_buffer(s->out, n);
            jack_midi_clear_buffer(midi);
            if (s->start.exchange(false)) {
                uint32_t written = 0;
                for (std::size_t i = 0; i < s->script.size(); ++i) {
                    const auto frame = static_cast<jack_nframes_t>(i * n / s->script.size());
                    if (jack_midi_event_write(midi, frame, s->script[i].data(), 3) == 0) ++written;
                }
                s->written.store(written);
                s->scriptsSent.fetch_add(1);
            }
        }
        s->cycles.fetch_add(1);
        return 0;
    }
};

// What the driver delivers; the first delivery waits until released, so the driver's ring fills.
struct Reader {
    std::mutex mutex;
    std::vector<Message> got;
    std::atomic<bool> holding{true};
    std::atomic<bool> held{false};

    static void read(const platform::MidiPacketList* list, void* self) {
        auto* r = static_cast<Reader*>(self);
        for (uint32_t p = 0; p < list->count; ++p) {
            const platform::MidiPacket& packet = list->packets[p];
            if (packet.length != 3) continue;
            std::lock_guard<std::mutex> lock(r->mutex);
            r->got.push_back({packet.data[0], packet.data[1], packet.data[2]});
        }
        r->held.store(true);
        for (int i = 0; i < 60000 && r->holding.load(); ++i) std::this_thread::sleep_for(1ms);
    }
    std::vector<Message> messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return got;
    }
};

// Aftertouch: neither ends a sound nor holds a value the driver keeps, so a full ring drops it.
std::vector<Message> fillers(std::size_t count) { return std::vector<Message>(count, Message{0xA0, 0, 64}); }

TEST(JackMidiDriver, AFullRingKeepsWhatEndsASoundInOrder) {
    vex_test::JackTestServer server(48000, 256);
    FloodSender flood;
    vex_test::ClientCloser sender{server.OpenClient("veldrin-flood-sender")};  // closed before `flood` goes
    if (!sender.client) GTEST_SKIP() << server.WhyNot();
    flood.out = jack_port_register(sender.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(flood.out, nullptr);
    jack_set_process_callback(sender.client, &FloodSender::process, &flood);
    ASSERT_EQ(jack_activate(sender.client), 0);

    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    Reader reader;
    platform::MidiSystem system;  // stops the driver before the reader goes
    struct Release {
        Reader& reader;
        ~Release() { reader.holding = false; }  // the drain thread must not be held at the end
    } release{reader};
    auto* driver = static_cast<platform::JackMidiDriver*>(
        system.addDriver(std::make_unique<platform::JackMidiDriver>(), "veldrin-flood"));
    ASSERT_NE(driver, nullptr);
    platform::MidiClientRef client = 0;
    platform::MidiPortRef port = 0;
    ASSERT_TRUE(system.createClient("veldrin-flood", nullptr, nullptr, client));
    ASSERT_TRUE(system.createInputPort(client, "in", &Reader::read, &reader, port));
    ASSERT_TRUE(system.connectSource(port, driver->source()));
    ASSERT_EQ(jack_connect(sender.client, "veldrin-flood-sender:midi_out", "veldrin-flood MIDI:midi_in"), 0);

    const auto send = [&](std::vector<Message> script) {
        const uint64_t after = flood.cycles.load() + 2;  // the connection carries data by then
        ASSERT_TRUE(vex_test::WaitFor([&] { return flood.cycles.load() >= after; }));
        const uint64_t sent = flood.scriptsSent.load();
        flood.script = std::move(script);
        flood.start = true;
        ASSERT_TRUE(vex_test::WaitFor([&] { return flood.scriptsSent.load() > sent; })) << "the server stopped cycling";
        ASSERT_EQ(flood.written.load(), flood.script.size()) << "JACK took the whole script in one period";
        const uint64_t read = flood.cycles.load() + 4;  // the driver has taken it in, if it ever does
        ASSERT_TRUE(vex_test::WaitFor([&] { return flood.cycles.load() >= read; }));
    };

    // A period the driver's client is too late for is lost on a slow machine (a sanitizer):
    // each step is sent again until its effect shows.
    const auto sendUntil = [&](const std::vector<Message>& script, const std::function<bool()>& arrived) {
        for (int attempt = 0; attempt < 20 && !HasFatalFailure(); ++attempt) {
            send(script);
            if (arrived()) return true;
        }
        return false;
    };
    // The first message holds the reader; then aftertouch until the ring is full and the driver drops.
    ASSERT_TRUE(sendUntil({{0x90, 60, 100}}, [&] { return vex_test::WaitFor([&] { return reader.held.load(); }, 1s); }));
    ASSERT_TRUE(sendUntil(fillers(2700), [&] { return driver->droppedEvents() > 0; }));
    // A note-off and a damper release among aftertouch, all of which the full ring drops, and on
    // channel 3 a run of bends and of controller 74 values that ends at centre and at 127.
    std::vector<Message> ends = fillers(100);
    for (uint8_t i = 0; i < 50; ++i) {
        ends.push_back({0xE2, i, 0x70});
        ends.push_back({0xB2, 74, i});
    }
    ends.push_back({0x83, 60, 0});  // note-off, channel 4
    const std::vector<Message> more = fillers(100);
    ends.insert(ends.end(), more.begin(), more.end());
    ends.push_back({0xB3, 64, 10});  // damper released
    ends.push_back({0xB2, 74, 127});
    ends.push_back({0xE2, 0, 64});
    ends.insert(ends.end(), more.begin(), more.end());
    const uint64_t droppedBefore = driver->droppedEvents();
    ASSERT_TRUE(sendUntil(ends, [&] { return driver->droppedEvents() >= droppedBefore + 300; }));

    reader.holding = false;
    ASSERT_TRUE(vex_test::WaitFor([&] {
        const std::vector<Message> got = reader.messages();
        return !got.empty() && got.back() == Message{0xB3, 64, 0};
    })) << "the damper release arrived";
    // Once the marks are delivered, events are taken again.
    ASSERT_TRUE(sendUntil({{0x90, 62, 100}}, [&] {
        return vex_test::WaitFor([&] { return reader.messages().back() == Message{0x90, 62, 100}; }, 1s);
    }));

    const std::vector<Message> got = reader.messages();
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got.front(), (Message{0x90, 60, 100}));
    const std::size_t fillersGot = got.size() - 6;
    for (std::size_t i = 1; i <= fillersGot; ++i) {
        ASSERT_TRUE(got[i] == (Message{0xA0, 0, 64}) || got[i] == (Message{0x90, 60, 100})) << i;
    }
    // By channel: the controller's and the wheel's last values on channel 3, then the ends on 4.
    EXPECT_EQ(got[got.size() - 5], (Message{0xB2, 74, 127})) << "the controller's last value";
    EXPECT_EQ(got[got.size() - 4], (Message{0xE2, 0, 64})) << "the wheel's last position";
    EXPECT_EQ(got[got.size() - 3], (Message{0x83, 60, 64})) << "the note-off, after everything before it";
    EXPECT_EQ(got[got.size() - 2], (Message{0xB3, 64, 0})) << "then the damper release";
    EXPECT_LE(fillersGot, platform::JackMidiDriver::kRingSize);

    system.disposePort(port);
    system.disposeClient(client);
    loop.runUntilIdle();
}

// A driver whose thread the system cannot start (no room for its stack under an address-space
// limit) is left out with the reason, and its client and port are gone.
TEST(JackMidiDriver, AThreadThatCannotStartLeavesTheDriverOutWithTheReason) {
    vex_test::JackTestServer server(48000, 256);
    vex_test::ClientCloser watcher{server.OpenClient("veldrin-watcher")};
    if (!watcher.client) GTEST_SKIP() << server.WhyNot();
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    platform::MidiSystem system;
    std::string why;
    platform::MidiDriver* started = nullptr;
    platform::detail::setThreadStartFailure(EAGAIN);
    EXPECT_NO_THROW(started = system.addDriver(std::make_unique<platform::JackMidiDriver>(&why), "veldrin-unthreaded"));
    platform::detail::setThreadStartFailure(0);
    EXPECT_EQ(started, nullptr);
    EXPECT_EQ(system.driverCount(), 0u);
    EXPECT_EQ(why, std::string("its thread could not start: ") + std::strerror(EAGAIN));
    EXPECT_EQ(jack_port_by_name(watcher.client, "veldrin-unthreaded MIDI:midi_in"), nullptr) << "the port is gone";
    loop.runUntilIdle();
}

}  // namespace
