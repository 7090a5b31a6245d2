// The real program in a real window: veldrin runs under a private Xvfb server; the mouse drags
// the master-level fader (xdotool); the level is saved on a clean quit, and the window shows a
// picture, not a blank screen. Also the --screenshot and headless start-up paths.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "platform/gfx/Image.h"
#include "programs/ProgramParameters.h"
#include "tests/support/ChildProcess.h"

#ifdef VELDRIN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Output of a command (its standard output), for xdotool queries.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    return out;
}

// The master level stored as the current program, or -1.
double storedMasterLevel(const fs::path& config) {
    std::ifstream in(config / "defaults.json");
    if (!in) return -1;
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
    if (settings.is_discarded() || !settings.contains("current_programParameter")) return -1;
    const auto bytes = platform::base64Decode(settings["current_programParameter"].get<std::string>());
    if (!bytes) return -1;
    const auto program = ProgramParameters::decodeRaw(bytes->data(), bytes->size());
    return program ? double(program->params[271]) : -1;
}

class WindowEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        mDir = fs::temp_directory_path() / ("veldrin-window-" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override {
        if (mVeldrin > 0) vex_test::Finish(mVeldrin);
        if (mOutput >= 0) ::close(mOutput);
        if (mXvfb > 0) vex_test::Finish(mXvfb);
        if (!mDir.empty()) fs::remove_all(mDir);
    }

    // Starts Xvfb on a free display number; false when it does not come up.
    bool startXvfb() {
        for (int n = 90 + ::getpid() % 40; n < 200; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(lock) || fs::exists(socket)) continue;
            mDisplay = ":" + std::to_string(n);
            mXvfb = vex_test::Spawn({"Xvfb", mDisplay, "-screen", "0", "1280x900x24", "-nolisten", "tcp"}, true);
            if (mXvfb <= 0) return false;
            for (int i = 0; i < 250; ++i) {
                if (fs::exists(socket)) {
                    std::this_thread::sleep_for(100ms);
                    return true;
                }
                if (::waitpid(mXvfb, nullptr, WNOHANG) == mXvfb) {
                    mXvfb = -1;
                    break;  // lost the race for this number: try the next
                }
                std::this_thread::sleep_for(20ms);
            }
            if (mXvfb > 0) return false;
        }
        return false;
    }

    void setEnvironment(const std::string& home) {
        ::setenv("VELDRIN_DATA_HOME", (mDir / home / "data").c_str(), 1);
        ::setenv("VELDRIN_CONFIG_HOME", (mDir / home / "config").c_str(), 1);
    }
    void clearEnvironment() {
        ::unsetenv("VELDRIN_DATA_HOME");
        ::unsetenv("VELDRIN_CONFIG_HOME");
    }

    fs::path mProgram;
    fs::path mDir;
    std::string mDisplay;
    pid_t mXvfb = -1;
    pid_t mVeldrin = -1;
    int mOutput = -1;
};

