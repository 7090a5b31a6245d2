/*
 * Drives the audio stack through a pumped null device for one second at 44100 Hz. AudioIO builds
 * its graph through the platform's factory and starts it, and the host must then report that it is
 * rendering. A tenth of a second is pumped before any note and must be silent. A note-on then
 * arrives through the host MIDI path, and the rest of the second is pumped inside a render scope.
 */
#include "audio/AudioIO.h"
#include "host/AppEnvironment.h"
#include "platform/audio/NullBackend.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform;

namespace {

TEST(AudioIONullDevice, OnePumpedSecondRendersEveryFrameAndANoteSounds) {
    RunLoop loop({true});
    ScopedMainRunLoop mainScope(loop);
    NullBackend backend(NullBackend::Mode::Pumped);
    DeviceSession session;
    AudioPlatform p;
    p.session = &session;
    p.makeGraph = [&] { return std::make_unique<OutputGraph>(backend, session); };

    AppEnvironment env(44100.0f, nullptr);
    env.host()->resetParameters();
    AudioIO io(false, 44100.0f, p);
    io.setListener(&env);
    io.setSynthHost(env.host());
    io.setBufferFrames(512);
    ASSERT_TRUE(io.setupGraph());
    io.start();
    ASSERT_TRUE(io.graphRunning());
    EXPECT_TRUE(env.host()->renderingActive());
    // Two 512-frame buffers: each is 512 / 44100 s, about 11.6 ms, truncated to whole nanoseconds
    // before doubling.
    EXPECT_EQ(env.host()->outputLatencyNanos(), 2u * uint64_t(512.0 / 44100.0 * 1e9));

    std::vector<float> capture;
    // Two floats per frame, so one second holds 88200 values.
    capture.reserve(2 * 44100);
    // Silence before any note.
    backend.pump(4410, &capture);
    float before = 0.0f;
    for (float v : capture) before = std::max(before, std::fabs(v));
    EXPECT_LT(before, 1e-4f);

    // A note from an inter-app host, as its MIDI callback delivers it.
    io.handleHostMidiEvent(0x90, 69, 110, 0);
    {
        vex_test::RenderScope scope;
        EXPECT_EQ(backend.pump(44100 - 4410, &capture), uint64_t(44100 - 4410));
    }
    ASSERT_EQ(capture.size(), 2u * 44100);
    double sum = 0.0;
    // Starts at value 44100, which is frame 22050, so only the second half second is measured.
    for (size_t i = 2 * 22050; i < capture.size(); ++i) sum += double(capture[i]) * capture[i];
    const double rms = std::sqrt(sum / double(capture.size() - 2 * 22050));
    EXPECT_GT(rms, 1e-3) << "the note must be audible";
    for (float v : capture) ASSERT_TRUE(std::isfinite(v));

    io.stopGraph();
    EXPECT_FALSE(env.host()->renderingActive());
}

}  // namespace
