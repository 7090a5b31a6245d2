// The byte parser of an input port, driven through readPackets as a driver would.
#include "midi/MidiPorts.h"
#include "platform/foundation/HostClock.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Defaulted equality compares time and bytes, so whole vectors of messages can be compared at
// once.
struct Message {
    uint64_t time;
    std::vector<uint8_t> bytes;
    bool operator==(const Message&) const = default;
};

// Unlike the manager test's recorder, this one keeps the host time of each message.
class Recorder : public MidiInputListener {
public:
    void handleMidiInput(const void* source, uint64_t hostTime, const uint8_t* bytes, std::size_t count) override {
        sources.push_back(source);
        messages.push_back({hostTime, std::vector<uint8_t>(bytes, bytes + count)});
    }
    std::vector<const void*> sources;
    std::vector<Message> messages;
};

// Owns its bytes; feed builds the driver's packets as pointers into these vectors.
struct Packet {
    uint64_t time;
    std::vector<uint8_t> bytes;
};

struct ParserCase {
    const char* name;
    std::vector<Packet> packets;
    std::vector<Message> expected;
};

// Packets go in one list in the given order, pointing into the caller's vectors, which must
// outlive the readPackets call.
void feed(MidiInputPort& port, const std::vector<Packet>& packets) {
    std::vector<platform::MidiPacket> list;
    for (auto& p : packets) list.push_back({p.time, uint32_t(p.bytes.size()), p.bytes.data()});
    platform::MidiPacketList pl{list.data(), uint32_t(list.size())};
    port.readPackets(&pl);
}

TEST(MidiParser, TableOfStreams) {
    // Each expected list is in delivery order. Real-time bytes and tune request are delivered at
    // once, ahead of the message they interrupt: in {0x90, 60, 0xF8, 100}, 0xF8 comes out first at
    // time 10, then 100 completes the note. A message and a system exclusive keep the time of
    // their first byte.
    const std::vector<ParserCase> cases = {
        {"two messages in one packet", {{10, {0x90, 60, 100, 0x80, 60, 0}}}, {{10, {0x90, 60, 100}}, {10, {0x80, 60, 0}}}},
        {"running status is not honoured", {{10, {0x90, 60, 100, 62, 100}}}, {{10, {0x90, 60, 100}}}},
        {"real-time byte inside a message", {{10, {0x90, 60, 0xF8, 100}}}, {{10, {0xF8}}, {10, {0x90, 60, 100}}}},
        {"real-time byte in a later packet keeps its own time",
         {{10, {0x90, 60}}, {20, {0xFE, 100}}},
         {{20, {0xFE}}, {10, {0x90, 60, 100}}}},
        {"tune request is delivered at once", {{5, {0xB0, 7, 0xF6, 90}}}, {{5, {0xF6}}, {5, {0xB0, 7, 90}}}},
        {"system exclusive stamped with its start", {{10, {0xF0, 0x7D}}, {30, {0x01, 0xF7}}}, {{10, {0xF0, 0x7D, 0x01, 0xF7}}}},
        {"lone end of exclusive is ignored", {{10, {0xF7, 0x90, 1, 2}}}, {{10, {0x90, 1, 2}}}},
        {"system exclusive without its end is abandoned by a status byte",
         {{10, {0xF0, 0x7D, 0x90, 60, 100}}},
         {{10, {0x90, 60, 100}}}},
        {"system exclusive end after abandonment is ignored", {{10, {0xF0, 1, 0x90, 60, 100, 0xF7}}}, {{10, {0x90, 60, 100}}}},
        {"time code quarter frame is dropped", {{10, {0xF1, 0x20}}}, {}},
        {"song select is dropped", {{10, {0xF3, 0x05}}}, {}},
        {"undefined system common abandons a message", {{10, {0x90, 60, 0xF4, 100, 0xF5, 0xF9, 0xFD, 1}}}, {}},
        {"song position pointer has two data bytes", {{10, {0xF2, 0x10, 0x20}}}, {{10, {0xF2, 0x10, 0x20}}}},
        {"program change has one data byte", {{10, {0xC0, 5, 6}}}, {{10, {0xC0, 5}}}},
        {"channel pressure has one data byte", {{10, {0xD0, 64}}}, {{10, {0xD0, 64}}}},
        {"pitch bend has two", {{10, {0xE3, 0, 64}}}, {{10, {0xE3, 0, 64}}}},
        {"new status abandons a message", {{10, {0x90, 60, 0xB0, 1, 2}}}, {{10, {0xB0, 1, 2}}}},
        {"data bytes while idle are ignored", {{10, {1, 2, 3}}}, {}},
        {"a message split over packets keeps its first time", {{10, {0x90}}, {20, {60}}, {30, {100}}}, {{10, {0x90, 60, 100}}}},
    };
    // A fresh port per case, so parser state from one case cannot reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        MidiInputPort port(&rec);
        feed(port, c.packets);
        EXPECT_EQ(rec.messages, c.expected);
        for (auto* s : rec.sources) EXPECT_EQ(s, &port);
    }
}

