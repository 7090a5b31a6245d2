// Nothing a user does while playing makes the kernel hand the render thread a fresh page, and no
// fork of the process does either: a page fault on the audio thread costs tens of microseconds
// each, and a program change that touched a few hundred new pages overran a 5 ms period.
//
// A host renders on a thread of its own (the render thread) while the test, as the main thread,
// loads programs and turns controls; the render thread counts its own minor page faults
// (getrusage(RUSAGE_THREAD)) around the slices that follow each change. A first engine runs the
// same changes beforehand on the same thread, so that what every process faults in once on first
// use (the code, the thread's own stack, the sanitizers' tables) is in; the engine under test is
// a fresh one with a single warm render behind it, whose buffers only its construction touched.
// Hosts are made as the program makes its own (out of forks), and the render thread enters the
// render path as the audio output's callback does, with its buffers allocated out of forks too;
// for a device of another rate it plays through a sample-rate converter made as the output makes
// its own (whose library's buffers a fork shared before they were kept out: about 50 faults at 48 kHz).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ParameterCatalogue.h"
#include "host/SynthHost.h"
#include "platform/audio/RateConverter.h"
#include "platform/memory/ForkExcludedMemory.h"
#include "programs/factory/FactoryPrograms.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr uint32_t kPeriod = 256;

// Page faults are counted in Release and AddressSanitizer builds only: the race detector keeps a
// shadow of every byte the render path writes, which it maps as it goes and which every fork
// shares, so its faults say nothing about the program's (and its slowness would make these long).
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_RACE_DETECTOR() GTEST_SKIP() << "page faults are judged without the race detector, whose shadow memory faults on its own"
#else
#define SKIP_UNDER_RACE_DETECTOR() (void)0
#endif

long MinorFaultsOfThisThread() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The undefined-behaviour checker's cache of dynamic types (present under the sanitizers): static
// data, which a fork shares, written when a check of a virtual call misses.
extern "C" [[gnu::weak]] std::uintptr_t __ubsan_vptr_type_cache[128];

// Makes the checker's cache this process's own again after a fork (a write to each of its
// pages), so that the render path's checks are not counted as its own faults.
void OwnTheCheckerCache() {
    if (__ubsan_vptr_type_cache == nullptr) return;
    volatile std::uintptr_t* cache = __ubsan_vptr_type_cache;
    cache[0] = cache[0];
    cache[127] = cache[127];
}

// Pages that every fork shares and the render thread may still write during a fork: the
// kernel's restartable-sequence record in the thread's own descriptor (its C library's, copied
// for the child's), which the kernel updates whenever the thread is preempted; under the
// sanitizers, the checker's cache too.
long SharedByEveryFork() { return __ubsan_vptr_type_cache == nullptr ? 1 : 2; }

// A thread that renders a host's slices when asked, as an audio callback would, and counts the
// minor page faults it takes while doing so. Everything else (the writes) runs on the caller's
// thread, the main thread of this test.
//
// With a device rate (other than the engine's), the thread plays as the output does for a device
// of its own rate: each period goes through a sample-rate converter made as the output makes its
// own (out of forks), which pulls the host's slices.
class RenderThread {
public:
    explicit RenderThread(float engineRate = 0.0f, uint32_t deviceRate = 0)
        : mBuffers(platform::MakeForkExcluded<Buffers>()),
          mConverter(MakeConverter(engineRate, deviceRate)),
          mThread([this] { Loop(); }) {}
    ~RenderThread() {
        {
            std::lock_guard lock(mMutex);
            mQuit = true;
        }
        mWake.notify_all();
        mThread.join();
    }

    // Renders `slices` periods of `host` (with `midi` queued at the first one's start) on the
    // render thread, and then more while `busy` is set; returns the minor page faults taken
    // meanwhile. Allocation there fails the test.
    long Render(SynthHost& host, int slices, std::vector<uint8_t> midi = {},
                const std::atomic<bool>* busy = nullptr) {
        std::unique_lock lock(mMutex);
        mHost = &host;
        mSlices = slices;
        mMidi = std::move(midi);
        mBusy = busy;
        mDone = false;
        mWake.notify_all();
        mWake.wait(lock, [this] { return mDone; });
        return mFaults;
    }

    // Slices rendered so far, in every Render (any thread).
    long SlicesRendered() const { return mBuffers->slicesRendered.load(); }

private:
    struct Buffers {
        std::array<float, platform::RateConverter::kMaxSourceChunk> left{}, right{};
        std::array<float, 2 * kPeriod> device{};
        std::atomic<long> slicesRendered{0};
    };

