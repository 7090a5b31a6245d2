#include "host/MidiQueues.h"

#include "platform/foundation/HostClock.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

namespace {

struct Played {
    uint32_t status, data1, data2;
    int32_t offset;
    bool operator==(const Played&) const = default;
};

std::vector<Played> dispatch(MidiQueues& queues, uint64_t hostTime, uint32_t frames, double rate = 44100.0) {
    std::vector<Played> played;
    played.reserve(64);
    queues.dispatch(hostTime, frames, rate, [&](uint32_t s, uint32_t d1, uint32_t d2, int32_t o) {
        played.push_back({s, d1, d2, o});
    });
    return played;
}

// One slice in which the engine takes at most `room` messages (its input ring); appends them.
void dispatchWithRoom(MidiQueues& queues, uint64_t hostTime, std::size_t room, std::vector<Played>& played) {
    queues.dispatch(hostTime, 256, 44100.0, [&](uint32_t s, uint32_t d1, uint32_t d2, int32_t o) {
        if (room == 0) return false;
        --room;
        played.push_back({s, d1, d2, o});
        return true;
    });
}

// ---- acceptance -------------------------------------------------------------------------------

struct AcceptCase {
    std::vector<uint8_t> bytes;
    int32_t channel;
    bool force;
    bool accepted;
    uint8_t storedStatus;
};

TEST(MidiQueuesAccept, TableOfMessagesAndChannels) {
    const std::vector<AcceptCase> cases = {
        {{}, -1, false, false, 0},
        // one byte: real-time messages only, never channel-tested
        {{0xF8}, 3, false, true, 0xF8},
        {{0xF6}, 3, false, true, 0xF6},
        {{0xFF}, 3, false, true, 0xFF},
        {{0xF1}, -1, false, false, 0},
        {{0xF7}, -1, false, false, 0},
        {{0xF9}, -1, false, false, 0},
        {{0x90}, -1, false, false, 0},
        // two bytes: program change and channel pressure, channel-tested
        {{0xC5, 10}, 5, false, true, 0xC0},
        {{0xD5, 64}, 5, false, true, 0xD0},
        {{0xC5, 10}, 4, false, false, 0},
        {{0xB0, 10}, -1, false, false, 0},
        // three bytes
        {{0x93, 60, 100}, 3, false, true, 0x90},
        {{0x94, 60, 100}, 3, false, false, 0},
        {{0x94, 60, 100}, -1, false, true, 0x90},
        {{0xB5, 0x7B, 0}, 2, true, true, 0xB0},
        {{0xE7, 0, 64}, 7, false, true, 0xE0},
        {{0xF2, 0x10, 0x20}, 3, false, true, 0xF2},
        {{0xC5, 10, 0}, -1, false, false, 0},
        {{0xF0, 1, 2}, -1, false, false, 0},
        {{0xF3, 1, 2}, -1, false, false, 0},
        {{0x40, 1, 2}, -1, false, false, 0},
        // four or more: always
        {{0xF0, 1, 2, 3, 4, 0xF7}, 3, false, true, 0xF0},
        {{0x95, 1, 2, 3}, 3, false, true, 0x95},
    };
    for (const AcceptCase& c : cases) {
        MidiEvent stored;
        const bool accepted = MidiQueues::accept(c.bytes, c.force, c.channel, stored);
        SCOPED_TRACE(testing::Message() << "size " << c.bytes.size() << " status "
                                        << (c.bytes.empty() ? -1 : c.bytes[0]) << " channel " << c.channel);
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            EXPECT_EQ(stored.bytes[0], c.storedStatus);
            EXPECT_EQ(stored.size, c.bytes.size());
        }
    }
}

TEST(MidiQueuesAccept, CallerBytesUntouchedAndSysExCapped) {
    MidiQueues queues;
    const std::vector<uint8_t> note = {0x93, 60, 100};
    EXPECT_TRUE(queues.queueAtTime(0, note, false, 3));
    EXPECT_EQ(note[0], 0x93);

    std::vector<uint8_t> sysex(MidiQueues::kMaxMessageBytes, 0x01);
    sysex.front() = 0xF0;
    EXPECT_TRUE(queues.queueAtTime(0, sysex, false, -1));
    sysex.push_back(0xF7);  // one byte over the cap
    EXPECT_FALSE(queues.queueAtTime(0, sysex, false, -1));
}

