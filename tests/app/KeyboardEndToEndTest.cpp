// The real program in a real window under a private Xvfb server, rendering in real time into a
// WAV file: the mouse presses a key of the on-screen piano keyboard (xdotool), and the file holds
// a note at that key's pitch.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/performance/KeyboardControlView.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::CommandOutput;
using vex_test::onPath;

// Mono samples of a 44.1 kHz stereo float file; empty when it cannot be read.
std::vector<float> readMono(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    if (info.samplerate != 44100 || info.channels < 1) return {};
    std::vector<float> mono(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) mono[size_t(i)] = frames[size_t(i * info.channels)];
    return mono;
}

// Power of one frequency over a stretch of samples (Goertzel), Hann-windowed.
double powerAt(const std::vector<float>& x, std::size_t from, std::size_t n, double hz) {
    const double w = 2 * std::numbers::pi * hz / 44100.0;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        const double s0 = x[from + i] * hann + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

class KeyboardEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        mDir = fs::temp_directory_path() / ("veldrin-keys-" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override {
        if (mVeldrin > 0) vex_test::Finish(mVeldrin);
        if (mOutput >= 0) ::close(mOutput);
        if (mXvfb > 0) vex_test::Finish(mXvfb);
        if (!mDir.empty()) fs::remove_all(mDir);
    }

    bool startXvfb() { return vex_test::StartXvfb(&mDisplay, &mXvfb); }

    fs::path mProgram;
    fs::path mDir;
    std::string mDisplay;
    pid_t mXvfb = -1;
    pid_t mVeldrin = -1;
    int mOutput = -1;
};

TEST_F(KeyboardEndToEndTest, ClickingAKeyPlaysItsPitchIntoTheFile) {
    ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
    constexpr int kNote = 57;  // A3, 220 Hz: the tenth key of the strip's keyboard (C3 to C6)
    // Where that key lies in the window: the tablet layout at scale 1 fills a 1024 x 768 window;
    // the strip is the bottom 194 points, its keyboard starts 36.5 points in.
    KeyboardControlView probe({36.5, 0, 951, 194});
    const platform::ui::Point plate = probe.getKeyplatePos(kNote - 48);
    const platform::ui::Point next = probe.getKeyplatePos(kNote - 48 + 2);  // the next white key
    const int x = int(36.5 + (plate.x + next.x) / 2);
    const int y = 574 + 170;  // the front of the white keys, below the black ones

    const fs::path wav = mDir / "keys.wav";
    const std::string savedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", mDisplay.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("VELDRIN_DATA_HOME", (mDir / "data").c_str(), 1);
    ::setenv("VELDRIN_CONFIG_HOME", (mDir / "config").c_str(), 1);
    const std::string savedAsan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (savedAsan.empty() ? std::string("detect_leaks=0") : savedAsan + ":detect_leaks=0").c_str(), 1);
    mVeldrin = vex_test::SpawnReadingOutput({mProgram.string(), "--no-midi", "--layout", "tablet", "--scale", "1", "--wav",
                                             wav.string(), "--realtime", "--seconds", "14"},
                                            &mOutput);
    ::unsetenv("VELDRIN_DATA_HOME");
    ::unsetenv("VELDRIN_CONFIG_HOME");
    if (savedAsan.empty()) ::unsetenv("ASAN_OPTIONS"); else ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    if (savedDisplay.empty()) ::unsetenv("DISPLAY"); else ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    ASSERT_GT(mVeldrin, 0);
    ASSERT_FALSE(vex_test::WaitForLine(mOutput, "veldrin: window open").empty()) << "no window";
    const std::string env = "DISPLAY=" + mDisplay + " ";
    std::string id = CommandOutput(env + "xdotool search --sync --limit 1 --name Veldrin 2>/dev/null");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    ASSERT_FALSE(id.empty()) << "the window was not found";
    std::this_thread::sleep_for(300ms);
    const std::string move = env + "xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y);
    ASSERT_EQ(std::system(move.c_str()), 0);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(std::system((env + "xdotool mousedown 1").c_str()), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(std::system((env + "xdotool mouseup 1").c_str()), 0);

    // The run ends by itself once the file has its 14 seconds.
    int status = 0;
    ASSERT_TRUE(vex_test::WaitExit(mVeldrin, 40000ms, &status)) << "veldrin did not finish its file";
    mVeldrin = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<float> samples = readMono(wav);
    ASSERT_GT(samples.size(), 44100u * 10) << "the file holds the run";
    // The loudest half second is the held key.
    const std::size_t window = 22050;
    std::size_t loudest = 0;
    double best = -1;
    for (std::size_t from = 0; from + window <= samples.size(); from += 2205) {
        double energy = 0;
        for (std::size_t i = from; i < from + window; i += 4) energy += double(samples[i]) * samples[i];
        if (energy > best) {
            best = energy;
            loudest = from;
        }
    }
    ASSERT_GT(best, 1e-3) << "the key made no sound";
    // Its pitch: of the semitones around the key, the key's own is the strongest.
    int strongest = -1;
    double strongestPower = -1;
    for (int n = kNote - 5; n <= kNote + 5; ++n) {
        const double p = powerAt(samples, loudest, window, noteHz(n));
        if (p > strongestPower) {
            strongestPower = p;
            strongest = n;
        }
    }
    EXPECT_EQ(strongest, kNote) << "the loudest pitch is not the clicked key's";
}

}  // namespace