    static std::unique_ptr<platform::RateConverter> MakeConverter(float engineRate, uint32_t deviceRate) {
        if (deviceRate == 0) return nullptr;
        const platform::ForkExcludedScope scope;
        auto converter = std::make_unique<platform::RateConverter>();
        std::string error;
        if (!converter->create(uint32_t(engineRate), deviceRate, 2, kPeriod, &error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        return converter;
    }

    // The converter's source: the host's slice into the planar buffers, then interleaved.
    static void Pull(void* context, float* interleaved, uint32_t frames, uint32_t) {
        auto* me = static_cast<RenderThread*>(context);
        const vex::StereoBuffer buffer{me->mBuffers->left.data(), me->mBuffers->right.data()};
        me->mHost->render(0, &buffer, frames);
        for (uint32_t k = 0; k < frames; ++k) {
            interleaved[2 * k] = me->mBuffers->left[k];
            interleaved[2 * k + 1] = me->mBuffers->right[k];
        }
    }

    void RenderPeriod(const vex::StereoBuffer& buffer) {
        if (mConverter) mConverter->process(mBuffers->device.data(), kPeriod, &RenderThread::Pull, this);
        else mHost->render(0, &buffer, kPeriod);
    }

    void Loop() {
        const vex::StereoBuffer buffer{mBuffers->left.data(), mBuffers->right.data()};
        std::unique_lock lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mQuit || !mDone; });
            if (mQuit) return;
            vex_test::RenderScope scope;
            // Counted inside, as the output's callback renders: only the render path's writes.
            platform::RunOnForkExcludedStack([this, &buffer] {
                OwnTheCheckerCache();
                const long before = MinorFaultsOfThisThread();
                if (!mMidi.empty()) mHost->queueMidiAtOffset(0, mMidi, true);
                for (int i = 0; i < mSlices || (mBusy != nullptr && mBusy->load()); ++i) {
                    RenderPeriod(buffer);
                    mBuffers->slicesRendered.fetch_add(1);
                }
                const long after = MinorFaultsOfThisThread();
                mFaults = after - before;
            });
            mDone = true;
            mWake.notify_all();
        }
    }

    const std::unique_ptr<Buffers> mBuffers;
    const std::unique_ptr<platform::RateConverter> mConverter;
    std::mutex mMutex;
    std::condition_variable mWake;
    SynthHost* mHost = nullptr;
    int mSlices = 0;
    std::vector<uint8_t> mMidi;
    const std::atomic<bool>* mBusy = nullptr;
    long mFaults = 0;
    bool mDone = true;
    bool mQuit = false;
    std::thread mThread;
};

std::vector<std::pair<std::string, ProgramParameters>> FactoryRecords() {
    std::vector<std::pair<std::string, ProgramParameters>> records;
    for (const FactoryBank& bank : factoryBanks()) {
        for (const FactoryProgram& program : bank.programs) {
            ProgramParameters record;
            std::string error;
            if (!makeFactoryRecord(program, bank.bank, record, &error)) ADD_FAILURE() << program.name << ": " << error;
            records.emplace_back(std::string(bank.directory) + "/" + program.name, record);
        }
    }
    return records;
}

// One change a user makes while playing (the main thread's writes), named for the report.
struct Change {
    std::string name;
    std::function<void(SynthHost&)> apply;
};

// Loading a program as the program list does: all notes off, then every parameter in id order.
// Each load switches effects on (which resets them), changes effect and voice types and the
// arpeggiator's settings.
std::vector<Change> ProgramChanges() {
    std::vector<Change> changes;
    for (const auto& entry : FactoryRecords()) {
        const ProgramParameters& record = entry.second;
        changes.push_back({"loading " + entry.first, [record](SynthHost& host) {
                               host.allNotesOff();
                               for (int32_t id = 0; id < vex::kNumParameters; ++id)
                                   host.setParameter(id, record.params[static_cast<size_t>(id)]);
                           }});
    }
    return changes;
}

