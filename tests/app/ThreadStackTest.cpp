// Every thread the program starts runs the thread-start hook first, and so has an alternate
// signal stack on which a stack overflow there is still reported: the window's display watcher,
// the image prefetch threads, the work queue and the null audio device's clock. Each thread is
// asked, by a signal it answers on its own stack, whether that is the stack the hook gave it.
#include <gtest/gtest.h>

#include "app/CrashReporter.h"
#include "platform/audio/NullBackend.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadStart.h"
#include "platform/foundation/WorkQueue.h"
#include "platform/gfx/Image.h"
#include "platform/ui/sdl/DisplayWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The threads that ran the hook and the alternate stack it gave each (the sanitizers give
// every thread one of their own: only the hook's counts).
constexpr int kMaxThreads = 64;
std::atomic<int> gHookRuns{0};
std::atomic<long> gHookThread[kMaxThreads];
std::atomic<uintptr_t> gHookStack[kMaxThreads];

void countingHook() {
    CrashReporter::prepareThread();
    stack_t current{};
    ::sigaltstack(nullptr, &current);
    const int slot = gHookRuns.fetch_add(1);
    if (slot >= kMaxThreads) return;
    gHookStack[slot].store(reinterpret_cast<uintptr_t>(current.ss_sp));
    gHookThread[slot].store(::syscall(SYS_gettid));
}

// The answer of the one thread asked: 0 none yet, 1 on the stack its hook gave it, 2 not.
std::atomic<long> gAskedThread{0};
std::atomic<int> gAnswer{0};

void answer(int) {
    const long self = ::syscall(SYS_gettid);
    if (self != gAskedThread.load()) return;
    stack_t current{};
    bool has = false;
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
        const int runs = std::min(gHookRuns.load(), kMaxThreads);
        for (int i = 0; i < runs && !has; ++i)
            has = gHookThread[i].load() == self && gHookStack[i].load() == reinterpret_cast<uintptr_t>(current.ss_sp);
    }
    gAnswer.store(has ? 1 : 2);
}

std::set<long> threadsOfThisProcess() {
    std::set<long> tids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') tids.insert(std::atol(e->d_name));
        ::closedir(dir);
    }
    return tids;
}

std::string threadName(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// 1 or 2 as above; 0 when the thread did not answer (it has ended).
int askAltStack(long tid) {
    gAnswer.store(0);
    gAskedThread.store(tid);
    if (::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR2) != 0) return 0;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (gAnswer.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return gAnswer.load();
}

void silence(void*, float* out, uint32_t frames, uint64_t) {
    for (uint32_t i = 0; i < frames * 2; ++i) out[i] = 0.0f;
}

TEST(ThreadStackTest, EveryThreadStartedHasAnAlternateSignalStack) {
    const std::set<long> before = threadsOfThisProcess();
    gHookRuns.store(0);
    struct sigaction action {}, previous{};
    action.sa_handler = answer;
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
    platform::setThreadStartHook(&countingHook);

    platform::RunLoop loop{{true}};
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    {
        platform::ui::sdl::DisplayWatcher watcher(fds[0], loop, [] {});
        platform::WorkQueue queue;
        std::atomic<bool> release{false};
        queue.post([&release] {
            while (!release.load()) std::this_thread::sleep_for(1ms);
        });
        platform::NullBackend device(platform::NullBackend::Mode::Paced);
        ASSERT_EQ(device.open({}, &silence, nullptr), platform::kAudioNoErr);
        ASSERT_EQ(device.start(), platform::kAudioNoErr);

        // The prefetch threads end as soon as their image is looked up: they are counted, once
        // the three threads above have run the hook.
        const auto started = std::chrono::steady_clock::now() + 10s;
        while (gHookRuns.load() < 3 && std::chrono::steady_clock::now() < started) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(gHookRuns.load(), 3);
        const int runsBefore = gHookRuns.load();
        platform::gfx::prefetchImages({"no-such-image-a", "no-such-image-b", "no-such-image-c"});
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (gHookRuns.load() < runsBefore + 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_GE(gHookRuns.load(), runsBefore + 3) << "a prefetch thread skipped the thread-start hook";

        const long self = ::syscall(SYS_gettid);
        int asked = 0;
        for (long tid : threadsOfThisProcess()) {
            if (tid == self || before.count(tid) != 0) continue;
            int result = askAltStack(tid);
            // A thread on its way out has given its stack back: asked again once it is gone.
            for (int again = 0; result == 2 && again < 3; ++again) {
                std::this_thread::sleep_for(200ms);
                result = askAltStack(tid);
            }
            if (result == 0) continue;  // ended meanwhile
            ++asked;
            EXPECT_EQ(result, 1) << "thread " << tid << " (" << threadName(tid) << ") runs without an alternate signal stack";
        }
        EXPECT_GE(asked, 3) << "the display watcher, the work queue and the audio clock were asked";
        release.store(true);
        device.stop();
        device.close();
    }
    ::close(fds[0]);
    ::close(fds[1]);
    platform::setThreadStartHook(nullptr);
    ::sigaction(SIGUSR2, &previous, nullptr);
}

}  // namespace
