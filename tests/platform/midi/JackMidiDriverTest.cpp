// The JACK MIDI driver with its ring full, through a private dummy-driver JACK server: a test
// client floods the driver's port while the reader of what the driver delivers is held up, so
// the driver's ring fills and it must drop. What ends a sound is never the event dropped, nor the
// newest pitch bend or controller value: a note-off and a damper release sent after the ring
// filled, and the last of a run of bends and of controller values, arrive after everything the
// ring held, and nothing received after them overtakes them; every note-off kept arrives, also two
// for one note. Skipped when jackd is missing.
//
// Without a server: the marks driven directly (mark and drain on the test's thread), with marks
// made between the drain's steps as JACK's thread could make them.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadStart.h"
#include "platform/midi/FakeMidiDriver.h"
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

// A driver with its port fed by a flooding test client, and a reader that holds the drain thread
// while `reader.holding` is set.
class JackMidiDriverFlood : public ::testing::Test {
protected:
    void SetUp() override {
        mServer.emplace(48000, 256);
        mSender.client = mServer->OpenClient("veldrin-flood-sender");
        if (!mSender.client) GTEST_SKIP() << mServer->WhyNot();
        flood.out = jack_port_register(mSender.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        ASSERT_NE(flood.out, nullptr);
        jack_set_process_callback(mSender.client, &FloodSender::process, &flood);
        ASSERT_EQ(jack_activate(mSender.client), 0);
        mSystem.emplace();
        driver = static_cast<platform::JackMidiDriver*>(
            mSystem->addDriver(std::make_unique<platform::JackMidiDriver>(), "veldrin-flood"));
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(mSystem->createClient("veldrin-flood", nullptr, nullptr, mClient));
        ASSERT_TRUE(mSystem->createInputPort(mClient, "in", &Reader::read, &reader, mPort));
        ASSERT_TRUE(mSystem->connectSource(mPort, driver->source()));
        ASSERT_EQ(jack_connect(mSender.client, "veldrin-flood-sender:midi_out", "veldrin-flood MIDI:midi_in"), 0);
    }
    void TearDown() override {
        reader.holding = false;  // the drain thread must not be held at the end
        if (mSystem) {
            if (mPort) mSystem->disposePort(mPort);
            if (mClient) mSystem->disposeClient(mClient);
            mSystem.reset();  // stops the driver before the reader goes
        }
        mLoop.runUntilIdle();
        if (mSender.client) {
            jack_deactivate(mSender.client);
            jack_client_close(mSender.client);
            mSender.client = nullptr;  // closed before `flood` goes
        }
    }

    // Sends the script in one period and waits until the driver has surely read it.
    void send(std::vector<Message> script) {
        const uint64_t after = flood.cycles.load() + 2;  // the connection carries data by then
        ASSERT_TRUE(vex_test::WaitFor([&] { return flood.cycles.load() >= after; }));
        const uint64_t sent = flood.scriptsSent.load();
        flood.script = std::move(script);
        flood.start = true;
        ASSERT_TRUE(vex_test::WaitFor([&] { return flood.scriptsSent.load() > sent; })) << "the server stopped cycling";
        ASSERT_EQ(flood.written.load(), flood.script.size()) << "JACK took the whole script in one period";
        const uint64_t read = flood.cycles.load() + 4;  // the driver has taken it in, if it ever does
        ASSERT_TRUE(vex_test::WaitFor([&] { return flood.cycles.load() >= read; }));
    }
    // A period the driver's client is too late for is lost on a slow machine (a sanitizer):
    // a step whose repetition does no harm is sent again until its effect shows.
    bool sendUntil(const std::vector<Message>& script, const std::function<bool()>& arrived) {
        for (int attempt = 0; attempt < 20 && !HasFatalFailure(); ++attempt) {
            send(script);
            if (arrived()) return true;
        }
        return false;
    }
    // The first message of `start` holds the reader (the rest wait in the ring); then aftertouch
    // until the ring is full and the driver drops.
    void holdAndFill(const std::vector<Message>& start) {
        reader.held = false;
        reader.holding = true;
        ASSERT_TRUE(sendUntil(start, [&] { return vex_test::WaitFor([&] { return reader.held.load(); }, 1s); }));
        const uint64_t dropped = driver->droppedEvents();
        ASSERT_TRUE(sendUntil(fillers(2700), [&] { return driver->droppedEvents() > dropped; }));
    }

    FloodSender flood;
    Reader reader;
    platform::JackMidiDriver* driver = nullptr;

private:
    std::optional<vex_test::JackTestServer> mServer;
    vex_test::ClientCloser mSender;
    platform::RunLoop mLoop{platform::RunLoop::Options{true, 1024}};
    platform::ScopedMainRunLoop mScoped{mLoop};
    std::optional<platform::MidiSystem> mSystem;
    platform::MidiClientRef mClient = 0;
    platform::MidiPortRef mPort = 0;
};

TEST_F(JackMidiDriverFlood, AFullRingKeepsWhatEndsASoundInOrder) {
    holdAndFill({{0x90, 60, 100}});
    if (HasFatalFailure()) return;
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
    send(ends);
    if (HasFatalFailure()) return;
    ASSERT_GE(driver->droppedEvents(), droppedBefore + 300) << "the driver took the period in";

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
}

// A note played twice (both note-ons in the ring) and released twice while the ring is full:
// voice modes that count how often a note is held (mono, legato, duo) need both note-offs, in
// whatever form they came. All notes off makes the note-offs kept before it unneeded, and the
// wheel's last position after it is kept.
TEST_F(JackMidiDriverFlood, EveryNoteOffKeptArrivesAndTheLastBendAfterAllNotesOff) {
    static constexpr Message kOn{0x90, 60, 100};
    static constexpr Message kMarkedOff{0x80, 60, 64};
    struct Case {
        const char* name;
        std::vector<std::vector<Message>> periods;  // each with aftertouch the full ring drops
        std::vector<Message> marks;                 // what arrives after the ring's contents
    } cases[] = {
        {"two note-offs", {{{0x80, 60, 0}, {0x80, 60, 0}}}, {kMarkedOff, kMarkedOff}},
        {"two note-ons of velocity 0", {{{0x90, 60, 0}, {0x90, 60, 0}}}, {kMarkedOff, kMarkedOff}},
        {"two note-offs in separate periods", {{{0x80, 60, 0}}, {{0x80, 60, 0}}}, {kMarkedOff, kMarkedOff}},
        {"a note-off, all notes off, a note-off",
         {{{0x80, 60, 0}, {0xB0, 123, 0}, {0x80, 61, 0}}},
         {{0xB0, 123, 0}, {0x80, 61, 64}}},
        {"a bend, all notes off, a bend", {{{0xE0, 0, 0x70}, {0xB0, 123, 0}}, {{0xE0, 0, 0x50}}}, {{0xB0, 123, 0}, {0xE0, 0, 0x50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = reader.messages().size();
        holdAndFill({kOn, kOn});
        if (HasFatalFailure()) return;
        for (const std::vector<Message>& period : c.periods) {
            std::vector<Message> script = fillers(50);
            script.insert(script.end(), period.begin(), period.end());
            const uint64_t droppedBefore = driver->droppedEvents();
            send(script);  // once: a note-off sent twice would be two
            if (HasFatalFailure()) return;
            ASSERT_GE(driver->droppedEvents(), droppedBefore + 50) << "the driver took the period in";
        }
        reader.holding = false;
        ASSERT_TRUE(vex_test::WaitFor([&] { return reader.messages().size() >= before + 2 + c.marks.size() &&
                                                   reader.messages().back() == c.marks.back(); }))
            << "the marks arrived";
        // Let a stray further delivery show before the verdict.
        const uint64_t settle = flood.cycles.load() + 8;
        ASSERT_TRUE(vex_test::WaitFor([&] { return flood.cycles.load() >= settle; }));
        const std::vector<Message> all = reader.messages();
        const std::vector<Message> got(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(std::count(got.begin(), got.end(), kOn), 2);
        ASSERT_GE(got.size(), c.marks.size());
        const std::vector<Message> tail(got.end() - static_cast<std::ptrdiff_t>(c.marks.size()), got.end());
        EXPECT_EQ(tail, c.marks);
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Message& m) { return (m[0] & 0xF0) != 0xA0 && m != kOn; }),
                  static_cast<std::ptrdiff_t>(c.marks.size()))
            << "nothing else ends the note";
    }
}

}  // namespace

namespace platform {

// Drives a driver's marks without a server, on the test's thread in the place of both JACK's
// thread (mark) and the drain thread (drain).
struct JackMidiDriverTestAccess {
    static void attach(JackMidiDriver& driver, MidiSystem& system) {
        driver.mSystem = &system;
        driver.mSource = system.addSource(&driver, "jack-midi-marks");
    }
    static bool mark(JackMidiDriver& driver, const std::array<uint8_t, 3>& bytes, uint64_t time = 1) {
        return driver.mark(bytes.data(), bytes.size(), time);
    }
    static void drain(JackMidiDriver& driver) { driver.drain(); }
    static void afterChannelTaken(JackMidiDriver& driver, void (*hook)(JackMidiDriver&, std::size_t)) {
        driver.mAfterChannelTaken = hook;
    }
};

}  // namespace platform

namespace {

using Access = platform::JackMidiDriverTestAccess;

struct Recorder {
    std::vector<Message> got;
    static void read(const platform::MidiPacketList* list, void* self) {
        for (uint32_t p = 0; p < list->count; ++p) {
            const platform::MidiPacket& packet = list->packets[p];
            if (packet.length == 3) static_cast<Recorder*>(self)->got.push_back({packet.data[0], packet.data[1], packet.data[2]});
        }
    }
};

class JackMidiDriverMarks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(system.addDriver(std::make_unique<platform::FakeMidiDriver>(), "marks"), nullptr);  // clients need one
        Access::attach(driver, system);
        ASSERT_TRUE(system.createClient("marks", nullptr, nullptr, mClient));
        ASSERT_TRUE(system.createInputPort(mClient, "in", &Recorder::read, &recorder, mPort));
        ASSERT_TRUE(system.connectSource(mPort, driver.source()));
    }
    void TearDown() override {
        system.disposePort(mPort);
        system.disposeClient(mClient);
        driver.stop();
        loop.runUntilIdle();
    }
    // The last message of channel 0 that sets the wheel: a bend, or all notes off / all sound
    // off (which centre it).
    std::optional<Message> lastWheelMessage() const {
        for (auto it = recorder.got.rbegin(); it != recorder.got.rend(); ++it) {
            if ((*it)[0] == 0xE0 || ((*it)[0] == 0xB0 && ((*it)[1] == 120 || (*it)[1] >= 123))) return *it;
        }
        return std::nullopt;
    }