// Every control through its whole range (each effect's type and switch, the voice mode and
// count, sync and the arpeggiator's settings among them), then tempo, tuning, master tune and
// all notes off, from the catalogue defaults with every effect on.
// Every effect on, the parameters first..last at three values each, and the global settings.
std::vector<Change> ControlChanges(int32_t first, int32_t last) {
    std::vector<Change> changes;
    changes.push_back({"every effect on", [](SynthHost& host) {
                           for (int32_t id = 77; id <= 83; ++id) host.setParameter(id, 1.0f);
                       }});
    for (int32_t id = first; id <= last; ++id) {
        for (const float value : {0.0f, 0.5f, 1.0f}) {
            changes.push_back({"parameter " + std::to_string(id) + " to " + std::to_string(value),
                               [id, value](SynthHost& host) { host.setParameter(id, value); }});
        }
    }
    for (const float bpm : {40.0f, 300.0f, 120.0f})
        changes.push_back({"tempo " + std::to_string(bpm), [bpm](SynthHost& host) { host.setTempo(bpm); }});
    for (const bool analog : {false, true})
        changes.push_back({"tuning", [analog](SynthHost& host) { host.setAnalogTuning(analog); }});
    for (const float hz : {420.0f, 460.0f})
        changes.push_back({"master tune", [hz](SynthHost& host) { host.setMasterTune(hz); }});
    changes.push_back({"all notes off", [](SynthHost& host) { host.allNotesOff(); }});
    return changes;
}

// Changes applied while a render thread plays, counted on a fresh engine after a first one.
class FaultCheck {
public:
    // deviceRate: played through a converter to a device of that rate (0: none).
    explicit FaultCheck(float rate, uint32_t deviceRate = 0) : mRate(rate), render(rate, deviceRate) {}

    // The changes once on a first engine, then counted on a fresh one. `fork`, when given, forks
    // the process after the fresh engine's warm render: from the main thread, or (`whilePlaying`)
    // from a thread of its own while the render thread plays the first change's chord, whose
    // faults across the fork are counted too.
    void Check(const std::vector<Change>& changes, bool chord, void (*fork)() = nullptr, bool whilePlaying = false) {
        {
            const auto first = platform::MakeForkExcluded<Engine>(mRate);
            render.Render(first->host, 1);
            for (const Change& change : changes) {
                change.apply(first->host);
                Play(first->host, chord);
            }
        }
        const auto fresh = platform::MakeForkExcluded<Engine>(mRate);
        render.Render(fresh->host, 1);  // the one warm render
        if (fork != nullptr && !whilePlaying) fork();
        if (fork != nullptr && whilePlaying) {
            changes.front().apply(fresh->host);
            EXPECT_EQ(Play(fresh->host, chord), 0) << changes.front().name;
            std::atomic<bool> busy{true};
            const long rendered = render.SlicesRendered();
            std::thread forker([&] {
                while (render.SlicesRendered() == rendered) std::this_thread::yield();
                fork();
                busy.store(false);
            });
            const long faults = render.Render(fresh->host, 8, {}, &busy);
            forker.join();
            EXPECT_LE(faults, SharedByEveryFork()) << "playing across the fork";
        }
        for (const Change& change : changes) {
            change.apply(fresh->host);
            EXPECT_EQ(Play(fresh->host, chord), 0) << change.name << " at " << mRate << " Hz";
        }
    }

private:
    struct Engine {
        explicit Engine(float rate) : host(rate) {
            host.resetParameters();
            host.setRenderingActive(true);
        }
        ~Engine() { host.setRenderingActive(false); }
        SynthHost host;
    };

    // The slices after a change: notes sound through all of them, so every voice and effect that
    // is on processes signal (the delay and the reverbs write their lines). A chord over eleven
    // slices after a program change, one note over three after a control. Returns the render
    // thread's minor page faults.
    long Play(SynthHost& host, bool chord) {
        if (!chord) return render.Render(host, 3, {0x90, 60, 100});
        long faults = render.Render(host, 1, {0x90, 60, 100});
        faults += render.Render(host, 1, {0x90, 64, 100});
        faults += render.Render(host, 1, {0x90, 67, 100});
        faults += render.Render(host, 8);
        return faults;
    }

    const float mRate;
    RenderThread render;
};

// At the engine's own rate and at the rates of common devices (the phaser converts from them).
class RenderPageFaultTest : public ::testing::TestWithParam<float> {};

TEST_P(RenderPageFaultTest, ProgramChangesTouchNoFreshPage) {
    SKIP_UNDER_RACE_DETECTOR();
    const std::vector<Change> programs = ProgramChanges();
    ASSERT_EQ(programs.size(), 34u);
    // Every program after every other kind.
    std::vector<Change> twice = programs;
    twice.insert(twice.end(), programs.begin(), programs.end());
    FaultCheck(GetParam()).Check(twice, true);
}

// At a device rate, where the phaser converts. The parameters in three groups (voice and effect
// switches, arpeggiator, effects), each checked in a process of its own, beside the others.
struct ParameterGroup {
    int32_t first;
    int32_t last;
};

class RenderPageFaultControls : public ::testing::TestWithParam<ParameterGroup> {};

TEST_P(RenderPageFaultControls, ControlChangesWhilePlayingTouchNoFreshPage) {
    SKIP_UNDER_RACE_DETECTOR();
    FaultCheck(48000.0f).Check(ControlChanges(GetParam().first, GetParam().last), false);
}

