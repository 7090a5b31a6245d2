// The MIDI queues with several queuing threads and the render thread; meant to run under
// ThreadSanitizer. Suites are named Concurrency* so they can be selected by name.

#include "host/MidiEventQueue.h"
#include "host/MidiQueues.h"
#include "platform/foundation/HostClock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each stream's messages carry a sequence number in their two data bytes; the status (channel 0)
// tells the streams apart. No stream sends note-offs or pitch bends, which a full queue never
// refuses (it keeps them as marks): note-ons (0x90) carry 13 bits and keep their velocity above
// 0, the others carry 14 bits.
std::array<uint8_t, 3> numbered(uint8_t status, uint32_t seq) {
    if (status == 0x90) {
        return {status, static_cast<uint8_t>((seq >> 6) & 0x7F), static_cast<uint8_t>(0x40 | (seq & 0x3F))};
    }
    return {status, static_cast<uint8_t>((seq >> 7) & 0x7F), static_cast<uint8_t>(seq & 0x7F)};
}

// Two threads queue with host times, one more with sample offsets, and the render thread queues
// with offsets between its slices; the host-time messages are due two slices after they are
// queued, so they wait in the render thread's own store. Every message of every stream must play once,
// in the order its thread queued it, offset-queue messages ahead of host-time ones in each slice,
// and neither queue may ever hold more than its capacity.
TEST(ConcurrencyMidiQueues, SeveralQueuingThreadsAndTheRenderThreadKeepEachThreadsOrder) {
    constexpr uint32_t kPerStream = 3000;
    constexpr uint32_t kFrames = 256;
    constexpr double kRate = 44100.0;
    constexpr std::array<uint8_t, 2> kTimeStreams = {0xF2, 0xA0};
    constexpr uint8_t kOffsetStream = 0xB0;
    constexpr uint8_t kRenderStream = 0x90;  // queued by the render thread itself
    const uint64_t sliceTicks = platform::secondsToHostTicks(kFrames / kRate);

    MidiQueues queues;
    std::atomic<uint64_t> sliceTime{1'000'000'000};
    std::atomic<uint32_t> refused{0};

    std::vector<std::thread> producers;
    for (const uint8_t status : kTimeStreams) {
        producers.emplace_back([&, status] {
            for (uint32_t seq = 0; seq < kPerStream; ++seq) {
                const auto bytes = numbered(status, seq);
                // Never earlier than the message before: due times rise with the slices.
                while (!queues.queueAtTime(sliceTime.load() + 2 * sliceTicks, bytes, false, -1)) {
                    refused.fetch_add(1);
                    std::this_thread::yield();
                }
            }
        });
    }
    producers.emplace_back([&] {
        for (uint32_t seq = 0; seq < kPerStream; ++seq) {
            const auto bytes = numbered(kOffsetStream, seq);
            while (!queues.queueAtOffset(300, bytes, false, -1)) {  // due in the slice after next
                refused.fetch_add(1);
                std::this_thread::yield();
            }
        }
    });

    // The render thread: counts what it gets and every fault it sees.
    std::array<uint32_t, 16> next{};  // expected sequence number per status nibble
    uint32_t played = 0, outOfOrder = 0, timeBeforeOffset = 0, badOffset = 0, overCapacity = 0;
    uint32_t renderQueued = 0;
    constexpr uint32_t kTotal = 4 * kPerStream;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (played < kTotal && Clock::now() < deadline) {
        const uint64_t t = sliceTime.load();
        bool timeSeen = false;
        queues.dispatch(t, kFrames, kRate, [&](uint32_t status, uint32_t d1, uint32_t d2, int32_t offset) {
            ++played;
            const bool fromTimeQueue = status != kOffsetStream && status != kRenderStream;
            if (fromTimeQueue) timeSeen = true;
            if (!fromTimeQueue && timeSeen) ++timeBeforeOffset;
            if (offset < 0 || offset >= static_cast<int32_t>(kFrames)) ++badOffset;
            uint32_t& expected = next[status >> 4];
            const auto want = numbered(static_cast<uint8_t>(status), expected);
            if (d1 != want[1] || d2 != want[2]) ++outOfOrder;
            ++expected;
        });
        if (queues.timeQueueSize() > MidiQueues::kCapacity || queues.offsetQueueSize() > MidiQueues::kCapacity)
            ++overCapacity;
        if (renderQueued < kPerStream) {
            const auto bytes = numbered(kRenderStream, renderQueued);
            if (queues.queueAtOffset(0, bytes, false, -1)) ++renderQueued;
        }
        sliceTime.store(t + sliceTicks);
    }
    for (std::thread& producer : producers) producer.join();

    EXPECT_EQ(played, kTotal);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(timeBeforeOffset, 0u);
    EXPECT_EQ(badOffset, 0u);
    EXPECT_EQ(overCapacity, 0u);
    for (const uint8_t status : {kTimeStreams[0], kTimeStreams[1], kOffsetStream, kRenderStream})
        EXPECT_EQ(next[status >> 4], kPerStream) << "status " << int{status};
    EXPECT_EQ(queues.timeQueueSize(), 0u);
    EXPECT_EQ(queues.offsetQueueSize(), 0u);
    RecordProperty("refusedWhileFull", static_cast<int>(refused.load()));
}

// Four threads queue messages that are not due for a long time while the render thread sweeps
// (taking them into its store): together they get exactly the capacity in, then are refused.
// When the messages fall due they all play, each thread's in its order, and there is room again.
// (No note-offs or pitch bends: a full queue never refuses them; note-ons keep their velocity above 0.)
TEST(ConcurrencyMidiQueues, QueuingThreadsFillTheCapacityExactlyWhileTheRenderThreadSweeps) {
    constexpr int kThreads = 4;
    constexpr uint64_t kFarAway = uint64_t{1} << 62;
    constexpr std::array<uint8_t, kThreads> kStatus = {0xA0, 0xB0, 0x90, 0xF2};
    MidiQueues queues;
    std::array<uint32_t, kThreads> accepted{};
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kThreads; ++p) {
        producers.emplace_back([&, p] {
            const uint8_t status = kStatus[static_cast<std::size_t>(p)];
            uint32_t seq = 0;
            while (queues.queueAtTime(kFarAway, numbered(status, seq), false, -1)) ++seq;
            accepted[static_cast<std::size_t>(p)] = seq;
            finished.fetch_add(1);
        });
    }
    uint32_t playedEarly = 0, overCapacity = 0;
    while (finished.load() < kThreads) {
        queues.dispatch(1'000'000'000, 256, 44100.0,
                        [&](uint32_t, uint32_t, uint32_t, int32_t) { ++playedEarly; });
        if (queues.timeQueueSize() > MidiQueues::kCapacity) ++overCapacity;
    }
    for (std::thread& producer : producers) producer.join();
    EXPECT_EQ(playedEarly, 0u);
    EXPECT_EQ(overCapacity, 0u);

    uint32_t total = 0;
    for (uint32_t n : accepted) total += n;
    EXPECT_EQ(total, MidiQueues::kCapacity);
    EXPECT_EQ(queues.timeQueueSize(), MidiQueues::kCapacity);
    EXPECT_FALSE(queues.queueAtTime(0, numbered(0xA0, 0), false, -1));

    std::array<uint32_t, 16> next{};
    uint32_t outOfOrder = 0, played = 0;
    queues.dispatch(kFarAway, 256, 44100.0, [&](uint32_t status, uint32_t d1, uint32_t d2, int32_t) {
        ++played;
        const auto want = numbered(static_cast<uint8_t>(status), next[status >> 4]++);
        if (d1 != want[1] || d2 != want[2]) ++outOfOrder;
    });
    EXPECT_EQ(played, MidiQueues::kCapacity);
    EXPECT_EQ(outOfOrder, 0u);
    for (std::size_t p = 0; p < kThreads; ++p) EXPECT_EQ(next[kStatus[p] >> 4], accepted[p]) << "thread " << p;
    EXPECT_EQ(queues.timeQueueSize(), 0u);
    EXPECT_TRUE(queues.queueAtTime(0, numbered(0xA0, 0), false, -1));
}

