// Nothing a user does while playing makes the kernel hand the render thread a fresh page: a page
// fault on the audio thread costs tens of microseconds each, and a program change that touched a
// few hundred new pages overran a 5 ms period. Every buffer the render path can reach must be
// touched when it is made, off the audio thread.
//
// A host renders on a thread of its own (the render thread) while the test, as the main thread,
// loads programs and turns controls; the render thread counts its own minor page faults
// (getrusage(RUSAGE_THREAD)) around the slices that follow each change. A first engine runs the
// same changes beforehand on the same thread, so that what every process faults in once on first
// use (the code, the thread's own stack, the sanitizers' tables) is in; the engine under test is
// a fresh one with a single warm render behind it, whose buffers only its construction touched.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ParameterCatalogue.h"
#include "host/SynthHost.h"
#include "platform/audio/ForkedPages.h"
#include "programs/factory/FactoryPrograms.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr uint32_t kPeriod = 256;

long MinorFaultsOfThisThread() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A thread that renders a host's slices when asked, as an audio callback would, and counts the
// minor page faults it takes while doing so. Everything else (the writes) runs on the caller's
// thread, the main thread of this test.
class RenderThread {
public:
    RenderThread() : mThread([this] { Loop(); }) {}
    ~RenderThread() {
        {
            std::lock_guard lock(mMutex);
            mQuit = true;
        }
        mWake.notify_all();
        mThread.join();
    }

    // Renders `slices` periods of `host` (with `midi` queued at the first one's start) on the
    // render thread; returns the minor page faults taken meanwhile. Allocation there fails the
    // test.
    long Render(SynthHost& host, int slices, std::vector<uint8_t> midi = {}) {
        std::unique_lock lock(mMutex);
        mHost = &host;
        mSlices = slices;
        mMidi = std::move(midi);
        mDone = false;
        mWake.notify_all();
        mWake.wait(lock, [this] { return mDone; });
        return mFaults;
    }

private:
    void Loop() {
        std::array<float, kPeriod> left{}, right{};
        const vex::StereoBuffer buffer{left.data(), right.data()};
        std::unique_lock lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mQuit || !mDone; });
            if (mQuit) return;
            const long before = MinorFaultsOfThisThread();
            {
                vex_test::RenderScope scope;
                if (!mMidi.empty()) mHost->queueMidiAtOffset(0, mMidi, true);
                for (int i = 0; i < mSlices; ++i) mHost->render(0, &buffer, kPeriod);
            }
            mFaults = MinorFaultsOfThisThread() - before;
            mDone = true;
            mWake.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    SynthHost* mHost = nullptr;
    int mSlices = 0;
    std::vector<uint8_t> mMidi;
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
    for (const auto& [name, record] : FactoryRecords()) {
        changes.push_back({"loading " + name, [record](SynthHost& host) {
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
std::vector<Change> ControlChanges() {
    std::vector<Change> changes;
    changes.push_back({"every effect on", [](SynthHost& host) {
                           for (int32_t id = 77; id <= 83; ++id) host.setParameter(id, 1.0f);
                       }});
    for (int32_t id = 0; id < vex::kNumParameters; ++id) {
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
    explicit FaultCheck(float rate) : mRate(rate) {}

    // The changes once on a first engine, then counted on a fresh one (`beforeChanges` runs on
    // the main thread after the fresh engine's warm render).
    void Check(const std::vector<Change>& changes, bool chord, const std::function<void()>& beforeChanges = {}) {
        {
            Engine first(mRate);
            render.Render(first.host, 1);
            for (const Change& change : changes) {
                change.apply(first.host);
                Play(first.host, chord);
            }
        }
        Engine fresh(mRate);
        render.Render(fresh.host, 1);  // the one warm render
        if (beforeChanges) beforeChanges();
        for (const Change& change : changes) {
            change.apply(fresh.host);
            EXPECT_EQ(Play(fresh.host, chord), 0) << change.name << " at " << mRate << " Hz";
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
    const std::vector<Change> programs = ProgramChanges();
    ASSERT_EQ(programs.size(), 34u);
    // Every program after every other kind.
    std::vector<Change> twice = programs;
    twice.insert(twice.end(), programs.begin(), programs.end());
    FaultCheck(GetParam()).Check(twice, true);
}

// At a device rate, where the phaser converts.
TEST(RenderPageFault, ControlChangesWhilePlayingTouchNoFreshPage) { FaultCheck(48000.0f).Check(ControlChanges(), false); }

// A fork leaves every page the parent had written shared and write-protected: the next write to
// each is a fault, however soon the child is gone. A library that forks a helper once the engine
// is made (the window system's bus start-up does when no session bus runs) had every effect's
// cleared buffers fault again on the render thread at the next program change.
TEST(RenderPageFault, ProgramChangesAfterAForkTouchNoFreshPage) {
#if defined(__SANITIZE_THREAD__)
    // The race detector keeps a shadow of every written byte in mappings far larger than the
    // reclaim walks; the fork shares them too, and the render thread's writes to them fault.
    GTEST_SKIP() << "the race detector's shadow memory is shared by the fork as well";
#endif
    platform::ReclaimPagesAfterEveryFork();
    const std::vector<Change> programs = ProgramChanges();
    FaultCheck(48000.0f).Check(programs, true, [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    });
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderPageFaultTest, ::testing::Values(44100.0f, 48000.0f, 96000.0f),
                         [](const auto& info) { return std::to_string(int(info.param)); });

}  // namespace
