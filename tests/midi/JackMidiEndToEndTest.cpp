// End to end through the MIDI layer's own JACK client: veldrin runs against a private
// dummy-driver JACK server while a test client connects to its "VELDRIi MIDI:midi_in" port.
// Its port must take a connection the moment it shows, and a note sent to it once the program
// has launched must sound at its pitch in the WAV file the program writes. Skipped when jackd or
// the program is missing.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/JackTestServer.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kProgramInput = "VELDRIi MIDI:midi_in";
constexpr const char* kTestOutput = "veldrin-midi-test:midi_out";

// A JACK client's process callback: counts its cycles and writes note-on 69 in the cycle after
// `send` is set.
struct NoteSender {
    jack_port_t* out = nullptr;
    std::atomic<bool> send{false};
    std::atomic<uint64_t> cycles{0};

    static int process(jack_nframes_t n, void* self) {
        auto* s = static_cast<NoteSender*>(self);
        vex_test::SendNoteOnWhenAsked(s->out, n, s->send);
        s->cycles.fetch_add(1);
        return 0;
    }
    // Waits until `count` more cycles have run; false when the server stops cycling.
    bool WaitCycles(uint64_t count) const {
        const uint64_t until = cycles.load() + count;
        for (int i = 0; i < 1000 && cycles.load() < until; ++i) std::this_thread::sleep_for(5ms);
        return cycles.load() >= until;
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

// A private server and a test client with one active MIDI output.
class JackMidiEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        mServer.emplace();
        mClient = mServer->OpenClient("veldrin-midi-test");
        if (!mClient) GTEST_SKIP() << mServer->WhyNot();
        mSender.out = jack_port_register(mClient, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        ASSERT_NE(mSender.out, nullptr);
        jack_set_process_callback(mClient, &NoteSender::process, &mSender);
        ASSERT_EQ(jack_activate(mClient), 0);
    }
    void TearDown() override {
        if (mChild > 0) vex_test::Finish(mChild);
        if (mOutput >= 0) ::close(mOutput);
        if (mClient) {
            jack_deactivate(mClient);
            jack_client_close(mClient);
        }
        mServer.reset();
    }

    std::filesystem::path mProgram;
    std::optional<vex_test::JackTestServer> mServer;
    jack_client_t* mClient = nullptr;
    NoteSender mSender;
    pid_t mChild = -1;
    int mOutput = -1;
};

// Anything that watches the port list (a patchbay, a session script) connects as soon as a port
// shows. The test looks for the port without pause, so it sees it within microseconds of its
// registration, and connects at once.
TEST_F(JackMidiEndToEnd, MidiPortTakesAConnectionTheMomentItShows) {
    mChild = vex_test::Spawn({mProgram.string(), "--backend", "null", "--seconds", "20"}, true);
    ASSERT_GT(mChild, 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline && ::waitpid(mChild, nullptr, WNOHANG) == 0)
        seen = jack_port_by_name(mClient, kProgramInput) != nullptr;
    ASSERT_TRUE(seen) << "veldrin's MIDI port did not appear";
    EXPECT_EQ(jack_connect(mClient, kTestOutput, kProgramInput), 0)
        << "the port showed before its client could take a connection";
}

TEST_F(JackMidiEndToEnd, NoteThroughTheMidiClientReachesTheSynth) {
    const std::string wav = (mServer->Home() / "out.wav").string();
    // Eight seconds of file at the pace of real time: the file's clock runs from the launch, so
    // a slow launch on a busy machine still leaves seconds of held note before its end.
    mChild = vex_test::SpawnReadingOutput({mProgram.string(), "--wav", wav, "--seconds", "8", "--realtime"}, &mOutput);
    ASSERT_GT(mChild, 0);
    // The MIDI line of the start-up report comes once the launch is over: the program's MIDI
    // input is connected and its last program is loaded (a program load silences held notes).
    const std::string midiLine = vex_test::WaitForLine(mOutput, "veldrin: MIDI");
    ASSERT_NE(midiLine.find(std::string("JACK port \"") + kProgramInput + "\""), std::string::npos)
        << "no JACK MIDI input; the report said: " << midiLine;
    ASSERT_EQ(jack_connect(mClient, kTestOutput, kProgramInput), 0);
    // A connection carries data from the start of the next cycle; two whole cycles later it
    // surely does, so the one note goes out then.
    ASSERT_TRUE(mSender.WaitCycles(2));
    mSender.send = true;
    ASSERT_TRUE(mSender.WaitCycles(2));

    int status = 0;
    ASSERT_TRUE(vex_test::WaitExit(mChild, 20000ms, &status)) << "veldrin did not finish its file";
    mChild = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<float> left = ReadLeftChannel(wav);
    ASSERT_GE(left.size(), 8u * 44100u);
    // The last part of the file, seconds after the attack: the note is held (no note-off).
    const float* tail = left.data() + left.size() - 16384;
    double sum = 0.0;
    for (size_t i = 0; i < 16384; ++i) sum += double(tail[i]) * tail[i];
    EXPECT_GT(std::sqrt(sum / 16384), 1e-3) << "the note must be audible";
    EXPECT_NEAR(vex_test::PitchOf(tail, 8192, 44100.0), 440.0, 440.0 * 0.03) << "note 69 sounds at 440 Hz";
}

}  // namespace
