// The WAV file sink: a file appears under its name only once it is complete, a failed write is
// reported with its path and reason and leaves the target as it was, a driven sink renders by
// the clock it is given, and a held real-time sink starts when released.
#include "platform/audio/WavFileBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/foundation/HostClock.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

namespace fs = std::filesystem;

// Writes frame numbers (left) and their negatives (right), and notes each buffer's host time.
struct Counter {
    uint64_t frames = 0;
    std::vector<uint64_t> hostTimes;
    static void process(void* self, float* out, uint32_t n, uint64_t hostTime) {
        auto* me = static_cast<Counter*>(self);
        for (uint32_t k = 0; k < n; ++k) {
            out[2 * k] = float(me->frames + k);
            out[2 * k + 1] = -float(me->frames + k);
        }
        me->frames += n;
        me->hostTimes.push_back(hostTime);
    }
};

AudioStreamConfig stereo(uint32_t bufferFrames) {
    AudioStreamConfig c;
    c.sampleRate = 44100.0;
    c.channels = 2;
    c.bufferFrames = bufferFrames;
    return c;
}

class WavFileBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = fs::temp_directory_path() / ("veldrin-wavsink-" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Names in the folder other than the target's (temporary files left behind).
    std::vector<std::string> strays(const fs::path& target) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(mDir))
            if (e.path() != target) names.push_back(e.path().filename().string());
        return names;
    }

    // Renders a short file to the target through a driven sink; `during` runs while it renders.
    template <typename During>
    static void render(WavFileBackend& sink, During during) {
        Counter counter;
        if (sink.open(stereo(64), &Counter::process, &counter) != kAudioNoErr) return;
        during();
        sink.start();
        while (sink.renderNext(64, 1) != 0) {
        }
        sink.close();
    }

    static std::string text(const fs::path& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }

    static unsigned permissions(const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    }

    // Frames and header of a finished file.
    static std::vector<float> read(const fs::path& path, SF_INFO& info) {
        info = SF_INFO{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (f == nullptr) return {};
        std::vector<float> data(size_t(info.frames) * size_t(info.channels));
        sf_readf_float(f, data.data(), info.frames);
        sf_close(f);
        return data;
    }

    fs::path mDir;
};

