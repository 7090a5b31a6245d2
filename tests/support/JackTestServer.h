#pragma once
// Helpers for end-to-end tests through a real JACK server: a private dummy-driver server, child
// processes started and ended with timeouts, and a pitch estimate of what came back.
// Tests skip when jackd is not installed or the server does not come up.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace vex_test {

// The server runs a sending client's cycle before the cycle of a client that reads its MIDI,
// through its own semaphores, which ThreadSanitizer cannot see, and the reading code (the code
// under test) cannot be told; so a test sender's writes into its MIDI buffer are left out of the
// race detector's view while it makes them (a scope on the sender's thread).
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
struct UnseenWrites {
    UnseenWrites() { AnnotateIgnoreWritesBegin(__FILE__, __LINE__); }
    ~UnseenWrites() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
    UnseenWrites(const UnseenWrites&) = delete;
    UnseenWrites& operator=(const UnseenWrites&) = delete;
};
#else
struct UnseenWrites {};
#endif

// Closes a JACK client, also when a test ends early.
struct ClientCloser {
    jack_client_t* client = nullptr;
    ~ClientCloser() {
        if (!client) return;
        jack_deactivate(client);
        jack_client_close(client);
    }
};

// Polls `done` every millisecond until it holds (true) or `limit` has passed (false).
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A private JACK server with the dummy driver (at 44100 Hz and 256-frame periods unless told), named after this process, and a
// scratch folder that child programs use for their data and settings (never the user's own).
class JackTestServer {
public:
    explicit JackTestServer(int sampleRate = 44100, int periodFrames = 256) {
        // One test server at a time on this machine: several dummy servers with clients under
        // sanitizers compete for the same cores and drop each other's clients.
        mLock = ::open((std::filesystem::temp_directory_path() / "veldrin-jack-test.lock").c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (mLock >= 0) ::flock(mLock, LOCK_EX);
        if (!OwnJackFolder()) ClearStaleServers();
        mSampleRate = sampleRate;
        mPeriodFrames = periodFrames;
        TakeNextName();
        if (std::system("command -v jackd >/dev/null 2>&1") != 0) {
            mWhyNot = "jackd is not installed";
            return;
        }
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        SpawnServer();
    }
    ~JackTestServer() {
        Finish(mServer);
        ::unsetenv("JACK_DEFAULT_SERVER");
        ::unsetenv("VELDRIN_DATA_HOME");
        ::unsetenv("VELDRIN_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::remove_all(mHome, ec);
        if (mLock >= 0) ::close(mLock);  // releases the lock
    }
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    // A client of the server, retried while it starts up; null when it never answers. A server
    // that has not answered after 15 s (one starting beside a full parallel sanitizer run can
    // take a while, and now and then one never does) is replaced once by a new one under the
    // next name.
    jack_client_t* OpenClient(const char* name) {
        using namespace std::chrono_literals;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                Finish(mServer);
                mServer = -1;
                TakeNextName();
                SpawnServer();
            }
            if (mServer <= 0) return nullptr;
            for (int i = 0; i < 300; ++i) {
                if (jack_client_t* c = jack_client_open(name, JackNoStartServer, nullptr)) return c;
                std::this_thread::sleep_for(50ms);
            }
        }
        mWhyNot = "the JACK server did not answer";
        return nullptr;
    }
    // Waits up to ten seconds for every named port.
    static bool WaitForPorts(jack_client_t* client, const std::vector<std::string>& ports) {
        using namespace std::chrono_literals;
        for (int i = 0; i < 200; ++i) {
            bool all = true;
            for (const auto& p : ports) all = all && jack_port_by_name(client, p.c_str()) != nullptr;
            if (all) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Ends the server at once (SIGKILL), as a crash or a killed server does.
    void Kill() {
        if (mServer <= 0) return;
        ::kill(mServer, SIGKILL);
        ::waitpid(mServer, nullptr, 0);
        mServer = -1;
    }

    const std::string& WhyNot() const { return mWhyNot; }
    const std::filesystem::path& Home() const { return mHome; }

private:
    static constexpr int kNamePool = 4;

    // The next name of the pool and a fresh scratch folder under it (the last one removed).
    void TakeNextName() {
        if (!mHome.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(mHome, ec);
        }
        // A name other than the last server's (a new server under the name of one just ended
        // could meet what is left of the old one), from a small pool shared by every test
        // process: JACK keeps room for eight servers on a machine, and a server that was killed
        // leaves its entry behind until a server of the same name takes it over.
        mName = "veldrin-test-" + std::to_string(NextPoolIndex());
        mHome = std::filesystem::temp_directory_path() / mName;
        std::filesystem::create_directories(mHome);
        ::setenv("VELDRIN_DATA_HOME", (mHome / "data").c_str(), 1);
        ::setenv("VELDRIN_CONFIG_HOME", (mHome / "config").c_str(), 1);
    }

    // Starts the server under the current name.
    void SpawnServer() {
        ::setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
        // A long client timeout: a busy machine must not make the server drop a slow client.
        // Synchronous: each cycle waits for every client, so a sender that runs late on a busy
        // machine never leaves a period unread, read twice or read half written.
        // Killed with the test process, also when ctest ends it at its time limit: a server left
        // behind would run on for nothing.
        static const bool withDeathSignal = std::system("command -v setpriv >/dev/null 2>&1") == 0;
        std::vector<std::string> args;
        if (withDeathSignal) args = {"setpriv", "--pdeathsig", "KILL"};
        for (const std::string& arg : {std::string("jackd"), std::string("--no-realtime"), std::string("--sync"),
                                       std::string("-t"), std::string("10000"), std::string("-n"), mName,
                                       std::string("-d"), std::string("dummy"), std::string("-r"),
                                       std::to_string(mSampleRate), std::string("-p"), std::to_string(mPeriodFrames)})
            args.push_back(arg);
        mServer = Spawn(args, true);
        if (mServer <= 0) mWhyNot = "jackd did not start";
    }

    // Under the lock: the next name of the pool, kept in a file beside the lock.
    static int NextPoolIndex() {
        const auto path = std::filesystem::temp_directory_path() / "veldrin-jack-test.serial";
        int last = -1;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            if (std::fscanf(f, "%d", &last) != 1) last = -1;
            std::fclose(f);
        }
        const int next = (last + 1 + kNamePool) % kNamePool;
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fprintf(f, "%d\n", next);
            std::fclose(f);
        }
        return next;
    }