TEST(MidiQueuesAccept, FullQueueRefusesInsteadOfGrowing) {
    MidiQueues queues;
    const uint8_t clock[1] = {0xF8};
    for (std::size_t i = 0; i < MidiQueues::kCapacity; ++i) ASSERT_TRUE(queues.queueAtOffset(5000, clock, false, -1));
    EXPECT_FALSE(queues.queueAtOffset(5000, clock, false, -1));
    EXPECT_EQ(queues.offsetQueueSize(), MidiQueues::kCapacity);
}

// ---- the lock-free queue under each of the two ----------------------------------------------

MidiEvent numberedEvent(uint64_t n) {
    MidiEvent e;
    e.size = 3;
    e.hostTime = n;
    return e;
}

// Messages the consumer keeps (not yet due) count against the capacity like those still in the
// ring; the ring's places wrap round many times and the order holds throughout.
TEST(MidiEventQueue, KeptMessagesCountAgainstTheCapacityAcrossManyWrapArounds) {
    MidiEventQueue queue(4);
    uint64_t nextIn = 0, nextOut = 0;
    for (int round = 0; round < 50; ++round) {
        while (queue.push(numberedEvent(nextIn))) ++nextIn;
        ASSERT_EQ(queue.size(), 4u) << "round " << round;
        const uint64_t taking = 1 + static_cast<uint64_t>(round % 3);
        const uint64_t limit = nextOut + taking;
        queue.sweep([&](MidiEvent& e) {
            if (e.hostTime >= limit) return false;  // kept for a later sweep
            EXPECT_EQ(e.hostTime, nextOut);
            ++nextOut;
            return true;
        });
        ASSERT_EQ(nextOut, limit) << "round " << round;
        EXPECT_EQ(queue.size(), 4u - taking);
    }
    EXPECT_GT(nextIn, 100u);
}

