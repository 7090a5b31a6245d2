// The system audio's callback thread is started by the audio library, which offers no start hook:
// what that thread needs (its alternate signal stack) is prepared on the opening thread before
// the stream runs, the callback thread's first call only adopts it, before any render, and
// closing gives it back once that thread has ended. Through the library's JACK API on a private
// dummy server; skipped when jackd is not installed or the server does not come up.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audio/RtAudioBackend.h"
#include "platform/foundation/ThreadStart.h"
#include "tests/support/JackTestServer.h"

namespace {

using namespace std::chrono_literals;

long ThisThread() { return ::syscall(SYS_gettid); }

struct Record {
    std::atomic<int> prepares{0}, adopts{0}, releases{0}, calls{0};
    std::atomic<long> prepareThread{0}, adoptThread{0}, releaseThread{0}, processThread{0};
    std::atomic<void*> adopted{nullptr}, released{nullptr};
    std::atomic<bool> renderedBeforeAdopting{false};
};
Record gRecord;
int gPrepared;  // its address is what the hooks hand over

void* Prepare() {
    gRecord.prepareThread = ThisThread();
    ++gRecord.prepares;
    return &gPrepared;
}
void Adopt(void* prepared) {
    gRecord.adoptThread = ThisThread();
    gRecord.adopted = prepared;
    ++gRecord.adopts;
}
void Release(void* prepared) {
    gRecord.releaseThread = ThisThread();
    gRecord.released = prepared;
    ++gRecord.releases;
}
const platform::PreparedStartHooks kHooks{&Prepare, &Adopt, &Release};

void Process(void*, float* out, uint32_t frames, uint64_t) {
    if (gRecord.adopts.load() == 0 || gRecord.adoptThread.load() != ThisThread()) gRecord.renderedBeforeAdopting = true;
    gRecord.processThread = ThisThread();
    ++gRecord.calls;
    std::memset(out, 0, sizeof(float) * 2 * frames);
}

TEST(SystemAudioThreadStart, TheCallbackThreadAdoptsWhatWasPreparedBeforeTheStreamRan) {
#if defined(__SANITIZE_THREAD__)
    // The library's JACK stop waits on its condition variable without holding the mutex it
    // passes, which ThreadSanitizer reports and under which the stop never returns.
    GTEST_SKIP() << "the audio library's JACK stop cannot run under ThreadSanitizer";
#endif
    vex_test::JackTestServer server;
    jack_client_t* probe = server.OpenClient("veldrin-start-probe");
    if (!probe) GTEST_SKIP() << server.WhyNot();
    jack_client_close(probe);

    platform::setPreparedStartHooks(&kHooks);
    {
        platform::RtAudioBackend backend("jack", "");
        platform::AudioStreamConfig config;
        config.bufferFrames = 256;
        config.acceptOtherRate = true;
        const platform::AudioStatus opened = backend.open(config, &Process, nullptr);
        if (opened != platform::kAudioNoErr) {
            platform::setPreparedStartHooks(nullptr);
            GTEST_SKIP() << "the audio library reached no JACK server: " << backend.lastError();
        }
        EXPECT_EQ(gRecord.prepares.load(), 1);
        EXPECT_EQ(gRecord.prepareThread.load(), ThisThread()) << "prepared on the opening thread";
        EXPECT_EQ(gRecord.adopts.load(), 0);

        ASSERT_EQ(backend.start(), platform::kAudioNoErr) << backend.lastError();
        for (int i = 0; i < 1000 && gRecord.calls.load() < 20; ++i) std::this_thread::sleep_for(10ms);
        backend.stop();
        EXPECT_EQ(gRecord.releases.load(), 0) << "given back while the stream is open";
        backend.close();
    }
    platform::setPreparedStartHooks(nullptr);
    EXPECT_EQ(gRecord.releases.load(), 1);
    // A server busy with other clients (or replaced meanwhile) may run no cycle for this one.
    if (gRecord.calls.load() == 0) GTEST_SKIP() << "the JACK server ran no cycle of the stream";

    EXPECT_EQ(gRecord.adopts.load(), 1) << "adopted once, by one thread";
    EXPECT_EQ(gRecord.adoptThread.load(), gRecord.processThread.load()) << "adopted on the callback thread";
    EXPECT_NE(gRecord.adoptThread.load(), ThisThread());
    EXPECT_EQ(gRecord.adopted.load(), &gPrepared);
    EXPECT_FALSE(gRecord.renderedBeforeAdopting.load()) << "a render ran before the thread adopted its start";
    EXPECT_EQ(gRecord.releaseThread.load(), ThisThread()) << "given back on the closing thread";
    EXPECT_EQ(gRecord.released.load(), &gPrepared);
}

}  // namespace
