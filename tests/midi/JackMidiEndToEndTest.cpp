// End to end through the MIDI layer's own JACK client: veldrin renders into a WAV file in real
// time while a test client sends a note to its "VELDRIi MIDI:midi_in" port through a private
// dummy-driver JACK server; the file must hold the note at its pitch. Skipped when jackd or the
// program is missing.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/JackTestServer.h"

namespace {

using namespace std::chrono_literals;

struct NoteSender {
    jack_port_t* out = nullptr;
    std::atomic<bool> send{false};

    static int process(jack_nframes_t n, void* self) {
        auto* s = static_cast<NoteSender*>(self);
        void* midi = jack_port_get_buffer(s->out, n);
        jack_midi_clear_buffer(midi);
        if (s->send.exchange(false)) {
            const jack_midi_data_t on[3] = {0x90, 69, 110};
            jack_midi_event_write(midi, 0, on, 3);
        }
        return 0;
    }
};

// The left channel of a 32-bit float stereo WAV file; empty when the file is not one.
std::vector<float> ReadLeftChannel(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> left;
    size_t i = 12;
    while (i + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::memcmp(&bytes[i], "data", 4) == 0) {
            const size_t frames = std::min<size_t>(size, bytes.size() - i - 8) / 8;
            left.resize(frames);
            for (size_t f = 0; f < frames; ++f) std::memcpy(&left[f], &bytes[i + 8 + f * 8], 4);
            return left;
        }
        i += 8 + size + (size & 1);
    }
    return left;
}

TEST(JackMidiEndToEnd, NoteThroughTheMidiClientReachesTheSynth) {
    const auto program = vex_test::VeldrinProgram();
    if (program.empty()) GTEST_SKIP() << "veldrin is not built";
    vex_test::JackTestServer server;
    jack_client_t* client = server.OpenClient("veldrin-midi-test");
    if (!client) GTEST_SKIP() << server.WhyNot();

    NoteSender sender;
    sender.out = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, &NoteSender::process, &sender);
    ASSERT_EQ(jack_activate(client), 0);

    const std::string wav = (server.Home() / "out.wav").string();
    const pid_t veldrin =
        vex_test::Spawn({program.string(), "--wav", wav, "--seconds", "5", "--realtime"}, true);
    ASSERT_GT(veldrin, 0);
    const bool ported = vex_test::JackTestServer::WaitForPorts(client, {"VELDRIi MIDI:midi_in"});
    if (ported && jack_connect(client, "veldrin-midi-test:midi_out", "VELDRIi MIDI:midi_in") == 0) {
        // The port exists as soon as the JACK client starts; the program connects its MIDI input
        // a moment later (longer on a busy machine). The note is sent again every quarter second
        // for two seconds, so one of them lands whatever that delay; each retriggers the same note.
        for (int i = 0; i < 8; ++i) {
            sender.send = true;
            std::this_thread::sleep_for(250ms);
        }
    }
    const bool exited = vex_test::WaitExit(veldrin, 10000ms);
    if (!exited) vex_test::Finish(veldrin);
    jack_deactivate(client);
    jack_client_close(client);
    ASSERT_TRUE(ported) << "veldrin's MIDI port did not appear";
    ASSERT_TRUE(exited) << "veldrin did not finish its file";

    const std::vector<float> left = ReadLeftChannel(wav);
    ASSERT_GE(left.size(), 5u * 44100u);
    // The last part of the file: past the last of the repeated notes' attacks.
    const float* tail = left.data() + left.size() - 16384;
    double sum = 0.0;
    for (size_t i = 0; i < 16384; ++i) sum += double(tail[i]) * tail[i];
    EXPECT_GT(std::sqrt(sum / 16384), 1e-3) << "the note must be audible";
    EXPECT_NEAR(vex_test::PitchOf(tail, 8192, 44100.0), 440.0, 440.0 * 0.03) << "note 69 sounds at 440 Hz";
}

}  // namespace
