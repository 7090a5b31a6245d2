#pragma once
// Child processes for end-to-end tests: the veldrin program of the same build tree, started and
// ended with timeouts.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vex_test {

// The veldrin program of the same build tree, or an empty path when it was not built.
inline std::filesystem::path VeldrinProgram() {
    char self[4096] = {};
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (len <= 0) return {};
    const std::filesystem::path p =
        std::filesystem::path(std::string(self, size_t(len))).parent_path().parent_path() / "app" / "veldrin";
    return std::filesystem::exists(p) ? p : std::filesystem::path();
}

// Starts args[0] from PATH with args. quiet sends standard output and error to /dev/null;
// stdoutFd >= 0 becomes the child's standard output instead; passFd >= 0 is handed to the child
// as its descriptor passAs. -1 on failure.
inline pid_t SpawnWith(const std::vector<std::string>& args, bool quiet, int stdoutFd, int passFd = -1,
                       int passAs = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, passAs);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Starts args[0] from PATH with args; quiet sends its output to /dev/null. -1 on failure.
inline pid_t Spawn(const std::vector<std::string>& args, bool quiet = false) { return SpawnWith(args, quiet, -1); }

// Starts args[0] with its standard output on a pipe (standard error stays the caller's);
// *output gets the pipe's reading end, which the caller closes once the child is gone (closing
// it earlier would end the child by SIGPIPE at its next line). -1 on failure.
inline pid_t SpawnReadingOutput(const std::vector<std::string>& args, int* output) {
    *output = -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = SpawnWith(args, false, fds[1]);
    ::close(fds[1]);
    if (pid <= 0) {
        ::close(fds[0]);
        return -1;
    }
    *output = fds[0];
    return pid;
}

// Reads lines from fd until one starts with `prefix` and returns it (without its newline);
// empty at end of file or when `limit` has passed first.
inline std::string WaitForLine(int fd, const std::string& prefix,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};  // end of file: the child closed its output
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
        line.clear();
    }
}

// Standard output of a shell command (xdotool queries and the like); empty when it cannot run.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    return out;
}

// SIGTERM, then SIGKILL after two seconds.
inline void Finish(pid_t pid) {
    using namespace std::chrono_literals;
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Waits up to `limit` for a child to leave by itself; true when it did, with its wait status in
// *status when given.
inline bool WaitExit(pid_t pid, std::chrono::milliseconds limit = std::chrono::milliseconds(2000),
                     int* status = nullptr) {
    using namespace std::chrono_literals;
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) == pid) {
            if (status != nullptr) *status = s;
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace vex_test
