// The program browser in the real program: under a private Xvfb server, the top bar's Save key
// opens the browser in save-as mode, a new name is typed through the keyboard (xdotool), the
// sound is saved as a new User program, and after a restart that program is the selected one.
// The mouse wheel scrolls the browser's list.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/support/WindowPicture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::CommandOutput;
using vex_test::onPath;

class BrowserEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        mDir = fs::temp_directory_path() / ("veldrin-browser-e2e-" + std::to_string(::getpid()));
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

    // Starts veldrin in a window; returns the line naming the program it started with, and the
    // window id in *id. Empty when it did not come up.
    std::string start(std::string* id) {
        ::setenv("DISPLAY", mDisplay.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("VELDRIN_DATA_HOME", (mDir / "data").c_str(), 1);
        ::setenv("VELDRIN_CONFIG_HOME", (mDir / "config").c_str(), 1);
        const std::string savedAsan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        ::setenv("ASAN_OPTIONS", (savedAsan.empty() ? std::string("detect_leaks=0") : savedAsan + ":detect_leaks=0").c_str(), 1);
        mVeldrin = vex_test::SpawnReadingOutput(
            {mProgram.string(), "--backend", "null", "--no-midi", "--layout", "tablet", "--scale", "1"}, &mOutput);
        if (savedAsan.empty()) ::unsetenv("ASAN_OPTIONS"); else ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
        ::unsetenv("VELDRIN_DATA_HOME");
        ::unsetenv("VELDRIN_CONFIG_HOME");
        ::unsetenv("DISPLAY");
        if (mVeldrin <= 0) return {};
        const std::string program = vex_test::WaitForLine(mOutput, "veldrin: program \"");
        if (vex_test::WaitForLine(mOutput, "veldrin: window open").empty()) return {};
        std::string w = CommandOutput(env() + "xdotool search --sync --limit 1 --name Veldrin 2>/dev/null");
        while (!w.empty() && (w.back() == '\n' || w.back() == ' ')) w.pop_back();
        *id = w;
        std::this_thread::sleep_for(500ms);
        return w.empty() ? std::string() : program;
    }
    // SIGTERM: the terminate path saves the program state. True on a clean exit.
    bool quit() {
        ::kill(mVeldrin, SIGTERM);
        int status = 0;
        const bool exited = vex_test::WaitExit(mVeldrin, 10000ms, &status);
        if (exited) mVeldrin = -1;
        ::close(mOutput);
        mOutput = -1;
        return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string env() const { return "DISPLAY=" + mDisplay + " "; }
    int xdotool(const std::string& args) { return std::system((env() + "xdotool " + args).c_str()); }

    fs::path mProgram;
    fs::path mDir;
    std::string mDisplay;
    pid_t mXvfb = -1;
    pid_t mVeldrin = -1;
    int mOutput = -1;
};

TEST_F(BrowserEndToEndTest, SaveAsANewUserProgramAndFindItSelectedAfterARestart) {
    ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
    std::string id;
    const std::string first = start(&id);
    ASSERT_FALSE(first.empty()) << "veldrin did not show its window";
    EXPECT_EQ(first.find("(User)"), std::string::npos) << first;

    // The top bar's Save key (tablet layout, scale 1): the browser opens on the name entry.
    ASSERT_EQ(xdotool("mousemove --window " + id + " 194 22"), 0);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(xdotool("click 1"), 0);
    std::this_thread::sleep_for(1200ms);  // popover and the slide of the name entry
    // Clear the proposed name, type a new one, save with the return key.
    ASSERT_EQ(xdotool("key --delay 20 --repeat 60 BackSpace"), 0);
    ASSERT_EQ(xdotool("type --delay 40 'Night Drive'"), 0);
    ASSERT_EQ(xdotool("key Return"), 0);
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(quit()) << "veldrin did not exit cleanly";

    // The program file is in the User bank and the selection was stored.
    EXPECT_TRUE(fs::exists(mDir / "data" / "programs" / "#1#Night%20Drive.program"));
    std::ifstream in(mDir / "config" / "defaults.json");
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(settings.is_discarded());
    EXPECT_EQ(settings.value("current_selectprogram", ""), "{3, 0}");

    // Restart: the new User program is the selected one.
    const std::string second = start(&id);
    ASSERT_FALSE(second.empty()) << "veldrin did not come back";
    EXPECT_EQ(second, "veldrin: program \"Night Drive\" (User)");
    EXPECT_TRUE(quit());
}

// The wheel over the browser's list, as the desktop reports it (X buttons 5 and 4): three notches
// down scroll the list, three up bring it back to the very picture it showed.
TEST_F(BrowserEndToEndTest, TheWheelScrollsTheList) {
    ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
    std::string id;
    ASSERT_FALSE(start(&id).empty()) << "veldrin did not show its window";
    // The program name in the top bar (tablet layout, scale 1) opens the browser below it.
    ASSERT_EQ(xdotool("mousemove --window " + id + " 378 22 click 1"), 0);
    std::this_thread::sleep_for(1200ms);
    // The pixels of the list's middle.
    const auto list = [&] {
        int width = 0, height = 0;
        std::vector<unsigned long> pixels, part;
        if (!vex_test::GrabWindowPixels(mDisplay, id, &width, &height, &pixels)) return part;
        for (int y = 200; y < std::min(height, 380); ++y)
            for (int x = 240; x < std::min(width, 500); ++x) part.push_back(pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
        return part;
    };
    // How many of the pixels differ clearly (text drawn again may shade its edges a little
    // differently).
    const auto differing = [](const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
        if (a.size() != b.size()) return a.size() + b.size();
        std::size_t n = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int shift : {0, 8, 16})
                if (std::abs(int((a[i] >> shift) & 0xff) - int((b[i] >> shift) & 0xff)) > 48) {
                    ++n;
                    break;
                }
        return n;
    };
    const auto before = list();
    if (before.empty()) GTEST_SKIP() << "the window cannot be read back here";
    ASSERT_EQ(xdotool("mousemove --window " + id + " 378 300 click --repeat 3 --delay 40 5"), 0);
    std::this_thread::sleep_for(800ms);
    const auto down = list();
    EXPECT_GT(differing(down, before), before.size() / 20) << "the list did not move";
    ASSERT_EQ(xdotool("click --repeat 3 --delay 40 4"), 0);
    std::this_thread::sleep_for(800ms);
    EXPECT_LT(differing(list(), before), before.size() / 200) << "the list did not come back";
    EXPECT_TRUE(quit());
}

}  // namespace
