// Rendering to a WAV file, driven through the real program: a render without --realtime follows
// the file's own clock (every note at its frame, the same samples on every run), its length
// follows the song, and every failure ends the program with a non-zero status, one line naming
// the path and the reason, and no file under the target's name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/FileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UnixSocket.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr double kRate = 44100.0;
constexpr float kQuiet = 3.1622776e-5f;  // -90 dBFS

// ---- standard MIDI files ----

void PutVlq(Bytes& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(uint8_t(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

struct TrackEvent {
    uint32_t tick;
    Bytes bytes;
};

Bytes Track(const std::vector<TrackEvent>& events, uint32_t endTick) {
    Bytes body;
    uint32_t last = 0;
    for (const TrackEvent& e : events) {
        PutVlq(body, e.tick - last);
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        last = e.tick;
    }
    PutVlq(body, endTick - last);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    Bytes chunk = {'M', 'T', 'r', 'k', uint8_t(body.size() >> 24), uint8_t(body.size() >> 16),
                   uint8_t(body.size() >> 8), uint8_t(body.size())};
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

// Format 1, 96 ticks per quarter note: a tempo track and one track of messages.
Bytes MidiFile(const std::vector<TrackEvent>& tempo, const std::vector<TrackEvent>& messages, uint32_t endTick) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    for (const Bytes& t : {Track(tempo, endTick), Track(messages, endTick)}) file.insert(file.end(), t.begin(), t.end());
    return file;
}

TrackEvent Tempo(uint32_t tick, uint32_t microsPerQuarter) {
    return {tick, {0xFF, 0x51, 0x03, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                   uint8_t(microsPerQuarter)}};
}

// Control changes at tick 0 that make the sound short and dry, so each note starts from silence:
// both envelopes' attack and release at their shortest, every effect off, the arpeggiator off.
std::vector<TrackEvent> DrySound() {
    std::vector<TrackEvent> events;
    for (uint8_t controller : {72, 62, 73, 63, 14, 15, 16, 17, 18, 19, 119})
        events.push_back({0, {0xB0, controller, 0}});
    return events;
}

// ---- WAV files ----

struct Wav {
    bool ok = false;
    int64_t frames = 0;
    std::vector<float> samples;  // interleaved stereo

    float level(int64_t frame) const {
        return std::max(std::fabs(samples[size_t(2 * frame)]), std::fabs(samples[size_t(2 * frame + 1)]));
    }
};

Wav ReadWav(const fs::path& path) {
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr || info.channels != 2 || info.samplerate != 44100) {
        if (f != nullptr) sf_close(f);
        return w;
    }
    w.samples.resize(size_t(info.frames) * 2);
    w.frames = sf_readf_float(f, w.samples.data(), info.frames);
    sf_close(f);
    w.ok = w.frames == info.frames;
    return w;
}

// Frames where the output starts after at least 10 ms of silence (the dry sound's release ends
// in exact zeros; its attack starts with values far below any level a threshold would take).
std::vector<int64_t> Onsets(const Wav& w) {
    std::vector<int64_t> onsets;
    int64_t silent = 1 << 30;
    for (int64_t i = 0; i < w.frames; ++i) {
        const bool quiet = w.level(i) == 0.0f;
        if (!quiet && silent >= 441) onsets.push_back(i);
        silent = quiet ? silent + 1 : 0;
    }
    return onsets;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OfflineRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) GTEST_SKIP() << "veldrin is not built";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = fs::temp_directory_path() / ("veldrin-offline-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir / "out");
    }
    void TearDown() override {
        if (!mDir.empty()) fs::remove_all(mDir);
    }

    fs::path WriteFile(const std::string& name, const Bytes& bytes) {
        const fs::path path = mDir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    struct Result {
        int status = -1;  // exit status, or -1 when the program did not exit by itself
        std::string output;
        double seconds = 0.0;
    };

    // Starts veldrin with its data and settings under `home` (fresh for each name), its output
    // in <home>.log, with a file size limit in bytes when given. The child's id, or -1.
    pid_t Start(std::vector<std::string> args, const std::string& home, rlim_t fileSizeLimit = RLIM_INFINITY) {
        args.insert(args.begin(), mProgram.string());
        const fs::path log = mDir / (home + ".log");
        std::vector<std::string> env = {"VELDRIN_DATA_HOME=" + (mDir / home / "data").string(),
                                        "VELDRIN_CONFIG_HOME=" + (mDir / home / "config").string()};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "VELDRIN_DATA_HOME=", 18) != 0 && std::strncmp(*e, "VELDRIN_CONFIG_HOME=", 20) != 0)
                env.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            if (fileSizeLimit != RLIM_INFINITY) {
                rlimit r{};
                ::getrlimit(RLIMIT_FSIZE, &r);
                r.rlim_cur = fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &r);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    // Runs veldrin as Start does and waits for it to end (at most `limit`).
    Result Run(std::vector<std::string> args, const std::string& home, rlim_t fileSizeLimit = RLIM_INFINITY,
               std::chrono::milliseconds limit = std::chrono::milliseconds(120000)) {
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = Start(std::move(args), home, fileSizeLimit);
        Result result;
        int status = 0;
        if (pid > 0 && vex_test::WaitExit(pid, limit, &status)) {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (pid > 0) {
            vex_test::Finish(pid);
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        result.output = ReadText(mDir / (home + ".log"));
        return result;
    }

    // The temporary files of a target in the output folder.
    std::vector<std::string> Temporaries(const std::string& target) const {
        std::vector<std::string> names;
        for (const std::string& name : OutputFiles())
            if (name.rfind(".#" + target + ".", 0) == 0) names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Waits (at most 60 s) until the target has a temporary that `known` does not list; its name.
    std::string NewTemporary(const std::string& target, const std::vector<std::string>& known) const {
        for (int i = 0; i < 3000; ++i) {
            for (const std::string& name : Temporaries(target))
                if (std::find(known.begin(), known.end(), name) == known.end()) return name;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    // Everything in the output folder.
    std::vector<std::string> OutputFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(mDir / "out")) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path mProgram;
    fs::path mDir;
};

// The song of the timing tests: 120 bpm, and from tick 192 (one second) 240 bpm. Five short
// notes, the last ending at tick 349.
constexpr uint32_t kNoteTicks[] = {48, 101, 144, 240, 337};
constexpr uint32_t kSongEndTick = 349;

double SecondsAtTick(uint32_t tick) {
    return tick <= 192 ? tick * 0.5 / 96 : 1.0 + (tick - 192) * 0.25 / 96;
}

Bytes TimingSong() {
    std::vector<TrackEvent> messages = DrySound();
    for (size_t i = 0; i < std::size(kNoteTicks); ++i) {
        const uint8_t note = uint8_t(60 + 4 * i);
        messages.push_back({kNoteTicks[i], {0x90, note, 100}});
        messages.push_back({kNoteTicks[i] + 12, {0x80, note, 0}});
    }
    return MidiFile({Tempo(0, 500000), Tempo(192, 250000)}, messages, kSongEndTick);
}

// Where each note of the timing song starts in a rendered file, less where the song puts it.
// The voice path answers a note a few frames after its frame, the same few for every note.
void ExpectNotesAtTheirFrames(const Wav& w, int64_t slack) {
    const std::vector<int64_t> onsets = Onsets(w);
    ASSERT_EQ(onsets.size(), std::size(kNoteTicks));
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    for (size_t i = 0; i < onsets.size(); ++i) {
        const int64_t expected = std::llround(SecondsAtTick(kNoteTicks[i]) * kRate);
        const int64_t late = onsets[i] - expected;
        EXPECT_GE(late, 0) << "note " << i << " at frame " << onsets[i] << ", due at " << expected;
        EXPECT_LE(late, slack) << "note " << i << " at frame " << onsets[i] << ", due at " << expected;
        lowest = std::min(lowest, late);
        highest = std::max(highest, late);
    }
    if (slack <= 32) {
        EXPECT_LE(highest - lowest, 3) << "every note keeps the same distance to its frame";
    }
}

TEST_F(OfflineRenderTest, NotesLandOnTheirFramesAndTwoRendersAreIdentical) {
    const fs::path song = WriteFile("song.mid", TimingSong());
    const fs::path first = mDir / "out" / "first.wav", second = mDir / "out" / "second.wav";
    const Result a = Run({"--wav", first.string(), "--midi-file", song.string()}, "a");
    const Result b = Run({"--wav", second.string(), "--midi-file", song.string()}, "b");
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    const std::string bytes = ReadText(first);
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == ReadText(second)) << "two renders of one song differ";
    const Wav w = ReadWav(first);
    ASSERT_TRUE(w.ok);
    ExpectNotesAtTheirFrames(w, 32);
}

TEST_F(OfflineRenderTest, MappedControlChangeTakesEffectAtItsFrame) {
    // A held note; "Master Level" (control change 7) to 0 half a second in.
    std::vector<TrackEvent> messages = DrySound();
    messages.push_back({0, {0x90, 57, 110}});
    messages.push_back({96, {0xB0, 7, 0}});
    messages.push_back({192, {0x80, 57, 0}});
    const fs::path song = WriteFile("song.mid", MidiFile({Tempo(0, 500000)}, messages, 192));
    const fs::path out = mDir / "out" / "level.wav";
    const Result r = Run({"--wav", out.string(), "--midi-file", song.string(), "--seconds", "1"}, "cc");
    ASSERT_EQ(r.status, 0) << r.output;
    const Wav w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    const int64_t change = 22050;
    // The level glides down with a time constant of about 333 frames from the change on: 50 ms
    // later it is below a hundredth (a change that waited for the next buffer of 1024 frames
    // would still be at about a twentieth).
    float before = 0.0f, after = 0.0f;
    for (int64_t i = change - 441; i < change; ++i) before = std::max(before, w.level(i));
    for (int64_t i = change + 2205; i < change + 2646; ++i) after = std::max(after, w.level(i));
    EXPECT_GT(before, 1e-3f) << "the note sounds up to the change";
    EXPECT_LT(after, before * 0.01f) << "the level went down later than the change";
}

// The stored sound: the selection, the current program, the edit state and the global
// parameters, as the settings file of a home holds them.
nlohmann::json StoredSound(const fs::path& home) {
    std::ifstream in(home / "config" / "defaults.json");
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, false);
    nlohmann::json sound = nlohmann::json::object();
    if (!settings.is_object()) return sound;
    for (const char* key : {"current_selectprogram", "current_programParameter", "Y3 Settings", "globalParameters"})
        sound[key] = settings.contains(key) ? settings[key] : nlohmann::json();
    return sound;
}

// A render to a file starts from the stored sound and leaves it as it was: a controller the song
// moves after its only note does not become the next render's sound. (Played into the running
// synth, the sound the controllers leave is kept: RestartTest.)
TEST_F(OfflineRenderTest, RenderLeavesTheStoredSoundAsItWas) {
    std::vector<TrackEvent> messages = DrySound();
    messages.push_back({0, {0x90, 57, 110}});
    messages.push_back({48, {0x80, 57, 0}});
    messages.push_back({96, {0xB0, 7, 0}});  // "Master Level" to 0 once the note is over
    const fs::path song = WriteFile("song.mid", MidiFile({Tempo(0, 500000)}, messages, 96));
    // The stored sound of an earlier session.
    const Result launch = Run({"--backend", "null", "--no-midi", "--no-window", "--seconds", "0.2"}, "home");
    ASSERT_EQ(launch.status, 0) << launch.output;
    const nlohmann::json stored = StoredSound(mDir / "home");
    ASSERT_FALSE(stored["current_programParameter"].is_null()) << launch.output;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool sameBytes;  // played in real time a render need not land on the same samples
    };
    const std::vector<Case> cases = {
        {"offline", {"--midi-file", song.string(), "--seconds", "1"}, true},
        {"real time", {"--realtime", "--no-midi", "--no-window", "--midi-file", song.string(), "--seconds", "1"}, false},
    };
    for (const Case& c : cases) {
        std::string first;
        for (const char* name : {"first.wav", "second.wav"}) {
            const fs::path out = mDir / "out" / name;
            std::vector<std::string> args = {"--wav", out.string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Result r = Run(args, "home");
            ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
            EXPECT_TRUE(StoredSound(mDir / "home") == stored) << c.name << ", " << name
                                                              << ": the render changed the stored sound";
            const Wav w = ReadWav(out);
            ASSERT_TRUE(w.ok) << c.name;
            float peak = 0.0f;
            for (int64_t i = 0; i < w.frames / 2; ++i) peak = std::max(peak, w.level(i));
            EXPECT_GT(peak, 1e-3f) << c.name << ", " << name << ": the note is not heard";
            if (first.empty()) {
                first = ReadText(out);
            } else if (c.sameBytes) {
                EXPECT_TRUE(ReadText(out) == first) << c.name << ": two renders in one data folder differ";
            }
        }
    }
}

TEST_F(OfflineRenderTest, RealTimeSongStartsWithTheFile) {
    const fs::path song = WriteFile("song.mid", TimingSong());
    const fs::path out = mDir / "out" / "realtime.wav";
    const Result r = Run({"--wav", out.string(), "--realtime", "--no-midi", "--midi-file", song.string()}, "rt");
    ASSERT_EQ(r.status, 0) << r.output;
    const Wav w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    // Played in real time a message can miss its buffer on a busy machine; 0.1 s is far from the
    // quarter of a second it used to start late.
    ExpectNotesAtTheirFrames(w, 4410);
}

TEST_F(OfflineRenderTest, DemoRenderIsTheSameEveryTimeAndAudible) {
    const fs::path first = mDir / "out" / "first.wav", second = mDir / "out" / "second.wav";
    const Result a = Run({"--demo", "--wav", first.string(), "--seconds", "3"}, "a");
    const Result b = Run({"--demo", "--wav", second.string(), "--seconds", "3"}, "b");
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_TRUE(ReadText(first) == ReadText(second)) << "two renders of the demo differ";
    const Wav w = ReadWav(first);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.frames, 3 * 44100);
    float peak = 0.0f;
    for (int64_t i = 0; i < w.frames; ++i) peak = std::max(peak, w.level(i));
    EXPECT_GT(peak, 1e-3f) << "the demo is silent";
    EXPECT_GT(w.level(44100), 0.0f) << "the phrase plays one second in";
}

TEST_F(OfflineRenderTest, AnyPositiveLengthWritesAtLeastOneFrame) {
    for (const char* seconds : {"1e-5", "0.00001", "2.2e-5"}) {
        const fs::path out = mDir / "out" / "tiny.wav";
        const Result r = Run({"--wav", out.string(), "--seconds", seconds}, "tiny", RLIM_INFINITY,
                             std::chrono::milliseconds(60000));
        ASSERT_EQ(r.status, 0) << seconds << ": " << r.output;
        const Wav w = ReadWav(out);
        ASSERT_TRUE(w.ok) << seconds;
        EXPECT_EQ(w.frames, 1) << seconds;
    }
}

TEST_F(OfflineRenderTest, DefaultLengthIsTheSongAndItsReleaseTail) {
    struct Case {
        const char* name;
        bool released;  // false: the last note is never let go, so the output never decays
    };
    for (const Case& c : {Case{"released", true}, Case{"held", false}}) {
        // One note of the default program from tick 0 to the end (tick 96, half a second).
        std::vector<TrackEvent> messages = {{0, {0x90, 57, 110}}};
        if (c.released) messages.push_back({96, {0x80, 57, 0}});
        const fs::path song = WriteFile(std::string(c.name) + ".mid", MidiFile({Tempo(0, 500000)}, messages, 96));
        const fs::path out = mDir / "out" / (std::string(c.name) + ".wav");
        const Result r = Run({"--wav", out.string(), "--midi-file", song.string()}, c.name);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
        const Wav w = ReadWav(out);
        ASSERT_TRUE(w.ok) << c.name;
        const int64_t songFrames = 22050, window = 22050, maxTail = 441000;
        EXPECT_GT(w.level(songFrames - 100), kQuiet) << c.name << ": the note sounds up to the song's end";
        if (c.released) {
            EXPECT_GE(w.frames, songFrames + window) << "the tail and its quiet end are in the file";
            EXPECT_LT(w.frames, songFrames + maxTail);
            EXPECT_GT(w.level(songFrames + 100), kQuiet) << "the release goes on after the song";
            for (int64_t i = w.frames - window; i < w.frames; ++i)
                ASSERT_LT(w.level(i), kQuiet) << "frame " << i << " of " << w.frames;
        } else {
            EXPECT_EQ(w.frames, songFrames + maxTail) << "a tail that never decays ends ten seconds after the song";
        }
    }
}

TEST_F(OfflineRenderTest, FailuresExitNonZeroWithPathAndReasonAndLeaveNoFile) {
    const fs::path garbage = WriteFile("garbage.mid", Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'});
    const fs::path missing = mDir / "missing.mid";
    const fs::path target = mDir / "out" / "song.wav";
    const fs::path nowhere = mDir / "no-such-folder" / "song.wav";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        rlim_t fileSizeLimit;
        std::string expected;  // in the program's output
        unsigned mode = 0644;  // the earlier file's
    };
    const std::vector<Case> cases = {
        {"missing MIDI file", {"--wav", target.string(), "--midi-file", missing.string()}, RLIM_INFINITY,
         missing.string() + ": No such file or directory"},
        {"damaged MIDI file", {"--wav", target.string(), "--midi-file", garbage.string()}, RLIM_INFINITY,
         garbage.string() + ": no MThd header"},
        {"file size limit", {"--wav", target.string(), "--seconds", "5"}, 256 * 1024,
         "cannot write " + target.string() + ": File too large"},
        {"missing folder", {"--wav", nowhere.string(), "--seconds", "1"}, RLIM_INFINITY,
         "cannot write " + nowhere.string() + ": No such file or directory"},
        {"read-only file", {"--wav", target.string(), "--seconds", "1"}, RLIM_INFINITY,
         "cannot write " + target.string() + ": the file is read-only (mode 0444)", 0444},
    };
    for (const Case& c : cases) {
        // The file that was there before stays as it was.
        std::ofstream(target) << "an earlier render";
        fs::permissions(target, fs::perms(c.mode));
        const Result r = Run(c.args, "failure", c.fileSizeLimit);
        EXPECT_NE(r.status, 0) << c.name << ": " << r.output;
        EXPECT_NE(r.status, -1) << c.name << ": the program did not end";
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.name << ": " << r.output;
        EXPECT_EQ(r.output.find("wrote "), std::string::npos) << c.name << ": " << r.output;
        EXPECT_EQ(ReadText(target), "an earlier render") << c.name;
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(c.mode)) << c.name;
        EXPECT_EQ(OutputFiles(), std::vector<std::string>{"song.wav"}) << c.name << ": a temporary file was left";
    }
}

TEST_F(OfflineRenderTest, ExitAtEndQuitsOnceTheSongHasPlayed) {
    const fs::path song = WriteFile("song.mid", TimingSong());
    const Result r = Run({"--backend", "null", "--no-midi", "--midi-file", song.string(), "--exit-at-end"}, "device",
                         RLIM_INFINITY, std::chrono::milliseconds(30000));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GE(r.seconds, SecondsAtTick(kSongEndTick)) << "it quit before the song was over";
}

// A WAV file or a screenshot is only ever put where nothing or a regular file is: a FIFO or a
// device node (made here, in the test's own folder) stays as it is, with nothing made beside it.
TEST_F(OfflineRenderTest, OutputToAFifoOrADeviceIsRefused) {
    const fs::path fifo = mDir / "out" / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::pair<fs::path, std::string>> targets = {{fifo, "a FIFO"}};
    if (::geteuid() == 0) {
        const fs::path device = mDir / "out" / "null.wav";  // the same device as /dev/null
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        targets.emplace_back(device, "a device");
    }
    const std::vector<std::string> before = OutputFiles();
    for (const auto& [target, kind] : targets) {
        const std::string reason = target.string() + ": it is " + kind + ", not a regular file";
        for (const auto& args :
             {std::vector<std::string>{"--wav", target.string(), "--seconds", "1"},
              std::vector<std::string>{"--backend", "null", "--no-midi", "--screenshot", target.string()}}) {
            const Result r = Run(args, "odd-target", RLIM_INFINITY, std::chrono::milliseconds(30000));
            EXPECT_NE(r.status, 0) << args[0] << " " << kind << ": " << r.output;
            EXPECT_NE(r.status, -1) << args[0] << " " << kind << ": the program did not end";
            EXPECT_NE(r.output.find(reason), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("wrote "), std::string::npos) << r.output;
        }
        EXPECT_FALSE(fs::is_regular_file(target)) << target;
    }
    EXPECT_EQ(OutputFiles(), before);
    EXPECT_TRUE(fs::is_fifo(fifo));

    const Result empty = Run({"--backend", "null", "--no-midi", "--screenshot", ""}, "odd-target");
    EXPECT_EQ(empty.status, 2) << empty.output;
    EXPECT_NE(empty.output.find("--screenshot needs a file name"), std::string::npos) << empty.output;
}

// 43 bytes whose one delta time, at the slowest tempo and one tick a quarter note, asks for
// about 142 years: without --seconds the render is refused at once with the length; with it,
// the file is rendered to that length.
TEST_F(OfflineRenderTest, ASongOfYearsNeedsSeconds) {
    const Bytes endless = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 1,   // format 0, one track, 1 tick a quarter
                           'M', 'T', 'r', 'k', 0, 0, 0, 21,                    //
                           0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,           // the slowest tempo
                           0x00, 0x90, 0x3C, 0x64,                             // a note at once
                           0xFF, 0xFF, 0xFF, 0x7F, 0x3C, 0x00,                 // ending 0x0FFFFFFF ticks later
                           0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(endless.size(), 43u);
    const fs::path song = WriteFile("endless.mid", endless);
    const fs::path target = mDir / "out" / "endless.wav";
    const Result refused = Run({"--wav", target.string(), "--midi-file", song.string()}, "endless", RLIM_INFINITY,
                               std::chrono::milliseconds(30000));
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find(song.string() + " lasts 1250999:"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("about 142.7 years"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("--seconds"), std::string::npos) << refused.output;
    EXPECT_TRUE(OutputFiles().empty());

    const Result part = Run({"--wav", target.string(), "--midi-file", song.string(), "--seconds", "1"}, "endless");
    EXPECT_EQ(part.status, 0) << part.output;
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"endless.wav"});
}

