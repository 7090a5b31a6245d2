/*
 * These tests cover how raw MIDI words become SynthEvent records, what the Make*Event builders
 * fill in, the fixed-size EventRing, TakeDueEvents draining the ring front by sample offset, and
 * the bounded ParameterEventQueue that goes to the panel. The ring tests use At(), whose
 * sampleOffset tags each record, so pop order can be checked against push order. The last ring
 * test wraps pushes, pops and takes in EXPECT_NO_ALLOC, so the parser and both queues must work in
 * storage fixed at construction.
 */
#include "engine/SynthEvent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/AllocGuard.h"

namespace {

using vex::EventRing;
using vex::SynthEvent;

// ---------------------------------------------------------------------------------------------
// MIDI parser

TEST(SynthEventFromMidi, ChannelMessagesMapToEvents) {
    // In every row the expected channel is the low nibble of status, even for system statuses such
    // as 0xFA (10) and for rejected ones such as 0x3C (12) or 0xFFFFFFFF (15).
    struct Case {
        uint32_t status, data1, data2;
        int32_t type;
        uint8_t byte0, byte1;  // payload bytes 0 and 1 (0 where not written)
        int32_t channel;
    };
    // Worked rows: note-on with velocity 0 becomes note-off with release byte 64; data bytes are
    // masked to 7 bits, so 0xBC gives 60, 0xFF gives 127 and 0x1000003C gives note 60 with
    // velocity 0x80 & 0x7F = 0, which again means note-off; controller 0xC0 masks to 64, the
    // damper, whose value sets byte0 to 1 from 64 upward and to 0 at 63 or below; controllers 123
    // and 127 are all-notes-off, 120 is all-sound-off, and 122 is ignored.
    const Case cases[] = {
        {0x90, 60, 100, vex::kSynthEventNoteOn, 60, 100, 0},
        {0x90, 60, 0, vex::kSynthEventNoteOff, 60, 64, 0},  // running-status note off
        {0x80, 60, 0, vex::kSynthEventNoteOff, 60, 0, 0},
        {0x80, 61, 33, vex::kSynthEventNoteOff, 61, 33, 0},
        {0x95, 60, 100, vex::kSynthEventNoteOn, 60, 100, 5},
        {0x8F, 1, 2, vex::kSynthEventNoteOff, 1, 2, 15},
        {0xB0, 64, 63, vex::kSynthEventDamper, 0, 0, 0},
        {0xB0, 64, 64, vex::kSynthEventDamper, 1, 0, 0},
        {0xB3, 64, 127, vex::kSynthEventDamper, 1, 0, 3},
        {0xB0, 123, 0, vex::kSynthEventAllNotesOff, 0, 0, 0},
        {0xB0, 127, 5, vex::kSynthEventAllNotesOff, 0, 0, 0},
        {0xB0, 120, 0, vex::kSynthEventAllSoundOff, 0, 0, 0},
        {0xB2, 120, 9, vex::kSynthEventAllSoundOff, 0, 0, 2},
        {0xB0, 122, 0, vex::kSynthEventNone, 0, 0, 0},
        {0xB0, 1, 100, vex::kSynthEventNone, 0, 0, 0},
        {0xA0, 60, 100, vex::kSynthEventNone, 0, 0, 0},
        {0xC0, 5, 0, vex::kSynthEventNone, 0, 0, 0},
        {0xD0, 90, 0, vex::kSynthEventNone, 0, 0, 0},
        {0xFA, 3, 0, vex::kSynthEventLfoReset, 0, 0, 10},
        {0xFA, 0, 0, vex::kSynthEventNone, 0, 0, 10},
        {0xF8, 3, 0, vex::kSynthEventNone, 0, 0, 8},
        {0x3C, 60, 100, vex::kSynthEventNone, 0, 0, 12},  // no status bit
        // Data bytes carry 7 bits: out-of-range bytes never give a note or velocity above 127.
        {0x90, 0xBC, 0xFF, vex::kSynthEventNoteOn, 60, 127, 0},
        {0x90, 0x1000003C, 0x80, vex::kSynthEventNoteOff, 60, 64, 0},
        {0x80, 0xFFFFFFFF, 0xFFFFFFFF, vex::kSynthEventNoteOff, 127, 127, 0},
        {0xB0, 0xC0, 100, vex::kSynthEventDamper, 1, 0, 0},
        {0x190, 60, 100, vex::kSynthEventNone, 0, 0, 0},  // beyond one byte
        {0xFFFFFFFF, 60, 100, vex::kSynthEventNone, 0, 0, 15},
    };
    for (const Case& c : cases) {
        SynthEvent e;
        // The record starts with a stale value and payload, so the checks below show that every
        // path, kSynthEventNone included, clears value to 0 and writes bytes 0 and 1.
        e.value = 9.0f;
        e.payload.u32 = 0xDEADBEEF;
        vex::SynthEventFromMidi(e, c.status, c.data1, c.data2, 77);
        // std::hex stays in force for the data bytes too, so a failing row prints all three
        // numbers in hex.
        SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << c.data1 << " " << c.data2);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.sampleOffset, 77);
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.payload.bytes[0], c.byte0);
        EXPECT_EQ(e.payload.bytes[1], c.byte1);
        EXPECT_EQ(e.value, 0.0f);
    }
}