TEST_F(WindowEndToEndTest, DraggingTheFaderChangesTheSavedLevel) {
    if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
    const std::string savedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", mDisplay.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    setEnvironment("window");
    // The display libraries keep caches until the process ends; leaks are not this test's subject.
    const std::string savedAsan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (savedAsan.empty() ? std::string("detect_leaks=0") : savedAsan + ":detect_leaks=0").c_str(), 1);
    mVeldrin = vex_test::SpawnReadingOutput(
        {mProgram.string(), "--backend", "null", "--no-midi", "--layout", "tablet", "--scale", "1"}, &mOutput);
    clearEnvironment();
    if (savedAsan.empty()) ::unsetenv("ASAN_OPTIONS"); else ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    ASSERT_GT(mVeldrin, 0);
    const std::string open = vex_test::WaitForLine(mOutput, "veldrin: window open");
    if (savedDisplay.empty()) ::unsetenv("DISPLAY"); else ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    ASSERT_FALSE(open.empty()) << "no window";

    const std::string env = "DISPLAY=" + mDisplay + " ";
    std::string id = run(env + "xdotool search --sync --limit 1 --name Veldrin 2>/dev/null");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    ASSERT_FALSE(id.empty()) << "the window is not on the display";
    std::this_thread::sleep_for(500ms);  // the first frames are drawn

    // The fader's track in window points (tablet layout at scale 1): x 916, from y 180 to 436.
    // Press low on the track (the thumb jumps under the finger), then drag up 20 points: the level
    // ends at 1 - (180 - 23) / 210 of its range.
    const std::string move = env + "xdotool mousemove --window " + id + " ";
    ASSERT_EQ(std::system((move + "916 380").c_str()), 0);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(std::system((env + "xdotool mousedown 1").c_str()), 0);
    for (int y = 376; y >= 360; y -= 4) {
        std::this_thread::sleep_for(40ms);
        ASSERT_EQ(std::system((move + "916 " + std::to_string(y)).c_str()), 0);
    }
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(std::system((env + "xdotool mouseup 1").c_str()), 0);
    std::this_thread::sleep_for(300ms);

#ifdef VELDRIN_HAVE_X11
    // What the window shows is a picture: many colours, not one.
    if (Display* d = XOpenDisplay(mDisplay.c_str())) {
        XWindowAttributes attrs;
        const Window w = Window(std::stoul(id));
        ASSERT_TRUE(XGetWindowAttributes(d, w, &attrs));
        XImage* image = XGetImage(d, w, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        std::set<unsigned long> colours;
        for (int y = 0; y < attrs.height; y += 7)
            for (int x = 0; x < attrs.width; x += 7) colours.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        XCloseDisplay(d);
        EXPECT_GT(colours.size(), 50u) << "the window looks blank";
    } else {
        ADD_FAILURE() << "cannot open the display " << mDisplay;
    }
#endif

    // A clean quit saves the program with the new level.
    ::kill(mVeldrin, SIGTERM);
    int status = 0;
    ASSERT_TRUE(vex_test::WaitExit(mVeldrin, 10000ms, &status));
    mVeldrin = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const double level = storedMasterLevel(mDir / "window" / "config");
    EXPECT_NEAR(level, 1.0 - (180.0 - 23.0) / 210.0, 0.03) << "the fader did not reach the synth";
}

TEST_F(WindowEndToEndTest, ScreenshotAndHeadlessStartWithoutADisplay) {
    const std::string savedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string savedWayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    setEnvironment("shot");
    const fs::path png = mDir / "screen.png";
    const std::string command = "'" + mProgram.string() + "' --backend null --no-midi --screenshot '" + png.string() +
                                "' --scale 2 > '" + (mDir / "log.txt").string() + "' 2>&1";
    const int rc = std::system(command.c_str());
    // Without a display and without --screenshot: headless, said in one line, and still running.
    int out = -1;
    const pid_t headless = vex_test::SpawnReadingOutput({mProgram.string(), "--backend", "null", "--no-midi"}, &out);
    clearEnvironment();
    if (!savedDisplay.empty()) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (!savedWayland.empty()) ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    EXPECT_EQ(rc, 0);
    const platform::gfx::Image image = platform::gfx::Image::readPng(png.string(), 2.0);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(image.pixelWidth(), 2048);
    EXPECT_EQ(image.pixelHeight(), 1536);
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < image.pixelHeight(); y += 17)
        for (int x = 0; x < image.pixelWidth(); x += 17) {
            const auto c = image.pixel(x, y);
            colours.insert({int(c.red * 255), int(c.green * 255), int(c.blue * 255)});
        }
    EXPECT_GT(colours.size(), 50u);

    ASSERT_GT(headless, 0);
    EXPECT_FALSE(vex_test::WaitForLine(out, "veldrin: no display").empty());
    vex_test::Finish(headless);
    ::close(out);
}

}  // namespace
