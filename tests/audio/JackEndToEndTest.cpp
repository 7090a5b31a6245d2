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
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& args, bool quiet = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void finish(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Recorder {
    jack_port_t* midiOut = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<bool> sendNote{false};
    std::vector<float> samples = std::vector<float>(44100 * 3);
    std::atomic<size_t> count{0};
    std::atomic<bool> recording{false};

    static int process(jack_nframes_t n, void* self) {
        auto* r = static_cast<Recorder*>(self);
        void* midi = jack_port_get_buffer(r->midiOut, n);
        jack_midi_clear_buffer(midi);
        if (r->sendNote.exchange(false)) {
            const jack_midi_data_t on[3] = {0x90, 69, 110};
            jack_midi_event_write(midi, 0, on, 3);
            r->recording = true;
        }
        if (r->recording) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(r->in, n));
            size_t c = r->count.load();
            for (jack_nframes_t k = 0; k < n && c < r->samples.size(); ++k) r->samples[c++] = in[k];
            r->count.store(c);
        }
        return 0;
    }
};

// Fundamental by autocorrelation over 100..2000 Hz.
double pitchOf(const float* x, size_t n, double rate) {
    size_t bestLag = 0;
    double best = 0.0;
    for (size_t lag = size_t(rate / 2000); lag <= size_t(rate / 100); ++lag) {
        double s = 0.0;
        for (size_t i = 0; i + lag < n; ++i) s += double(x[i]) * x[i + lag];
        if (s > best) {
            best = s;
            bestLag = lag;
        }
    }
    return bestLag ? rate / double(bestLag) : 0.0;
}

TEST(JackEndToEnd, NoteOverJackMidiSoundsAtItsPitch) {
    char self[4096] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(len, 0);
    const fs::path program = fs::path(self).parent_path().parent_path() / "app" / "veldrin";
    if (!fs::exists(program)) GTEST_SKIP() << "veldrin is not built";
    if (system("command -v jackd >/dev/null 2>&1") != 0) GTEST_SKIP() << "jackd is not installed";

    const std::string server = "veldrin-test-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const pid_t jackd = spawn({"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "44100", "-p", "256"}, true);
    ASSERT_GT(jackd, 0);

    jack_client_t* client = nullptr;
    for (int i = 0; i < 100 && !client; ++i) {
        client = jack_client_open("veldrin-test", JackNoStartServer, nullptr);
        if (!client) std::this_thread::sleep_for(50ms);
    }
    if (!client) {
        finish(jackd);
        GTEST_SKIP() << "the JACK server did not start";
    }
    Recorder rec;
    rec.midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    rec.in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &Recorder::process, &rec);
    ASSERT_EQ(jack_activate(client), 0);

    const pid_t veldrin = spawn({program.string(), "--backend", "jack", "--seconds", "20"});
    ASSERT_GT(veldrin, 0);
    bool ported = false;
    for (int i = 0; i < 200 && !ported; ++i) {
        ported = jack_port_by_name(client, "VELDRIi:out_1") && jack_port_by_name(client, "VELDRIi:midi_in");
        if (!ported) std::this_thread::sleep_for(50ms);
    }
    bool ok = ported;
    if (ok) {
        ok = jack_connect(client, "veldrin-test:midi_out", "VELDRIi:midi_in") == 0 &&
             jack_connect(client, "VELDRIi:out_1", "veldrin-test:in") == 0;
        std::this_thread::sleep_for(300ms);  // the connection restarts the graph
        rec.sendNote = true;
        for (int i = 0; i < 200 && rec.count.load() < 44100; ++i) std::this_thread::sleep_for(20ms);
    }
    jack_deactivate(client);
    jack_client_close(client);
    finish(veldrin);
    finish(jackd);
    unsetenv("JACK_DEFAULT_SERVER");
    ASSERT_TRUE(ported) << "veldrin's JACK ports did not appear";
    ASSERT_TRUE(ok) << "could not connect to veldrin's ports";
    ASSERT_GE(rec.count.load(), 44100u);

    const float* tail = rec.samples.data() + 22050;  // past the attack
    double sum = 0.0;
    for (size_t i = 0; i < 8192; ++i) sum += double(tail[i]) * tail[i];
    EXPECT_GT(std::sqrt(sum / 8192), 1e-3) << "the note must be audible";
    const double hz = pitchOf(tail, 8192, 44100.0);
    EXPECT_NEAR(hz, 440.0, 440.0 * 0.03) << "note 69 sounds at 440 Hz";
}

}  // namespace
