/*
 * Drives AudioIO through the fakes on a virtual main run loop. Each test builds an AudioIO whose
 * graph factory hands out a FakeGraph, then checks the logged call order, the graph's fields and
 * what the recording listener was given. Timers fire only when a test advances the loop.
 * Notifications posted to the default center are checked as soon as post returns. Routing,
 * settings and background state are injected through the controller.
 */
#include "audio/AudioIO.h"
#include "audio/AudioIOController.h"
#include "host/AppEnvironment.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/audio/AudioFakes.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace platform;
using audio_test::CallLog;
using audio_test::FakeGraph;
using audio_test::FakeSession;

namespace {

// Adds a recognisable value into each output buffer (so a slice that was not zeroed shows) and
// records what each slice was given.
class RecordingListener final : public AudioIOListener {
public:
    // One entry per render call, holding what the listener was handed for that slice.
    struct Slice {
        uint64_t hostTime;
        uint32_t frames;
        size_t inputs;
    };
    void renderAudio(uint64_t hostTime, std::span<float* const> inputs, std::span<float* const> outputs,
                     uint32_t frames) override {
        // Adding rather than writing means leftover buffer content shows in the sum: a -1 left in
        // channel 0 frame 0 reads -1 instead of 0.
        for (size_t c = 0; c < outputs.size(); ++c)
            for (uint32_t k = 0; k < frames; ++k) outputs[c][k] += float(c * 10000 + k);
        // Only the first 16 slices are stored, but sliceCount counts every call, so a test still
        // sees when more were rendered.
        if (sliceCount < slices.size()) slices[sliceCount] = {hostTime, frames, inputs.size()};
        ++sliceCount;
    }
    // Reserving capacity up front lets handleHostMidi assign up to 64 bytes without allocating,
    // which the EXPECT_NO_ALLOC checks depend on.
    RecordingListener() { lastBytes.reserve(64); }
    void handleHostMidi(int32_t offset, std::span<const uint8_t> bytes) override {
        ++midiCount;
        lastOffset = offset;
        lastBytes.assign(bytes.begin(), bytes.end());
    }
    std::array<Slice, 16> slices{};
    size_t sliceCount = 0;
    int midiCount = 0;
    int32_t lastOffset = -1;
    std::vector<uint8_t> lastBytes;
};

// Each answer is a public field a test sets before handing the service to the controller.
class FakeRouting final : public RoutingService {
public:
    bool connected() const override { return isConnected; }
    bool connectedToHost() const override { return toHost; }
    bool connectedThroughInterApp() const override { return throughIaa; }
    bool hostRunning() const override { return running; }
    bool isConnected = false, toHost = false, throughIaa = false, running = false;
};

class AudioIOTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the loop first, then mainScope installs it as the
    // main loop, and session binds to log, which is declared before it.
    AudioIOTest() : loop({true}), mainScope(loop), session(log) {}

    std::unique_ptr<AudioIO> make(int failAt = -1) {
        AudioPlatform p;
        p.session = &session;
        // The lambda captures failAt, so every graph this AudioIO builds fails at the same step;
        // graph always points at the newest one and graphsMade counts them.
        p.makeGraph = [this, failAt] {
            auto g = std::make_unique<FakeGraph>(log, failAt);
            graph = g.get();
            ++graphsMade;
            return g;
        };
        auto io = std::make_unique<AudioIO>(false, 44100.0f, p);
        io->setListener(&listener);
        return io;
    }

    RunLoop loop;
    ScopedMainRunLoop mainScope;
    CallLog log;
    FakeSession session;
    FakeGraph* graph = nullptr;
    int graphsMade = 0;
    RecordingListener listener;
};

TEST_F(AudioIOTest, ConstructionSetsPlaybackMixingCategoryAndAsksFor1024Frames) {
    auto io = make();
    // Construction alone activates the session, sets the playback category with options 1 and asks
    // for 1024 frames, in that order; no graph step is logged.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"activate", "category playback 1", "prefer 1024"}));
    EXPECT_EQ(io->bufferFrames(), 1024u);
}

