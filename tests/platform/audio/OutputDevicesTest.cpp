/*
 * Drives an OutputGraph over three backends: a null device pumped from the test thread, a paced
 * null device with its own thread, and a WAV file writer. buildGraph runs the setup steps in their
 * fixed order (open, add output node, maximum frames, input off, stereo float format at 44100,
 * render callback, initialize), after which start and stop run the RampSource callback. The
 * DeviceSession's preferred buffer duration sets the backend's buffer size when the graph starts.
 * The checks cover frame counts, sample order across buffers, thread state in the callback, and
 * refused or failing setup.
 */
#include "platform/audio/AudioGraph.h"
#include "platform/audio/NullBackend.h"
#include "platform/audio/WavFileBackend.h"
#include "platform/foundation/ThreadStart.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace platform;

namespace {

// Writes a ramp and checks the thread state a device callback must have.
struct RampSource {
    // Total frames written so far; each buffer continues the ramp from here.
    uint32_t calls = 0;
    uint64_t frames = 0;
    // Latches false once any callback finds denormals enabled or a time stamp without a valid host
    // time.
    bool denormalsOff = true;
    // Writes interleaved stereo: frame i gets i on the left and -i on the right. With 256-frame
    // buffers the second call starts at 256, so the output is one unbroken ramp.
    static AudioStatus render(void* self, uint32_t*, const AudioTimeStamp* ts, uint32_t, uint32_t n,
                              AudioBufferList* data) {
        auto* me = static_cast<RampSource*>(self);
        me->denormalsOff = me->denormalsOff && denormalsAreOff() && (ts->flags & kTimeStampHostTimeValid);
        auto* out = static_cast<float*>(data->buffers[0].data);
        for (uint32_t k = 0; k < n; ++k) {
            out[2 * k] = float(me->frames + k);
            out[2 * k + 1] = -float(me->frames + k);
        }
        me->frames += n;
        ++me->calls;
        return kAudioNoErr;
    }
};

// All seven calls run, in order, while the braced list is built; the loop then returns the first
// status that is not kAudioNoErr.
AudioStatus buildGraph(OutputGraph& g, RampSource& src) {
    for (AudioStatus s : {g.open(), g.addOutputNode(kOutputUnitDescription), g.setMaximumFramesPerSlice(2048),
                          g.enableInput(false), g.setStreamFormat(AudioScope::Input, 0, interleavedFloatStereo(44100)),
                          g.setRenderCallback(&RampSource::render, &src), g.initialize()})
        if (s != kAudioNoErr) return s;
    return kAudioNoErr;
}

TEST(OutputGraph, RejectsWhatTheUnitCannotDo) {
    NullBackend backend;
    DeviceSession session;
    OutputGraph g(backend, session);
    EXPECT_EQ(g.addOutputNode(kOutputUnitDescription), kAudioErrInvalidState) << "graph not open";
    ASSERT_EQ(g.open(), kAudioNoErr);
    AudioComponentDescription other = kOutputUnitDescription;
    // An output unit description with a different subtype is refused.
    other.subType = fourCharCode("vpio");
    EXPECT_EQ(g.addOutputNode(other), kAudioErrInvalidComponent);
    ASSERT_EQ(g.addOutputNode(kOutputUnitDescription), kAudioNoErr);
    // The output unit takes no input, so turning input on is an invalid property.
    EXPECT_EQ(g.enableInput(true), kAudioErrInvalidProperty);
    AudioStreamFormat mono = interleavedFloatStereo(44100);
    mono.channelsPerFrame = 1;
    // Only stereo is accepted on the input scope; global scope is refused as a property.
    EXPECT_EQ(g.setStreamFormat(AudioScope::Input, 0, mono), kAudioErrFormat);
    EXPECT_EQ(g.setStreamFormat(AudioScope::Global, 0, interleavedFloatStereo(44100)), kAudioErrInvalidProperty);
    EXPECT_EQ(g.initialize(), kAudioErrInvalidState) << "no format and no callback yet";
    EXPECT_EQ(g.start(), kAudioErrInvalidState) << "never initialised";
    EXPECT_FALSE(g.isRunning());
}

TEST(OutputGraph, PumpedNullDeviceRendersExactFramesWithDenormalsOff) {
    NullBackend backend(NullBackend::Mode::Pumped);
    DeviceSession session;
    // 256 / 44100 seconds is exactly 256 frames at 44100 Hz, which is the buffer size checked
    // next.
    ASSERT_EQ(session.setPreferredIOBufferDuration(256.0 / 44100.0), kAudioNoErr);
    OutputGraph g(backend, session);
    RampSource src;
    ASSERT_EQ(buildGraph(g, src), kAudioNoErr);
    EXPECT_EQ(backend.bufferFrames(), 256u);
    EXPECT_DOUBLE_EQ(session.ioBufferDuration(), 256.0 / 44100.0);
    EXPECT_EQ(backend.pump(1000), 0u) << "not started";
    ASSERT_EQ(g.start(), kAudioNoErr);
    std::vector<float> capture;
    // Reserved up front so the vector does not have to grow while pumping inside the render scope.
    capture.reserve(2 * 44100);
    {
        vex_test::RenderScope scope;
        EXPECT_EQ(backend.pump(44100, &capture), 44100u);
    }
    EXPECT_EQ(src.frames, 44100u);
    EXPECT_EQ(src.calls, 173u);  // 172 buffers of 256 and one of 68
    EXPECT_TRUE(src.denormalsOff);
    ASSERT_EQ(capture.size(), 2u * 44100);
    // Frame 44099 is the last of one second; its left sample is at index 2 * 44099.
    EXPECT_EQ(capture[2 * 44099], 44099.0f);
    EXPECT_EQ(capture[2 * 44099 + 1], -44099.0f);
    ASSERT_EQ(g.stop(), kAudioNoErr);
    EXPECT_EQ(backend.pump(256), 0u) << "stopped: the callback is not entered";
    // A new preferred size takes effect at the next start.
    session.setPreferredIOBufferDuration(512.0 / 44100.0);
    ASSERT_EQ(g.start(), kAudioNoErr);
    // Restarting picks up the new preferred duration: 512 frames.
    EXPECT_EQ(backend.bufferFrames(), 512u);
}

TEST(OutputGraph, WavFileHoldsEveryFrameInOrder) {
    // The process id keeps the file name apart from other runs.
    const auto path = std::filesystem::temp_directory_path() / ("veldrin-wav-" + std::to_string(getpid()) + ".wav");
    {
        // Writes as fast as it can and stops after 10000 frames.
        WavFileBackend backend(path, WavFileBackend::Pace::AsFastAsPossible, 10000);
        DeviceSession session;
        session.setPreferredIOBufferDuration(1024.0 / 44100.0);
        OutputGraph g(backend, session);
        RampSource src;
        ASSERT_EQ(buildGraph(g, src), kAudioNoErr);
        ASSERT_EQ(g.start(), kAudioNoErr);
        // Waits at most 30 seconds for all 10000 frames to be written.
        ASSERT_TRUE(backend.waitFinished(30.0));
        EXPECT_EQ(backend.framesWritten(), 10000u);
        EXPECT_TRUE(src.denormalsOff);
    }
    // The block above has ended, so graph and backend are already destroyed when libsndfile opens
    // the file.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 10000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    std::vector<float> data(2 * 10000);
    EXPECT_EQ(sf_readf_float(f, data.data(), 10000), 10000);
    sf_close(f);
    std::filesystem::remove(path);
    // Frame 9999 holds 9999 on the left and frame 5000 holds -5000 on the right, so frames stayed
    // in order across the 1024-frame buffers.
    EXPECT_EQ(data[2 * 9999], 9999.0f);
    EXPECT_EQ(data[2 * 5000 + 1], -5000.0f);
}

TEST(OutputGraph, WavFileThatCannotBeCreatedFailsInitialise) {
    WavFileBackend backend("/nonexistent-dir/x/out.wav", WavFileBackend::Pace::AsFastAsPossible, 100);
    DeviceSession session;
    OutputGraph g(backend, session);
    RampSource src;
    // The file cannot be created; buildGraph returns kAudioErrNoDevice and the graph is left
    // uninitialised.
    EXPECT_EQ(buildGraph(g, src), kAudioErrNoDevice);
    EXPECT_FALSE(g.isInitialized());
}

TEST(OutputGraph, PacedNullDeviceStopJoinsTheCallback) {
    NullBackend backend(NullBackend::Mode::Paced);
    DeviceSession session;
    session.setPreferredIOBufferDuration(64.0 / 44100.0);
    OutputGraph g(backend, session);
    RampSource src;
    ASSERT_EQ(buildGraph(g, src), kAudioNoErr);
    ASSERT_EQ(g.start(), kAudioNoErr);
    while (backend.framesRendered() < 640) std::this_thread::yield();
    ASSERT_EQ(g.stop(), kAudioNoErr);
    const uint64_t after = src.frames;  // read after stop: no callback may still be running
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Twenty milliseconds later the count has not moved, so stop returned only after the callback
    // thread ended.
    EXPECT_EQ(src.frames, after);
}

// A paced null device whose thread the system cannot start (no room for its stack under an
// address-space limit) fails to start with the reason, rather than throwing out of start(); once
// a thread can start again, it plays.
TEST(OutputGraph, PacedNullDeviceWhoseThreadCannotStartSaysWhy) {
    NullBackend backend(NullBackend::Mode::Paced);
    DeviceSession session;
    session.setPreferredIOBufferDuration(64.0 / 44100.0);
    OutputGraph g(backend, session);
    RampSource src;
    ASSERT_EQ(buildGraph(g, src), kAudioNoErr);
    struct NoThreads {
        // Makes every thread start fail with EAGAIN until the object is destroyed at the end of
        // the block, which resets the failure to 0.
        NoThreads() { platform::detail::setThreadStartFailure(EAGAIN); }
        ~NoThreads() { platform::detail::setThreadStartFailure(0); }
    };
    {
        const NoThreads noThreads;
        AudioStatus status = kAudioNoErr;
        EXPECT_NO_THROW(status = g.start());
        // start returns an error status instead of throwing, and the backend is not running.
        EXPECT_NE(status, kAudioNoErr);
        EXPECT_FALSE(backend.isRunning());
        EXPECT_EQ(backend.lastError(),
                  std::string("the null device's thread could not start: ") + std::strerror(EAGAIN));
    }
    // With threads able to start again, start succeeds and the earlier error is cleared.
    ASSERT_EQ(g.start(), kAudioNoErr);
    EXPECT_EQ(backend.lastError(), "");
    while (backend.framesRendered() < 640) std::this_thread::yield();
    EXPECT_EQ(g.stop(), kAudioNoErr);
}

}  // namespace