INSTANTIATE_TEST_SUITE_P(Parameters, RenderPageFaultControls,
                         ::testing::Values(ParameterGroup{0, 83}, ParameterGroup{84, 230},
                                           ParameterGroup{231, vex::kNumParameters - 1}),
                         [](const ::testing::TestParamInfo<ParameterGroup>& info) {
                             return "Ids" + std::to_string(info.param.first) + "To" + std::to_string(info.param.last);
                         });

// The ways a process forks. A child exits at once; the caller reaps it.
void Reap(pid_t child) {
    int status = 0;
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

void ForkOnce() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    Reap(child);
}

// A library's double fork: the child forks a grandchild (whose exit it waits for) and exits.
void ForkTwice() {
    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) ::_exit(0);
        int status = 0;
        ::_exit(grandchild > 0 && ::waitpid(grandchild, &status, 0) == grandchild ? 0 : 1);
    }
    Reap(child);
}

// A fork past the C library (no fork handlers run), as _Fork or a raw clone makes.
void RawClone() {
    const long child = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (child == 0) ::syscall(SYS_exit_group, 0);
    Reap(pid_t(child));
}

#ifndef MADV_WIPEONFORK
#define MADV_WIPEONFORK 18
#endif

// Kernels before 4.14, which know only MADV_DONTFORK.
int RefuseWipeOnFork(void* data, std::size_t bytes, int advice) {
    if (advice != MADV_WIPEONFORK) return ::madvise(data, bytes, advice);
    errno = EINVAL;
    return -1;
}

// A kernel (or a sandbox) that keeps nothing out of forks.
int RefuseAll(void*, std::size_t, int) {
    errno = EINVAL;
    return -1;
}

struct ForkCase {
    const char* name;
    void (*fork)();
    bool whilePlaying;
    platform::detail::AdviseFunction advise = nullptr;  // nullptr: the kernel's own
    uint32_t deviceRate = 0;  // through the sample-rate converter to a device of this rate (0: none)
};

void PrintTo(const ForkCase& fork, std::ostream* out) { *out << fork.name; }

// The kernel's answers in place for the test's span.
class KernelAnswers {
public:
    explicit KernelAnswers(platform::detail::AdviseFunction advise) { platform::detail::SetAdviseFunction(advise); }
    ~KernelAnswers() { platform::detail::SetAdviseFunction(nullptr); }
};

// A fork leaves every page the parent had written shared and write-protected: the next write to
// each is a fault, however soon the child is gone, and a write while the fork copies the address
// space waits for the copy. A library that forks a helper once the engine is made (the window
// system's bus start-up does when no session bus runs) had every effect's cleared buffers fault
// again on the render thread at the next program change. The render path's memory is left out of
// forks: nothing of it faults, during a fork or after one, however the process forks.
class RenderPageFaultFork : public ::testing::TestWithParam<ForkCase> {};

TEST_P(RenderPageFaultFork, ProgramChangesAfterAForkTouchNoFreshPage) {
    SKIP_UNDER_RACE_DETECTOR();
    const KernelAnswers kernel(GetParam().advise);
    if (!platform::ForkExcludedScope().active()) GTEST_SKIP() << "the kernel keeps no memory out of forks";
    const ForkCase& way = GetParam();
    if (way.deviceRate != 0) {
        // The program's own rate, played to a device of another.
        FaultCheck(44100.0f, way.deviceRate).Check(ProgramChanges(), true, way.fork, way.whilePlaying);
        return;
    }
    FaultCheck(48000.0f).Check(ProgramChanges(), true, way.fork, way.whilePlaying);
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderPageFaultTest, ::testing::Values(44100.0f, 48000.0f, 96000.0f),
                         [](const auto& info) { return std::to_string(int(info.param)); });

INSTANTIATE_TEST_SUITE_P(Ways, RenderPageFaultFork,
                         ::testing::Values(ForkCase{"ForkFromTheMainThread", &ForkOnce, false},
                                           ForkCase{"DoubleForkFromAThreadWhilePlaying", &ForkTwice, true},
                                           ForkCase{"RawCloneWhilePlaying", &RawClone, true},
                                           ForkCase{"DoubleForkBeforeWipeOnFork", &ForkTwice, true, &RefuseWipeOnFork},
                                           ForkCase{"KernelKeepingNothingOut", &ForkTwice, true, &RefuseAll},
                                           ForkCase{"DoubleForkWhilePlayingThroughTheRateConverter", &ForkTwice, true,
                                                    nullptr, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