// Settings that cannot be saved when the program ends make its exit status say so.
TEST_F(OfflineRenderTest, AFailedSettingsSaveAtExitIsAFailure) {
    fs::create_directories(mDir / "unsaved");
    std::ofstream(mDir / "unsaved" / "config") << "a file where the settings folder should be";
    const Result r = Run({"--backend", "null", "--no-midi", "--no-window", "--seconds", "0.2"}, "unsaved");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the settings could not be saved"), std::string::npos) << r.output;
}

// A FIFO, a link to a device and an oversized file named like programs in the User bank, with
// the stored selection on the first of them: the start goes past them and the run ends as asked.
TEST_F(OfflineRenderTest, HostileFilesInTheUserBankDoNotHoldUpTheStart) {
    const fs::path bank = mDir / "hostile" / "data" / "programs";
    fs::create_directories(bank);
    fs::create_directories(mDir / "hostile" / "config");
    ASSERT_EQ(::mkfifo((bank / "#1#Fifo.program").c_str(), 0600), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod((mDir / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);  // as /dev/zero
        fs::create_symlink(mDir / "zero", bank / "#2#Zero.program");
    }
    std::ofstream(bank / "#3#Big.program") << std::string(5 << 20, '\3');
    // The sound of the last session is missing, so the stored row of the User bank is loaded.
    std::ofstream(mDir / "hostile" / "config" / "defaults.json") << R"({"current_selectprogram": "{3, 0}"})";
    const Result r = Run({"--backend", "null", "--no-midi", "--no-window", "--seconds", "0.5"}, "hostile",
                         RLIM_INFINITY, std::chrono::milliseconds(30000));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("skipped #1#Fifo.program:not a regular file"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("skipped #3#Big.program:5242880 bytes"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_fifo(bank / "#1#Fifo.program"));
}

// A render killed part-way leaves its temporary file; the next render to the same name removes
// it, but not the temporary of a render that is still writing.
TEST_F(OfflineRenderTest, KilledRenderLeavesNoTemporaryForTheNextOne) {
    const fs::path target = mDir / "out" / "long.wav";
    // An hour by the file's clock: far longer than the moment it runs before it is killed.
    const pid_t killed = Start({"--wav", target.string(), "--seconds", "3600"}, "killed");
    ASSERT_GT(killed, 0);
    const std::string stale = NewTemporary("long.wav", {});
    // Killed once it has written a megabyte.
    std::error_code error;
    for (int i = 0; i < 3000 && !stale.empty() && fs::file_size(mDir / "out" / stale, error) < (1u << 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    ASSERT_FALSE(stale.empty()) << ReadText(mDir / "killed.log");
    ASSERT_EQ(Temporaries("long.wav"), std::vector<std::string>{stale});

    // A render in real time writes its temporary for a minute.
    const pid_t running = Start({"--wav", target.string(), "--realtime", "--no-midi", "--no-window", "--seconds", "60"},
                                "running");
    ASSERT_GT(running, 0);
    const std::string held = NewTemporary("long.wav", {stale});
    EXPECT_FALSE(held.empty()) << ReadText(mDir / "running.log");

    const Result next = Run({"--wav", target.string(), "--seconds", "0.5"}, "next");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(Temporaries("long.wav"), std::vector<std::string>{held}) << "the killed render's file stays, or the "
                                                                          "running render's file went";
    // Stopped, the running render removes its own.
    vex_test::Finish(running);
    EXPECT_TRUE(Temporaries("long.wav").empty());
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"long.wav"});
}

// A render sweeps only its own leftovers: a user's file named like a temporary of the target and
// a marked look-alike that another process holds by a POSIX lock stay; a killed render's
// temporary (marked, held by nobody) goes.
TEST_F(OfflineRenderTest, ARenderLeavesLookAlikesThatAreNotItsOwnLeftovers) {
    const fs::path out = mDir / "out";
    const fs::path backup = out / ".#out.wav.backup", locked = out / ".#out.wav.Locked", killed = out / ".#out.wav.Killed";
    for (const fs::path& p : {backup, locked, killed}) std::ofstream(p) << "kept by someone";
    for (const fs::path& p : {locked, killed})
        if (::setxattr(p.c_str(), platform::kTemporaryMark, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder keeps no extended attributes";
    // This test process holds a POSIX lock on part of it: another process, as the render sees it.
    const int holder = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 4;
    range.l_len = 2;
    ASSERT_EQ(::fcntl(holder, F_SETLK, &range), 0);
    const Result r = Run({"--wav", (out / "out.wav").string(), "--seconds", "0.2"}, "lookalike");
    ::close(holder);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> files = OutputFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".#out.wav.Locked", ".#out.wav.backup", "out.wav"}));
    EXPECT_EQ(ReadText(backup), "kept by someone");
}

// --wav naming a symbolic link writes the file the link leads to (a relative link counts from its
// own folder) and keeps the link; the file keeps its mode, and the stale temporaries the render
// sweeps are those beside that file.
TEST_F(OfflineRenderTest, AWavPathThatIsALinkWritesTheFileItLeadsTo) {
    const fs::path songs = mDir / "songs", link = mDir / "out" / "take.wav", file = songs / "take.wav";
    fs::create_directories(songs);
    std::ofstream(file) << "an earlier render";
    fs::permissions(file, fs::perms(0640));
    fs::create_symlink("../songs/take.wav", link);
    std::ofstream(songs / ".#take.wav.Stale1") << "left by a killed render";
    const bool marked = ::setxattr((songs / ".#take.wav.Stale1").c_str(), platform::kTemporaryMark, "1", 1, 0) == 0;
    const Result r = Run({"--wav", link.string(), "--seconds", "0.2"}, "link", RLIM_INFINITY,
                         std::chrono::milliseconds(30000));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../songs/take.wav");
    const Wav w = ReadWav(file);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.frames, 8820);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"take.wav"});
    std::vector<std::string> besideFile;
    for (const auto& e : fs::directory_iterator(songs)) besideFile.push_back(e.path().filename().string());
    std::sort(besideFile.begin(), besideFile.end());
    EXPECT_EQ(besideFile, (marked ? std::vector<std::string>{"take.wav"}
                                  : std::vector<std::string>{".#take.wav.Stale1", "take.wav"}));
}