TEST(MidiParser, TimeStampZeroMeansArrival) {
    // Installs a host clock that reads 5000 for the rest of the test.
    platform::FakeHostClock clock(5000);
    platform::ScopedHostTimeSource scoped(clock);
    Recorder rec;
    MidiInputPort port(&rec);
    // Packets stamped 0 take the clock's reading (5000); the packet stamped 7 keeps its own time.
    feed(port, {{0, {0x90, 60, 100}}, {7, {0x80, 60, 0}}, {0, {0xF8}}});
    ASSERT_EQ(rec.messages.size(), 3u);
    EXPECT_EQ(rec.messages[0].time, 5000u);
    EXPECT_EQ(rec.messages[1].time, 7u);
    EXPECT_EQ(rec.messages[2].time, 5000u);
}

TEST(MidiParser, NullListAndNullListener) {
    MidiInputPort port(nullptr);
    // A null list is accepted and changes nothing.
    port.readPackets(nullptr);
    feed(port, {{1, {0x90, 60}}});
    EXPECT_EQ(port.state(), MidiInputPort::kSecondOfTwo);  // without a listener the state moves the same
    // The third byte of the note completes it and returns the state to idle, with nobody to
    // deliver to.
    port.parseByte(1, 100);
    EXPECT_EQ(port.state(), MidiInputPort::kIdle);
}

TEST(MidiParser, SystemExclusiveIsCappedAndDroppedWhole) {
    Recorder rec;
    MidiInputPort port(&rec);
    // One system exclusive is 0xF0, dataBytes of 0x11, then 0xF7, all at time 1.
    auto sysex = [&](std::size_t dataBytes) {
        port.parseByte(1, 0xF0);
        for (std::size_t i = 0; i < dataBytes; ++i) port.parseByte(1, 0x11);
        port.parseByte(1, 0xF7);
    };
    const std::size_t cap = MidiInputPort::kMaxSysexBytes;
    // cap - 2 data bytes plus 0xF0 and 0xF7 is exactly cap bytes, which is still delivered.
    sysex(cap - 2);  // exactly at the cap with 0xF0 and 0xF7
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].bytes.size(), cap);
    EXPECT_EQ(rec.messages[0].bytes.back(), 0xF7);
    // cap - 1 data bytes gives cap + 1 bytes in all, so the whole message is dropped, not cut.
    sysex(cap - 1);  // one byte too long: dropped, and the parser is back in step after it
    // The note that follows is delivered, so the parser is in step after the dropped message.
    port.parseByte(2, 0x90);
    port.parseByte(2, 1);
    port.parseByte(2, 2);
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[1].bytes, (std::vector<uint8_t>{0x90, 1, 2}));
}

// The receive thread's parsing must not allocate: buffers have their room from construction.
TEST(MidiParser, ParsingDoesNotAllocate) {
    class Counter : public MidiInputListener {
    public:
        void handleMidiInput(const void*, uint64_t, const uint8_t*, std::size_t) override { ++count; }
        int count = 0;
    } counter;
    MidiInputPort port(&counter);
    // A 4000-byte system exclusive: 0xF0, 3998 data bytes and 0xF7.
    std::vector<uint8_t> big(4000, 0x22);
    big.front() = 0xF0;
    big.back() = 0xF7;
    std::vector<uint8_t> notes = {0x90, 60, 100, 0xF8, 0x80, 60, 0, 0xC0, 3};
    platform::MidiPacket packets[2] = {{9, uint32_t(big.size()), big.data()}, {9, uint32_t(notes.size()), notes.data()}};
    platform::MidiPacketList list{packets, 2};
    EXPECT_NO_ALLOC(port.readPackets(&list));
    // Five deliveries: the system exclusive, note-on, 0xF8, note-off and program change.
    EXPECT_EQ(counter.count, 5);
}

}  // namespace