TEST(SynthEventFromMidi, PitchBendReachesBothEndsExactly) {
    struct Case {
        uint32_t lsb, msb;
        float value;
    };
    // The 14-bit value msb * 128 + lsb maps 0 to -1, 8192 to 0 and 16383 to +1, with different
    // steps on each side: (127,63) is 8191, one below centre, giving -1/8192, while (1,64) is
    // 8193, one above, giving 1/8191. (0,32) is 4096, giving -0.5, and 0xFF masks to 127 in both
    // bytes.
    const Case cases[] = {
        {0, 0, -1.0f},
        {0, 64, 0.0f},
        {127, 127, 1.0f},
        {127, 63, -1.0f / 8192.0f},
        {1, 64, static_cast<float>(1.0 / 8191.0)},
        {0, 32, -0.5f},
        {0xFF, 0xFF, 1.0f},  // high bits ignored
    };
    for (const Case& c : cases) {
        SynthEvent e;
        vex::SynthEventFromMidi(e, 0xE0, c.lsb, c.msb, 0);
        EXPECT_EQ(e.type, vex::kSynthEventPitchBend);
        EXPECT_EQ(e.value, c.value) << c.lsb << " " << c.msb;
    }
}

TEST(SynthEventBuilders, FillEveryField) {
    const SynthEvent off = vex::MakeAllNotesOffEvent(12);
    EXPECT_EQ(off.type, vex::kSynthEventAllNotesOff);
    EXPECT_EQ(off.sampleOffset, 12);
    EXPECT_EQ(off.payload.i32, 0);

    // Motion lanes send -1 for "no target": the id travels signed.
    const SynthEvent change = vex::MakeParameterChangeEvent(-1, 5, 0.25f);
    EXPECT_EQ(change.type, vex::kSynthEventParameterChange);
    EXPECT_EQ(change.Id(), -1);
    EXPECT_EQ(change.sampleOffset, 5);
    EXPECT_EQ(change.value, 0.25f);
    // An id above 255 round-trips as well, so it does not fit in one payload byte.
    EXPECT_EQ(vex::MakeParameterChangeEvent(275, 0, 1.0f).Id(), 275);

    const SynthEvent sw = vex::MakeEffectSwitchEvent(1, 3);
    EXPECT_EQ(sw.type, vex::kSynthEventEffectSwitch);
    EXPECT_EQ(sw.payload.i32, 1);
    EXPECT_EQ(sw.sampleOffset, 3);

    // The arpeggiator-stopped builder must leave channel and value at zero, since only the type
    // and offset carry meaning.
    const SynthEvent stop = vex::MakeArpeggiatorStoppedEvent(2047);
    EXPECT_EQ(stop.type, vex::kSynthEventArpeggiatorStopped);
    EXPECT_EQ(stop.sampleOffset, 2047);
    EXPECT_EQ(stop.channel, 0);
    EXPECT_EQ(stop.value, 0.0f);

    const SynthEvent note = vex::MakeNoteEvent(vex::kSynthEventNoteOn, 64, 90, 8);
    EXPECT_EQ(note.Note(), 64);
    EXPECT_EQ(note.Velocity(), 90);
    EXPECT_EQ(note.sampleOffset, 8);
}

// ---------------------------------------------------------------------------------------------
// Ring

SynthEvent At(int32_t offset, uint8_t note = 0) {
    // Note-on helper: the offset identifies the record in the ring tests, and the note marks the
    // order in the TakeDueEvents tests.
    return vex::MakeNoteEvent(vex::kSynthEventNoteOn, note, 100, offset);
}