TEST_F(AudioIOTest, LatencyIsTwiceTheTruncatedNanosecondsOfTheBuffer) {
    session.actual = 1024.0 / 44100.0;  // 23219954.648... ns
    auto io = make();
    // The buffer is truncated to whole nanoseconds before doubling: 2 * 23219954 = 46439908 ns.
    EXPECT_EQ(io->outputLatency(), 2u * 23219954u);
    // The hardware settles on another size later: the one-second refresh picks it up.
    session.actual = 256.0 / 44100.0;  // 5804988.66 ns
    // At 0.5 s the old value still holds; the cumulative 1.1 s passes the one-second mark, giving
    // 2 * 5804988 = 11609976 ns.
    loop.advance(0.5);
    EXPECT_EQ(io->outputLatency(), 2u * 23219954u);
    loop.advance(0.6);
    EXPECT_EQ(io->outputLatency(), 2u * 5804988u);
}

TEST_F(AudioIOTest, SetBufferFramesOrder) {
    auto io = make();
    ASSERT_TRUE(io->setupGraph());
    io->start();
    // Same size: only the latency is read again, nothing is stopped or scheduled.
    log.calls.clear();
    const size_t timers = loop.timerCount();
    io->setBufferFrames(1024);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(loop.timerCount(), timers);
    // New size while running: the graph is restarted around the new preferred duration.
    io->setBufferFrames(256);
    // The session is deactivated and the graph stopped before the new duration is asked for, and
    // only then reactivated and restarted.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"deactivate", "stop", "prefer 256", "activate", "start"}));
    // With actual still 0 the session reports the preferred 256 frames, so the latency follows at
    // once: 2 * 5804988 ns.
    EXPECT_EQ(io->outputLatency(), 2u * uint64_t(256.0 / 44100.0 * 1e9));
    // New size while stopped: only the duration is asked for.
    io->stopGraph();
    log.calls.clear();
    io->setBufferFrames(512);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"prefer 512"}));
}

TEST_F(AudioIOTest, SetupGraphStepsInOrderAndOnlyOnce) {
    auto io = make();
    log.calls.clear();
    ASSERT_TRUE(io->setupGraph());
    // Thirteen counted steps; the failure test indexes them 0 to 12, so index 12 is initialize.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"open", "node", "maxFrames", "enableInput", "format", "format",
                                                   "callback", "listener 101", "listener 2013", "publish VELDRIi",
                                                   "publish VELDRIi", "midi", "initialize"}));
    // 2048 is also the slice length the render path splits a longer pull into.
    EXPECT_EQ(graph->maxFrames, 2048u);
    EXPECT_EQ(graph->format, interleavedFloatStereo(44100.0));
    EXPECT_FALSE(graph->running);
    EXPECT_EQ(io->controller().remoteIOUnit(), graph);
    // A second call on a finished graph succeeds without building another.
    ASSERT_TRUE(io->setupGraph());
    EXPECT_EQ(graphsMade, 1);
}

TEST_F(AudioIOTest, AFailureAtAnyStepReportsFalseAndALaterCallBuildsAgain) {
    // Covers every counted step, 0 for open through 12 for initialize.
    for (int failAt = 0; failAt < 13; ++failAt) {
        SCOPED_TRACE(failAt);
        graphsMade = 0;
        auto io = make(failAt);
        EXPECT_FALSE(io->setupGraph());
        EXPECT_FALSE(graph->initialized);
        // FakeGraph::start refuses an uninitialised graph, so running stays false whether AudioIO
        // skips the call or is refused.
        io->start();
        EXPECT_FALSE(graph->running) << "a graph that failed to initialise must not run";
        // The half-built graph is not taken for a finished one: a second graph is made. (Its
        // address may be the first one's, freed and reused, so the count is what tells.)
        EXPECT_FALSE(io->setupGraph()) << "same failing step again";
        // Reset each iteration, so 2 means the retry built a fresh graph rather than reusing the
        // half-built one.
        EXPECT_EQ(graphsMade, 2);
    }
}

