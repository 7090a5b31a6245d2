#pragma once
// A private X display for end-to-end tests of the real window: Xvfb on a free display number.

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vex_test {

// Whether an executable of that name is on PATH.
inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    const std::string p = path;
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

// Starts Xvfb (1280 x 900) on the first free display number from `first` up (tests running side
// by side pass different starting numbers); sets *display (":N") and *pid. False when it does not
// come up.
// A display without a session bus: the programs this process starts find none either, rather
// than having the bus library fork a bus launcher while their image threads allocate (under
// AddressSanitizer a fork at that moment can leave both sides waiting on its allocator for good).
inline bool StartXvfb(int first, std::string* display, pid_t* pid) {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veldrin-test-session-bus", 0);
    *pid = -1;
    for (int n = first; n < first + 110; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (fs::exists(lock) || fs::exists(socket)) continue;
        *display = ":" + std::to_string(n);
        *pid = Spawn({"Xvfb", *display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"}, true);
        if (*pid <= 0) return false;
        for (int i = 0; i < 250; ++i) {
            if (fs::exists(socket)) {
                std::this_thread::sleep_for(100ms);
                return true;
            }
            if (::waitpid(*pid, nullptr, WNOHANG) == *pid) {
                *pid = -1;
                break;  // lost the race for this number: try the next
            }
            std::this_thread::sleep_for(20ms);
        }
        if (*pid > 0) return false;
    }
    return false;
}

}  // namespace vex_test