TEST(EventRing, FullRingDropsTheNewRecordAndKeepsTheOld) {
    EventRing<SynthEvent> ring(512);
    EXPECT_TRUE(ring.IsEmpty());
    for (int32_t i = 0; i < 512; ++i) ASSERT_TRUE(ring.Push(At(i)));
    EXPECT_TRUE(ring.IsFull());
    // A push onto a full ring returns false and discards the new record, so the pops below still
    // yield 0..511 in order and 9999 never appears.
    EXPECT_FALSE(ring.Push(At(9999)));
    EXPECT_EQ(ring.Count(), 512);
    for (int32_t i = 0; i < 512; ++i) {
        SynthEvent e;
        ASSERT_TRUE(ring.Pop(e));
        EXPECT_EQ(e.sampleOffset, i);
    }
    SynthEvent untouched = At(-7);
    // Popping an empty ring returns false and leaves the out argument as it was.
    EXPECT_FALSE(ring.Pop(untouched));
    EXPECT_EQ(untouched.sampleOffset, -7);
}

TEST(EventRing, CountsStayRightWhenTheCountersWrap) {
    EventRing<SynthEvent> ring(8);
    // After eight pushes the write counter has wrapped to 5 while the read counter is still
    // 0xFFFFFFFD. Count must still report 8, which matches their difference taken modulo 2^32. The
    // five pops then wrap the read counter too.
    ring.SetCountersForTest(0xFFFFFFFDu);  // three pushes before the write counter wraps
    for (int32_t i = 0; i < 8; ++i) ASSERT_TRUE(ring.Push(At(i)));
    EXPECT_EQ(ring.Count(), 8);
    EXPECT_TRUE(ring.IsFull());
    EXPECT_FALSE(ring.Push(At(100)));
    SynthEvent e;
    for (int32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(ring.Pop(e));
        EXPECT_EQ(e.sampleOffset, i);
    }
    EXPECT_EQ(ring.Count(), 3);
    for (int32_t i = 8; i < 13; ++i) ASSERT_TRUE(ring.Push(At(i)));
    for (int32_t i = 5; i < 13; ++i) {
        ASSERT_TRUE(ring.Pop(e));
        EXPECT_EQ(e.sampleOffset, i);
    }
    EXPECT_TRUE(ring.IsEmpty());
}

TEST(EventRing, DropAndClearNeverPassTheWriteCounter) {
    EventRing<SynthEvent> ring(4);
    // Drop on an empty ring must not advance the read counter past the write counter; otherwise a
    // later push would be counted away.
    ring.Drop();  // on an empty ring: nothing happens
    ring.Drop();
    EXPECT_EQ(ring.Count(), 0);
    ASSERT_TRUE(ring.Push(At(1)));
    EXPECT_EQ(ring.Count(), 1);  // the push is not swallowed by the earlier drops
    EXPECT_EQ(ring.Front().sampleOffset, 1);
    ring.Drop();
    EXPECT_TRUE(ring.IsEmpty());
    ring.Push(At(2));
    ring.Push(At(3));
    // Clear empties the ring, so exactly four pushes fill it again.
    ring.Clear();
    EXPECT_TRUE(ring.IsEmpty());
    for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(ring.Push(At(i)));
    EXPECT_TRUE(ring.IsFull());
}

TEST(EventRing, CapacityIsAPowerOfTwoAndEntriesStartEmpty) {
    struct Case {
        int32_t requested, capacity;
    };
    // The requested size rounds up to the next power of two (100 to 128, 3 to 4), and zero or
    // negative sizes give 1.
    const Case cases[] = {{1024, 1024}, {512, 512}, {100, 128}, {3, 4}, {1, 1}, {0, 1}, {-5, 1}};
    for (const Case& c : cases) {
        EventRing<int32_t> ring(c.requested);
        EXPECT_EQ(ring.Capacity(), c.capacity) << c.requested;
        // Exactly Capacity() pushes succeed, so no slot is held back to tell full from empty.
        for (int32_t i = 0; i < c.capacity; ++i) ASSERT_TRUE(ring.Push(i));
        EXPECT_FALSE(ring.Push(-1));
    }
    EventRing<SynthEvent> fresh(16);
    // Slots start default-built, so Front() on a fresh ring reads type kSynthEventNone.
    EXPECT_EQ(fresh.Front().type, vex::kSynthEventNone);
}

