#pragma once
// A private X display for end-to-end tests of the real window: Xvfb on a display number of its own.

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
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

// Starts Xvfb with a screen of `screen` (width x height x depth) on a display number the server
// claims itself (-displayfd: it takes the first number whose lock it can create and reports it
// once it accepts connections), so tests starting servers side by side never share one; sets
// *display (":N") and *pid. False when it does not come up within 10 s.
// A display without a session bus: the programs this process starts find none either, rather
// than having the bus library fork a bus launcher while their image threads allocate (under
// AddressSanitizer a fork at that moment can leave both sides waiting on its allocator for good).
inline bool StartXvfb(std::string* display, pid_t* pid, const std::string& screen = "1280x900x24") {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veldrin-test-session-bus", 0);
    *pid = -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // -noreset: the server stays up between one program's end and the next one's start, as a
    // desktop's does (it would otherwise reset when its last client leaves, refusing whoever
    // connects in that moment). It writes its display number on descriptor 3, then closes it.
    const pid_t child = SpawnWith({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"},
                                  true, -1, fds[1], 3);
    ::close(fds[1]);
    if (child <= 0) {
        ::close(fds[0]);
        return false;
    }
    const std::string number = WaitForLine(fds[0], "", std::chrono::milliseconds(10000));
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        return false;
    }
    *display = ":" + number;
    *pid = child;
    return true;
}

}  // namespace vex_test