// A place taken but not yet written (its producer is still inside its push) stops the consumer
// in front of it: the messages queued behind it wait with it, and then all follow in order.
TEST(MidiEventQueue, AnUnwrittenPlaceHoldsBackWhatIsQueuedBehindIt) {
    MidiEventQueue queue(8);
    ASSERT_TRUE(queue.push(numberedEvent(0)));
    MidiEventQueue::Place place;
    ASSERT_TRUE(queue.reserve(place));
    ASSERT_TRUE(queue.push(numberedEvent(2)));
    ASSERT_TRUE(queue.push(numberedEvent(3)));
    std::vector<uint64_t> taken;
    const auto takeAll = [&](MidiEvent& e) {
        taken.push_back(e.hostTime);
        return true;
    };
    queue.sweep(takeAll);
    EXPECT_EQ(taken, (std::vector<uint64_t>{0}));
    EXPECT_EQ(queue.size(), 3u);
    queue.publish(place, numberedEvent(1));
    queue.sweep(takeAll);
    EXPECT_EQ(taken, (std::vector<uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(queue.size(), 0u);
}

// ---- dispatch -------------------------------------------------------------------------------

class MidiQueuesDispatch : public testing::Test {
protected:
    // 1 tick = 1 ns, starting at one second.
    platform::FakeHostClock clock{1'000'000'000};
    platform::ScopedHostTimeSource source{clock};
    MidiQueues queues;
    static constexpr uint64_t kT = 1'000'000'000;
    static constexpr uint64_t kTenMs = 10'000'000;
};

TEST_F(MidiQueuesDispatch, LateDueAndWaitingHostTimeMessages) {
    const std::vector<uint8_t> late = {0x90, 60, 100};
    const std::vector<uint8_t> early = {0x90, 61, 100};
    ASSERT_TRUE(queues.queueAtTime(kT - kTenMs, late, false, -1));
    ASSERT_TRUE(queues.queueAtTime(kT + kTenMs, early, false, -1));

    // 441 frames: 10 ms later is exactly the next slice's first frame, so it waits.
    EXPECT_EQ(dispatch(queues, kT, 441), (std::vector<Played>{{0x90, 60, 100, 0}}));
    EXPECT_EQ(queues.timeQueueSize(), 1u);
    // A slice that contains its time plays it at 441.
    EXPECT_EQ(dispatch(queues, kT, 512), (std::vector<Played>{{0x90, 61, 100, 441}}));
    EXPECT_EQ(queues.timeQueueSize(), 0u);
}

TEST_F(MidiQueuesDispatch, OffsetMessageCountsDownAcrossSlices) {
    const uint8_t note[3] = {0x90, 64, 90};
    ASSERT_TRUE(queues.queueAtOffset(3000, note, false, -1));
    EXPECT_TRUE(dispatch(queues, 0, 1024).empty());
    EXPECT_TRUE(dispatch(queues, 0, 1024).empty());
    EXPECT_EQ(dispatch(queues, 0, 1024), (std::vector<Played>{{0x90, 64, 90, 952}}));
}

TEST_F(MidiQueuesDispatch, OffsetQueueFirstThenHostTimeQueueEachInOrder) {
    const uint8_t a[3] = {0x90, 1, 1}, b[3] = {0x90, 2, 2}, c[3] = {0x90, 3, 3}, d[1] = {0xF8};
    ASSERT_TRUE(queues.queueAtTime(kT, a, false, -1));
    ASSERT_TRUE(queues.queueAtOffset(100, b, false, -1));
    ASSERT_TRUE(queues.queueAtOffset(10, c, false, -1));
    ASSERT_TRUE(queues.queueAtTime(kT, d, false, -1));
    EXPECT_EQ(dispatch(queues, kT, 256),
              (std::vector<Played>{{0x90, 2, 2, 100}, {0x90, 3, 3, 10}, {0x90, 1, 1, 0}, {0xF8, 0, 0, 0}}));
}

TEST_F(MidiQueuesDispatch, SystemExclusiveIsDiscardedAndShortMessagesPadded) {
    const uint8_t sysex[6] = {0xF0, 1, 2, 3, 4, 0xF7};
    const uint8_t program[2] = {0xC0, 7};
    const uint8_t song[3] = {0xF2, 0x10, 0x20};
    ASSERT_TRUE(queues.queueAtTime(kT, sysex, false, -1));
    ASSERT_TRUE(queues.queueAtTime(kT, program, false, -1));
    ASSERT_TRUE(queues.queueAtTime(kT, song, false, -1));
    EXPECT_EQ(dispatch(queues, kT, 64), (std::vector<Played>{{0xC0, 7, 0, 0}, {0xF2, 0x10, 0x20, 0}}));
    EXPECT_EQ(queues.timeQueueSize(), 0u);
}

TEST_F(MidiQueuesDispatch, DispatchDoesNotAllocate) {
    const uint8_t note[3] = {0x90, 60, 100};
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(queues.queueAtTime(kT + static_cast<uint64_t>(i) * 1'000'000, note, false, -1));
        ASSERT_TRUE(queues.queueAtOffset(i * 100, note, false, -1));
    }
    int played = 0;
    {
        vex_test::RenderScope scope;
        for (int slice = 0; slice < 4; ++slice) {
            queues.dispatch(kT + static_cast<uint64_t>(slice) * 23'219'955, 1024, 44100.0,
                            [&](uint32_t, uint32_t, uint32_t, int32_t) { ++played; });
            EXPECT_TRUE(queues.queueAtOffset(0, note, false, -1));  // the audio-thread producer
        }
    }
    EXPECT_EQ(played, 64 + 3);
}

// The engine takes at most `room` messages a slice (its input ring); what it has no room for
// stays queued, in order, and plays at the start of the next slice, ahead of what falls due there.
TEST_F(MidiQueuesDispatch, WhatTheEngineHasNoRoomForPlaysAtTheStartOfTheNextSlice) {
    const uint8_t on[3] = {0x90, 60, 100};
    const uint8_t off[3] = {0x80, 60, 0};
    const uint8_t later[3] = {0x90, 62, 100};
    ASSERT_TRUE(queues.queueAtOffset(10, on, false, -1));
    for (uint32_t i = 0; i < 600; ++i) {
        const uint8_t bend[3] = {0xE0, static_cast<uint8_t>(i & 0x7F), 64};
        ASSERT_TRUE(queues.queueAtOffset(20 + static_cast<int32_t>(i % 200), bend, false, -1));
    }
    ASSERT_TRUE(queues.queueAtOffset(250, off, false, -1));
    ASSERT_TRUE(queues.queueAtOffset(300, later, false, -1));  // due in the second slice, at 44
    ASSERT_TRUE(queues.queueAtTime(kT, on, false, -1));        // due at once, behind the offset queue

    const auto slice = [&](uint64_t time, std::size_t room) {
        std::vector<Played> played;
        dispatchWithRoom(queues, time, room, played);
        return played;
    };
    const std::vector<Played> first = slice(kT, 512);
    ASSERT_EQ(first.size(), 512u);
    EXPECT_EQ(first.front(), (Played{0x90, 60, 100, 10}));
    EXPECT_EQ(first.back(), (Played{0xE0, 510 & 0x7F, 64, 20 + 510 % 200}));

    const std::vector<Played> second = slice(kT + 5'804'988, 512);
    ASSERT_EQ(second.size(), 89u + 1 + 1 + 1);
    EXPECT_EQ(second[0], (Played{0xE0, 511 & 0x7F, 64, 0}));
    EXPECT_EQ(second[88], (Played{0xE0, 599 & 0x7F, 64, 0}));
    EXPECT_EQ(second[89], (Played{0x80, 60, 0, 0})) << "the note-off held over plays at the first frame";
    EXPECT_EQ(second[90], (Played{0x90, 62, 100, 44}));
    EXPECT_EQ(second[91], (Played{0x90, 60, 100, 0})) << "host-time messages wait behind the held-over ones";
    EXPECT_EQ(queues.offsetQueueSize() + queues.timeQueueSize(), 0u);
}

// A full queue refuses messages but never a note-off: the note-off is kept, everything else is
// refused until it has played, and it plays after everything accepted before it.
TEST_F(MidiQueuesDispatch, AFullQueueNeverRefusesANoteOff) {
    const uint8_t on[3] = {0x90, 60, 100};
    for (std::size_t i = 0; i < MidiQueues::kCapacity; ++i) ASSERT_TRUE(queues.queueAtOffset(0, on, false, -1));
    const uint8_t off60[3] = {0x81, 60, 10};
    const uint8_t off62[3] = {0x90, 62, 0};
    const uint8_t program[2] = {0xC0, 5};
    EXPECT_TRUE(queues.queueAtOffset(0, off60, false, -1));
    EXPECT_TRUE(queues.queueAtTime(kT, off62, false, -1)) << "the other queue has room, but must not overtake";
    EXPECT_FALSE(queues.queueAtTime(kT, program, false, -1)) << "nothing overtakes a waiting note-off";
    EXPECT_FALSE(queues.queueAtOffset(0, on, false, -1));
    EXPECT_TRUE(queues.hasMarks());

    std::vector<Played> played;
    played.reserve(MidiQueues::kCapacity + 8);
    for (int slice = 0; slice < 12; ++slice) dispatchWithRoom(queues, kT, 512, played);
    ASSERT_EQ(played.size(), MidiQueues::kCapacity + 2);
    EXPECT_EQ(played[MidiQueues::kCapacity - 1], (Played{0x90, 60, 100, 0}));
    EXPECT_EQ(played[MidiQueues::kCapacity], (Played{0x80, 60, 64, 0}));
    EXPECT_EQ(played[MidiQueues::kCapacity + 1], (Played{0x80, 62, 64, 0}));
    EXPECT_FALSE(queues.hasMarks());
    EXPECT_TRUE(queues.queueAtTime(kT, program, false, -1)) << "room again once the note-offs played";
}

// What ends a sound is never refused by a full queue: it is marked and plays after everything
// accepted before it; while marks wait nothing else is accepted. All notes off and all sound off
// make the note-off marks before them unnecessary.
TEST_F(MidiQueuesDispatch, WhatEndsASoundIsMarkedInOrderAndSupersededByAllNotesOff) {
    using Bytes = std::vector<uint8_t>;
    struct Step {
        bool atTime;  // the host-time queue (else the offset queue, which is the full one)
        Bytes bytes;
        bool accepted;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Played> marks;  // what plays after the queued messages
    } cases[] = {
        {"note-off, damper up; a note-on, damper down and aftertouch refused",
         {{false, {0x80, 60, 0}, true}, {false, {0xB0, 64, 0}, true}, {false, {0xA0, 60, 9}, false},
          {true, {0x90, 61, 100}, false}, {false, {0xB0, 64, 127}, false}},
         {{0x80, 60, 64, 0}, {0xB0, 64, 0, 0}}},
        {"all notes off supersedes the note-offs and the bend before it, not those after",
         {{false, {0x80, 60, 0}, true}, {false, {0x91, 61, 0}, true}, {false, {0xE0, 0, 0x70}, true},
          {false, {0xB3, 123, 0}, true}, {false, {0x80, 62, 0}, true}, {false, {0xE5, 0, 0x30}, true}},
         {{0xB0, 123, 0, 0}, {0x80, 62, 64, 0}, {0xE0, 0, 0x30, 0}}},
        {"the newest pitch bend is kept: the wheel back at centre after a flood",
         {{false, {0xE0, 0, 0x70}, true}, {true, {0xE0, 0x7F, 0x7F}, true}, {false, {0xE0, 0, 64}, true}},
         {{0xE0, 0, 64, 0}}},
        {"a note-off marked by the host-time queue, due later than all notes off, still plays",
         {{false, {0x80, 60, 0}, true}, {true, {0x91, 61, 0}, true}, {false, {0xB3, 123, 0}, true}},
         {{0xB0, 123, 0, 0}, {0x80, 61, 64, 0}}},
        {"all sound off, then a damper release on another channel",
         {{false, {0x80, 60, 0}, true}, {true, {0xB0, 120, 0}, true}, {false, {0xB9, 64, 10}, true}},
         {{0xB0, 120, 0, 0}, {0xB0, 64, 0, 0}}},
        {"reset all controllers after a note-off; a mapped controller refused",
         {{false, {0xB0, 121, 0}, true}, {false, {0x8F, 70, 5}, true}, {false, {0xB0, 74, 3}, false}},
         {{0x80, 70, 64, 0}, {0xB0, 121, 0, 0}}},
        {"a mode message ends every note as all notes off does",
         {{false, {0x80, 60, 0}, true}, {false, {0xB0, 127, 1}, true}, {false, {0xC0, 5}, false}},
         {{0xB0, 123, 0, 0}}},
        {"every note-off of one note plays, from either queue, a note-on of velocity 0 as well",
         {{false, {0x80, 60, 0}, true}, {true, {0x80, 60, 90}, true}, {false, {0x90, 60, 0}, true}},
         {{0x80, 60, 64, 0}, {0x80, 60, 64, 0}, {0x80, 60, 64, 0}}},
        {"all notes off supersedes a note's count before it, not the one after",
         {{false, {0x80, 60, 0}, true}, {false, {0x90, 60, 0}, true}, {false, {0xB0, 123, 0}, true},
          {false, {0x80, 60, 0}, true}, {false, {0x80, 60, 0}, true}},
         {{0xB0, 123, 0, 0}, {0x80, 60, 64, 0}, {0x80, 60, 64, 0}}},
        {"damper up and reset all controllers play once however often they come",
         {{false, {0xB0, 64, 0}, true}, {false, {0xB0, 121, 0}, true}, {true, {0xB0, 64, 10}, true},
          {false, {0xB0, 121, 0}, true}},
         {{0xB0, 121, 0, 0}, {0xB0, 64, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiQueues q;
        const uint8_t bend[3] = {0xE0, 0, 64};
        for (std::size_t i = 0; i < MidiQueues::kCapacity; ++i) ASSERT_TRUE(q.queueAtOffset(0, bend, false, -1));
        for (const Step& step : c.steps) {
            const bool accepted =
                step.atTime ? q.queueAtTime(kT, step.bytes, false, -1) : q.queueAtOffset(0, step.bytes, false, -1);
            EXPECT_EQ(accepted, step.accepted) << int(step.bytes[0]) << " " << int(step.bytes[1]);
        }
        EXPECT_TRUE(q.hasMarks());
        std::vector<Played> played;
        played.reserve(MidiQueues::kCapacity + 8);
        for (int slice = 0; slice < 10; ++slice) dispatchWithRoom(q, kT, 512, played);
        ASSERT_EQ(played.size(), MidiQueues::kCapacity + c.marks.size());
        EXPECT_EQ(played[MidiQueues::kCapacity - 1], (Played{0xE0, 0, 64, 0}));
        EXPECT_EQ(std::vector<Played>(played.begin() + MidiQueues::kCapacity, played.end()), c.marks);
        EXPECT_FALSE(q.hasMarks());
        EXPECT_TRUE(q.queueAtOffset(0, std::array<uint8_t, 3>{0x90, 1, 1}, false, -1))
            << "the gate opens once the marks played";
    }
}

// Marks the engine has no room for stay marked (and the gate closed) until a later slice takes
// them; the render side allocates nothing.
TEST_F(MidiQueuesDispatch, MarksWaitForEngineRoomWithoutAllocating) {
    const uint8_t bend[3] = {0xE0, 0, 64};
    for (std::size_t i = 0; i < MidiQueues::kCapacity; ++i) ASSERT_TRUE(queues.queueAtOffset(0, bend, false, -1));
    const uint8_t off60[3] = {0x80, 60, 0}, off61[3] = {0x80, 61, 0}, up[3] = {0xB0, 64, 0}, sound[3] = {0xB0, 120, 0};
    std::vector<Played> played;
    played.reserve(MidiQueues::kCapacity + 8);
    uint64_t now = kT;  // slices of 256 frames, one after the other
    const auto slice = [&](std::size_t room) {
        dispatchWithRoom(queues, now, room, played);
        now += 5'804'988;
    };
    {
        vex_test::RenderScope scope;
        ASSERT_TRUE(queues.queueAtOffset(0, off60, false, -1));  // the audio-thread producer marks
        ASSERT_TRUE(queues.queueAtOffset(0, off61, false, -1));
        ASSERT_TRUE(queues.queueAtOffset(0, up, false, -1));
        for (int i = 0; i < 8; ++i) slice(512);  // exactly the queued messages
        ASSERT_EQ(played.size(), MidiQueues::kCapacity);
        slice(1);
        slice(0);
        EXPECT_TRUE(queues.hasMarks());
        EXPECT_FALSE(queues.queueAtOffset(0, std::array<uint8_t, 3>{0x90, 1, 1}, false, -1));
        ASSERT_TRUE(queues.queueAtOffset(0, sound, false, -1)) << "an all sound off arriving now";
        slice(512);
    }
    EXPECT_EQ(std::vector<Played>(played.begin() + MidiQueues::kCapacity, played.end()),
              (std::vector<Played>{{0x80, 60, 64, 0}, {0xB0, 120, 0, 0}, {0xB0, 64, 0, 0}}));
    EXPECT_FALSE(queues.hasMarks());
}

// A note's mark counts its note-offs and the render thread takes away exactly those it played:
// what the engine had no room for, and what was marked while it played (made by the render
// thread's own producer, inside play), plays in a later slice; all notes off made meanwhile
// clears what it played and what was due no later, but not what was marked after it. The count
// stops at kMaxNoteOffs, except that one marked while the full count plays still plays.
TEST_F(MidiQueuesDispatch, ANoteOffMarkPlaysEveryNoteOffItCounts) {
    const std::array<uint8_t, 3> off60{0x80, 60, 0}, off61{0x80, 61, 0}, allNotesOff{0xB0, 123, 0};
    struct During {
        int after;  // when this many note-offs of note 60 have played in the slice...
        std::vector<std::array<uint8_t, 3>> queued;  // ...these are queued (offset 0)
    };
    struct Case {
        const char* name;
        int marked;             // note-offs of note 60 marked before the first slice
        std::size_t room;       // messages the engine takes a slice, after the queued ones
        std::vector<During> during;
        int firstSlice;         // note-offs of note 60 played in the first slice
        int later;              // and in the slices after it
        bool allNotesOffLater;  // an all notes off plays in a later slice
    } cases[] = {
        {"two play twice", 2, 512, {}, 2, 0, false},
        {"no room: the rest waits, none lost, none twice", 5, 2, {}, 2, 3, false},
        {"one marked while the first plays plays later", 1, 512, {{1, {off60}}}, 1, 1, false},
        {"two marked while the second of three plays", 3, 512, {{2, {off60, off60}}}, 3, 2, false},
        {"marked while the engine has no room for the last", 3, 2, {{1, {off60}}}, 2, 2, false},
        {"all notes off meanwhile takes away the count, not what is marked after it", 2, 512,
         {{1, {allNotesOff, off60}}}, 2, 1, true},
        {"all notes off meanwhile, nothing after it", 2, 512, {{2, {allNotesOff}}}, 2, 0, true},
        {"the count stops at its bound", static_cast<int>(MidiQueues::kMaxNoteOffs) + 40, 4096, {},
         static_cast<int>(MidiQueues::kMaxNoteOffs), 0, false},
        {"on a full count, one marked while it plays still plays", static_cast<int>(MidiQueues::kMaxNoteOffs) + 1, 4096,
         {{3, {off60, off60}}}, static_cast<int>(MidiQueues::kMaxNoteOffs), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiQueues q;
        const uint8_t bend[3] = {0xE0, 0, 64};
        for (std::size_t i = 0; i < MidiQueues::kCapacity; ++i) ASSERT_TRUE(q.queueAtOffset(0, bend, false, -1));
        for (int i = 0; i < c.marked; ++i) ASSERT_TRUE(q.queueAtOffset(0, off60, false, -1));
        ASSERT_TRUE(q.queueAtOffset(0, off61, false, -1));
        // The queued messages play in the first slice, the marks after them.
        int note60 = 0, note61 = 0, allNotesOffs = 0;
        bool firstSlice = true;
        int inFirst = 0;
        uint64_t now = kT;
        vex_test::RenderScope scope;  // the render side, producers inside it too, allocates nothing
        for (int slice = 0; slice < 40; ++slice, now += 5'804'988) {
            std::size_t room = firstSlice ? MidiQueues::kCapacity + c.room : c.room;
            q.dispatch(now, 256, 44100.0, [&](uint32_t s, uint32_t d1, uint32_t d2, int32_t o) {
                if (room == 0) return false;
                --room;
                EXPECT_EQ(o, 0);
                if (s == 0xB0 && d1 == 123) ++allNotesOffs;
                if (s != 0x80) return true;
                EXPECT_EQ(d2, 64u);
                if (d1 == 61) ++note61;
                if (d1 != 60) return true;
                ++note60;
                if (firstSlice) ++inFirst;
                for (const During& d : c.during) {
                    if (firstSlice && d.after == note60) {
                        for (const auto& bytes : d.queued) EXPECT_TRUE(q.queueAtOffset(0, bytes, false, -1));
                    }
                }
                return true;
            });
            firstSlice = false;
        }
        EXPECT_EQ(inFirst, c.firstSlice);
        EXPECT_EQ(note60 - inFirst, c.later);
        EXPECT_EQ(note61, 1) << "the next note's mark plays once, after note 60's count";
        EXPECT_EQ(allNotesOffs, c.allNotesOffLater ? 1 : 0);
        EXPECT_FALSE(q.hasMarks());
        EXPECT_TRUE(q.queueAtOffset(0, std::array<uint8_t, 3>{0x90, 1, 1}, false, -1));
    }
}

// A message queued far ahead (a phrase queued 4.5 s early), then a flood that fills the queue, then
// a note-off that becomes a mark: the mark waits only for what is due at or before it, so it
// plays right after the flood, and the queue takes note-ons again at once; the early message
// still plays at its own time. Through either queue.
TEST_F(MidiQueuesDispatch, AMarkWaitsOnlyForWhatIsDueAtOrBeforeIt) {
    constexpr uint64_t kSlice = 5'804'988;  // 256 frames at 44100 Hz
    constexpr uint64_t kAhead = 4'500'000'000;
    for (const bool floodByOffset : {false, true}) {
        SCOPED_TRACE(floodByOffset ? "flood through the offset queue" : "flood through the host-time queue");
        MidiQueues q;
        const uint8_t ahead[3] = {0x90, 72, 100};
        ASSERT_TRUE(q.queueAtTime(kT + kAhead, ahead, false, -1));
        const uint8_t on[3] = {0x90, 60, 100}, pressure[3] = {0xA0, 60, 10}, off[3] = {0x80, 60, 0};
        const auto flood = [&](const uint8_t* bytes) {
            const std::span<const uint8_t> message(bytes, 3);
            return floodByOffset ? q.queueAtOffset(0, message, false, -1) : q.queueAtTime(kT, message, false, -1);
        };
        ASSERT_TRUE(flood(on));
        std::size_t flooded = 1;
        while (flood(pressure)) ++flooded;
        ASSERT_GE(flooded, MidiQueues::kCapacity - 1);
        ASSERT_TRUE(flood(off)) << "the note-off is kept";
        ASSERT_TRUE(q.hasMarks());

        uint64_t now = kT;
        std::vector<Played> played;
        played.reserve(MidiQueues::kCapacity + 8);
        int slice = 0, offSlice = -1, lastFloodSlice = -1, refusedWhileWaiting = 0, takenAfter = 0;
        for (; slice < 40 && offSlice < 0; ++slice, now += kSlice) {
            const std::size_t before = played.size();
            dispatchWithRoom(q, now, 512, played);
            for (std::size_t i = before; i < played.size(); ++i) {
                if (played[i].status == 0xA0) lastFloodSlice = slice;
                if (played[i] == Played{0x80, 60, 64, 0}) offSlice = slice;
            }
            if (q.hasMarks() && !q.queueAtTime(now, std::array<uint8_t, 3>{0x90, 64, 90}, false, -1)) {
                ++refusedWhileWaiting;
            }
        }
        ASSERT_GE(offSlice, 0) << "the note-off never played";
        EXPECT_LE(offSlice, lastFloodSlice + 1) << "within one slice after the flood";
        EXPECT_EQ(played.size(), flooded + 1) << "the early message waits for its time";
        EXPECT_EQ(played[flooded], (Played{0x80, 60, 64, 0}));
        EXPECT_GT(refusedWhileWaiting, 0);
        EXPECT_FALSE(q.hasMarks());
        // Note-ons are taken again and play.
        for (int i = 0; i < 100; ++i) takenAfter += q.queueAtTime(now, std::array<uint8_t, 3>{0x90, 64, 90}, false, -1);
        EXPECT_EQ(takenAfter, 100);
        played.clear();
        dispatchWithRoom(q, now, 512, played);
        EXPECT_EQ(played.size(), 100u);
        // The message queued ahead plays at its own time.
        played.clear();
        const uint64_t aheadSlice = kT + kAhead - (kT + kAhead - now) % kSlice;
        dispatchWithRoom(q, aheadSlice, 512, played);
        EXPECT_EQ(played, (std::vector<Played>{{0x90, 72, 100, static_cast<int32_t>(MidiQueues::offsetForDueTime(
                                                                   kT + kAhead, aheadSlice, {1, 1}, 44100.0))}}));
    }
}

// A mark due later than the slice it was made in waits for its own slice and for the messages
// accepted before it that are due at or before it; the offset queue counts a mark's offset from
// where the next slice starts, as it counts its messages' offsets.
TEST_F(MidiQueuesDispatch, AMarkDueLaterPlaysAfterWhatWasQueuedBeforeItAndDueEarlier) {
    constexpr uint64_t kSlice = 23'219'955;  // 1024 frames at 44100 Hz
    const uint8_t on[3] = {0x90, 60, 100}, off[3] = {0x80, 60, 0}, pressure[3] = {0xA0, 1, 1};
    struct Case {
        const char* name;
        bool byOffset;
        uint64_t onDue, offDue;  // host-time queue: due times; offset queue: frames
        int onSlice, offSlice;
    } cases[] = {
        // Slices of 1024 frames from kT + 23.2 ms (slice 0) on.
        {"host-time queue: on at 50 ms, off at 100 ms", false, kT + 50'000'000, kT + 100'000'000, 1, 3},
        {"host-time queue: on and off at the same time", false, kT + 50'000'000, kT + 50'000'000, 1, 1},
        {"offset queue: on at 3000 frames, off at 3100", true, 3000, 3100, 2, 3},
        {"offset queue: on and off at 3000 frames", true, 3000, 3000, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiQueues q;
        uint64_t now = kT;
        std::vector<Played> played;
        played.reserve(MidiQueues::kCapacity + 8);
        q.dispatch(now, 1024, 44100.0, [](uint32_t, uint32_t, uint32_t, int32_t) {});  // a slice before
        now += kSlice;
        const auto queue = [&](const uint8_t* bytes, uint64_t due) {
            const std::span<const uint8_t> message(bytes, 3);
            return c.byOffset ? q.queueAtOffset(static_cast<int32_t>(due), message, false, -1)
                              : q.queueAtTime(due, message, false, -1);
        };
        ASSERT_TRUE(queue(on, c.onDue));
        // Fill the same queue with messages due after both.
        while (queue(pressure, c.byOffset ? 5000 : kT + 1'000'000'000)) {
        }
        ASSERT_TRUE(queue(off, c.offDue));
        ASSERT_TRUE(q.hasMarks());
        int onSlice = -1, offSlice = -1;
        for (int slice = 0; slice < 8; ++slice, now += kSlice) {
            played.clear();
            q.dispatch(now, 1024, 44100.0, [&](uint32_t s, uint32_t d1, uint32_t, int32_t) {
                if (s == 0x90 && d1 == 60) onSlice = slice;
                if (s == 0x80 && d1 == 60) {
                    offSlice = slice;
                    EXPECT_GE(onSlice, 0) << "the note-off played before its note-on";
                }
            });
        }
        EXPECT_EQ(onSlice, c.onSlice);
        EXPECT_EQ(offSlice, c.offSlice);
    }
}

TEST(MidiQueuesOffset, ConversionTableWithTimeBaseAndSaturation) {
    const platform::TimeBase ns{1, 1};
    const platform::TimeBase slow{125, 3};  // a 24 MHz tick: 41.67 ns per tick
    struct Case {
        uint64_t due, slice;
        platform::TimeBase base;
        double rate;
        uint32_t offset;
    };
    const Case cases[] = {
        {1'010'000'000, 1'000'000'000, ns, 44100.0, 441},
        {990'000'000, 1'000'000'000, ns, 44100.0, 0},
        {1'000'000'000, 1'000'000'000, ns, 48000.0, 0},
        {1'001'000'000, 1'000'000'000, ns, 48000.0, 48},
        {240'000 + 5, 5, slow, 44100.0, 441},  // 240000 ticks = 10 ms
        {UINT64_MAX, 0, ns, 44100.0, UINT32_MAX},
        {UINT64_MAX, 0, slow, 44100.0, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MidiQueues::offsetForDueTime(c.due, c.slice, c.base, c.rate), c.offset) << c.due << " " << c.slice;
    }
}

}  // namespace