TEST_F(AudioIOTest, SlicesHostTimesInterleavingAndZeroing) {
    // A host clock whose ticks are not nanoseconds: ns = ticks * 125 / 3.
    FakeHostClock clock(1000, TimeBase{125, 3});
    // The clock reads 1000 ticks, which the last check expects when the stamp carries no valid
    // host time.
    ScopedHostTimeSource clockScope(clock);
    auto io = make();
    ASSERT_TRUE(io->setupGraph());
    io->start();
    std::vector<float> out(2 * 4096, -1.0f);
    AudioTimeStamp ts;
    ts.hostTime = 5'000'000;
    ts.flags = kTimeStampHostTimeValid;
    {
        vex_test::RenderScope scope;
        // 4096 frames exceed the 2048-frame maximum slice, so the listener is called twice.
        graph->pull(out.data(), 4096, &ts);
    }
    ASSERT_EQ(listener.sliceCount, 2u);
    EXPECT_EQ(listener.slices[0].frames, 2048u);
    EXPECT_EQ(listener.slices[1].frames, 2048u);
    EXPECT_EQ(listener.slices[0].hostTime, 5'000'000u);
    // The first slice's length in nanoseconds, computed in float (about 46.4 million); times 3 /
    // 125 turns it back into ticks, about 1.11 million added to the stamp.
    const auto sliceNs = uint64_t(float(2048) * 1e9f / 44100.0f);
    EXPECT_EQ(listener.slices[1].hostTime, 5'000'000u + sliceNs * 3 / 125);
    // The session reports no input channels, so no input buffers are passed.
    EXPECT_EQ(listener.slices[0].inputs, 0u);
    // Frame k of channel c at out[2k + c]; the second slice starts from zeroed buffers.
    for (uint32_t k : {0u, 1u, 2047u, 2048u, 2049u, 4095u}) {
        // Frame numbers restart in the second slice: frame 2049 is local frame 1.
        const float local = float(k % 2048);
        // Since out started at -1, exact equality also shows the first slice's buffers were
        // cleared.
        EXPECT_EQ(out[2 * k], local) << k;
        EXPECT_EQ(out[2 * k + 1], 10000.0f + local) << k;
    }

    // 300 frames: one slice; no valid host time in the stamp: the clock's current time.
    listener.sliceCount = 0;
    ts.flags = 0;
    graph->pull(out.data(), 300, &ts);
    ASSERT_EQ(listener.sliceCount, 1u);
    EXPECT_EQ(listener.slices[0].frames, 300u);
    EXPECT_EQ(listener.slices[0].hostTime, 1000u);
}

TEST_F(AudioIOTest, NothingRendersWhenStoppedOrWithoutListener) {
    auto io = make();
    ASSERT_TRUE(io->setupGraph());
    // Filled with 7 so the next check can see a stopped graph writing silence.
    std::vector<float> out(2 * 64, 7.0f);
    // Set up but not started: nothing reaches the listener, yet the output is cleared.
    graph->pull(out.data(), 64, nullptr);
    EXPECT_EQ(listener.sliceCount, 0u);
    EXPECT_EQ(out[0], 0.0f);
    io->start();
    // Started but without a listener: still no slice.
    io->setListener(nullptr);
    graph->pull(out.data(), 64, nullptr);
    EXPECT_EQ(listener.sliceCount, 0u);
}

