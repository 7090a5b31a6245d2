// The audio output over a device that runs at another rate than the synth (converted, pitch and
// latency kept), and over a device that stops calling back by itself (the synth host is told on
// the main thread, so parameter writes then apply at once).

#include "audio/AudioIO.h"
#include "engine/arpeggiator/Arpeggiator.h"
#include "host/AppEnvironment.h"
#include "platform/audio/NullBackend.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Fundamental by autocorrelation over 100..2000 Hz.
double pitchOf(const float* x, size_t stride, size_t n, double rate) {
    size_t bestLag = 0;
    double best = 0.0;
    for (size_t lag = size_t(rate / 2000); lag <= size_t(rate / 100); ++lag) {
        double s = 0.0;
        for (size_t i = 0; i + lag < n; ++i) s += double(x[i * stride]) * x[(i + lag) * stride];
        if (s > best) {
            best = s;
            bestLag = lag;
        }
    }
    return bestLag ? rate / double(bestLag) : 0.0;
}

struct Rig {
    RunLoop loop{RunLoop::Options{true}};
    ScopedMainRunLoop mainScope{loop};
    NullBackend backend;
    DeviceSession session;
    AppEnvironment env{44100.0f, nullptr};
    std::unique_ptr<AudioIO> io;

    explicit Rig(double deviceRate) : backend(NullBackend::Mode::Pumped, deviceRate) {
        AudioPlatform p;
        p.session = &session;
        p.makeGraph = [this] { return std::make_unique<OutputGraph>(backend, session); };
        env.host()->resetParameters();
        io = std::make_unique<AudioIO>(false, 44100.0f, p);
        io->setListener(&env);
        io->setSynthHost(env.host());
        io->setBufferFrames(512);
    }
};

TEST(AudioIOOtherDeviceRate, NoteSoundsAtItsPitchAndTheConversionCountsInTheLatency) {
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Rig rig(rate);
        ASSERT_TRUE(rig.io->setupGraph());
        rig.io->start();
        ASSERT_TRUE(rig.io->graphRunning());
        auto* graph = dynamic_cast<OutputGraph*>(rig.io->graph());
        ASSERT_NE(graph, nullptr);
        EXPECT_TRUE(graph->converting());
        EXPECT_EQ(rig.backend.sampleRate(), rate);
        rig.io->refreshOutputLatency();
        const double conversion = rig.session.conversionLatency();
        EXPECT_GT(conversion, 0.0);
        EXPECT_LT(conversion, 0.05);
        const uint32_t deviceBuffer = rig.backend.bufferFrames();
        EXPECT_EQ(rig.io->outputLatency(),
                  2 * uint64_t(double(deviceBuffer) / rate * 1e9) + uint64_t(conversion * 1e9));
        EXPECT_EQ(rig.env.host()->outputLatencyNanos(), rig.io->outputLatency());

        rig.io->handleHostMidiEvent(0x90, 69, 110, 0);
        const size_t frames = size_t(rate);
        std::vector<float> capture;
        capture.reserve(2 * frames);
        {
            vex_test::RenderScope scope;
            EXPECT_EQ(rig.backend.pump(frames, &capture), frames);
        }
        ASSERT_EQ(capture.size(), 2 * frames);
        for (float v : capture) ASSERT_TRUE(std::isfinite(v));
        const float* tail = capture.data() + 2 * (frames / 2);
        double sum = 0.0;
        for (size_t i = 0; i < 8192; ++i) sum += double(tail[2 * i]) * tail[2 * i];
        EXPECT_GT(std::sqrt(sum / 8192), 1e-3) << "the note must be audible";
        EXPECT_NEAR(pitchOf(tail, 2, 8192, rate), 440.0, 440.0 * 0.02) << "note 69 sounds at 440 Hz";
        rig.io->stopGraph();
    }
}

TEST(AudioIOOtherDeviceRate, DeviceAtTheSynthRateIsNotConverted) {
    Rig rig(44100.0);
    ASSERT_TRUE(rig.io->setupGraph());
    rig.io->start();
    EXPECT_FALSE(dynamic_cast<OutputGraph*>(rig.io->graph())->converting());
    EXPECT_EQ(rig.session.conversionLatency(), 0.0);
    EXPECT_EQ(rig.io->outputLatency(), 2u * uint64_t(512.0 / 44100.0 * 1e9));
}

// The reproducer of the hang: rendering flagged active, then the callbacks stop for good.
TEST(AudioIOStreamEnd, DeviceThatStopsByItselfHandsWritesBackToTheMainThread) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        Rig rig(rate);
        std::vector<std::string> reasons;
        rig.io->setStreamEndedHandler([&](const std::string& r) { reasons.push_back(r); });
        ASSERT_TRUE(rig.io->setupGraph());
        rig.io->start();
        rig.backend.pump(2048);
        ASSERT_TRUE(rig.env.host()->renderingActive());

        rig.backend.endStream("the test device failed");
        EXPECT_EQ(rig.backend.pump(512), 0u) << "an ended device renders no more";
        EXPECT_TRUE(reasons.empty()) << "the notice reaches the program on the main thread only";
        rig.loop.runUntilIdle();
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0], "the test device failed");
        EXPECT_FALSE(rig.io->graphRunning());
        EXPECT_FALSE(rig.env.host()->renderingActive());

        // Far more writes than the command queue holds return, and the last one is in the engine.
        SynthHost& host = *rig.env.host();
        for (int i = 0; i < 5000; ++i) host.setParameter(84, (i % 2) ? 1.0f : 0.0f);
        host.setParameter(84, 1.0f);
        EXPECT_TRUE(host.synth().GetArpeggiator().IsOn());
        host.setParameter(84, 0.0f);
        EXPECT_FALSE(host.synth().GetArpeggiator().IsOn());
        rig.loop.runUntilIdle();
        EXPECT_EQ(reasons.size(), 1u) << "one notice per ended stream";
    }
}

// A notice that arrives after its graph is gone does nothing.
TEST(AudioIOStreamEnd, NoticeForAGraphThatIsGoneIsDropped) {
    Rig rig(44100.0);
    int heard = 0;
    rig.io->setStreamEndedHandler([&](const std::string&) { ++heard; });
    ASSERT_TRUE(rig.io->setupGraph());
    rig.io->start();
    rig.backend.endStream();
    rig.io.reset();  // the audio output and its graph go before the main queue runs
    rig.loop.runUntilIdle();
    EXPECT_EQ(heard, 0);
}

}  // namespace
