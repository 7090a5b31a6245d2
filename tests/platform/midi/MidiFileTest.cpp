// Standard MIDI files: reading hand-built Format 0 and 1 files, and playing them with a chosen clock.
#include "platform/foundation/HostClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/MidiFilePlayer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/UnixSocket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, most significant first. For example, be(b, 96, 2) appends 0x00
// 0x60, and be(b, 6, 4) appends 0 0 0 6. Any higher bytes of v are cut off by the uint8_t cast.
void be(Bytes& out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Builds the MThd chunk, whose length field is always 6, followed by format, track count and
// division as 2-byte big-endian values. A division below 0x8000 is ticks per quarter note;
// SmpteDivision sets the high byte instead.
Bytes header(int format, int tracks, int division) {
    Bytes b = {'M', 'T', 'h', 'd'};
    be(b, 6, 4);
    be(b, format, 2);
    be(b, tracks, 2);
    be(b, division, 2);
    return b;
}

// The length field is taken from the body as given and the body is not checked, so the tests can
// wrap incomplete or damaged events in a well-formed MTrk chunk.
Bytes track(const Bytes& body) {
    Bytes b = {'M', 'T', 'r', 'k'};
    be(b, uint32_t(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Joins the parts in the order they are listed, for example header then tracks.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An end-of-track meta event at delta 0: 0xFF 0x2F with a zero length byte.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Format 0, 96 ticks per quarter. Note on at 0; running-status note off (velocity 0) 96 ticks
// later at 120 bpm = 0.5 s; tempo to 60 bpm (1 000 000 us) at tick 96; a note 96 ticks later =
// 0.5 + 1.0 s. The delta 0x81 0x00 is the two-byte form of 128.
Bytes format0() {
    // The tempo meta holds 0x0F4240 microseconds per quarter note. Before it, a quarter note of 96
    // ticks takes 500 000 us, so 96 ticks equal 0.5 s.
    return cat({header(0, 1, 96),
                track({0x00, 0x90, 60, 100,
                       0x60, 60, 0,                           // running status
                       0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 60 bpm
                       0x60, 0x90, 64, 90,                    // tick 192, status again
                       0x81, 0x00, 64, 0,                     // tick 320 with running status
                       0x00, 0xFF, 0x2F, 0x00})});
}

TEST(MidiFileReader, Format0WithTempoChangeAndRunningStatus) {
    Bytes f = format0();
    platform::MidiFileSong song;
    std::string error;
    ASSERT_TRUE(platform::MidiFileReader::parse(f.data(), f.size(), song, error)) << error;
    // Only the channel messages become events; the tempo and end-of-track metas are absent.
    ASSERT_EQ(song.events.size(), 4u);
    EXPECT_EQ(song.events[0].timeNanos, 0u);
    EXPECT_EQ(song.events[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(song.events[1].timeNanos, 500'000'000u);
    // The running-status message reuses 0x90, so the velocity-0 note off keeps its note-on status
    // byte rather than becoming 0x80.
    EXPECT_EQ(song.events[1].bytes, (Bytes{0x90, 60, 0}));
    EXPECT_EQ(song.events[2].timeNanos, 1'500'000'000u);
    // Tick 320 minus tick 192 is 128 ticks at 1 000 000 us per 96 ticks. That gives 128e9/96 ns,
    // which integer division truncates to 1 333 333 333.
    EXPECT_EQ(song.events[3].timeNanos, 1'500'000'000ull + 128ull * 1'000'000'000ull / 96ull);
    EXPECT_EQ(song.events[3].bytes, (Bytes{0x90, 64, 0}));
}

// Format 1: the tempo map in track 1 applies to the notes of track 2; a system exclusive gets
// its 0xF0 back; events at the same tick keep track order.
TEST(MidiFileReader, Format1MergesTracksWithTheTempoMap) {
    // In track 1, 0x07A120 is 500 000 us and 0x03D090 is 250 000 us. The delta 0x83 0x60 is 3·128
    // + 96 = 480 ticks, one quarter note at division 480. The note off at tick 960 therefore lands
    // at 0.5 s + 480 ticks × 250 000 us / 480 = 0.75 s.
    Bytes f = cat({header(1, 2, 480),
                   track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500 000 us = 120 bpm
                          0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // tick 480: 250 000 us
                          0x00, 0xC0, 5,                                 // program change at 480 (track 1)
                          0x00, 0xFF, 0x2F, 0x00}),
                   track({0x00, 0xF0, 0x03, 0x7D, 0x01, 0xF7,
                          0x83, 0x60, 0x91, 48, 80,                      // tick 480
                          0x83, 0x60, 0x81, 48, 0,                       // tick 960
                          0x00, 0xFF, 0x2F, 0x00})});
    platform::MidiFileSong song;
    std::string error;
    ASSERT_TRUE(platform::MidiFileReader::parse(f.data(), f.size(), song, error)) << error;
    EXPECT_EQ(song.format, 1);
    ASSERT_EQ(song.events.size(), 4u);
    EXPECT_EQ(song.events[0].bytes, (Bytes{0xF0, 0x7D, 0x01, 0xF7}));
    EXPECT_EQ(song.events[1].bytes, (Bytes{0xC0, 5}));
    // At tick 480 both tracks have an event; track 1's program change comes before track 2's note
    // on.
    EXPECT_EQ(song.events[1].timeNanos, 500'000'000u);
    EXPECT_EQ(song.events[2].bytes, (Bytes{0x91, 48, 80}));
    EXPECT_EQ(song.events[2].timeNanos, 500'000'000u);
    EXPECT_EQ(song.events[3].timeNanos, 750'000'000u);  // second quarter at double speed
}

TEST(MidiFileReader, BadFilesAreRefusedWithAMessage) {
    Bytes good = format0();
    struct Case {
        const char* name;
        Bytes bytes;
        const char* expect;
    };
    // Dropping the last five bytes leaves the MTrk length announcing more bytes than the file
    // holds.
    Bytes truncatedTrack(good.begin(), good.end() - 5);
    Bytes noStatus = cat({header(0, 1, 96), track({0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00})});
    Bytes cutInMessage = cat({header(0, 1, 96), track({0x00, 0x90, 60})});
    // Each of the first four bytes has its continuation bit set, so a fifth length byte would be
    // needed.
    Bytes longDelta = cat({header(0, 1, 96), track({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 2})});
    // The meta announces 0x10 data bytes, but only one follows before the track ends.
    Bytes badMeta = cat({header(0, 1, 96), track({0x00, 0xFF, 0x51, 0x10, 0x01})});
    Bytes zeroTempo = cat({header(0, 1, 96), track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})});
    Bytes missingTrack = cat({header(1, 3, 96), track(kEnd)});
    Bytes format2 = cat({header(2, 1, 96), track(kEnd)});
    Bytes zeroDivision = cat({header(0, 1, 0), track(kEnd)});
    // A byte with the high bit set sits where the note's velocity should be.
    Bytes statusAsData = cat({header(0, 1, 96), track({0x00, 0x90, 60, 0x90})});
    const std::vector<Case> cases = {
        {"empty", {}, "empty"},
        {"garbage", Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6}, "MThd"},
        {"short header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "header"},
        {"truncated track", truncatedTrack, "cut short"},
        {"data byte without status", noStatus, "without a status"},
        {"cut inside a message", cutInMessage, "cut short"},
        {"delta time too long", longDelta, "four bytes"},
        {"meta past the end", badMeta, "past the end"},
        {"tempo of zero", zeroTempo, "zero"},
        {"announced track missing", missingTrack, "found"},
        {"format 2", format2, "format 2"},
        {"zero division", zeroDivision, "division"},
        {"status byte as data", statusAsData, "status byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MidiFileSong song;
        std::string error;
        EXPECT_FALSE(platform::MidiFileReader::parse(c.bytes.data(), c.bytes.size(), song, error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        // A refused file must leave no partial events in the song.
        EXPECT_TRUE(song.events.empty());
    }
    // Every cut of a good file is either refused or read without a fault.
    for (std::size_t n = 0; n < good.size(); ++n) {
        platform::MidiFileSong song;
        std::string error;
        if (!platform::MidiFileReader::parse(good.data(), n, song, error)) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Whatever the path names that is not a readable MIDI file is refused with the path and a reason
// that says what it is, without waiting on it: a socket (bound here, in the test's own folder),
// a directory, a FIFO without a writer, a device node of the test's own, and each of them through
// a link, as well as a missing, an unreadable or a damaged file.
TEST(MidiFileReader, WhatCannotBePlayedIsRefusedWithItsPathAndWhat) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the XXXXXX in place, so made then names the new directory.
    char made[] = "/tmp/veldrin-midi-load-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const fs::path dir = made;
    struct Case {
        fs::path path;
        std::string reason;
    };
    std::vector<Case> cases;
    fs::create_directories(dir / "folder.mid");
    cases.push_back({dir / "folder.mid", "it is a directory, not a regular file"});
    const fs::path socketPath = dir / "socket.mid";
    const vex_test::BoundUnixSocket sock(socketPath.string());
    ASSERT_TRUE(sock.bound());
    cases.push_back({socketPath, "it is a socket, not a regular file"});
    // Opening a FIFO for reading with no writer blocks, so load must find out what the path is
    // without opening it for reading.
    ASSERT_EQ(::mkfifo((dir / "fifo.mid").c_str(), 0600), 0);
    cases.push_back({dir / "fifo.mid", "it is a FIFO, not a regular file"});
    // Creating a character device node needs root, so the device case exists only when running as
    // root.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod((dir / "zero.mid").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);  // as /dev/zero
        cases.push_back({dir / "zero.mid", "it is a device, not a regular file"});
    }
    // n is fixed before the loop, so only the original cases get links and links are never linked
    // again. Each link expects its target's reason, so the reported type is the target's, not
    // "symbolic link".
    for (size_t i = 0, n = cases.size(); i < n; ++i) {
        const fs::path link = dir / ("link-" + cases[i].path.filename().string());
        fs::create_symlink(cases[i].path, link);
        cases.push_back({link, cases[i].reason});
    }
    // For a missing path, the reason is the system's error text.
    cases.push_back({dir / "missing.mid", "No such file or directory"});
    std::ofstream(dir / "text.mid") << "not a MIDI file at all";
    cases.push_back({dir / "text.mid", "no MThd header (not a standard MIDI file)"});
    if (::geteuid() != 0) {  // root reads it anyway
        // Mode 0 makes the open fail with EACCES before the content matters. The running-as-root
        // check above skips this case because root can still open the file.
        std::ofstream(dir / "locked.mid") << "MThd";
        ASSERT_EQ(::chmod((dir / "locked.mid").c_str(), 0), 0);
        cases.push_back({dir / "locked.mid", "Permission denied"});
    }
    for (const Case& c : cases) {
        platform::MidiFileSong song;
        std::string error;
        EXPECT_FALSE(platform::MidiFileReader::load(c.path.string(), song, error)) << c.path;
        // The whole message is compared exactly: "MIDI file ", the path as given, ": ", then the
        // reason.
        EXPECT_EQ(error, "MIDI file " + c.path.string() + ": " + c.reason);
        EXPECT_TRUE(song.events.empty());
    }
    fs::remove_all(dir);
}

// As a signed byte, 0xE7 is -25 (frames per second), and the low byte gives 40 ticks per frame.
// The delta 0x87 0x68 is 7·128 + 104 = 1000 ticks, which is 1 s.
TEST(MidiFileReader, SmpteDivision) {
    // 25 frames per second, 40 ticks per frame: 1000 ticks per second.
    Bytes f = cat({header(0, 1, (0xE7 << 8) | 40), track({0x87, 0x68, 0x90, 1, 2, 0x00, 0xFF, 0x2F, 0x00})});
    platform::MidiFileSong song;
    std::string error;
    ASSERT_TRUE(platform::MidiFileReader::parse(f.data(), f.size(), song, error)) << error;
    ASSERT_EQ(song.events.size(), 1u);
    EXPECT_EQ(song.events[0].timeNanos, 1'000'000'000u);  // tick 1000
}

// Owns a uniquely named file in /tmp holding the given bytes, and removes it when destroyed. If
// the write fails, path is cleared, so a test using it fails on a path that does not exist.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes) {
        char name[] = "/tmp/veldrin-midi-XXXXXX";
        int fd = ::mkstemp(name);
        path = name;
        if (fd >= 0) {
            if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) < 0) path.clear();
            ::close(fd);
        }
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

struct Heard {
    uint64_t stamp;
    Bytes bytes;
};

// record receives no context (createInputPort is given nullptr), so received packets go through
// this pointer. It must point at a live vector while packets can arrive, and it is reset at the
// end of the test.
std::vector<Heard>* gHeard = nullptr;

// Copies each packet's time stamp and bytes in delivery order. It reads through gHeard without
// checking it.
void record(const platform::MidiPacketList* list, void*) {
    for (uint32_t i = 0; i < list->count; ++i) {
        const auto& p = list->packets[i];
        gHeard->push_back({p.timeStamp, Bytes(p.data, p.data + p.length)});
    }
}

// The clock starts at 1 000 000 000 ns, and with the 0.25 s in Options the first event is due 250
// ms after the listener connects, at 1 250 000 000.
TEST(MidiFilePlayer, PlaysEachMessageAtItsTimeWithAnInjectedClock) {
    TempFile file(format0());
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    platform::FakeHostClock clock(1'000'000'000);
    platform::ScopedHostTimeSource useClock(clock);
    platform::MidiSystem system;
    auto* player = static_cast<platform::MidiFilePlayer*>(system.addDriver(
        std::make_unique<platform::MidiFilePlayer>(file.path, platform::MidiFilePlayer::Options{false, 0.25}), "VELDRIi"));
    ASSERT_NE(player, nullptr);
    std::vector<Heard> heard;
    gHeard = &heard;
    platform::MidiClientRef client;
    platform::MidiPortRef port;
    ASSERT_TRUE(system.createClient("VELDRIi", nullptr, nullptr, client));
    ASSERT_TRUE(system.createInputPort(client, "Input", &record, nullptr, port));
    EXPECT_FALSE(player->playing());
    system.connectSource(port, player->source());  // the first listener starts the song after the lead-in
    ASSERT_TRUE(player->playing());
    const uint64_t start = 1'250'000'000;
    EXPECT_EQ(player->nextDueTicks(), start);

    // pump(now) sends the events due at or before now and returns how many it sent, so one
    // nanosecond early sends nothing.
    EXPECT_EQ(player->pump(start - 1), 0u);
    EXPECT_EQ(player->pump(start), 1u);
    EXPECT_EQ(player->pump(start + 499'999'999), 0u);
    EXPECT_EQ(player->pump(start + 500'000'000), 1u);
    EXPECT_EQ(player->pump(start + 1'400'000'000), 0u);
    EXPECT_FALSE(player->finished());
    // The events due at 1.5 s and at 1.5 s + 1 333 333 333 ns both go out in this call, stamped
    // with their song times rather than the pump's time.
    EXPECT_EQ(player->pump(start + 10'000'000'000ull), 2u);  // late: both go out, each with its own stamp
    EXPECT_TRUE(player->finished());
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].stamp, start);
    EXPECT_EQ(heard[1].stamp, start + 500'000'000);
    EXPECT_EQ(heard[2].stamp, start + 1'500'000'000);
    EXPECT_EQ(heard[3].stamp, start + 1'500'000'000 + 128ull * 1'000'000'000 / 96);
    EXPECT_EQ(heard[2].bytes, (Bytes{0x90, 64, 90}));
    gHeard = nullptr;
}

// A player given the song its owner has read plays that song: the path is not read again.
TEST(MidiFilePlayer, AGivenSongIsPlayedWithoutReadingThePathAgain) {
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    std::string path;
    platform::MidiFileSong song;
    {
        TempFile file(format0());
        std::string error;
        ASSERT_TRUE(platform::MidiFileReader::load(file.path, song, error)) << error;
        path = file.path;
    }  // gone before the player starts
    platform::MidiSystem system;
    auto* player = static_cast<platform::MidiFilePlayer*>(system.addDriver(
        std::make_unique<platform::MidiFilePlayer>(path, song, platform::MidiFilePlayer::Options{false, 0}), "VELDRIi"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->song().events.size(), song.events.size());
    EXPECT_NE(player->source(), 0u);
}

TEST(MidiFilePlayer, AFileThatCannotBeReadKeepsTheDriverOut) {
    platform::RunLoop loop(platform::RunLoop::Options{true, 1024});
    platform::ScopedMainRunLoop scoped(loop);
    TempFile garbage(Bytes{'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'});
    // One path has no MThd header and the other does not exist; both must be refused.
    for (const std::string& path : {garbage.path, std::string("/nonexistent/song.mid")}) {
        platform::MidiSystem system;
        auto player = std::make_unique<platform::MidiFilePlayer>(path, platform::MidiFilePlayer::Options{false, 0});
        // start fails and keeps an error that names the path.
        EXPECT_FALSE(player->start(system, "VELDRIi"));
        EXPECT_FALSE(player->error().empty());
        EXPECT_NE(player->error().find(path), std::string::npos);
        // addDriver refuses the same failing player, and no source is left in the system.
        EXPECT_EQ(system.addDriver(std::move(player), "VELDRIi"), nullptr);
        EXPECT_TRUE(system.sources().empty());
    }
}

}  // namespace
