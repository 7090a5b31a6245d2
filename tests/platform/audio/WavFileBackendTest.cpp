// The WAV file sink: a file appears under its name only once it is complete, a failed write is
// reported with its path and reason and leaves the target as it was, a driven sink renders by
// the clock it is given, and a held real-time sink starts when released.
#include "platform/audio/WavFileBackend.h"
#include "platform/foundation/HostClock.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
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

}  // namespace
