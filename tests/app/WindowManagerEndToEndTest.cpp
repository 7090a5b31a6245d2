// The real program's window under a window manager, as on a desktop: a private 1920 x 1080 Xvfb
// display with openbox, which frames the window with a title bar and borders. The first window
// fits the screen with its frame; a window moved and resized comes back at that place and size
// start after start; a second veldrin on the same folders says in its title that it is not
// saving; the demo phrase leaves a window open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/VeldrinWindow.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::CommandOutput;
using vex_test::FramedWindow;
using vex_test::onPath;

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class WindowManagerEndToEndTest : public vex_test::VeldrinDisplayTest {
protected:
    void SetUp() override {
        prepare("wm", {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"});
        if (IsSkipped()) return;
        ASSERT_TRUE(startXvfb(std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"))
            << "Xvfb did not start";
        ASSERT_TRUE(startOpenbox()) << "openbox did not start";
    }
    void TearDown() override {
        for (auto& [pid, out] : mRunning) {
            vex_test::Finish(pid);
            if (out >= 0) ::close(out);
        }
        VeldrinDisplayTest::TearDown();
    }

    // Starts veldrin with a window on the display, its folders under mDir/home, as a user would
    // (no --scale); returns its index in mRunning once it reported its window open, -1 when not.
    int start(const std::string& home, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--backend", "null", "--no-midi", "--layout", "tablet"};
        args.insert(args.end(), extra.begin(), extra.end());
        int out = -1;
        const pid_t pid =
            vex_test::SpawnVeldrinOnDisplay(mProgram, args, mDisplay, mDir / home / "data", mDir / home / "config", &out);
        if (pid <= 0) return -1;
        mRunning.emplace_back(pid, out);
        if (vex_test::WaitForLine(out, "veldrin: window open").empty()) {
            ADD_FAILURE() << "the program did not report its window open";
            return -1;
        }
        return int(mRunning.size()) - 1;
    }

    // The window of a running program, once the window manager has framed it and it stands
    // still; empty when it does not show within 20 s.
    std::string windowOf(int index) {
        const std::string id = vex_test::FindVeldrinWindow(mDisplay, mRunning[std::size_t(index)].first);
        if (id.empty() || !vex_test::WaitUntilStill(mDisplay, id, true).valid) return {};
        return id;
    }

    // Ends a running program as a desktop's logout would and expects a clean exit.
    void quit(int index) {
        auto& [pid, out] = mRunning[std::size_t(index)];
        int status = 0;
        EXPECT_TRUE(vex_test::QuitVeldrin(&pid, &out, &status))
            << "the program did not end cleanly on SIGTERM (status " << status << ")";
    }

    std::vector<std::pair<pid_t, int>> mRunning;  // process, its output
};

// A first start fills the screen with its frame and no more; the window moved and made smaller
// by the user comes back there, to the pixel, at each of three starts in a row (before, each
// start opened it a title bar's height lower).
TEST_F(WindowManagerEndToEndTest, TheFirstWindowFitsWithItsFrameAndAMovedOneComesBackWhereItWasLeft) {
    int run = start("user");
    ASSERT_GE(run, 0);
    std::string id = windowOf(run);
    ASSERT_FALSE(id.empty()) << "no framed window";
    const FramedWindow first = vex_test::ReadFramedWindow(mDisplay, id);
    ASSERT_TRUE(first.valid);
    EXPECT_GT(first.top, 0) << "openbox gave the window a title bar";
    EXPECT_GE(first.frameX(), 0);
    EXPECT_GE(first.frameY(), 0);
    EXPECT_LE(first.frameX() + first.frameWidth(), kScreenWidth);
    EXPECT_LE(first.frameY() + first.frameHeight(), kScreenHeight) << "the frame's bottom is off the screen";
    // As large as the screen allows: the frame takes the whole height, to a pixel's rounding.
    EXPECT_GE(first.frameHeight(), kScreenHeight - 1);

    // The user makes it smaller and moves it (by its title bar, as it were) somewhere else.
    ASSERT_EQ(std::system((mEnv + "xdotool windowsize --sync " + id + " 900 675").c_str()), 0);
    ASSERT_EQ(std::system((mEnv + "xdotool windowmove --sync " + id + " 237 153").c_str()), 0);
    std::this_thread::sleep_for(1s);  // the place is kept half a second after the last change
    const FramedWindow left = vex_test::ReadFramedWindow(mDisplay, id);
    ASSERT_TRUE(left.valid);
    ASSERT_EQ(left.width, 900);
    quit(run);

    for (int again = 1; again <= 3; ++again) {
        run = start("user");
        ASSERT_GE(run, 0);
        id = windowOf(run);
        ASSERT_FALSE(id.empty()) << "no framed window at start " << again;
        const FramedWindow back = vex_test::ReadFramedWindow(mDisplay, id);
        ASSERT_TRUE(back.valid);
        EXPECT_NEAR(back.frameX(), left.frameX(), 1) << "start " << again;
        EXPECT_NEAR(back.frameY(), left.frameY(), 1) << "start " << again;
        EXPECT_EQ(back.width, left.width) << "start " << again;
        EXPECT_EQ(back.height, left.height) << "start " << again;
        quit(run);
    }
}

// Two veldrins on one data folder: the second one's window title says that it saves nothing (its
// alert is checked headless). The first one plays the demo phrase and its window stays open
// after it; a third, on folders of its own, plays it with --seconds and ends when they have passed.
TEST_F(WindowManagerEndToEndTest, ASecondInstanceSaysSoAndTheDemoLeavesTheWindowOpen) {
    const auto began = std::chrono::steady_clock::now();
    const int owner = start("shared", {"--demo"});
    ASSERT_GE(owner, 0);
    const int timed = start("timed", {"--demo", "--seconds", "3"});
    ASSERT_GE(timed, 0);
    ASSERT_FALSE(windowOf(owner).empty());
    const int second = start("shared");
    ASSERT_GE(second, 0);
    const std::string id = windowOf(second);
    ASSERT_FALSE(id.empty());
    const std::string title = trimmed(CommandOutput(mEnv + "xdotool getwindowname " + id + " 2>/dev/null"));
    EXPECT_NE(title.find("not saving"), std::string::npos) << title;
    const std::string ownerId = windowOf(owner);
    EXPECT_EQ(trimmed(CommandOutput(mEnv + "xdotool getwindowname " + ownerId + " 2>/dev/null")), "Veldrin");
    quit(second);

    // The phrase lasts under 8 s; the window is still there well after it.
    std::this_thread::sleep_until(began + 10s);
    EXPECT_EQ(::waitpid(mRunning[std::size_t(owner)].first, nullptr, WNOHANG), 0) << "the demo ended the program";
    quit(owner);
    int status = -1;
    auto& [timedPid, timedOut] = mRunning[std::size_t(timed)];
    ASSERT_TRUE(vex_test::WaitExit(timedPid, 1000ms, &status)) << "--seconds 3 did not end the program";
    timedPid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
