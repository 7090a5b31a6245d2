// A note turned on twice in Mono, then a flood of pitch bends over JACK MIDI that fills the synth
// host's queue, then both note-offs: through the JACK audio client's own MIDI port
// ("VELDRIi:midi_in") into the audio output, the environment and the synth host of this process,
// all on a private dummy-driver JACK server; this test's client sends the MIDI and records the
// output. The full queue keeps the note-offs as marks; the note must end all the same.
// Skipped when jackd is missing. Bounded by timeouts throughout.

#include "audio/AudioIO.h"
#include "host/AppEnvironment.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/JackBackend.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/JackTestServer.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The server runs the synth's cycle before this test's client reads its output, through its own
// semaphores, which ThreadSanitizer cannot see; the two clients share this process, so the
// recorder's reads of the output are left out of the race detector's view (as the sender's
// writes into its MIDI buffer are, vex_test::UnseenWrites).
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
struct UnseenReads {
    UnseenReads() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~UnseenReads() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
    UnseenReads(const UnseenReads&) = delete;
    UnseenReads& operator=(const UnseenReads&) = delete;
};
#else
struct UnseenReads {};
#endif

constexpr int kRate = 44100;
constexpr int kFloodPeriods = 6;
constexpr int kBendsPerPeriod = 2600;

// The test client's process callback. Once started: note 60 on twice at the first frame, then
// 2600 pitch bends spread over each of six periods, and both note-offs at the last frame of the
// sixth; the recording of its input runs from the first period on.
struct FloodPlayer {
    jack_port_t* midiOut = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<bool> start{false};
    std::atomic<int> unsent{0};  // events the port's buffer had no room for
    std::vector<float> samples = std::vector<float>(kRate * 4);
    std::atomic<size_t> count{0};
    int period = -1;  // -1: idle

    static int process(jack_nframes_t n, void* self) {
        auto* p = static_cast<FloodPlayer*>(self);
        {
            [[maybe_unused]] const vex_test::UnseenWrites unseen;
            void* midi = jack_port_get_buffer(p->midiOut, n);
            jack_midi_clear_buffer(midi);
            if (p->start.exchange(false)) p->period = 0;
            if (p->period >= 0 && p->period < kFloodPeriods) {
                const auto write = [&](jack_nframes_t frame, jack_midi_data_t status, jack_midi_data_t d1,
                                       jack_midi_data_t d2) {
                    const jack_midi_data_t bytes[3] = {status, d1, d2};
                    if (jack_midi_event_write(midi, frame, bytes, 3) != 0) p->unsent.fetch_add(1);
                };
                if (p->period == 0) {
                    write(0, 0x90, 60, 100);
                    write(0, 0x90, 60, 100);
                }
                for (int i = 0; i < kBendsPerPeriod; ++i) {
                    write(static_cast<jack_nframes_t>(i) * n / kBendsPerPeriod, 0xE0,
                          static_cast<jack_midi_data_t>(i & 0x7F), 64);
                }
                if (p->period == kFloodPeriods - 1) {
                    write(n - 1, 0x80, 60, 0);
                    write(n - 1, 0x80, 60, 0);
                }
            }
        }
        if (p->period >= 0) {
            ++p->period;
            [[maybe_unused]] const UnseenReads unseen;
            const auto* in = static_cast<const float*>(jack_port_get_buffer(p->in, n));
            size_t c = p->count.load();
            for (jack_nframes_t k = 0; k < n && c < p->samples.size(); ++k) p->samples[c++] = in[k];
            p->count.store(c);
        }
        return 0;
    }
};

// The program's audio path on the JACK client "VELDRIi", rendering this process's synth host.
struct JackRig {
    platform::RunLoop loop{platform::RunLoop::Options{true}};
    platform::ScopedMainRunLoop mainScope{loop};
    platform::JackBackend backend;
    platform::DeviceSession session;
    AppEnvironment env{static_cast<float>(kRate), nullptr};
    std::unique_ptr<AudioIO> io;

    JackRig() {
        AudioPlatform p;
        p.session = &session;
        p.makeGraph = [this] { return std::make_unique<platform::OutputGraph>(backend, session); };
        io = std::make_unique<AudioIO>(false, static_cast<float>(kRate), p);
        io->setListener(&env);
        io->setSynthHost(env.host());
        io->setBufferFrames(256);
    }
    ~JackRig() { io->stopGraph(); }
};

TEST(JackFloodNoteOff, ANoteTurnedOnTwiceEndsAfterAFloodInMono) {
    vex_test::JackTestServer server;
    jack_client_t* client = server.OpenClient("veldrin-test");
    if (!client) GTEST_SKIP() << server.WhyNot();
    vex_test::ClientCloser closer{client};

    FloodPlayer player;
    player.midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    player.in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &FloodPlayer::process, &player);
    ASSERT_EQ(jack_activate(client), 0);

    JackRig rig;
    rig.env.host()->resetParameters();
    rig.env.host()->setParameter(64, 0.0f);  // voice mode Mono
    ASSERT_TRUE(rig.io->setupGraph());
    rig.io->start();
    ASSERT_TRUE(vex_test::JackTestServer::WaitForPorts(client, {"VELDRIi:out_1", "VELDRIi:midi_in"}));
    ASSERT_EQ(jack_connect(client, "veldrin-test:midi_out", "VELDRIi:midi_in"), 0);
    ASSERT_EQ(jack_connect(client, "VELDRIi:out_1", "veldrin-test:in"), 0);
    std::this_thread::sleep_for(300ms);  // the connection restarts the graph
    player.start = true;
    ASSERT_TRUE(vex_test::WaitFor([&] { return player.count.load() >= player.samples.size(); }, 60s))
        << "recorded " << player.count.load() << " frames";
    jack_deactivate(client);
    ASSERT_EQ(player.unsent.load(), 0) << "the test's MIDI port buffer is too small for the flood";

    const auto peakOf = [&](size_t from, size_t to) {
        float peak = 0.0f;
        for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(player.samples[i]));
        return peak;
    };
    EXPECT_GT(peakOf(0, kRate / 4), 1e-2f) << "the note sounds during the flood";
    const float after = peakOf(player.samples.size() - kRate / 2, player.samples.size());
    EXPECT_LT(after, 1e-4f) << "the note rings on at " << 20.0 * std::log10(std::max(after, 1e-12f)) << " dBFS";
}

}  // namespace
