// --screenshot looks at its target again just before the finished file is renamed into place:
// a FIFO made at the path after the start's check (while the program is held, its temporary
// file made) is not replaced, nothing is left beside it, and the run reports failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TextFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vex_test::readText;

class ScreenshotRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        std::string tmpl = (fs::temp_directory_path() / "veldrin-shot-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        mDir = tmpl;
        fs::create_directories(mDir / "out");
    }
    void TearDown() override {
        if (!mDir.empty()) fs::remove_all(mDir);
    }

    // One run, held once its temporary file appears: `atHold` runs while it is stopped (given
    // whether the finished file was still to be renamed). The run's exit status, or -1.
    int Run(const fs::path& target, const std::function<void(bool)>& atHold, std::string* output) {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        EXPECT_GE(watch, 0);
        EXPECT_GE(::inotify_add_watch(watch, (mDir / "out").c_str(), IN_CREATE), 0);
        const fs::path log = mDir / "log.txt";
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string command = "exec env VELDRIN_DATA_HOME='" + (mDir / "data").string() + "' VELDRIN_CONFIG_HOME='" +
                                    (mDir / "config").string() + "' '" + mProgram.string() +
                                    "' --backend null --no-midi --screenshot '" + target.string() + "' 2>&1";
        const pid_t pid = vex_test::SpawnWith({"sh", "-c", command}, false, logFd);
        ::close(logFd);
        bool held = false;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pid > 0 && !held && std::chrono::steady_clock::now() < deadline) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (::waitpid(pid, nullptr, WNOHANG) != 0) break;  // the run ended without a temporary file
                continue;
            }
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n && !held;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                // Whatever the program makes beside the target first is its temporary file.
                if (event->len == 0 || std::string(event->name) == target.filename().string()) continue;
                ::kill(pid, SIGSTOP);
                int stopped = 0;
                if (::waitpid(pid, &stopped, WUNTRACED) != pid || !WIFSTOPPED(stopped)) {
                    ::close(watch);
                    *output = readText(log);
                    return -1;  // it ended first
                }
                held = true;
                // The temporary file is still there: the rename is still to come.
                atHold(fs::exists(mDir / "out" / event->name));
                ::kill(pid, SIGCONT);
            }
        }
        ::close(watch);
        int status = -1;
        if (pid > 0 && !vex_test::WaitExit(pid, 60000ms, &status)) {
            vex_test::Finish(pid);
            status = -1;
        }
        *output = readText(log);
        return held ? status : -1;
    }

    fs::path mProgram;
    fs::path mDir;
};

TEST_F(ScreenshotRaceTest, AFifoMadeAfterTheStartIsNotReplaced) {
    const fs::path target = mDir / "out" / "shot.png";
    // The program is held at a point of its own choosing; a run held only after its rename
    // shows nothing and is made again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        SCOPED_TRACE(attempt);
        bool raced = false;
        std::string output;
        const int status = Run(
            target,
            [&](bool beforeRename) {
                if (!beforeRename) return;
                raced = ::mkfifo(target.c_str(), 0600) == 0;
            },
            &output);
        if (status == -1 || !raced) {
            fs::remove(target);
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << output;
        EXPECT_TRUE(fs::is_fifo(target));
        EXPECT_NE(output.find(target.string() + ": it is a FIFO, not a regular file"), std::string::npos) << output;
        EXPECT_EQ(output.find("wrote the screenshot"), std::string::npos) << output;
        for (const auto& e : fs::directory_iterator(mDir / "out")) EXPECT_EQ(e.path(), target) << "left beside it";
        return;
    }
    GTEST_SKIP() << "the program was never held between its temporary file and its rename";
}

// The screenshot and the marker files a start installs in the shared container are made like
// any new file: the umask takes its bits off (077 gives 0600), whatever mode the markers' source
// files have. The settings stay owner-only whatever the umask.
TEST_F(ScreenshotRaceTest, TheScreenshotAndTheMarkersFollowTheUmask) {
    struct Case {
        const char* umask;
        fs::perms shot;
    };
    const Case cases[] = {
        {"077", fs::perms::owner_read | fs::perms::owner_write},
        {"022", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
        {"002", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                    fs::perms::others_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        const fs::path target = mDir / "out" / (std::string("shot-") + c.umask + ".png");
        const fs::path config = mDir / (std::string("config-") + c.umask);
        const fs::path data = mDir / (std::string("data-") + c.umask);
        const fs::path log = mDir / "log.txt";
        const std::string command = std::string("umask ") + c.umask + " && timeout -k 5 120 env VELDRIN_DATA_HOME='" +
                                    data.string() + "' VELDRIN_CONFIG_HOME='" + config.string() + "' '" +
                                    mProgram.string() + "' --backend null --no-midi --screenshot '" + target.string() +
                                    "' > '" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(log);
        EXPECT_EQ(fs::status(target).permissions(), c.shot);
        for (const char* marker : {"programSetRev1", "programSetRev2"})
            EXPECT_EQ(fs::status(data / "group.veldrin.shared" / "iVeldrin" / marker).permissions(), c.shot) << marker;
        EXPECT_EQ(fs::status(config / "defaults.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

}  // namespace
