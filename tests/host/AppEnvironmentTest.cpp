#include "host/AppEnvironment.h"

#include "host/EventNotifier.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include "tests/host/EngineProbe.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::NotificationCenter;

struct Buffers {
    std::vector<float> left = std::vector<float>(2048, 0.0f);
    std::vector<float> right = std::vector<float>(2048, 0.0f);
    vex::StereoBuffer stereo{left.data(), right.data()};
};

struct Posted {
    std::string name;
    int64_t number;  // "QZEventInfoParameterIndex" or "noteNumber", -1 when absent
};

class EnvironmentTest : public testing::Test {
protected:
    EnvironmentTest() {
        NotificationCenter::defaultCenter().addObserver(this, "", [this](const platform::Notification& n) {
            if (n.name != kQZEventPluginParameterUpdated && n.name != kNotificationOfChangedProgram &&
                n.name != kNotificationOfKeyOnFromMIDI && n.name != kNotificationOfKeyOffFromMIDI &&
                n.name != kNotificationOfAllKeyOffFromMIDI) {
                return;
            }
            int64_t number = n.userInfo.integer(kQZEventInfoParameterIndex).value_or(-1);
            if (number == -1) number = n.userInfo.integer("noteNumber").value_or(-1);
            posted.push_back({n.name, number});
        });
    }
    ~EnvironmentTest() override { NotificationCenter::defaultCenter().removeObserver(this); }

    void midi(std::vector<uint8_t> bytes) { env.handleMidiInput(nullptr, clock.nowTicks(), bytes.data(), bytes.size()); }
    void hostMidi(std::vector<uint8_t> bytes) { env.handleHostMidi(0, bytes); }
    std::size_t queued() const { return env.host()->queuedTimeMessages() + env.host()->queuedOffsetMessages(); }

    platform::FakeHostClock clock{1'000'000};
    platform::ScopedHostTimeSource source{clock};
    platform::RunLoop loop{platform::RunLoop::Options{.virtualClock = true}};
    platform::ScopedMainRunLoop mainLoop{loop};
    MessageQueue messages;
    AppEnvironment env{44100.0f, &messages};
    std::vector<Posted> posted;
};

TEST(ControlChangeMapTable, NinetyFivePairsAndTheUnmappedControllers) {
    MessageQueue messages;
    AppEnvironment env(44100.0f, &messages);
    const ControlChangeMap& map = env.controlChangeMap();
    EXPECT_EQ(map.size(), 95u);
    const std::set<int32_t> unmapped = {0,  6,  8,  9,  10, 12,  13,  32,  38,  58,  59,  64,  65,  66,  67,  68,  69,
                                        79, 92, 96, 97, 98, 99, 100, 101, 120, 121, 122, 123, 124, 125, 126, 127};
    for (int32_t cc = 0; cc < 128; ++cc) {
        EXPECT_EQ(map.count(cc) == 0, unmapped.count(cc) == 1) << "controller " << cc;
    }
    const std::pair<int32_t, int32_t> samples[] = {{1, 4},    {7, 271},  {21, 27},  {23, 26},  {60, 0},
                                                   {74, 41},  {89, 232}, {95, 239}, {102, 234}, {119, 84}};
    for (const auto& [cc, id] : samples) EXPECT_EQ(env.mappedParameter(cc), id) << "controller " << cc;
    std::set<int32_t> ids;
    for (const auto& entry : map) ids.insert(entry.second);
    EXPECT_EQ(ids.size(), 95u);  // no parameter is mapped twice
    env.buildControlChangeMap();
    EXPECT_EQ(env.controlChangeMap().size(), 95u);
}

TEST_F(EnvironmentTest, MappedControlChangeBecomesAMainQueueWrite) {
    midi({0xB3, 74, 127});
    EXPECT_EQ(queued(), 0u);
    EXPECT_TRUE(posted.empty());  // nothing happens on the delivering thread
    loop.runUntilIdle();
    EXPECT_EQ(env.host()->getParameter(41), 1.0f);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kQZEventPluginParameterUpdated);
    EXPECT_EQ(posted[0].number, 41);
}