TEST_F(WavFileBackendTest, DrivenSinkWritesByTheGivenClockAndAppearsOnlyWhenClosed) {
    const fs::path target = mDir / "out.wav";
    Counter counter;
    {
        WavFileBackend sink(target, WavFileBackend::Pace::Driven, 1000);
        ASSERT_EQ(sink.open(stereo(256), &Counter::process, &counter), kAudioNoErr);
        EXPECT_EQ(sink.renderNext(100, 7), 0u) << "not started";
        ASSERT_EQ(sink.start(), kAudioNoErr);
        EXPECT_EQ(sink.renderNext(100, 11), 100u);
        EXPECT_EQ(sink.renderNext(999, 22), 256u) << "at most one buffer";
        EXPECT_EQ(sink.lastBuffer()[0], 100.0f);
        // A stop keeps the file: a later start goes on writing it.
        ASSERT_EQ(sink.stop(), kAudioNoErr);
        EXPECT_TRUE(sink.isOpen());
        ASSERT_EQ(sink.start(), kAudioNoErr);
        uint32_t got = 0;
        while (uint32_t n = sink.renderNext(256, 33)) got += n;
        EXPECT_EQ(got, 644u) << "the limit ends it";
        EXPECT_TRUE(sink.finished());
        EXPECT_FALSE(fs::exists(target)) << "nothing under the name before the file is finished";
        EXPECT_EQ(strays(target).size(), 1u) << "the temporary file";
        sink.close();
        EXPECT_TRUE(sink.committed());
        EXPECT_FALSE(sink.failed());
    }
    EXPECT_EQ(counter.hostTimes[0], 11u);
    EXPECT_EQ(counter.hostTimes[1], 22u);
    SF_INFO info;
    const std::vector<float> data = read(target, info);
    EXPECT_EQ(info.frames, 1000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(data.size(), 2000u);
    EXPECT_EQ(data[2 * 999], 999.0f);
    EXPECT_EQ(data[2 * 500 + 1], -500.0f);
    EXPECT_TRUE(strays(target).empty());
}

TEST_F(WavFileBackendTest, OneFrameIsOneFrame) {
    const fs::path target = mDir / "one.wav";
    Counter counter;
    WavFileBackend sink(target, WavFileBackend::Pace::AsFastAsPossible, 1);
    ASSERT_EQ(sink.open(stereo(1024), &Counter::process, &counter), kAudioNoErr);
    ASSERT_EQ(sink.start(), kAudioNoErr);
    ASSERT_TRUE(sink.waitFinished(30.0));
    sink.close();
    SF_INFO info;
    read(target, info);
    EXPECT_EQ(info.frames, 1);
}

TEST_F(WavFileBackendTest, FileWithoutALimitIsWrittenAsRf64AndStaysAPlainWavWhenSmall) {
    EXPECT_FALSE(WavFileBackend::needsRf64(44100ull * 3600, 2)) << "an hour fits";
    EXPECT_TRUE(WavFileBackend::needsRf64(44100ull * 3600 * 4, 2)) << "four hours of float stereo pass 4 GiB";
    EXPECT_TRUE(WavFileBackend::needsRf64(WavFileBackend::kNoLimit, 2));
    const fs::path target = mDir / "open.wav";
    Counter counter;
    {
        WavFileBackend sink(target, WavFileBackend::Pace::Driven, WavFileBackend::kNoLimit);
        ASSERT_EQ(sink.open(stereo(512), &Counter::process, &counter), kAudioNoErr);
        ASSERT_EQ(sink.start(), kAudioNoErr);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(sink.renderNext(512, 0), 512u);
        EXPECT_FALSE(sink.finished());
    }
    std::ifstream in(target, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "RIFF");
    SF_INFO info;
    const std::vector<float> data = read(target, info);
    EXPECT_EQ(info.frames, 5120);
    ASSERT_EQ(data.size(), 2u * 5120);
    EXPECT_EQ(data[2 * 5119], 5119.0f);
}

TEST_F(WavFileBackendTest, PathThatCannotBeWrittenSaysWhichAndWhy) {
    struct Case {
        fs::path path;
        const char* reason;
    };
    fs::create_directories(mDir / "folder.wav");
    ASSERT_EQ(::mkfifo((mDir / "fifo.wav").c_str(), 0600), 0);
    std::vector<Case> cases = {Case{mDir / "missing" / "out.wav", "No such file or directory"},
                               Case{mDir / "folder.wav", "it is a directory, not a regular file"},
                               Case{mDir / "fifo.wav", "it is a FIFO, not a regular file"}};
    if (::geteuid() == 0) {
        // A device node of our own (the same device as /dev/null), never the system's.
        ASSERT_EQ(::mknod((mDir / "null.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        cases.push_back({mDir / "null.wav", "it is a device, not a regular file"});
    }
    const auto before = strays({});
    for (const Case& c : cases) {
        WavFileBackend sink(c.path, WavFileBackend::Pace::Driven, 100);
        Counter counter;
        EXPECT_FALSE(sink.prepare());
        EXPECT_EQ(sink.open(stereo(64), &Counter::process, &counter), kAudioErrNoDevice);
        EXPECT_EQ(sink.error(), "cannot write " + c.path.string() + ": " + c.reason);
    }
    EXPECT_EQ(strays({}), before);  // nothing made beside any of them
    EXPECT_TRUE(fs::is_fifo(mDir / "fifo.wav"));
}

// A target that turns into something other than a regular file while the render runs is left
// as it is: the finished file is not renamed over it.
TEST_F(WavFileBackendTest, TargetThatTurnsIntoAFifoIsNotReplaced) {
    const fs::path target = mDir / "late.wav";
    WavFileBackend sink(target, WavFileBackend::Pace::Driven, 64);
    Counter counter;
    ASSERT_EQ(sink.open(stereo(64), &Counter::process, &counter), kAudioNoErr);
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    ASSERT_EQ(sink.start(), kAudioNoErr);
    while (sink.renderNext(64, 1) != 0) {
    }
    sink.close();
    EXPECT_FALSE(sink.committed());
    EXPECT_EQ(sink.error(), "cannot write " + target.string() + ": it is a FIFO, not a regular file");
    EXPECT_TRUE(fs::is_fifo(target));
    EXPECT_TRUE(strays(target).empty());
}

TEST_F(WavFileBackendTest, FailedWriteLeavesTheTargetAsItWasAndNoTemporaryFile) {
    const fs::path target = mDir / "keep.wav";
    std::ofstream(target) << "the file that was there";
    // A file size limit for this process for the length of the test (the write then fails with
    // EFBIG instead of raising SIGXFSZ).
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Counter counter;
    WavFileBackend sink(target, WavFileBackend::Pace::AsFastAsPossible, 44100);
    const bool opened = sink.open(stereo(1024), &Counter::process, &counter) == kAudioNoErr;
    const bool started = opened && sink.start() == kAudioNoErr;
    const bool finished = started && sink.waitFinished(30.0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(finished);
    EXPECT_LT(sink.framesWritten(), 44100u);
    EXPECT_TRUE(sink.failed());
    sink.close();
    EXPECT_FALSE(sink.committed());
    EXPECT_EQ(sink.error(), "cannot write " + target.string() + ": File too large");
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the file that was there");
    EXPECT_TRUE(strays(target).empty());
}

TEST_F(WavFileBackendTest, DiscardedFileIsRemoved) {
    const fs::path target = mDir / "gone.wav";
    Counter counter;
    WavFileBackend sink(target, WavFileBackend::Pace::Driven, 1000);
    ASSERT_EQ(sink.open(stereo(256), &Counter::process, &counter), kAudioNoErr);
    ASSERT_EQ(sink.start(), kAudioNoErr);
    sink.renderNext(256, 0);
    sink.discard();
    sink.close();
    EXPECT_FALSE(sink.committed());
    EXPECT_FALSE(sink.failed());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(strays(target).empty());
}

TEST_F(WavFileBackendTest, HeldRealTimeSinkStartsAtItsRelease) {
    const fs::path target = mDir / "held.wav";
    Counter counter;
    WavFileBackend sink(target, WavFileBackend::Pace::RealTime, 512);
    ASSERT_EQ(sink.open(stereo(256), &Counter::process, &counter), kAudioNoErr);
    sink.hold();
    ASSERT_EQ(sink.start(), kAudioNoErr);
    EXPECT_FALSE(sink.waitFinished(0.1)) << "nothing is rendered while held";
    EXPECT_EQ(sink.framesWritten(), 0u);
    const uint64_t released = sink.release();
    ASSERT_TRUE(sink.waitFinished(30.0));
    sink.close();
    ASSERT_EQ(counter.hostTimes.size(), 2u);
    EXPECT_EQ(counter.hostTimes[0], released) << "the first frame is the release";
    EXPECT_EQ(counter.hostTimes[1], released + nanosToHostTicks(uint64_t(256 * 1e9 / 44100)));
}

TEST_F(WavFileBackendTest, HeldSinkStopsWithoutBeingReleased) {
    const fs::path target = mDir / "never.wav";
    Counter counter;
    WavFileBackend sink(target, WavFileBackend::Pace::RealTime, 512);
    ASSERT_EQ(sink.open(stereo(256), &Counter::process, &counter), kAudioNoErr);
    sink.hold();
    ASSERT_EQ(sink.start(), kAudioNoErr);
    ASSERT_EQ(sink.stop(), kAudioNoErr);  // must not wait for a release
    EXPECT_EQ(counter.frames, 0u);
}

// A file that is replaced keeps its permissions; one its owner has made read-only (before the
// render or while it runs) is refused with its name and left as it was. The refusal looks at
// the mode bits: these tests run as root, who could write it anyway.
TEST_F(WavFileBackendTest, ReplacedFileKeepsItsModeAndAReadOnlyOneIsRefused) {
    struct Case {
        const char* name;
        unsigned before;  // the target's mode before the render
        unsigned during;  // ... changed to this while it renders (0: unchanged)
        bool replaced;
    };
    for (const Case& c : {Case{"owner only", 0600, 0, true}, Case{"group reads", 0640, 0, true},
                          Case{"everyone writes", 0666, 0, true}, Case{"read-only", 0444, 0, false},
                          Case{"made read-only while rendering", 0644, 0400, false}}) {
        const fs::path target = mDir / "mode.wav";
        fs::remove(target);
        std::ofstream(target) << "the file that was there";
        ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
        WavFileBackend sink(target, WavFileBackend::Pace::Driven, 256);
        render(sink, [&] {
            if (c.during != 0) ::chmod(target.c_str(), c.during);
        });
        const unsigned expected = c.during != 0 ? c.during : c.before;
        EXPECT_EQ(sink.committed(), c.replaced) << c.name << ": " << sink.error();
        EXPECT_EQ(permissions(target), expected) << c.name;
        if (c.replaced) {
            SF_INFO info;
            read(target, info);
            EXPECT_EQ(info.frames, 256) << c.name;
        } else {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", expected);
            EXPECT_EQ(sink.error(), "cannot write " + target.string() + ": the file is read-only (mode " + mode + ")")
                << c.name;
            EXPECT_EQ(text(target), "the file that was there") << c.name;
        }
        EXPECT_TRUE(strays(target).empty()) << c.name;
    }
}

// A sink removes the temporaries its target's earlier renders left (killed before they could:
// marked as the program's own, held by nobody), and only those: not one a running render holds,
// not a user's file named alike, not one someone holds by a record lock, nothing through a link,
// nothing but regular files named exactly as its temporaries are.
TEST_F(WavFileBackendTest, StaleTemporariesOfTheTargetAreRemovedAndNothingElse) {
    const fs::path target = mDir / "song.wav";
    const fs::path elsewhere = mDir / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "linked") << "a file a link leads to";
    const auto mark = [](const fs::path& path) {
        return ::setxattr(path.c_str(), kTemporaryMark, "1", 1, 0) == 0;
    };
    std::ofstream(mDir / ".#song.wav.Stale1") << "left by a killed render";
    std::ofstream(mDir / ".#song.wav.st4le2") << "left by another one";
    if (!mark(mDir / ".#song.wav.Stale1") || !mark(mDir / ".#song.wav.st4le2"))
        GTEST_SKIP() << "the test folder keeps no extended attributes";
    std::ofstream(mDir / ".#song.wav.backup") << "the user's own copy";
    // A running render's temporary: its writer holds the lock.
    std::ofstream(mDir / ".#song.wav.Runnin") << "being written";
    ASSERT_TRUE(mark(mDir / ".#song.wav.Runnin"));
    const int writer = ::open((mDir / ".#song.wav.Runnin").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    // Marked, and held by a record lock (as another process's fcntl or lockf lock).
    std::ofstream(mDir / ".#song.wav.Record") << "held";
    ASSERT_TRUE(mark(mDir / ".#song.wav.Record"));
    const int recorder = ::open((mDir / ".#song.wav.Record").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(recorder, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(recorder, F_OFD_SETLK, &range), 0);
    const std::vector<std::string> kept = {".#song.wav.Runnin", ".#song.wav.Record", ".#song.wav.backup",
                                           ".#song.wav.Linked", ".#song.wav.Folder", ".#song.wav.FifoXX",
                                           ".#song.wav.Short",  ".#song.wav.TooLong", ".#song.wav.with.X",
                                           ".#other.wav.Stale1", "song.wav.Stale1",  "elsewhere"};
    fs::create_symlink(elsewhere / "linked", mDir / ".#song.wav.Linked");
    ASSERT_TRUE(mark(elsewhere / "linked"));
    fs::create_directories(mDir / ".#song.wav.Folder");
    std::ofstream(mDir / ".#song.wav.Folder" / "inside") << "kept";
    ASSERT_EQ(::mkfifo((mDir / ".#song.wav.FifoXX").c_str(), 0600), 0);
    for (const char* name : {".#song.wav.Short", ".#song.wav.TooLong", ".#song.wav.with.X", ".#other.wav.Stale1",
                             "song.wav.Stale1"}) {
        std::ofstream(mDir / name) << "not a temporary of song.wav";
        ASSERT_TRUE(mark(mDir / name));
    }

    // A render that runs while another one is writing the same name leaves that one's file.
    WavFileBackend first(target, WavFileBackend::Pace::Driven, 64);
    ASSERT_TRUE(first.prepare());
    WavFileBackend second(target, WavFileBackend::Pace::Driven, 64);
    render(second, [] {});
    EXPECT_TRUE(second.committed()) << second.error();
    render(first, [] {});
    EXPECT_TRUE(first.committed()) << first.error();
    // The finished file carries no mark.
    char value[8];
    EXPECT_LT(::getxattr(target.c_str(), kTemporaryMark, value, sizeof value), 0);

    std::vector<std::string> left = strays(target);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(text(elsewhere / "linked"), "a file a link leads to");
    EXPECT_EQ(text(mDir / ".#song.wav.backup"), "the user's own copy");
    EXPECT_TRUE(fs::exists(mDir / ".#song.wav.Folder" / "inside"));
    ::close(writer);
    ::close(recorder);

    // Once their holders are gone, the next render removes them.
    WavFileBackend::removeStaleTemporaries(target);
    EXPECT_FALSE(fs::exists(mDir / ".#song.wav.Runnin"));
    EXPECT_FALSE(fs::exists(mDir / ".#song.wav.Record"));
    EXPECT_TRUE(fs::exists(mDir / ".#song.wav.backup"));
}

// A replaced file keeps its group as well as its mode, where the owner may give it (root may
// give any).
TEST_F(WavFileBackendTest, ReplacedFileKeepsItsGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file a group it is not in";
    const fs::path target = mDir / "group.wav";
    std::ofstream(target) << "the file that was there";
    const gid_t group = 12345;
    ASSERT_EQ(::chown(target.c_str(), uid_t(-1), group), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    WavFileBackend sink(target, WavFileBackend::Pace::Driven, 64);
    render(sink, [] {});
    ASSERT_TRUE(sink.committed()) << sink.error();
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(strays(target).empty());
}

}  // namespace

// A target that is a symbolic link stays one: the file it leads to is written (through every
// link of a chain, a relative one from its own folder), keeps its mode, and has its temporary
// (and its stale temporaries swept) beside it. A dangling link is followed to where it points:
// the file is made there when its folder exists, and refused with both paths when it does not;
// a loop of links is refused. A refusal leaves the link as it was and makes nothing.
TEST_F(WavFileBackendTest, LinkedTargetWritesTheFileItLeadsToAndStaysALink) {
    const fs::path out = mDir / "out", songs = mDir / "songs", deeper = mDir / "songs" / "deeper";
    fs::create_directories(out);
    fs::create_directories(deeper);
    const mode_t umask = ::umask(0);
    ::umask(umask);
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;  // each link and where it points, the target first
        fs::path file;                                     // the file written; empty: refused
        std::string reason;                                // the refusal's reason
        bool existed = true;                               // the file was there before
    };
    const std::vector<Case> cases = {
        {"absolute", {{out / "abs.wav", songs / "abs.wav"}}, songs / "abs.wav", ""},
        {"relative", {{out / "rel.wav", "../songs/rel.wav"}}, songs / "rel.wav", ""},
        {"chain",
         {{out / "chain.wav", "../songs/hop.wav"}, {songs / "hop.wav", "deeper/chain.wav"}},
         deeper / "chain.wav",
         ""},
        {"dangling", {{out / "new.wav", "../songs/new.wav"}}, songs / "new.wav", "", false},
        {"dangling into a missing folder",
         {{out / "lost.wav", "../missing/lost.wav"}},
         {},
         " (a link to " + (out / "../missing/lost.wav").string() + "): No such file or directory"},
        {"loop", {{out / "loop.wav", "loop2.wav"}, {out / "loop2.wav", "loop.wav"}}, {},
         ": Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
        if (c.existed && !c.file.empty()) {
            std::ofstream(c.file) << "the file that was there";
            ASSERT_EQ(::chmod(c.file.c_str(), 0640), 0);
        }
        const fs::path target = c.links.front().first;
        WavFileBackend sink(target, WavFileBackend::Pace::Driven, 128);
        const bool prepared = sink.prepare();
        if (!c.file.empty()) {
            // The temporary is beside the file, not beside the link.
            ASSERT_TRUE(prepared) << sink.error();
            bool besideFile = false;
            for (const auto& e : fs::directory_iterator(c.file.parent_path()))
                besideFile |= e.path().filename().string().rfind(".#" + c.file.filename().string() + ".", 0) == 0;
            EXPECT_TRUE(besideFile);
        }
        render(sink, [] {});
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link), to) << link;
        }
        if (c.file.empty()) {
            EXPECT_FALSE(prepared);
            EXPECT_FALSE(sink.committed());
            EXPECT_EQ(sink.error(), "cannot write " + target.string() + c.reason);
            continue;
        }
        EXPECT_TRUE(sink.committed()) << sink.error();
        SF_INFO info;
        read(c.file, info);
        EXPECT_EQ(info.frames, 128);
        // A replaced file keeps its mode; a new one has the usual, less the umask.
        EXPECT_EQ(permissions(c.file), c.existed ? 0640u : 0666u & ~umask);
    }
    // Nothing but the links and the files is left in any of the folders.
    std::vector<std::string> left;
    for (const fs::path& folder : {mDir, out, songs, deeper})
        for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().lexically_relative(mDir).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out", "out/abs.wav", "out/chain.wav", "out/loop.wav", "out/loop2.wav",
                                              "out/lost.wav", "out/new.wav", "out/rel.wav", "songs", "songs/abs.wav",
                                              "songs/deeper", "songs/deeper/chain.wav", "songs/hop.wav",
                                              "songs/new.wav", "songs/rel.wav"}));

    // The sweep of a linked target looks in the folder of the file it leads to.
    std::ofstream(deeper / ".#chain.wav.Stale1") << "left by a killed render";
    if (::setxattr((deeper / ".#chain.wav.Stale1").c_str(), kTemporaryMark, "1", 1, 0) != 0)
        GTEST_SKIP() << "the test folder keeps no extended attributes";
    WavFileBackend::removeStaleTemporaries(out / "chain.wav");
    EXPECT_FALSE(fs::exists(deeper / ".#chain.wav.Stale1"));
}