    // Once per process, before this process's JACK library has mapped anything: the process (and
    // every thread and child it starts from here on: the servers, the programs under test) gets a
    // mount namespace of its own with an empty /dev/shm, where JACK keeps its registry, semaphores
    // and sockets. A server that a test killed then leaves nothing where other processes look,
    // and JACK's table of eight servers is never filled by earlier runs. False where this process
    // may not make one (not root): the machine's own /dev/shm is used then.
    static bool OwnJackFolder() {
        static const bool own = [] {
            if (::unshare(CLONE_NEWNS) != 0) return false;
            // Private first, so that the mount below stays inside this namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
            return ::mount("veldrin-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=512m") == 0;
        }();
        return own;
    }

    // Where /dev/shm is the machine's own: once per process, under the lock, and only with no
    // JACK server running anywhere, what killed test servers left there is removed (their
    // semaphores and their server folders, named after the pool's names); anything else stays.
    static void ClearStaleServers() {
        static bool done = false;
        if (done) return;
        done = true;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            if (comm && std::getline(comm, name) && (name == "jackd" || name == "jackdbus")) return;
        }
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("jack", 0) == 0 && name.find("_veldrin-test-") != std::string::npos)
                std::filesystem::remove_all(entry.path(), ec);
        }
    }

    std::string mName;
    std::filesystem::path mHome;
    pid_t mServer = -1;
    int mLock = -1;
    int mSampleRate = 44100;
    int mPeriodFrames = 256;
    std::string mWhyNot;
};

// Fundamental by autocorrelation over 100..2000 Hz.
inline double PitchOf(const float* x, size_t n, double rate) {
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

// For a test client's process callback: clears the MIDI output port's buffer for this cycle
// and, when `send` is set (it is cleared), writes note-on 69 at velocity 110 at the cycle's
// first frame. True when the note went out.
inline bool SendNoteOnWhenAsked(jack_port_t* port, jack_nframes_t frames, std::atomic<bool>& send) {
    void* midi = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(midi);
    if (!send.exchange(false)) return false;
    const jack_midi_data_t on[3] = {0x90, 69, 110};
    jack_midi_event_write(midi, 0, on, 3);
    return true;
}

// A test client's process callback: sends a note-on when asked and from then on records its
// input port (three seconds at 44.1 kHz unless `samples` is sized otherwise); `restart` starts
// the recording over with the next note.
struct NoteRecorder {
    jack_port_t* midiOut = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<bool> sendNote{false};
    std::vector<float> samples = std::vector<float>(44100 * 3);
    std::atomic<size_t> count{0};
    std::atomic<bool> recording{false};
    std::atomic<bool> restart{false};

    static int process(jack_nframes_t n, void* self) {
        auto* r = static_cast<NoteRecorder*>(self);
        if (r->restart.exchange(false)) {
            r->recording = false;
            r->count.store(0);
        }
        if (SendNoteOnWhenAsked(r->midiOut, n, r->sendNote)) r->recording = true;
        if (r->recording) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(r->in, n));
            size_t c = r->count.load();
            for (jack_nframes_t k = 0; k < n && c < r->samples.size(); ++k) r->samples[c++] = in[k];
            r->count.store(c);
        }
        return 0;
    }
};

}  // namespace vex_test