TEST_F(EnvironmentTest, ReceiveChannelAppliesToMidiInputButNotToHostMidi) {
    env.host()->setMidiChannel(2);
    midi({0xB3, 74, 127});
    loop.runUntilIdle();
    EXPECT_EQ(queued(), 0u);  // refused by the host's channel test
    EXPECT_EQ(env.host()->getParameter(41), 0.0f);
    EXPECT_TRUE(posted.empty());

    hostMidi({0xB3, 74, 127});
    loop.runUntilIdle();
    EXPECT_EQ(env.host()->getParameter(41), 1.0f);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(EnvironmentTest, ValuesInversionsAndFollowUpNotifications) {
    struct Case {
        uint8_t cc, value;
        int32_t id;
        float expected;
        bool changedProgram;
    };
    const Case cases[] = {
        {21, 0, 27, 1.0f, false},   {21, 127, 27, 0.0f, false}, {4, 127, 89, 0.0f, false},
        {74, 64, 41, 0.503937f, false}, {23, 100, 26, 100 * 0.007874016f, true},
        {22, 100, 28, 100 * 0.007874016f, false}, {119, 127, 84, 1.0f, false},
    };
    for (const Case& c : cases) {
        posted.clear();
        midi({0xB0, c.cc, c.value});
        loop.runUntilIdle();
        SCOPED_TRACE(testing::Message() << "controller " << int(c.cc) << " value " << int(c.value));
        EXPECT_NEAR(env.host()->getParameter(c.id), c.expected, 1e-6f);
        ASSERT_EQ(posted.size(), c.changedProgram ? 2u : 1u);
        EXPECT_EQ(posted[0].number, c.id);
        if (c.changedProgram) {
            EXPECT_EQ(posted[1].name, kNotificationOfChangedProgram);
        }
    }
    // Delay Sync is reached by no controller, but a write of it through the task announces too.
    posted.clear();
    env.applyMappedControlChange(254, 127);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].name, kNotificationOfChangedProgram);
}

TEST_F(EnvironmentTest, UnmappedControlChangesGoToTheHostQueue) {
    midi({0xB0, 64, 127});   // damper
    midi({0xB0, 123, 0});    // all notes off
    midi({0xB0, 0, 5});      // bank select
    loop.runUntilIdle();
    EXPECT_EQ(env.host()->queuedTimeMessages(), 3u);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kNotificationOfAllKeyOffFromMIDI);
}

// All notes off (123-127) and all sound off (120) that the host accepts clear the lit keys, from a
// MIDI device, a host application or a program load; refused ones and other controllers do not.
TEST_F(EnvironmentTest, WhatStopsEveryNoteClearsTheLitKeys) {
    env.host()->setMidiChannel(2);
    struct Case {
        std::vector<uint8_t> bytes;
        bool fromHost;
        bool clears;
    } cases[] = {
        {{0xB2, 123, 0}, false, true}, {{0xB2, 120, 0}, false, true}, {{0xB2, 127, 0}, false, true},
        {{0xB2, 120, 0}, true, true},  {{0xB3, 120, 0}, false, false}, {{0xB3, 123, 0}, true, false},
        {{0xB2, 121, 0}, false, false}, {{0xB2, 122, 0}, false, false},
    };
    for (const Case& c : cases) {
        posted.clear();
        if (c.fromHost) {
            hostMidi(c.bytes);
        } else {
            midi(c.bytes);
        }
        EXPECT_TRUE(posted.empty()) << "nothing is posted on the delivering thread";
        loop.runUntilIdle();
        EXPECT_EQ(posted.size(), c.clears ? 1u : 0u) << int(c.bytes[0]) << " " << int(c.bytes[1]);
        if (!posted.empty()) {
            EXPECT_EQ(posted[0].name, kNotificationOfAllKeyOffFromMIDI);
        }
    }
    posted.clear();
    env.host()->allNotesOff();  // a program load's
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kNotificationOfAllKeyOffFromMIDI);
}