TEST(TakeDueEvents, ALaterOffsetHoldsBackTheEventsBehindIt) {
    EventRing<SynthEvent> ring(16);
    ring.Push(At(100, 1));
    ring.Push(At(10, 2));
    ring.Push(At(150, 3));
    std::vector<uint8_t> taken;
    taken.reserve(8);
    const auto take = [&](const SynthEvent& e) { taken.push_back(e.Note()); };
    // Only the front is tested: offset 100 is not due before time 100, so the overdue offset 10
    // behind it must wait.
    for (int32_t i = 0; i < 100; ++i) vex::TakeDueEvents(ring, i, take);
    EXPECT_TRUE(taken.empty());
    // At time 100 the front is due and taken, and then offset 10 (already past) is taken too; 150
    // waits until time 150.
    vex::TakeDueEvents(ring, 100, take);
    EXPECT_EQ(taken, (std::vector<uint8_t>{1, 2}));
    vex::TakeDueEvents(ring, 149, take);
    EXPECT_EQ(taken.size(), 2u);
    vex::TakeDueEvents(ring, 150, take);
    EXPECT_EQ(taken, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(ring.IsEmpty());
}

TEST(TakeDueEvents, FlushThenPushKeepsOrderOnAFullRing) {
    // The rule of the rings that may not lose an event: take everything queued, due or not,
    // then push.
    EventRing<SynthEvent> ring(1024);
    // Since i < 1024, i % 2048 is just i, so the ring fills with offsets 2047 down to 1024.
    for (int32_t i = 0; i < 1024; ++i) ASSERT_TRUE(ring.Push(At(2047 - (i % 2048))));
    std::vector<int32_t> offsets;
    offsets.reserve(1100);
    const auto take = [&](const SynthEvent& e) { offsets.push_back(e.sampleOffset); };
    const SynthEvent next = At(0x7FFFFFFF);
    // kTakeAllEvents drains the ring whatever the offsets, so the next push fits behind events
    // that are all gone and order is kept.
    if (ring.IsFull()) vex::TakeDueEvents(ring, vex::kTakeAllEvents, take);
    ASSERT_TRUE(ring.Push(next));
    ASSERT_EQ(offsets.size(), 1024u);
    for (int32_t i = 0; i < 1024; ++i) EXPECT_EQ(offsets[static_cast<size_t>(i)], 2047 - i);
    vex::TakeDueEvents(ring, vex::kTakeAllEvents, take);  // even the largest offset is taken
    EXPECT_EQ(offsets.back(), 0x7FFFFFFF);
    EXPECT_TRUE(ring.IsEmpty());
}

TEST(EventRing, PushPopAndTakeDoNotAllocate) {
    EventRing<SynthEvent> ring(1024);
    vex::ParameterEventQueue queue;
    int32_t handled = 0;
    EXPECT_NO_ALLOC({
        for (int32_t i = 0; i < 2000; ++i) {
            SynthEvent e;
            // Notes run past 127 and are masked by the parser. Only the first 1024 pushes fit,
            // with offsets 0..1023, and the queue keeps its first 512.
            vex::SynthEventFromMidi(e, 0x90, static_cast<uint32_t>(i), 100, i % 2048);
            ring.Push(e);
            queue.Push(vex::ParameterEvent{vex::kParameterEventChanged, 41.0f, 0.5f});
        }
        vex::TakeDueEvents(ring, 511, [&](const SynthEvent&) { ++handled; });
        SynthEvent e;
        while (ring.Pop(e)) ++handled;
        vex::ParameterEvent p;
        while (queue.Pop(p)) ++handled;
    });
    // Taking at 511 handles offsets 0..511 (512 events), the pops handle the other 512, and the
    // queue yields 512: 1024 + 512 in all.
    EXPECT_EQ(handled, 1024 + 512);
}

// ---------------------------------------------------------------------------------------------
// Engine-to-panel queue

TEST(ParameterEventQueue, TakesFiveHundredTwelveAndDropsTheRest) {
    vex::ParameterEventQueue queue;
    vex::ParameterEvent out{7, 7.0f, 7.0f};
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(out.kind, 7);  // untouched when empty
    // 513 pushes into a 512-entry queue: the last one, id 512, is dropped, and ids 0..511 come out
    // in order.
    for (int32_t i = 0; i < 513; ++i) {
        queue.Push(vex::ParameterEvent{vex::kParameterEventChanged, static_cast<float>(i), 0.5f});
    }
    EXPECT_EQ(queue.Count(), 512);
    for (int32_t i = 0; i < 512; ++i) {
        ASSERT_TRUE(queue.Pop(out));
        EXPECT_EQ(out.parameterId, static_cast<float>(i));
    }
    EXPECT_FALSE(queue.Pop(out));
    // Once drained, the queue accepts pushes again, so dropping on full does not block it.
    queue.Push(vex::ParameterEvent{vex::kParameterEventArpeggiatorStopped, 0.0f, 0.0f});
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out.kind, vex::kParameterEventArpeggiatorStopped);
}

}  // namespace