// A --midi-file that cannot be played ends the program at once with one line naming it and why
// and a non-zero status, whatever the run is for: a render, playing on a device until stopped
// (the program would otherwise play on as a plain synth), or playing the song once. A FIFO is
// refused without waiting for a writer, a socket (bound here) is called one.
TEST_F(OfflineRenderTest, AMidiFileThatCannotBePlayedEndsTheProgramAtOnce) {
    ASSERT_EQ(::mkfifo((mDir / "fifo.mid").c_str(), 0600), 0);
    fs::create_directories(mDir / "folder.mid");
    const fs::path socketPath = mDir / "socket.mid";
    const vex_test::BoundUnixSocket sock(socketPath.string());
    ASSERT_TRUE(sock.bound());
    WriteFile("text.mid", Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'});
    const std::vector<std::pair<std::string, std::string>> songs = {
        {"folder.mid", "it is a directory, not a regular file"},
        {"socket.mid", "it is a socket, not a regular file"},
        {"missing.mid", "No such file or directory"},
        {"text.mid", "no MThd header (not a standard MIDI file)"},
        {"fifo.mid", "it is a FIFO, not a regular file"},
    };
    const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {
        {"render", {"--wav", (mDir / "out" / "song.wav").string()}},
        {"device", {"--backend", "null", "--no-midi", "--no-window"}},
        {"device, once", {"--backend", "null", "--no-midi", "--no-window", "--exit-at-end"}},
    };
    // Every run at the same time: one that plays on is ended at the deadline.
    struct Child {
        std::string name, home, reason;
        fs::path song;
        pid_t pid;
    };
    std::vector<Child> runs;
    for (const auto& [name, reason] : songs) {
        for (size_t m = 0; m < modes.size(); ++m) {
            std::vector<std::string> args = modes[m].second;
            args.push_back("--midi-file");
            args.push_back((mDir / name).string());
            const std::string home = "unplayable-" + std::to_string(runs.size());
            runs.push_back({modes[m].first + ", " + name, home, reason, mDir / name, Start(args, home)});
            ASSERT_GT(runs.back().pid, 0);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    for (const Child& r : runs) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int status = 0;
        const bool ended = vex_test::WaitExit(r.pid, std::max(left, std::chrono::milliseconds(1)), &status);
        if (!ended) vex_test::Finish(r.pid);
        const std::string output = ReadText(mDir / (r.home + ".log"));
        EXPECT_TRUE(ended) << r.name << ": the program did not end: " << output;
        if (!ended) continue;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << r.name << ": " << output;
        EXPECT_EQ(output, "veldrin: MIDI file " + r.song.string() + ": " + r.reason + "\n") << r.name;
    }
    EXPECT_TRUE(fs::is_fifo(mDir / "fifo.mid"));
    EXPECT_TRUE(OutputFiles().empty());
}

}  // namespace