TEST_F(AudioIOTest, HostMidiFilter) {
    auto io = make();
    struct Case {
        uint32_t status;
        size_t bytes;  // 0: dropped
    };
    // Statuses 0x80 to 0xEF keep three bytes except 0xC_ and 0xD_, which keep two. 0xF6, 0xF8,
    // 0xFA to 0xFC, 0xFE and 0xFF keep one. The rest of 0xF0 to 0xFD, anything below 0x80 and
    // anything above 0xFF is dropped.
    const Case cases[] = {{0x95, 3}, {0x85, 3}, {0xA0, 3}, {0xB3, 3}, {0xE0, 3}, {0xC2, 2}, {0xD9, 2},
                          {0xF6, 1}, {0xF8, 1}, {0xFA, 1}, {0xFB, 1}, {0xFC, 1}, {0xFE, 1}, {0xFF, 1},
                          {0xF0, 0}, {0xF1, 0}, {0xF2, 0}, {0xF3, 0}, {0xF4, 0}, {0xF5, 0}, {0xF7, 0},
                          {0xF9, 0}, {0xFD, 0}, {0x7F, 0}, {0x00, 0}, {0x195, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        listener.midiCount = 0;
        // Each event must pass through without allocating; the listener's reserved capacity keeps
        // its own copy from allocating.
        EXPECT_NO_ALLOC(io->handleHostMidiEvent(c.status, 60, 100, 17));
        if (c.bytes == 0) {
            EXPECT_EQ(listener.midiCount, 0);
            continue;
        }
        ASSERT_EQ(listener.midiCount, 1);
        EXPECT_EQ(listener.lastOffset, 17);
        // Status then data bytes 60 and 100, trimmed to the expected length, e.g. {0xC2, 60} for a
        // two-byte message.
        std::vector<uint8_t> expected = {uint8_t(c.status), 60, 100};
        expected.resize(c.bytes);
        EXPECT_EQ(listener.lastBytes, expected);
    }
    // Offsets beyond int32 saturate instead of turning negative.
    io->handleHostMidiEvent(0x90, 60, 1, 0xFFFFFFFFu);
    EXPECT_EQ(listener.lastOffset, INT32_MAX);
    // System exclusive goes on whole at offset 0; null or empty is dropped.
    const uint8_t sysex[] = {0xF0, 0x43, 0x10, 0xF7};
    listener.midiCount = 0;
    io->handleHostSysEx(sysex, 4);
    io->handleHostSysEx(nullptr, 4);
    io->handleHostSysEx(sysex, 0);
    EXPECT_EQ(listener.midiCount, 1);
    EXPECT_EQ(listener.lastOffset, 0);
    EXPECT_EQ(listener.lastBytes.size(), 4u);
}

TEST_F(AudioIOTest, BackgroundPolicy) {
    struct Case {
        bool background, toHost, throughIaa, hostRunning, unitIaa;
        bool keepsRunning;
    };
    // unitIaa is what the graph reports as inter-app connected; keepsRunning is expected of both
    // the graph and the session.
    const Case cases[] = {
        {false, false, false, false, false, false},  // nothing holds it: stop
        {true, false, false, false, false, true},    // background audio on
        {false, true, false, true, false, true},     // routing host connected and running
        {false, true, false, false, false, false},   // routing host connected but not running
        {false, false, true, true, false, true},     // routed through inter-app audio
        {false, false, false, false, true, true},    // an inter-app host is connected to the unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        auto io = make();
        ASSERT_TRUE(io->setupGraph());
        io->start();
        auto routing = std::make_unique<FakeRouting>();
        routing->toHost = c.toHost;
        routing->throughIaa = c.throughIaa;
        routing->running = c.hostRunning;
        // isConnected stays false in every row; only host, inter-app and running flags vary.
        io->controller().setRoutingService(std::move(routing));
        io->controller().setEnableBackgroundAudio(c.background);
        graph->iaa = c.unitIaa;
        // Forced active, so a false afterwards shows the background handler deactivated the
        // session.
        session.active = true;
        NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification);
        EXPECT_FALSE(io->controller().inForeground());
        EXPECT_EQ(graph->running, c.keepsRunning);
        EXPECT_EQ(session.active, c.keepsRunning);
    }
}

