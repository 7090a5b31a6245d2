#pragma once
// The veldrin program in a window on a test's private X display: started with its own data and
// settings folders, its window found once it reports it open, and ended as a desktop's logout
// would end it.

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/WindowManager.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vex_test {

// Starts veldrin with `args` (after the program's path) on `display`, its data and settings in
// the given folders. *output gets the reading end of its standard output (and of its standard
// error too when `withErrors`), closed by the caller once the program is gone. The environment
// is set for the start only and put back after it. -1 when it could not be started.
inline pid_t SpawnVeldrinOnDisplay(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::string& display, const std::filesystem::path& dataHome,
                                   const std::filesystem::path& configHome, int* output, bool withErrors = false) {
    const auto saved = [](const char* name) {
        return std::getenv(name) ? std::string(std::getenv(name)) : std::string();
    };
    const auto restore = [](const char* name, const std::string& value) {
        if (value.empty()) ::unsetenv(name); else ::setenv(name, value.c_str(), 1);
    };
    const std::string savedDisplay = saved("DISPLAY"), savedAsan = saved("ASAN_OPTIONS");
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("VELDRIN_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("VELDRIN_CONFIG_HOME", configHome.c_str(), 1);
    // The display libraries keep caches until the process ends; leaks are not these tests' subject.
    const std::string asan = savedAsan.empty() ? std::string("detect_leaks=0") : savedAsan + ":detect_leaks=0";
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = -1;
    *output = -1;
    if (!withErrors) {
        pid = SpawnReadingOutput(argv, output);
    } else {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            pid = SpawnWith(argv, false, fds[1], fds[1], 2);
            ::close(fds[1]);
            if (pid > 0) *output = fds[0]; else ::close(fds[0]);
        }
    }
    ::unsetenv("VELDRIN_DATA_HOME");
    ::unsetenv("VELDRIN_CONFIG_HOME");
    restore("ASAN_OPTIONS", savedAsan);
    restore("DISPLAY", savedDisplay);
    return pid;
}

// The id of a window named Veldrin on `display` (of process `pid` when it is > 0), waiting up to
// 20 s for it to show; empty when it does not.
inline std::string FindVeldrinWindow(const std::string& display, pid_t pid = -1) {
    const std::string which = pid > 0 ? "--all --limit 1 --pid " + std::to_string(pid) : "--limit 1";
    std::string id = CommandOutput("DISPLAY=" + display + " timeout 20 xdotool search --sync " + which +
                                   " --name Veldrin 2>/dev/null");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// Waits up to 10 s until a window stands still (the same place and size in two readings 100 ms
// apart; with `framed`, once its window manager has given it a title bar); its last reading, or
// one with `valid` false when it did not settle.
inline FramedWindow WaitUntilStill(const std::string& display, const std::string& id, bool framed) {
    using namespace std::chrono_literals;
    FramedWindow last;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(100ms);
        const FramedWindow now = ReadFramedWindow(display, id);
        if (now.valid && (!framed || now.top > 0) && last.valid && now.x == last.x && now.y == last.y &&
            now.width == last.width && now.height == last.height)
            return now;
        last = now;
    }
    return {};
}

// Ends a running program with SIGTERM, as a desktop's logout does, and waits up to 10 s for it
// (then kills it); true when it exited with 0 by itself, its wait status in *status. *pid
// becomes -1 and *output is closed. False at once when there is no process.
inline bool QuitVeldrin(pid_t* pid, int* output, int* status) {
    *status = 0;
    if (*pid <= 0) return false;
    ::kill(*pid, SIGTERM);
    const bool exited = WaitExit(*pid, std::chrono::milliseconds(10000), status);
    if (!exited) Finish(*pid);
    *pid = -1;
    if (*output >= 0) ::close(*output);
    *output = -1;
    return exited && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A fixture for tests of the real window: a folder of its own (mDir, with "wm" for the window
// manager's files), a private Xvfb display and openbox on it when asked for, and whatever of
// them and of the program (mVeldrin, its output mOutput) is still running ended with the test.
class VeldrinDisplayTest : public ::testing::Test {
protected:
    // Skips the test when veldrin is not built or one of `tools` is not installed; else makes
    // mDir afresh under the temporary folder, named after `name`.
    // Callers return when IsSkipped().
    void prepare(const std::string& name, std::initializer_list<const char*> tools) {
        mProgram = VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        for (const char* tool : tools)
            if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
        mDir = std::filesystem::temp_directory_path() / ("veldrin-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir / "wm");
    }
    // Starts Xvfb with a screen of `screen` (sets mDisplay and mEnv, the display's prefix for
    // shell commands); false when it does not come up.
    bool startXvfb(const std::string& screen = "1280x900x24") {
        if (!StartXvfb(&mDisplay, &mXvfb, screen)) return false;
        mEnv = "DISPLAY=" + mDisplay + " ";
        return true;
    }
    // Starts openbox on the display, its files under mDir/wm; false when it does not come up.
    bool startOpenbox() { return StartOpenbox(mDisplay, (mDir / "wm").string(), &mOpenbox); }

    void TearDown() override {
        if (mVeldrin > 0) Finish(mVeldrin);
        if (mOutput >= 0) ::close(mOutput);
        if (mOpenbox > 0) Finish(mOpenbox);
        if (mXvfb > 0) Finish(mXvfb);
        if (!mDir.empty()) std::filesystem::remove_all(mDir);
    }

    std::filesystem::path mProgram;
    std::filesystem::path mDir;
    std::string mDisplay;
    std::string mEnv;
    pid_t mXvfb = -1;
    pid_t mOpenbox = -1;
    pid_t mVeldrin = -1;
    int mOutput = -1;
};

}  // namespace vex_test