// A producer is held inside its push (it has its place but has not written it) while another
// queues behind it. The render thread's sweeps all complete meanwhile: they take what came before
// the held place and nothing behind it. Once the held message is written, it and those behind
// it follow in order.
TEST(ConcurrencyMidiQueues, TheRenderThreadNeverWaitsForAProducerHeldInsideItsPush) {
    MidiEventQueue queue(64);
    const auto event = [](uint32_t n) {
        MidiEvent e;
        e.size = 3;
        e.hostTime = n;
        return e;
    };
    ASSERT_TRUE(queue.push(event(0)));

    std::atomic<bool> held{false}, release{false}, behindDone{false}, sweepsDone{false};
    std::thread heldProducer([&] {
        MidiEventQueue::Place place;
        const bool reserved = queue.reserve(place);
        EXPECT_TRUE(reserved);
        held.store(true);
        while (!release.load()) std::this_thread::yield();
        if (reserved) queue.publish(place, event(1));
    });
    while (!held.load()) std::this_thread::yield();
    std::thread behind([&] {
        for (uint32_t n = 2; n < 22; ++n) EXPECT_TRUE(queue.push(event(n)));
        behindDone.store(true);
    });
    while (!behindDone.load()) std::this_thread::yield();

    std::vector<uint64_t> taken;
    taken.reserve(64);
    std::thread render([&] {
        for (int slice = 0; slice < 1000; ++slice) {
            queue.sweep([&](MidiEvent& e) {
                taken.push_back(e.hostTime);
                return true;
            });
        }
        sweepsDone.store(true);
    });
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!sweepsDone.load() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool completedWhileHeld = sweepsDone.load();
    EXPECT_TRUE(completedWhileHeld) << "the render thread waited for the held producer";
    release.store(true);
    heldProducer.join();
    behind.join();
    render.join();
    EXPECT_EQ(taken, (std::vector<uint64_t>{0}));
    EXPECT_EQ(queue.size(), 21u);  // the held one and the twenty behind it

    queue.sweep([&](MidiEvent& e) {
        taken.push_back(e.hostTime);
        return true;
    });
    std::vector<uint64_t> expected;
    for (uint64_t n = 0; n < 22; ++n) expected.push_back(n);
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace

namespace {

// Threads flood both queues with aftertouch while each plays its own note on and off, one more
// sends damper releases and all notes off, and one moves the pitch bend up step by step, then
// back to centre as its last message; the render thread takes at most 64 messages a slice, so
// the queues fill and marks are made and played while the threads go on. What ends a sound and
// a pitch bend are never refused, no note may ever play on twice without an end between (a
// note-off overtaken by a later note-on, or lost), nor be left on at the end; the bend never
// plays an older value after a newer one, and the wheel ends at centre.
TEST(ConcurrencyMidiQueues, WhatEndsASoundIsNeverRefusedNorOvertakenUnderAFlood) {
    constexpr int kNoteThreads = 4;
    constexpr int kRounds = 400;
    constexpr int kBendsPerRound = 40;
    MidiQueues queues;
    std::atomic<uint64_t> sliceTime{1'000'000'000};
    std::atomic<int> refusedEnds{0};
    std::atomic<int> running{kNoteThreads + 2};
    std::atomic<int> refusedBends{0};
    constexpr uint32_t kBendSteps = 4000;  // below centre (8192), which comes last

    std::vector<std::thread> producers;
    for (int k = 0; k < kNoteThreads; ++k) {
        producers.emplace_back([&, k] {
            const auto queue = [&](std::array<uint8_t, 3> bytes) {
                return k % 2 == 0 ? queues.queueAtTime(sliceTime.load(), bytes, false, -1)
                                  : queues.queueAtOffset(k * 10, bytes, false, -1);
            };
            const auto note = static_cast<uint8_t>(60 + k);
            for (int round = 0; round < kRounds; ++round) {
                queue({0x90, note, 100});  // may be refused
                for (int i = 0; i < kBendsPerRound; ++i) queue({0xA0, note, 10});
                if (!queue({static_cast<uint8_t>(round % 2 == 0 ? 0x80 : 0x90), note, 0})) refusedEnds.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    producers.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            const std::array<uint8_t, 3> end = round % 100 == 99 ? std::array<uint8_t, 3>{0xB0, 123, 0}
                                                              : std::array<uint8_t, 3>{0xB0, 64, 0};
            if (!queues.queueAtOffset(0, end, false, -1)) refusedEnds.fetch_add(1);
            for (int i = 0; i < kBendsPerRound; ++i) queues.queueAtOffset(0, std::array<uint8_t, 3>{0xA0, 1, 1}, false, -1);
        }
        running.fetch_sub(1);
    });
    producers.emplace_back([&] {
        const auto bend = [&](uint32_t value) {
            const std::array<uint8_t, 3> bytes{0xE3, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)};
            if (!queues.queueAtTime(sliceTime.load(), bytes, false, -1)) refusedBends.fetch_add(1);
        };
        for (uint32_t value = 1; value <= kBendSteps; ++value) bend(value);
        bend(8192);
        running.fetch_sub(1);
    });

    std::array<bool, 128> on{};
    int onTwice = 0;
    int markedNoteOffs = 0;  // played from a mark: release velocity 64 (the threads send 0)
    int slicesWithMarks = 0;
    uint32_t lastBend = 0;
    int bendsBackwards = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    bool settled = false;
    while (Clock::now() < deadline) {
        const bool producersDone = running.load() == 0;
        if (queues.hasMarks()) ++slicesWithMarks;
        int room = 64;  // an engine slower than the threads
        queues.dispatch(sliceTime.load(), 256, 44100.0, [&](uint32_t status, uint32_t d1, uint32_t d2, int32_t) {
            if (room == 0) return false;
            --room;
            if (status == 0x90 && d2 != 0) {
                if (on[d1 & 0x7F]) ++onTwice;
                on[d1 & 0x7F] = true;
            } else if (status == 0x80 || status == 0x90) {
                on[d1 & 0x7F] = false;
                if (d2 == 64) ++markedNoteOffs;
            } else if (status == 0xB0 && d1 == 123) {
                on.fill(false);
            } else if (status == 0xE0) {
                const uint32_t value = d1 | (d2 << 7);
                if (value < lastBend) ++bendsBackwards;
                lastBend = value;
            }
            return true;
        });
        sliceTime.fetch_add(platform::secondsToHostTicks(256 / 44100.0));
        std::this_thread::sleep_for(std::chrono::microseconds(300));  // a period: the threads outrun it
        if (producersDone && queues.timeQueueSize() + queues.offsetQueueSize() == 0 && !queues.hasMarks()) {
            settled = true;
            break;
        }
    }
    for (std::thread& producer : producers) producer.join();
    ASSERT_TRUE(settled);
    EXPECT_EQ(refusedEnds.load(), 0);
    EXPECT_EQ(onTwice, 0);
    EXPECT_EQ(refusedBends.load(), 0);
    EXPECT_EQ(bendsBackwards, 0);
    EXPECT_EQ(lastBend, 8192u) << "the wheel's last position";
    EXPECT_GT(slicesWithMarks, 0) << "the queues filled and marks were made";
    RecordProperty("slicesWithMarks", slicesWithMarks);
    RecordProperty("markedNoteOffs", markedNoteOffs);
    for (int k = 0; k < kNoteThreads; ++k) EXPECT_FALSE(on[static_cast<std::size_t>(60 + k)]) << "note " << 60 + k;
}

}  // namespace

namespace {

// Both queues are full of messages due far ahead, so every note-off is kept as a mark. Threads
// send note-offs of the same notes through both queues, and the render thread sends its own
// between slices, while it plays them with room for only a few messages a slice (so it often
// takes part of a count, and marks are made while it plays). Each note hears exactly as many
// note-offs as were sent: the producers keep fewer than the count's bound waiting.
TEST(ConcurrencyMidiQueues, EveryNoteOffMarkedOfOneNotePlaysExactlyOnce) {
    constexpr int kThreads = 3;
    constexpr int kPerThread = 3000;
    constexpr int kRenderSent = 500;
    constexpr int kMostWaiting = 200;  // below MidiQueues::kMaxNoteOffs
    static_assert(kMostWaiting + 8 < static_cast<int>(MidiQueues::kMaxNoteOffs));
    constexpr std::array<uint8_t, 2> kNotes = {60, 61};
    constexpr uint8_t kRenderNote = 62;
    MidiQueues queues;
    const std::array<uint8_t, 3> pressure{0xA0, 1, 1};
    for (std::size_t i = 0; i < MidiQueues::kCapacity; ++i) {
        ASSERT_TRUE(queues.queueAtTime(uint64_t{1} << 62, pressure, false, -1));
        ASSERT_TRUE(queues.queueAtOffset(std::numeric_limits<int32_t>::max(), pressure, false, -1));
    }
    std::atomic<uint64_t> sliceTime{1'000'000'000};
    std::array<std::atomic<int>, 128> sent{};
    std::array<std::atomic<int>, 128> played{};  // written by the render thread
    std::atomic<int> refused{0};
    std::atomic<int> running{kThreads};
    std::atomic<bool> stop{false};  // the render thread gave up: note-offs were lost

    std::vector<std::thread> producers;
    for (int k = 0; k < kThreads; ++k) {
        producers.emplace_back([&, k] {
            for (int i = 0; i < kPerThread; ++i) {
                const uint8_t note = kNotes[static_cast<std::size_t>(i + k) % kNotes.size()];
                // Sent only while fewer than kMostWaiting of this note wait.
                while (sent[note].load() - played[note].load() >= kMostWaiting) {
                    if (stop.load()) {
                        running.fetch_sub(1);
                        return;
                    }
                    std::this_thread::yield();
                }
                sent[note].fetch_add(1);
                const std::array<uint8_t, 3> off =
                    i % 3 == 0 ? std::array<uint8_t, 3>{0x90, note, 0} : std::array<uint8_t, 3>{0x80, note, 0};
                const bool kept = (i + k) % 2 == 0 ? queues.queueAtTime(sliceTime.load(), off, false, -1)
                                                   : queues.queueAtOffset(i % 50, off, false, -1);
                if (!kept) refused.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }

    int renderSent = 0, wrongVelocity = 0, slices = 0, playedBefore = 0;
    auto lastProgress = Clock::now();
    const auto deadline = Clock::now() + std::chrono::seconds(50);
    while (Clock::now() < deadline) {
        const bool producersDone = running.load() == 0;
        int room = 1 + slices % 7;
        queues.dispatch(sliceTime.load(), 256, 44100.0, [&](uint32_t status, uint32_t d1, uint32_t d2, int32_t) {
            if (room == 0) return false;
            --room;
            if (status == 0x80) {
                played[d1 & 0x7F].fetch_add(1);
                if (d2 != 64) ++wrongVelocity;
            }
            return true;
        });
        ++slices;
        if (renderSent < kRenderSent && sent[kRenderNote].load() - played[kRenderNote].load() < kMostWaiting) {
            sent[kRenderNote].fetch_add(1);
            if (!queues.queueAtOffset(0, std::array<uint8_t, 3>{0x80, kRenderNote, 0}, false, -1)) refused.fetch_add(1);
            ++renderSent;
        }
        sliceTime.fetch_add(platform::secondsToHostTicks(256 / 44100.0));
        if (producersDone && renderSent == kRenderSent && !queues.hasMarks()) break;
        // Nothing marked and nothing played for seconds while the producers wait: note-offs were lost.
        const int playedNow = played[kNotes[0]].load() + played[kNotes[1]].load() + played[kRenderNote].load();
        if (queues.hasMarks() || playedNow != playedBefore) {
            playedBefore = playedNow;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(5)) {
            break;
        }
    }
    stop.store(true);
    for (std::thread& producer : producers) producer.join();

    EXPECT_FALSE(queues.hasMarks());
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(wrongVelocity, 0);
    for (const uint8_t note : {kNotes[0], kNotes[1], kRenderNote}) {
        EXPECT_EQ(played[note].load(), sent[note].load()) << "note " << int{note};
    }
    EXPECT_EQ(sent[kNotes[0]].load() + sent[kNotes[1]].load(), kThreads * kPerThread);
    RecordProperty("slices", slices);
}

}  // namespace