    platform::RunLoop loop{platform::RunLoop::Options{true, 1024}};
    platform::ScopedMainRunLoop scoped{loop};
    platform::MidiSystem system;
    platform::JackMidiDriver driver;  // stopped before the system goes
    Recorder recorder;

private:
    platform::MidiClientRef mClient = 0;
    platform::MidiPortRef mPort = 0;
};

TEST_F(JackMidiDriverMarks, NoteOffsAreCountedUpToTheirBoundAndClearedByAllNotesOff) {
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(Access::mark(driver, {0x81, 60, 0}));
    ASSERT_TRUE(Access::mark(driver, {0x92, 61, 0}));
    ASSERT_TRUE(Access::mark(driver, {0x82, 61, 30}));
    ASSERT_TRUE(Access::mark(driver, {0x80, 62, 0}));
    ASSERT_TRUE(Access::mark(driver, {0x80, 63, 0}));
    ASSERT_TRUE(Access::mark(driver, {0xB0, 123, 0}));
    ASSERT_TRUE(Access::mark(driver, {0x80, 63, 0}));
    Access::drain(driver);
    std::vector<Message> expected{{0xB0, 123, 0}, {0x80, 63, 64}};
    expected.insert(expected.end(), 255, Message{0x81, 60, 64});
    expected.insert(expected.end(), 2, Message{0x82, 61, 64});
    EXPECT_EQ(recorder.got, expected);
    Access::drain(driver);
    EXPECT_EQ(recorder.got.size(), expected.size()) << "each note-off delivered once";
}