// The main loop runs a control change posted from the MIDI thread as soon as it arrives, not on a
// timer's tick: on a virtual clock that never moves, with the window's 4 ms event timer and its
// frame timer waiting, the loop sleeps until the post wakes it, applies it with no tick fired, and
// the very next render slice hands it to the engine.
TEST_F(EnvironmentTest, AControlChangeFromTheMidiThreadReachesTheEngineInTheNextSlice) {
    int ticks = 0;
    loop.addTimer(0.004, true, [&ticks] { ++ticks; });
    loop.addTimer(1.0 / 60.0, true, [&ticks] { ++ticks; });
    SynthHost& host = *env.host();
    host.setRenderingActive(true);
    const float before = host_test::engineValue(host.synth(), 42);
    ASSERT_NE(before, 1.0f);
    const uint64_t sleepsBefore = loop.sleeps();
    std::thread midiThread([&] {
        while (loop.sleeps() == sleepsBefore) std::this_thread::yield();  // the loop is asleep
        const uint8_t resonance[3] = {0xB0, 71, 127};
        env.handleMidiInput(nullptr, clock.nowTicks(), resonance, 3);
    });
    std::size_t ran = 0;
    for (int pass = 0; pass < 100 && host.getParameter(42) != 1.0f; ++pass) ran += loop.runOnce(std::chrono::seconds(60));
    midiThread.join();
    EXPECT_EQ(ran, 1u);
    EXPECT_EQ(ticks, 0) << "no timer tick was needed";
    EXPECT_EQ(loop.nowNanos(), 0);
    EXPECT_EQ(host.getParameter(42), 1.0f);
    EXPECT_EQ(host.pendingCommands(), 1u);
    EXPECT_EQ(host_test::engineValue(host.synth(), 42), before) << "the engine takes it at a slice's start";
    Buffers out;
    host.render(clock.nowTicks(), &out.stereo, 256);
    EXPECT_EQ(host_test::engineValue(host.synth(), 42), 1.0f);
    EXPECT_EQ(host.pendingCommands(), 0u);
    host.setRenderingActive(false);
}

TEST_F(EnvironmentTest, KeyNotificationsForAcceptedNotes) {
    midi({0x90, 60, 100});
    midi({0x90, 61, 0});
    midi({0x80, 62, 64});
    hostMidi({0x95, 63, 1});
    loop.runUntilIdle();
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0].name, kNotificationOfKeyOnFromMIDI);
    EXPECT_EQ(posted[0].number, 60);
    EXPECT_EQ(posted[1].name, kNotificationOfKeyOffFromMIDI);
    EXPECT_EQ(posted[1].number, 61);
    EXPECT_EQ(posted[2].name, kNotificationOfKeyOffFromMIDI);
    EXPECT_EQ(posted[2].number, 62);
    EXPECT_EQ(posted[3].name, kNotificationOfKeyOnFromMIDI);
    EXPECT_EQ(posted[3].number, 63);
}

TEST_F(EnvironmentTest, RefusedOrNonNoteMessagesPostNoKey) {
    env.host()->setMidiChannel(0);
    midi({0x91, 60, 100});            // other channel: refused
    midi({0xE0, 0, 64});              // pitch bend: accepted, no key
    midi({0x90, 60});                 // two-byte note: refused
    env.handleMidiInput(nullptr, 0, nullptr, 3);
    const uint8_t none[1] = {0x90};
    env.handleMidiInput(nullptr, 0, none, 0);
    loop.runUntilIdle();
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(queued(), 1u);
}

// A keyboard's counts of key-ons from the notifications, as the keyboards keep them: a key-on adds
// one, a key-off takes one away (never below 0), "all keys off" clears every count.
struct KeyCounts {
    std::array<int, 128> count{};

