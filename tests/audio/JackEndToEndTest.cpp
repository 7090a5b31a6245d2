// End to end through a real JACK server: a private dummy-driver server is started, the veldrin
// program joins it as the "VELDRIi" client, this test's own client sends it a note over JACK MIDI
// and records its output ports, and the recording must hold the note at its pitch.
// Skipped when jackd or the program is missing. Bounded by timeouts throughout.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tests/support/JackTestServer.h"

namespace {

using namespace std::chrono_literals;

TEST(JackEndToEnd, NoteOverJackMidiSoundsAtItsPitch) {
    const auto program = vex_test::VeldrinProgram();
    if (program.empty()) GTEST_SKIP() << "veldrin is not built";
    vex_test::JackTestServer server;
    jack_client_t* client = server.OpenClient("veldrin-test");
    if (!client) GTEST_SKIP() << server.WhyNot();

    vex_test::NoteRecorder rec;
    rec.midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    rec.in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &vex_test::NoteRecorder::process, &rec);
    ASSERT_EQ(jack_activate(client), 0);

    int output = -1;
    const pid_t veldrin =
        vex_test::SpawnReadingOutput({program.string(), "--backend", "jack", "--no-midi", "--seconds", "20"}, &output);
    ASSERT_GT(veldrin, 0);
    const bool ported = vex_test::JackTestServer::WaitForPorts(client, {"VELDRIi:out_1", "VELDRIi:midi_in"});
    // The MIDI line of the start-up report comes once the launch is over and the last program is
    // loaded; a note sent before that would be silenced by the load's all-notes-off.
    bool ok = ported && !vex_test::WaitForLine(output, "veldrin: MIDI").empty();
    if (ok) {
        ok = jack_connect(client, "veldrin-test:midi_out", "VELDRIi:midi_in") == 0 &&
             jack_connect(client, "VELDRIi:out_1", "veldrin-test:in") == 0;
        std::this_thread::sleep_for(300ms);  // the connection restarts the graph
        rec.sendNote = true;
        for (int i = 0; i < 200 && rec.count.load() < 44100; ++i) std::this_thread::sleep_for(20ms);
    }
    jack_deactivate(client);
    jack_client_close(client);
    vex_test::Finish(veldrin);
    if (output >= 0) ::close(output);
    ASSERT_TRUE(ported) << "veldrin's JACK ports did not appear";
    ASSERT_TRUE(ok) << "could not connect to veldrin's ports";
    ASSERT_GE(rec.count.load(), 44100u);

    const float* tail = rec.samples.data() + 22050;  // past the attack
    double sum = 0.0;
    for (size_t i = 0; i < 8192; ++i) sum += double(tail[i]) * tail[i];
    EXPECT_GT(std::sqrt(sum / 8192), 1e-3) << "the note must be audible";
    EXPECT_NEAR(vex_test::PitchOf(tail, 8192, 44100.0), 440.0, 440.0 * 0.03) << "note 69 sounds at 440 Hz";
}

}  // namespace
