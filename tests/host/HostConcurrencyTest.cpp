// The host's thread boundary under load; meant to run under ThreadSanitizer. Suites are named
// Concurrency* so they can be selected by name.

#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The panel's listener: a pending list on the audio thread, a shared list under a mutex.
class PanelListener final : public ClipParameterEventListener {
public:
    PanelListener() { mPending.reserve(1024); }
    void pushParameterChange(int32_t id, float value) override { mPending.push_back({id, value}); }
    void commitParameterChanges() override {
        std::lock_guard<std::mutex> lock(mMutex);
        mShared.insert(mShared.end(), mPending.begin(), mPending.end());
        mPending.clear();
        ++mCommits;
    }
    int commits() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCommits;
    }

private:
    struct Change {
        int32_t id;
        float value;
    };
    std::vector<Change> mPending;
    std::mutex mMutex;
    std::vector<Change> mShared;
    int mCommits = 0;
};

TEST(ConcurrencySynthHost, MainWritesMidiThreadAndRenderThreadTogether) {
    platform::RunLoop loop{platform::RunLoop::Options{.virtualClock = true}};
    platform::ScopedMainRunLoop mainLoop{loop};
    MessageQueue messages;
    AppEnvironment env(44100.0f, &messages);
    SynthHost& host = *env.host();
    PanelListener listener;
    host.setParameterEventListener(&listener);
    host.resetParameters();
    host.setParameter(84, 1.0f);  // arpeggiator running, so the engine pushes notices

    constexpr int kSlices = 300;
    std::atomic<bool> renderDone{false};
    host.setRenderingActive(true);

    std::thread render([&] {
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        for (int i = 0; i < kSlices; ++i) {
            env.renderAudio(platform::hostTimeNow(), {}, outputs, 256);
            const uint8_t clock[1] = {0xF8};
            env.handleHostMidi(i % 256, clock);
        }
        renderDone.store(true);
    });
    std::thread midi([&] {
        for (int i = 0; !renderDone.load() && i < 20000; ++i) {
            const uint8_t note = static_cast<uint8_t>(36 + i % 48);
            const uint8_t on[3] = {0x90, note, 100};
            const uint8_t off[3] = {0x80, note, 0};
            const uint8_t cc[3] = {0xB0, 74, static_cast<uint8_t>(i % 128)};
            env.handleMidiInput(nullptr, platform::hostTimeNow(), on, 3);
            env.handleMidiInput(nullptr, platform::hostTimeNow(), cc, 3);
            env.handleMidiInput(nullptr, platform::hostTimeNow(), off, 3);
            std::this_thread::yield();
        }
    });

    // The main thread: parameter writes, global settings, the main queue and the monitors.
    int writes = 0;
    while (!renderDone.load()) {
        host.setParameter(writes % 76, static_cast<float>(writes % 100) / 100.0f);
        host.setParameter(67, (writes % 3) / 2.0f);  // unison number: may correct max voices
        host.setParameter(68, (writes % 5) / 4.0f);
        if (writes % 50 == 0) {
            host.setTempo(60.0f + static_cast<float>(writes % 120));
            host.setMasterTune(430.0f + static_cast<float>(writes % 20));
            host.setAnalogTuning(writes % 100 == 0);
            host.setMidiChannel(writes % 200 == 0 ? -1 : 0);
        }
        (void)host.arpStep();
        (void)host.lfoLevel();
        loop.runUntilIdle();
        ++writes;
    }
    render.join();
    midi.join();
    host.setRenderingActive(false);
    loop.runUntilIdle();

    EXPECT_EQ(host.pendingCommands(), 0u);
    EXPECT_EQ(listener.commits(), kSlices);
    EXPECT_GT(writes, 0);
    host.setParameterEventListener(nullptr);
}

// A writer far ahead of the renderer fills the command queue; it waits instead of dropping, and
// every write arrives.
TEST(ConcurrencySynthHost, FullCommandQueueWaitsForTheRenderThread) {
    SynthHost host(44100.0f);
    host.setRenderingActive(true);
    std::atomic<bool> writing{true};
    std::thread render([&] {
        std::vector<float> left(64), right(64);
        const vex::StereoBuffer buffer{left.data(), right.data()};
        while (writing.load()) host.render(0, &buffer, 64);
    });
    const int kWrites = static_cast<int>(SynthHost::kCommandQueueCapacity) * 3;
    for (int i = 0; i < kWrites; ++i) host.setParameter(i % vex::kNumParameters, 0.5f);
    writing.store(false);
    render.join();
    host.setRenderingActive(false);
    EXPECT_EQ(host.pendingCommands(), 0u);
}

}  // namespace
