// End to end through a real JACK server: a mapped control change sent over JACK MIDI reaches the
// engine through the running program, with and without the panel's window open. veldrin joins a
// private dummy-driver server; this test's client sends it MIDI and records its output. Control
// change 7 ("Master Level") = 0, sent a period before a note, must bring that note down to
// silence within the recorded second, while the same note played without it keeps sounding.
// Between the two notes all sound off cuts every tail. Run once without a window and once with
// the panel's window open under Xvfb (the main thread then also paints), on short periods.
//
// The change travels from the audio thread through the main thread, which no test can promise
// within one period on a busy machine: the verdict here does not depend on how soon within the
// second it arrives. That it reaches the engine at the first slice after the main thread has
// taken it is checked slice by slice in ControlRouteTest; how long the main thread takes under
// load is measured by the audio benchmark (BM_ControlChangeReachesTheEngine). Skipped when
// jackd, Xvfb or the program is missing. Bounded by timeouts throughout.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/JackTestServer.h"
#include "tests/support/XvfbDisplay.h"

namespace {

using namespace std::chrono_literals;

// At the engine's own rate, so recorded frames are the engine's frames.
constexpr int kRate = 44100;

// The test client's process callback. A script is a list of messages, one per cycle from the cycle
// it is started in, each at the cycle's first frame; the recording starts over in the cycle of the
// script's last message (the note) and runs for a second.
struct Player {
    jack_port_t* midiOut = nullptr;
    jack_port_t* in = nullptr;
    std::vector<std::array<uint8_t, 3>> script;  // set while idle
    std::atomic<bool> start{false};
    std::atomic<bool> busy{false};
    std::vector<float> samples = std::vector<float>(kRate);
    std::atomic<size_t> count{0};
    size_t step = 0;
    bool recording = false;

    static int process(jack_nframes_t n, void* self) {
        auto* p = static_cast<Player*>(self);
        void* midi = jack_port_get_buffer(p->midiOut, n);
        jack_midi_clear_buffer(midi);
        if (p->start.exchange(false)) {
            p->step = 0;
            p->busy = true;
        }
        if (p->busy && p->step < p->script.size()) {
            jack_midi_event_write(midi, 0, p->script[p->step].data(), 3);
            if (++p->step == p->script.size()) {
                p->recording = true;
                p->count = 0;
            }
        }
        if (p->recording) {
            const auto* x = static_cast<const float*>(jack_port_get_buffer(p->in, n));
            size_t c = p->count.load();
            for (jack_nframes_t k = 0; k < n && c < p->samples.size(); ++k) p->samples[c++] = x[k];
            p->count = c;
            if (c == p->samples.size()) {
                p->recording = false;
                p->busy = false;
            }
        }
        return 0;
    }

    // Plays the script and returns the second recorded from its last message on (empty on timeout).
    std::vector<float> Play(std::vector<std::array<uint8_t, 3>> messages) {
        script = std::move(messages);
        start = true;
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(100ms);
            if (!start.load() && !busy.load()) return samples;
        }
        return {};
    }
};

double Rms(const std::vector<float>& x, size_t from, size_t count) {
    double sum = 0.0;
    for (size_t i = from; i < from + count && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(count));
}

// Mapped control changes (controller, value) that make a note sound the same every time: VCO2,
// noise and ring, sample-and-hold, FM, PWM, vibrato and filter modulation at 0; the cutoff fully
// open without resonance; both envelopes without attack, the ADSR at full sustain; velocity
// without effect; drive and every effect off.
constexpr std::pair<uint8_t, uint8_t> kSteadyNote[] = {
    {31, 0}, {29, 0}, {25, 0}, {27, 0}, {36, 0}, {39, 0}, {42, 0}, {49, 0}, {1, 0},
    {34, 0}, {51, 0}, {53, 0}, {74, 127}, {71, 0}, {73, 0}, {80, 127}, {63, 0}, {55, 0},
    {11, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0},
};

struct TimingCase {
    const char* name;
    int period;   // frames
    bool window;  // the panel open under Xvfb
};

// The steady note's first period at full level: about 0.035 RMS; a note that is not heard, or
// only as a remnant, stays far below this.
constexpr double kMinPlainLevel = 0.01;

class JackControlTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(JackControlTiming, AControlChangeSentBeforeANoteReachesTheEngine) {
    const TimingCase c = GetParam();
    const size_t period = size_t(c.period);
    const auto program = vex_test::VeldrinProgram();
    if (program.empty()) GTEST_SKIP() << "veldrin is not built";
    if (c.window && !vex_test::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    vex_test::JackTestServer server(kRate, c.period);
    jack_client_t* client = server.OpenClient("veldrin-cc-test");
    if (!client) GTEST_SKIP() << server.WhyNot();

    Player player;
    player.midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    player.in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &Player::process, &player);
    ASSERT_EQ(jack_activate(client), 0);