TEST_F(AudioIOTest, ForegroundReadsSettingsAndRestarts) {
    auto io = make();
    ASSERT_TRUE(io->setupGraph());
    // The source reports background audio on and 512 frames; both are read on the way back to the
    // foreground.
    io->controller().setSettingsSource({[] { return true; }, [] { return 512u; }});
    // The graph was set up but never started, and the background handler leaves it stopped.
    io->controller().appHasGoneInBackground();
    ASSERT_FALSE(graph->running);
    NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification);
    EXPECT_TRUE(io->controller().inForeground());
    EXPECT_TRUE(io->controller().enableBackgroundAudio());
    EXPECT_EQ(io->bufferFrames(), 512u);
    EXPECT_TRUE(graph->running);
    EXPECT_TRUE(session.active);
}

TEST_F(AudioIOTest, RoutingDisconnectInBackgroundStopsEvenWithBackgroundAudio) {
    auto io = make();
    ASSERT_TRUE(io->setupGraph());
    io->start();
    auto routing = std::make_unique<FakeRouting>();
    FakeRouting* r = routing.get();
    io->controller().setRoutingService(std::move(routing));
    io->controller().setEnableBackgroundAudio(true);
    // Announced before going to the background, so the controller already knows of the connection
    // when the app leaves.
    r->isConnected = true;
    NotificationCenter::defaultCenter().post(kRoutingServiceConnectionsChangedNotification);
    io->controller().appHasGoneInBackground();
    // Background audio keeps the graph running at this point.
    ASSERT_TRUE(graph->running);
    r->isConnected = false;
    NotificationCenter::defaultCenter().post(kRoutingServiceConnectionsChangedNotification);
    EXPECT_FALSE(graph->running);
    EXPECT_FALSE(session.active);
}

TEST_F(AudioIOTest, InterruptionBeganStopsEndedRestores) {
    auto io = make();
    ASSERT_TRUE(io->setupGraph());
    io->start();
    log.calls.clear();
    auto& center = NotificationCenter::defaultCenter();
    // The interruption type travels in the user info as an int64 under the type key.
    center.post(kAudioSessionInterruptionNotification, nullptr,
                UserInfo{{kAudioSessionInterruptionTypeKey, int64_t(kAudioSessionInterruptionBegan)}});
    // Only a stop; the session is not deactivated when the interruption begins.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"stop"}));
    log.calls.clear();
    center.post(kAudioSessionInterruptionNotification, nullptr,
                UserInfo{{kAudioSessionInterruptionTypeKey, int64_t(kAudioSessionInterruptionEnded)}});
    // The end restores the category, then activation, then playback.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"category playback 1", "activate", "start"}));
}

TEST_F(AudioIOTest, InterAppConnectionRestartsOnlyOnChange) {
    auto io = make();
    ASSERT_TRUE(io->setupGraph());
    io->start();
    log.calls.clear();
    // Fires the stored listener as the graph would on a property change; iaa is still false, as at
    // start, so nothing changed.
    graph->listener(graph->listenerContext, kPropertyInterAppConnected);
    EXPECT_TRUE(log.calls.empty()) << "no change, nothing happens";
    graph->iaa = true;
    graph->listener(graph->listenerContext, kPropertyInterAppConnected);
    // Becoming connected reactivates the session and restarts the graph.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"activate", "stop", "start"}));
    log.calls.clear();
    graph->iaa = false;
    // In the background with background audio off, a disconnect only stops the graph; no
    // deactivate is logged.
    io->controller().setInForeground(false);
    graph->listener(graph->listenerContext, kPropertyInterAppConnected);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"stop"})) << "in the background without background audio";
}

TEST_F(AudioIOTest, RouteChangeReReadsLatencyAtOnce) {
    auto io = make();
    // Set after construction, so the latency read then used the preferred 1024 frames.
    session.actual = 512.0 / 44100.0;
    // The new duration is read with no loop advance, unlike the one-second refresh.
    NotificationCenter::defaultCenter().post(kAudioSessionRouteChangeNotification);
    EXPECT_EQ(io->outputLatency(), 2u * uint64_t(512.0 / 44100.0 * 1e9));
}

}  // namespace