    void on(int64_t note) { ++count[static_cast<std::size_t>(note & 0x7F)]; }
    void off(int64_t note) {
        int& c = count[static_cast<std::size_t>(note & 0x7F)];
        if (c > 0) --c;
    }
    void allOff() { count.fill(0); }
    // Told of one notification.
    void notice(const Posted& p) {
        if (p.name == kNotificationOfKeyOnFromMIDI) on(p.number);
        if (p.name == kNotificationOfKeyOffFromMIDI) off(p.number);
        if (p.name == kNotificationOfAllKeyOffFromMIDI) allOff();
    }
    // Told of one accepted message directly, as if each message had its own notification.
    void message(const std::vector<uint8_t>& m) {
        const uint8_t kind = m[0] & 0xF0;
        if (kind == 0x90 && m[2] != 0) on(m[1]);
        if (kind == 0x80 || (kind == 0x90 && m[2] == 0)) off(m[1]);
        if (kind == 0xB0 && (m[1] == 120 || m[1] >= 123)) allOff();
    }
    std::set<int64_t> lit() const {
        std::set<int64_t> keys;
        for (int n = 0; n < 128; ++n)
            if (count[static_cast<std::size_t>(n)] > 0) keys.insert(n);
        return keys;
    }
};

// The keyboards' lit keys as the notifications leave them.
std::set<int64_t> litKeys(const std::vector<Posted>& posts) {
    KeyCounts keys;
    for (const Posted& p : posts) keys.notice(p);
    return keys.lit();
}

// Notes repeated as a sequencer repeats them (the note-off and the next note-on at one frame, so
// both reach the environment before the main loop runs) and other orderings, in batches that
// each come before one pass of the main loop: whatever the batches, a keyboard counting the
// notifications ends with the counts it would have had from one notification per message, from
// a MIDI device and from a host application; after every note's last note-off no key is lit.
TEST_F(EnvironmentTest, KeyCountsEndAsIfEveryMessageHadItsOwnNotice) {
    using Batch = std::vector<std::vector<uint8_t>>;
    const auto on = [](int n) { return std::vector<uint8_t>{0x90, uint8_t(n), 100}; };
    const auto off = [](int n) { return std::vector<uint8_t>{0x80, uint8_t(n), 64}; };
    const auto zeroOn = [](int n) { return std::vector<uint8_t>{0x90, uint8_t(n), 0}; };
    const std::vector<uint8_t> allNotesOff = {0xB0, 123, 0};
    const int notes[] = {60, 62, 64, 65};
    // Four notes on; `times` batches of an off and the next on per note; then the last offs.
    const auto repeated = [&](int times, bool oneBatch, auto offOf) {
        std::vector<Batch> batches(1);
        for (int n : notes) batches.back().push_back(on(n));
        for (int r = 0; r < times; ++r) {
            if (!oneBatch) batches.emplace_back();
            for (int n : notes) {
                batches.back().push_back(offOf(n));
                batches.back().push_back(on(n));
            }
        }
        if (!oneBatch) batches.emplace_back();
        for (int n : notes) batches.back().push_back(offOf(n));
        return batches;
    };
    struct Case {
        const char* name;
        std::vector<Batch> batches;
        std::set<int64_t> lit;
    };
    const Case cases[] = {
        {"four notes repeated four times, off and on in one batch", repeated(4, false, off), {}},
        {"the same with note-ons of velocity 0 as the offs", repeated(4, false, zeroOn), {}},
        {"the whole run in one batch", repeated(4, true, off), {}},
        {"300 repeats in one batch (past what one pass posts)", repeated(300, true, off), {}},
        {"on, then off and on in one batch", {{on(60)}, {off(60), on(60)}}, {60}},
        {"on and off in one batch", {{on(60), off(60)}}, {}},
        {"on, then off, on and off in one batch", {{on(60)}, {off(60), on(60), off(60)}}, {}},
        {"offs with nothing lit, then an on", {{off(60), off(60), off(60)}, {off(60), on(60)}}, {60}},
        {"held twice, then off and on: still held twice", {{on(60), on(60)}, {off(60), on(60)}, {off(60)}}, {60}},
        {"a note turned on twice keeps its key until its second off", {{on(60), on(60), off(60)}}, {60}},
        {"all notes off between the off and the on", {{on(60), on(62)}, {off(60), allNotesOff, on(60)}}, {60}},
        {"an on, then all notes off in one batch", {{on(60)}, {off(60), on(60), allNotesOff}}, {}},
        {"offs after all notes off", {{on(60), on(62)}, {allNotesOff, off(60), on(62)}, {off(62)}}, {}},
    };
    for (const bool fromHost : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (fromHost ? " (host application)" : " (MIDI device)"));
            KeyCounts told, reference;
            for (const Batch& batch : c.batches) {
                posted.clear();
                for (const auto& m : batch) {
                    fromHost ? hostMidi(m) : midi(m);
                    reference.message(m);
                }
                loop.runUntilIdle();
                for (const Posted& p : posted) told.notice(p);
                EXPECT_EQ(told.count, reference.count) << "after each pass";
                EXPECT_LE(posted.size(), 128u * 2 * 255 + 1) << "one pass posts a bounded number";
                Buffers out;  // the host's queue is taken by the engine
                env.host()->render(clock.nowTicks(), &out.stereo, 256);
            }
            EXPECT_EQ(told.lit(), c.lit);
            midi(allNotesOff);  // the next case starts dark
            loop.runUntilIdle();
        }
    }
}