    std::vector<std::string> args{program.string(), "--backend", "jack", "--no-midi", "--seconds", "30"};
    std::string display;
    pid_t xvfb = -1;
    if (c.window) {
        // The Synth page at twice the size (a screen with room for it), its LFO lamp pulsing and
        // the cutoff on show.
        if (!vex_test::StartXvfb(&display, &xvfb, "2560x1600x24")) {
            jack_deactivate(client);
            jack_client_close(client);
            FAIL() << "Xvfb did not start";
        }
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        args.insert(args.end(), {"--layout", "tablet", "--scale", "2", "--page", "synth"});
    } else {
        args.push_back("--no-window");
    }
    int output = -1;
    const pid_t veldrin = vex_test::SpawnReadingOutput(args, &output);
    if (c.window) ::unsetenv("DISPLAY");
    ASSERT_GT(veldrin, 0);
    // The MIDI line of the start-up report comes once the launch is over: the JACK client is
    // active (an inactive client's ports take no connection) and the last program is loaded.
    const bool launched = !vex_test::WaitForLine(output, "veldrin: MIDI").empty();
    const bool windowed = launched && (!c.window || !vex_test::WaitForLine(output, "veldrin: window open").empty());
    const bool ported = vex_test::JackTestServer::WaitForPorts(client, {"VELDRIi:out_1", "VELDRIi:midi_in"});
    bool connected = false;
    std::vector<float> plain, quieted;
    if (ported && windowed) {
        connected = jack_connect(client, "veldrin-cc-test:midi_out", "VELDRIi:midi_in") == 0 &&
                    jack_connect(client, "VELDRIi:out_1", "veldrin-cc-test:in") == 0;
        std::this_thread::sleep_for(500ms);  // the connection restarts the graph
        const std::array<uint8_t, 3> noteOn{0x90, 69, 110}, noteOff{0x80, 69, 0}, soundOff{0xB0, 120, 0},
            levelFull{0xB0, 7, 127}, levelZero{0xB0, 7, 0};
        if (connected) {
            // First the note is made steady (kSteadyNote): the sound's own movement (two detuned
            // oscillators' phases, an attack, a chorus) changes a note's level from one note to
            // the next by several times, more than a period's glide does. Then the same note
            // twice from the same state: as it is, then one period after level 0.
            std::vector<std::array<uint8_t, 3>> setup;
            for (const auto& [controller, value] : kSteadyNote) setup.push_back({0xB0, controller, value});
            setup.insert(setup.end(), {levelFull, noteOff, soundOff, soundOff});
            player.Play(setup);
            // A graph that has just been reconnected may drop the first messages on a busy
            // machine: the plain note is played again (a bounded number of times) until it sounds.
            const auto sounds = [](const std::vector<float>& x) {
                return std::any_of(x.begin(), x.end(), [](float v) { return v != 0.0f; });
            };
            for (int attempt = 0; attempt < 5 && !sounds(plain); ++attempt) {
                std::this_thread::sleep_for(300ms);  // the level glides back up
                plain = player.Play({soundOff, noteOn});
                player.Play({noteOff, soundOff, levelFull, soundOff});
            }
            std::this_thread::sleep_for(300ms);
            quieted = player.Play({soundOff, levelZero, noteOn});
        }
    }
    jack_deactivate(client);
    jack_client_close(client);
    vex_test::Finish(veldrin);
    if (output >= 0) ::close(output);
    if (xvfb > 0) vex_test::Finish(xvfb);
    ASSERT_TRUE(launched) << "veldrin did not report its launch";
    ASSERT_TRUE(windowed) << "veldrin did not open its window";
    ASSERT_TRUE(ported) << "veldrin's JACK ports did not appear";
    ASSERT_TRUE(connected) << "could not connect to veldrin's ports";
    ASSERT_EQ(plain.size(), size_t(kRate));
    ASSERT_EQ(quieted.size(), size_t(kRate));

    // Each note's first frame in its own recording: usually the same place in both, but a busy
    // machine can shift one recording by a period (a cycle in which the graph ran late). Nothing
    // sounds at a recording's start: all sound off has cut every tail, so silence lasts until the
    // note.
    const auto firstSound = [](const std::vector<float>& x) {
        size_t i = 0;
        while (i < x.size() && x[i] == 0.0f) ++i;
        return i;
    };
    const size_t plainOnset = firstSound(plain), quietedOnset = firstSound(quieted);
    ASSERT_LT(plainOnset + 2 * period, plain.size()) << "the note must sound";
    ASSERT_LT(quietedOnset + 2 * period, quieted.size()) << "the quieted note must sound";
    ASSERT_GT(quietedOnset, 0u) << "all sound off left silence before the note";
    ASSERT_GT(plainOnset, 0u) << "all sound off left silence before the note";
    // The plain note sounds to the end of its second; the quieted one has glided to silence by
    // then (the glide takes under 0.1 s once the change is in the engine).
    const double plainLevel = Rms(plain, plainOnset, period);
    EXPECT_GT(plainLevel, kMinPlainLevel) << "the plain note is not heard at its level";
    const size_t tail = size_t(kRate) / 10;
    const double plainEnd = Rms(plain, plain.size() - tail, tail);
    EXPECT_GT(plainEnd, kMinPlainLevel) << "the plain note did not hold";
    EXPECT_LT(Rms(quieted, quieted.size() - tail, tail), 0.05 * plainEnd)
        << "the level change did not reach the engine within a second";
    EXPECT_GT(Rms(quieted, quietedOnset, period), 0.0) << "the quieted note was not heard at all";
}

INSTANTIATE_TEST_SUITE_P(JackEndToEnd, JackControlTiming,
                         ::testing::Values(TimingCase{"NoWindow", 1024, false}, TimingCase{"WindowOpen", 256, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
