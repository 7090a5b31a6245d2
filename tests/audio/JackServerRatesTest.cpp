// The veldrin program against private dummy-driver JACK servers at rates other than the synth's:
// a note sounds at its pitch, the outputs are connected to the playback ports unless told not
// to, and a server that dies is noticed and replaced while the program stays responsive.
// Skipped when jackd or the program is missing. Bounded by timeouts throughout.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/JackTestServer.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> connectionsOf(jack_client_t* client, const char* portName) {
    std::vector<std::string> names;
    jack_port_t* port = jack_port_by_name(client, portName);
    if (!port) return names;
    if (const char** list = jack_port_get_all_connections(client, port)) {
        for (size_t i = 0; list[i]; ++i) names.emplace_back(list[i]);
        jack_free(list);
    }
    return names;
}

// One case per server rate: the note's pitch at that rate, and auto-connection on or off.
TEST(JackServerRates, NoteSoundsAtItsPitchAndOutputsFollowTheAutoConnectSetting) {
    struct Case {
        int rate;
        bool autoConnect;
    };
    const auto program = vex_test::VeldrinProgram();
    if (program.empty()) GTEST_SKIP() << "veldrin is not built";
    for (const Case c : {Case{48000, true}, Case{96000, false}}) {
        SCOPED_TRACE(c.rate);
        vex_test::JackTestServer server(c.rate);
        jack_client_t* client = server.OpenClient("veldrin-test");
        if (!client) GTEST_SKIP() << server.WhyNot();
        ASSERT_EQ(jack_get_sample_rate(client), jack_nframes_t(c.rate));

        vex_test::NoteRecorder rec;
        rec.samples.assign(size_t(c.rate) * 3 / 2, 0.0f);
        rec.midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        rec.in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &vex_test::NoteRecorder::process, &rec);
        ASSERT_EQ(jack_activate(client), 0);

        std::vector<std::string> args = {program.string(), "--backend", "jack", "--no-midi", "--seconds", "20"};
        if (!c.autoConnect) args.push_back("--no-autoconnect");
        int output = -1;
        const pid_t veldrin = vex_test::SpawnReadingOutput(args, &output);
        ASSERT_GT(veldrin, 0);
        const std::string playing = vex_test::WaitForLine(output, "veldrin: playing through");
        const bool ported = vex_test::JackTestServer::WaitForPorts(client, {"VELDRIi:out_1", "VELDRIi:midi_in"});
        std::vector<std::string> out1, out2;
        bool ok = ported;
        if (ok) {
            out1 = connectionsOf(client, "VELDRIi:out_1");
            out2 = connectionsOf(client, "VELDRIi:out_2");
            ok = jack_connect(client, "veldrin-test:midi_out", "VELDRIi:midi_in") == 0 &&
                 jack_connect(client, "VELDRIi:out_1", "veldrin-test:in") == 0;
            // A connection restarts the graph, which may take a while on a busy machine: the note
            // is sent again until it is heard, then a second is recorded.
            for (int attempt = 0; attempt < 10; ++attempt) {
                std::this_thread::sleep_for(300ms);
                rec.restart = true;
                rec.sendNote = true;
                for (int i = 0; i < 100 && (rec.restart.load() || rec.sendNote.load()); ++i) std::this_thread::sleep_for(10ms);
                for (int i = 0; i < 100 && rec.count.load() < size_t(c.rate / 4); ++i) std::this_thread::sleep_for(10ms);
                float peak = 0.0f;  // only frames the recorder has published
                for (size_t i = 0, n = rec.count.load(); i < n; ++i)
                    peak = std::max(peak, std::abs(rec.samples[i]));
                if (peak > 1e-3f) break;
            }
            for (int i = 0; i < 250 && rec.count.load() < size_t(c.rate); ++i) std::this_thread::sleep_for(20ms);
        }
        jack_deactivate(client);
        jack_client_close(client);
        vex_test::Finish(veldrin);
        ::close(output);
        EXPECT_NE(playing.find("at " + std::to_string(c.rate) + " Hz (converted from 44100 Hz)"), std::string::npos)
            << playing;
        ASSERT_TRUE(ported) << "veldrin's JACK ports did not appear";
        ASSERT_TRUE(ok) << "could not connect to veldrin's ports";
        if (c.autoConnect) {
            EXPECT_EQ(out1, std::vector<std::string>{"system:playback_1"});
            EXPECT_EQ(out2, std::vector<std::string>{"system:playback_2"});
        } else {
            EXPECT_TRUE(out1.empty());
            EXPECT_TRUE(out2.empty());
        }
        ASSERT_GE(rec.count.load(), size_t(c.rate));

        const float* tail = rec.samples.data() + c.rate / 2;  // past the attack
        double sum = 0.0;
        for (size_t i = 0; i < 8192; ++i) sum += double(tail[i]) * tail[i];
        EXPECT_GT(std::sqrt(sum / 8192), 1e-3) << "the note must be audible";
        // The pitch of each 4096-frame window of the recorded half second past the attack, and
        // their median: a period the busy server dropped bends one window, not the verdict.
        std::vector<double> pitches;
        for (size_t at = 0; at + 4096 <= size_t(c.rate / 2); at += 4096)
            pitches.push_back(vex_test::PitchOf(tail + at, 4096, double(c.rate)));
        std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
        EXPECT_NEAR(pitches[pitches.size() / 2], 440.0, 440.0 * 0.03) << "note 69 sounds at 440 Hz";
    }
}

TEST(JackServerRates, ServerThatDiesIsReplacedAndTheProgramStaysResponsive) {
    const auto program = vex_test::VeldrinProgram();
    if (program.empty()) GTEST_SKIP() << "veldrin is not built";
    vex_test::JackTestServer server(48000);
    jack_client_t* probe = server.OpenClient("veldrin-probe-client");
    if (!probe) GTEST_SKIP() << server.WhyNot();
    jack_client_close(probe);

    int output = -1;
    const pid_t veldrin = vex_test::SpawnReadingOutput(
        {program.string(), "--backend", "jack", "--no-midi", "--demo", "--seconds", "30"}, &output);
    ASSERT_GT(veldrin, 0);
    const std::string playing = vex_test::WaitForLine(output, "veldrin: playing through");
    server.Kill();
    const std::string fallback = vex_test::WaitForLine(output, "veldrin: the JACK server went away", 15000ms);
    // Still responsive: a terminate request is handled at once and the program exits cleanly.
    int status = -1;
    bool exited = false;
    if (!fallback.empty()) {
        ::kill(veldrin, SIGTERM);
        exited = vex_test::WaitExit(veldrin, 10000ms, &status);
    }
    if (!exited) vex_test::Finish(veldrin);
    ::close(output);
    EXPECT_NE(playing.find("JACK client at 48000 Hz"), std::string::npos) << playing;
    ASSERT_FALSE(fallback.empty()) << "the lost server was not reported";
    EXPECT_NE(fallback.find("playing through the"), std::string::npos) << fallback;
    ASSERT_TRUE(exited) << "the program did not answer SIGTERM after the server went away";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