// Repeated notes from a MIDI thread and from the audio thread (a host application's MIDI, and
// the slices that play it) while the main loop runs the key task among them, now and then an all
// notes off: each note's last message is its note-off, so every key ends dark. Run under
// ThreadSanitizer as well.
TEST(ConcurrencyEnvironmentKeys, RepeatedNotesFromTwoThreadsEndWithNoKeyLit) {
    platform::RunLoop loop{platform::RunLoop::Options{.virtualClock = true, .realtimeCapacity = 4}};
    platform::ScopedMainRunLoop mainLoop{loop};
    MessageQueue messages;
    AppEnvironment env{44100.0f, &messages};
    env.host()->setRenderingActive(true);
    KeyCounts keys;
    std::size_t notices = 0;
    NotificationCenter::defaultCenter().addObserver(&keys, "", [&](const platform::Notification& n) {
        ++notices;
        keys.notice({n.name, n.userInfo.integer("noteNumber").value_or(-1)});
    });
    constexpr int kRounds = 300;
    std::atomic<int> running{2};
    // Each thread plays its own notes: on, kRounds times an off and the next on together, off.
    std::thread midiThread([&] {
        const auto send = [&](uint8_t status, uint8_t note, uint8_t velocity) {
            const uint8_t m[3] = {status, note, velocity};
            env.handleMidiInput(nullptr, platform::hostTimeNow(), m, 3);
        };
        for (uint8_t n = 40; n < 44; ++n) send(0x90, n, 100);
        for (int r = 0; r < kRounds; ++r) {
            for (uint8_t n = 40; n < 44; ++n) {
                send(0x80, n, 0);
                send(0x90, n, 100);
            }
            if (r % 50 == 25) send(0xB0, 123, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        for (uint8_t n = 40; n < 44; ++n) send(0x80, n, 0);
        running.fetch_sub(1);
    });
    std::thread audioThread([&] {
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        const auto send = [&](uint8_t status, uint8_t note, uint8_t velocity) {
            const uint8_t m[3] = {status, note, velocity};
            env.handleHostMidi(0, m);
        };
        for (uint8_t n = 70; n < 74; ++n) send(0x90, n, 100);
        for (int r = 0; r < kRounds; ++r) {
            for (uint8_t n = 70; n < 74; ++n) {
                send(0x90, n, 0);
                send(0x90, n, 100);
            }
            env.renderAudio(platform::hostTimeNow(), {}, outputs, 256);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        for (uint8_t n = 70; n < 74; ++n) send(0x80, n, 0);
        env.renderAudio(platform::hostTimeNow(), {}, outputs, 256);
        running.fetch_sub(1);
    });
    while (running.load() > 0) {
        loop.runOnce();
        std::this_thread::yield();
    }
    midiThread.join();
    audioThread.join();
    loop.runUntilIdle();
    env.host()->setRenderingActive(false);
    EXPECT_GT(notices, 8u);
    EXPECT_EQ(keys.lit(), std::set<int64_t>{});
    NotificationCenter::defaultCenter().removeObserver(&keys);
}

// Bursts of controller values and notes, from a host application (the audio thread) and from a
// MIDI device, through a main queue whose ring has room for two tasks only: the newest value of
// every controller wins, each parameter is written once per burst, and the lit keys end as the
// sound does.
TEST(EnvironmentBursts, TheNewestValueWinsAndTheLitKeysEndAsTheSoundDoes) {
    platform::RunLoop loop{platform::RunLoop::Options{.virtualClock = true, .realtimeCapacity = 2}};
    platform::ScopedMainRunLoop mainLoop{loop};
    MessageQueue messages;
    AppEnvironment env{44100.0f, &messages};
    std::vector<Posted> posted;
    NotificationCenter::defaultCenter().addObserver(&posted, "", [&posted](const platform::Notification& n) {
        int64_t number = n.userInfo.integer(kQZEventInfoParameterIndex).value_or(-1);
        if (number == -1) number = n.userInfo.integer("noteNumber").value_or(-1);
        posted.push_back({n.name, number});
    });
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> burst;
        float cutoff;             // parameter 41 afterwards
        std::set<int64_t> lit;    // lit keys afterwards
    };
    const auto repeat = [](std::vector<std::vector<uint8_t>> burst, int times, std::vector<uint8_t> message) {
        for (int i = 0; i < times; ++i) {
            message[2] = static_cast<uint8_t>(i % 127);
            burst.push_back(message);
        }
        return burst;
    };
    const Case cases[] = {
        {"2725 values of controller 74 ending at 127", [&] {
             auto b = repeat({}, 2724, {0xB0, 74, 0});
             b.push_back({0xB0, 74, 127});
             return b;
         }(), 1.0f, {}},
        {"note-on, 2700 mapped changes, note-off", [&] {
             auto b = repeat({{0x90, 60, 100}}, 2700, {0xB0, 71, 0});
             b.push_back({0x80, 60, 0});
             b.push_back({0xB0, 74, 0});
             return b;
         }(), 0.0f, {}},
        {"two notes, all notes off, one note",
         {{0x90, 60, 100}, {0x90, 64, 100}, {0xB0, 123, 0}, {0x90, 67, 90}, {0xB0, 74, 64}},
         64 * 0.007874016f, {67}},
        {"a note played, stopped and played again", {{0x90, 67, 0}, {0x90, 60, 1}, {0x80, 60, 0}, {0x90, 60, 5}},
         64 * 0.007874016f, {60}},
    };
    for (const bool fromHost : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (fromHost ? " (host application)" : " (MIDI device)"));
            posted.clear();
            for (const auto& m : c.burst) {
                if (fromHost) {
                    env.handleHostMidi(0, m);
                } else {
                    env.handleMidiInput(nullptr, 0, m.data(), m.size());
                }
            }
            EXPECT_EQ(loop.droppedRealtimePosts(), 0u) << "one waiting task per kind at most";
            loop.runUntilIdle();
            EXPECT_FLOAT_EQ(env.host()->getParameter(41), c.cutoff);
            EXPECT_LE(std::count_if(posted.begin(), posted.end(), [](const Posted& p) {
                          return p.name == kQZEventPluginParameterUpdated && p.number == 41;
                      }), 1) << "written once per burst";
            EXPECT_EQ(litKeys(posted), c.lit);
            Buffers out;  // the notes go on to the engine
            env.host()->render(0, &out.stereo, 64);
        }
    }
    NotificationCenter::defaultCenter().removeObserver(&posted);
}

