#pragma once
// A window manager on a test's private X display, as a desktop has one: openbox, started on the
// display and stopped with the test. Its own files (a cache, a session) go into a folder the test
// gives it, never the home folder.

#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbDisplay.h"

#include <chrono>
#include <string>
#include <thread>

namespace vex_test {

// Starts openbox on `display` with `home` as its home, cache and settings folder; *pid gets its
// process. True once it manages the display (it has announced itself on the root window), false
// when it is not installed or did not come up within 10 s (then nothing is left running).
inline bool StartOpenbox(const std::string& display, const std::string& home, pid_t* pid) {
    using namespace std::chrono_literals;
    *pid = -1;
    if (!onPath("openbox") || !onPath("xprop")) return false;
    const pid_t child = Spawn({"env", "DISPLAY=" + display, "HOME=" + home, "XDG_CACHE_HOME=" + home + "/cache",
                               "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data", "openbox",
                               "--sm-disable"},
                              true);
    if (child <= 0) return false;
    for (int i = 0; i < 200; ++i) {
        const std::string check =
            CommandOutput("DISPLAY=" + display + " xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null");
        if (check.find("window id") != std::string::npos) {
            *pid = child;
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    Finish(child);
    return false;
}

// Where a client window stands on the screen with its window manager's frame: the client area's
// top-left in root coordinates and its size, and the frame's extents around it
// (_NET_FRAME_EXTENTS: left, right, top, bottom; 0 when the window has no frame).
struct FramedWindow {
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, right = 0, top = 0, bottom = 0;
    bool valid = false;
    int frameX() const { return x - left; }
    int frameY() const { return y - top; }
    int frameWidth() const { return width + left + right; }
    int frameHeight() const { return height + top + bottom; }
};

// Reads a window's place as xwininfo and xprop report it; `valid` false when either cannot.
inline FramedWindow ReadFramedWindow(const std::string& display, const std::string& id) {
    FramedWindow w;
    const std::string env = "DISPLAY=" + display + " ";
    const std::string info = CommandOutput(env + "xwininfo -id " + id + " 2>/dev/null");
    const auto field = [&](const std::string& key, int* out) {
        const std::size_t at = info.find(key);
        if (at == std::string::npos) return false;
        *out = std::atoi(info.c_str() + at + key.size());
        return true;
    };
    if (!field("Absolute upper-left X:", &w.x) || !field("Absolute upper-left Y:", &w.y) ||
        !field("Width:", &w.width) || !field("Height:", &w.height))
        return w;
    const std::string extents = CommandOutput(env + "xprop -id " + id + " -notype _NET_FRAME_EXTENTS 2>/dev/null");
    const std::size_t eq = extents.find(" = ");
    if (eq != std::string::npos &&
        std::sscanf(extents.c_str() + eq + 3, "%d, %d, %d, %d", &w.left, &w.right, &w.top, &w.bottom) != 4)
        return w;
    w.valid = true;
    return w;
}

}  // namespace vex_test