// JACK's thread marks between the drain thread's taking a channel's end marks and its bend (the
// hook runs there): the wheel ends where the sender left it.
TEST_F(JackMidiDriverMarks, ABendMarkedAroundAllNotesOffDuringADrainKeepsItsOrder) {
    struct Case {
        const char* name;
        std::vector<Message> during;  // marked by the hook, once
        Message last;
    } cases[] = {
        {"all notes off, then a bend", {{0xB0, 123, 0}, {0xE0, 0x11, 0x50}}, {0xE0, 0x11, 0x50}},
        {"all sound off, then a bend", {{0xB0, 120, 0}, {0xE0, 0x11, 0x50}}, {0xE0, 0x11, 0x50}},
        {"a bend, then all notes off", {{0xE0, 0x11, 0x50}, {0xB0, 123, 0}}, {0xB0, 123, 0}},
        {"reset all controllers, then a bend", {{0xB0, 121, 0}, {0xE0, 0x11, 0x50}}, {0xE0, 0x11, 0x50}},
    };
    static const std::vector<Message>* during = nullptr;
    Access::afterChannelTaken(driver, [](platform::JackMidiDriver& d, std::size_t channel) {
        if (channel != 0 || during == nullptr) return;
        for (const Message& m : *during) Access::mark(d, m);
        during = nullptr;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.got.clear();
        // A bend already marked when the drain begins.
        ASSERT_TRUE(Access::mark(driver, {0xE0, 0, 0x70}));
        during = &c.during;
        Access::drain(driver);
        EXPECT_EQ(during, nullptr) << "the hook ran";
        Access::drain(driver);
        const std::optional<Message> last = lastWheelMessage();
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(*last, c.last);
    }
    during = nullptr;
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
