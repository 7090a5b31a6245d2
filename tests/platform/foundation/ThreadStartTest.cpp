// Starting a thread that the system cannot start: no exception, a false result and the reason in
// words, naming the process's address-space limit when it has one (each thread's stack is mapped
// within it).
#include "platform/foundation/ThreadStart.h"
#include "platform/memory/AddressSpaceLimit.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The address space this process has mapped, in bytes.
std::size_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(ThreadStart, AThreadThatStartsRunsItsBody) {
    std::thread thread;
    std::atomic<bool> ran{false};
    std::string why = "unchanged";
    ASSERT_TRUE(platform::startThread(thread, [&ran] { ran = true; }, &why));
    thread.join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(why, "unchanged");
}

// Under an address-space limit with no room for a thread's stack, the thread is not started and
// the reason names the limit. In a child process: the limit holds for the whole process.
TEST(ThreadStart, NoRoomForAStackUnderAnAddressSpaceLimitIsAReasonNotAnException) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A stack larger than any a thread of this process had (the C library keeps ended
        // threads' stacks for new ones), with room for less than that.
        constexpr std::size_t kStack = std::size_t(2) << 30;
        pthread_attr_t attr;
        if (::pthread_attr_init(&attr) != 0 || ::pthread_attr_setstacksize(&attr, kStack) != 0 ||
            ::pthread_setattr_default_np(&attr) != 0)
            ::_exit(10);
        const rlimit limit{MappedBytes() + kStack / 2, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
        std::thread thread;
        std::string why;
        bool started = true;
        try {
            started = platform::startThread(thread, [] {}, &why);
        } catch (...) {
            ::_exit(12);  // an exception left it
        }
        if (started) {
            thread.join();
            ::_exit(13);
        }
        char expected[64];
        std::snprintf(expected, sizeof expected, "limited to %llu MB (ulimit -v)",
                      static_cast<unsigned long long>(limit.rlim_cur >> 20));
        if (why.find(std::strerror(EAGAIN)) == std::string::npos || why.find(expected) == std::string::npos) {
            std::fprintf(stderr, "reason: \"%s\"\n", why.c_str());
            ::_exit(14);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-11: set-up failed, 12: it threw, 13: the thread started, 14: wrong reason";
}

TEST(ThreadStart, TheReasonNamesTheLimitOnlyWhenThereIsOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    if (saved.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "this process runs under an address-space limit";
    EXPECT_EQ(platform::threadStartFailure(EAGAIN), std::strerror(EAGAIN));
    // A limit far above what the process uses (the sanitizers reserve terabytes).
    rlimit high = saved;
    high.rlim_cur = rlim_t(1) << 52;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &high), 0);
    const std::string why = platform::threadStartFailure(EAGAIN);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_EQ(why, std::string(std::strerror(EAGAIN)) +
                       "; this process's address space is limited to 4294967296 MB (ulimit -v)");
}

// The room left under the limit is what the window is judged by before it opens: the limit less
// what the process has mapped, none without a limit. In a child process: the limit holds for the
// whole process.
TEST(ThreadStart, TheAddressSpaceLeftIsTheLimitLessWhatIsMapped) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    if (saved.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "this process runs under an address-space limit";
    EXPECT_FALSE(platform::AddressSpaceLeft().has_value());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr std::size_t kRoom = std::size_t(64) << 20;
        const rlimit limit{MappedBytes() + kRoom, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
        const std::optional<uint64_t> left = platform::AddressSpaceLeft();
        if (!left) ::_exit(11);
        // The child maps little between the two readings.
        if (*left > kRoom || *left < kRoom - (std::size_t(4) << 20)) {
            std::fprintf(stderr, "left: %llu\n", static_cast<unsigned long long>(*left));
            ::_exit(12);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: set-up failed, 11: no limit seen, 12: wrong room";
}

}  // namespace