// A main queue whose ring is full when a controller value or a note comes: the request is
// withdrawn, the value and the key state wait, and the loop brings both over once it has made
// room, even when no further message comes; later messages go the usual way.
TEST(EnvironmentBursts, AFullMainQueueDelaysButLosesNothing) {
    platform::RunLoop loop{platform::RunLoop::Options{.virtualClock = true, .realtimeCapacity = 2}};
    platform::ScopedMainRunLoop mainLoop{loop};
    MessageQueue messages;
    AppEnvironment env{44100.0f, &messages};
    std::vector<Posted> posted;
    NotificationCenter::defaultCenter().addObserver(&posted, "", [&posted](const platform::Notification& n) {
        posted.push_back({n.name, n.userInfo.integer("noteNumber").value_or(-1)});
    });
    int others = 0;
    while (loop.postRealtime([&others] { ++others; })) {
    }
    const std::vector<uint8_t> cutoff = {0xB0, 74, 127}, note = {0x90, 60, 100};
    env.handleHostMidi(0, cutoff);
    env.handleHostMidi(0, note);
    EXPECT_EQ(env.host()->getParameter(41), 0.0f) << "not yet written";
    loop.runUntilIdle();
    EXPECT_EQ(others, 2);
    EXPECT_EQ(env.host()->getParameter(41), 1.0f) << "the last value waited for the loop, not for a next message";
    EXPECT_EQ(litKeys(posted), (std::set<int64_t>{60}));
    const std::vector<uint8_t> resonance = {0xB0, 71, 127}, other = {0x90, 64, 100};
    env.handleHostMidi(0, resonance);
    env.handleHostMidi(0, other);
    loop.runUntilIdle();
    EXPECT_EQ(env.host()->getParameter(41), 1.0f);
    EXPECT_EQ(env.host()->getParameter(42), 1.0f);
    EXPECT_EQ(litKeys(posted), (std::set<int64_t>{60, 64}));
    NotificationCenter::defaultCenter().removeObserver(&posted);
}

