// The host's thread boundary under load; meant to run under ThreadSanitizer. Suites are named
// Concurrency* so they can be selected by name.

#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/host/EngineProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace host_test;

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

// The main thread's writes while the render and MIDI threads run. The other threads run until
// the main thread has finished writing, so nobody waits on a thread that has ended; afterwards
// the engine must hold the last value of every setting written (the voice-count pair as an
// engine that took every write in order would hold it).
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

    vex::VoiceEngine reference;  // takes the voice-count writes in order
    reference.SetParameter(67, host.getParameter(67));
    reference.SetParameter(68, host.getParameter(68));

    const std::vector<int32_t> ids = probedIds();
    std::map<int32_t, float> last;
    float lastTempo = host.tempo();
    float lastTune = host.masterTune();
    bool lastTuning = host.analogTuning();
    const auto write = [&](int i) {
        const int32_t id = ids[static_cast<size_t>(i) % ids.size()];
        const float value = static_cast<float>((i * 7919) % 1000) / 999.0f;
        host.setParameter(id, value);
        last[id] = value;
        if (i % 5 == 0) {
            const int32_t pairId = i % 10 == 0 ? 67 : 68;  // unison number / max voices
            const float count = static_cast<float>((i / 5) % 8) / 7.0f;
            host.setParameter(pairId, count);
            reference.SetParameter(static_cast<uint32_t>(pairId), count);
        }
        if (i % 50 == 0) {
            lastTempo = 60.0f + static_cast<float>(i % 120);
            lastTune = 430.0f + static_cast<float>(i % 20);
            lastTuning = i % 100 == 0;
            host.setTempo(lastTempo);
            host.setMasterTune(lastTune);
            host.setAnalogTuning(lastTuning);
            host.setMidiChannel(i % 200 == 0 ? -1 : 0);
        }
    };

    host.setRenderingActive(true);
    // More than a queue's worth before the renderer starts: it begins with the table in use.
    int written = 0;
    for (; written < static_cast<int>(SynthHost::kCommandQueueCapacity) + 400; ++written) write(written);
    ASSERT_GT(host.pendingTableCells(), 0u);

    std::atomic<bool> stop{false};
    std::atomic<int> slices{0};
    std::thread render([&] {
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        for (int i = 0; !stop.load(); ++i) {
            env.renderAudio(platform::hostTimeNow(), {}, outputs, 256);
            const uint8_t clock[1] = {0xF8};
            env.handleHostMidi(i % 256, clock);
            slices.fetch_add(1);
        }
    });
    std::thread midi([&] {
        for (int i = 0; !stop.load(); ++i) {
            const uint8_t note = static_cast<uint8_t>(36 + i % 48);
            const uint8_t on[3] = {0x90, note, 100};
            const uint8_t off[3] = {0x80, note, 0};
            const uint8_t cc[3] = {0xB0, 74, static_cast<uint8_t>(i % 128)};  // "VCF Frequency"
            env.handleMidiInput(nullptr, platform::hostTimeNow(), on, 3);
            env.handleMidiInput(nullptr, platform::hostTimeNow(), cc, 3);
            env.handleMidiInput(nullptr, platform::hostTimeNow(), off, 3);
            // A keyboard's pace, not a flood: each message posts to the main thread, and an
            // unpaced writer would outrun it and have posts dropped.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    // The main thread: writes in bursts (program loads), the main queue and the monitors, until
    // the renderer has taken some slices meanwhile (it runs until told to stop).
    for (int burst = 0; burst < 40 || slices.load() < 3; ++burst) {
        for (int k = 0; k < 300; ++k) write(written++);
        (void)host.arpStep();
        (void)host.lfoLevel();
        // One pass over what is posted so far: the renderer posts on, unpaced, and may post
        // faster than this thread runs its posts, so "until idle" might never come.
        loop.runOnce();
        std::this_thread::yield();
    }
    stop.store(true);
    render.join();
    midi.join();
    host.setRenderingActive(false);
    loop.runUntilIdle();

    EXPECT_EQ(host.pendingCommands(), 0u);
    EXPECT_EQ(listener.commits(), slices.load());
    vex::VexVeldrinSynth& synth = host.synth();
    for (int32_t id : ids) EXPECT_EQ(engineValue(synth, id), last[id]) << "id " << id;
    EXPECT_EQ(engineVoiceCounts(synth.GetVoiceEngine()), engineVoiceCounts(reference));
    const vex::VoiceParameters& voice = synth.GetVoiceEngine().GetParameters();
    EXPECT_EQ(voice.mLfo.mTempo, lastTempo);
    EXPECT_EQ(engineMasterTuneHz(synth), lastTune);
    EXPECT_EQ(voice.mAnalogTuning, lastTuning);
    host.setParameterEventListener(nullptr);
}

// A writer far ahead of the renderer fills the command queue; it never waits, and the engine
// ends with every last value.
TEST(ConcurrencySynthHost, AWriterFarAheadOfTheRendererNeverWaits) {
    SynthHost host(44100.0f);
    host.setRenderingActive(true);
    std::atomic<bool> writing{true};
    std::thread render([&] {
        std::vector<float> left(64), right(64);
        const vex::StereoBuffer buffer{left.data(), right.data()};
        while (writing.load()) host.render(0, &buffer, 64);
    });
    const std::vector<int32_t> ids = probedIds();
    std::map<int32_t, float> last;
    const int kWrites = static_cast<int>(SynthHost::kCommandQueueCapacity) * 3;
    for (int i = 0; i < kWrites; ++i) {
        const int32_t id = ids[static_cast<size_t>(i) % ids.size()];
        const float value = static_cast<float>(i % 997) / 996.0f;
        host.setParameter(id, value);
        last[id] = value;
    }
    writing.store(false);
    render.join();
    host.setRenderingActive(false);
    EXPECT_EQ(host.pendingCommands(), 0u);
    for (int32_t id : ids) EXPECT_EQ(engineValue(host.synth(), id), last[id]) << "id " << id;
}

}  // namespace