// The audio thread's side of a burst (queueing notes, storing controller values and key states,
// asking for the main-queue tasks) and the render that takes the held-over rest neither allocate
// nor free.
TEST_F(EnvironmentTest, HostMidiBurstsAndTheirRenderDoNotAllocate) {
    env.host()->resetParameters();
    env.host()->setRenderingActive(true);
    Buffers out;
    {
        vex_test::RenderScope scope;
        for (int i = 0; i < 700; ++i) {
            const uint8_t note[3] = {0x90, static_cast<uint8_t>(40 + i % 40), static_cast<uint8_t>(i % 2 ? 0 : 100)};
            const uint8_t cutoff[3] = {0xB0, 74, static_cast<uint8_t>(i % 128)};
            env.handleHostMidi(i % 256, note);
            env.handleHostMidi(i % 256, cutoff);
        }
        const uint8_t allOff[3] = {0xB0, 123, 0};
        env.handleHostMidi(255, allOff);
        for (int slice = 0; slice < 4; ++slice) env.host()->render(clock.nowTicks(), &out.stereo, 256);
    }
    loop.runUntilIdle();
    env.host()->setRenderingActive(false);
    EXPECT_EQ(env.host()->queuedOffsetMessages(), 0u);
}

TEST_F(EnvironmentTest, RenderAudioNeedsTwoOutputs) {
    std::vector<float> left(128, 7.0f), right(128, 7.0f);
    float* one[1] = {left.data()};
    env.renderAudio(clock.nowTicks(), {}, one, 128);
    EXPECT_EQ(left[0], 7.0f);  // untouched
    float* two[2] = {left.data(), right.data()};
    env.renderAudio(clock.nowTicks(), {}, two, 128);
    for (float s : left) ASSERT_TRUE(std::isfinite(s));
}

TEST(EnvironmentSetup, OnceForTheProcess) {
    platform::RunLoop loop{platform::RunLoop::Options{.virtualClock = true}};
    platform::ScopedMainRunLoop mainLoop{loop};
    AppEnvironment::setup(44100.0f);
    AppEnvironment* first = gAppEnvironment;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->host()->sampleRate(), 44100.0f);
    EXPECT_NE(first->host()->messageQueue(), nullptr);
    AppEnvironment::setup(48000.0f);
    EXPECT_EQ(gAppEnvironment, first);
    EXPECT_EQ(first->host()->sampleRate(), 44100.0f);
}

}  // namespace
