// Whole-engine render cost: 2048-frame blocks at 44100 Hz, reported as a real-time factor
// (seconds of audio rendered per second of CPU), and the cost ratios the engine is held to:
//   idle (no notes, effects off)             <= 1% of 8 voices dry
//   idle with every effect on, tails decayed <= 2% of 8 voices dry
//   1 voice dry                              <= 35% of 8 voices dry
//   2 voices dry                             <= 40% of 8 voices dry
//   8-note chord every 0.5 s, held 0.4 s     <= 1.15 times the same chord held
//   8 voices with every effect               >= 35 times real time
//   the whole program on the same work       <= 105% of the engine alone
// The ratios come from one run, so the machine's speed cancels. Each ratio uses the median of a
// case's runs: on a machine shared with other work, run
//   bench_synth --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so that every case meets the same load.
//
// The whole program: the parts the program puts around the engine, assembled as it assembles
// them (the main run loop with the parameter notifier's timer, the environment and its synth
// host, the audio output with its output graph, the output meter) over a device, rendering the
// same held chord in the same 2048-frame blocks. The real-time devices pace themselves, so these
// cases count the CPU time of every thread of the process over a few seconds and report it per
// block of 2048 frames (manual time), the same unit as the engine's own cases.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/OfflineRender.h"
#include "audio/AudioIO.h"
#include "engine/HeadlessPlayer.h"
#include "engine/dsp/Denormals.h"
#include "engine/effector/Effector.h"
#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/JackBackend.h"
#include "platform/audio/NullBackend.h"
#include "platform/audio/RtAudioBackend.h"
#include "platform/audio/WavFileBackend.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/RunLoop.h"
#include "programs/ProgramParameters.h"
#include "programs/factory/FactoryPrograms.h"
#include "tests/support/JackTestServer.h"

namespace {

constexpr int32_t kBlock = 2048;

// Eight voices in "Poly", with every effect switched on or all of them off.
void PlayPolyphonic(vex::VexVeldrinSynth& synth, bool effects) {
    synth.SetParameter(64, 1.0f);  // "Voice Mode": Poly
    synth.SetParameter(68, 1.0f);  // "Max Voices": 8
    if (effects) {
        for (uint32_t id = 77; id <= 82; ++id) synth.SetParameter(id, 1.0f);
    }
}

// Notes held: a chord spread over three octaves; `voices` of them (0 = silence).
// `tailSeconds` > 0: the chord is played and released first, and the tails are left to decay
// for that long before measuring.
// `resonance`: the filter's resonance (normalised), 0 as in the initial sound.
void RenderEngine(benchmark::State& state, int voices, bool effects, double tailSeconds = 0.0,
                  float resonance = 0.0f) {
    vex::ScopedDenormalsOff denormalsOff;
    vex::HeadlessPlayer player(44100.0f, kBlock);
    vex::VexVeldrinSynth& synth = player.Synth();
    PlayPolyphonic(synth, effects);
    if (resonance > 0.0f) synth.SetParameter(42, resonance);  // "VCF Resonance"
    std::vector<float> l(kBlock), r(kBlock);
    vex::StereoBuffer buffer{l.data(), r.data()};
    if (tailSeconds > 0.0) {
        for (int v = 0; v < 8; ++v) synth.ReceiveMidiMessage(0x90, static_cast<uint32_t>(48 + v * 4), 100, 0);
        for (int i = 0; i < 40; ++i) synth.Render(0, &buffer, kBlock);
        for (int v = 0; v < 8; ++v) synth.ReceiveMidiMessage(0x80, static_cast<uint32_t>(48 + v * 4), 0, 0);
        const int blocks = static_cast<int>(tailSeconds * 44100.0 / kBlock);
        for (int i = 0; i < blocks; ++i) synth.Render(0, &buffer, kBlock);
    }
    for (int v = 0; v < voices; ++v) synth.ReceiveMidiMessage(0x90, static_cast<uint32_t>(48 + v * 4), 100, 0);
    for (int i = 0; i < 8; ++i) synth.Render(0, &buffer, kBlock);
    uint64_t skippedBefore = 0;
    uint64_t runBefore = 0;
    for (int32_t slot = 0; slot < 7; ++slot) {
        skippedBefore += synth.GetEffect(slot).BlocksSkipped();
        runBefore += synth.GetEffect(slot).BlocksRun();
    }
    float peak = 0.0f;
    for (auto _ : state) {
        synth.Render(0, &buffer, kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    for (int i = 0; i < kBlock; ++i) peak = std::fmax(peak, std::fmax(std::fabs(l[i]), std::fabs(r[i])));
    uint64_t skipped = 0;
    uint64_t run = 0;
    for (int32_t slot = 0; slot < 7; ++slot) {
        skipped += synth.GetEffect(slot).BlocksSkipped();
        run += synth.GetEffect(slot).BlocksRun();
    }
    // Share of the effect blocks (stages switched on) skipped as silent, and the last block's peak.
    skipped -= skippedBefore;
    run -= runBefore;
    state.counters["fx_skipped"] = skipped + run > 0 ? static_cast<double>(skipped) / static_cast<double>(skipped + run) : 0.0;
    state.counters["peak"] = peak;
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / 44100.0, benchmark::Counter::kIsRate);
}

void BM_Engine_Idle_Dry(benchmark::State& s) { RenderEngine(s, 0, false); }
void BM_Engine_Idle_AllEffectsAfterTails(benchmark::State& s) { RenderEngine(s, 0, true, 60.0); }
void BM_Engine_Idle_DryAfterTails(benchmark::State& s) { RenderEngine(s, 0, false, 60.0); }
// Two seconds after the release: the voices have finished and rest, but the kept cluster's
// envelopes are still settling towards their floor, so its control still runs every sample
// (on its own, without the blocks or the rest of the cluster control).
void BM_Engine_Idle_DryWhileEnvelopesSettle(benchmark::State& s) { RenderEngine(s, 0, false, 2.0); }
void BM_Engine_Voices_Dry(benchmark::State& s) { RenderEngine(s, static_cast<int>(s.range(0)), false); }
void BM_Engine_Voices_AllEffects(benchmark::State& s) { RenderEngine(s, static_cast<int>(s.range(0)), true); }
// With resonance the filter's rows run through its feedback one after the other.
void BM_Engine_Voices_Resonant(benchmark::State& s) { RenderEngine(s, static_cast<int>(s.range(0)), false, 0.0, 0.3f); }
constexpr uint8_t kChord[8] = {48, 52, 56, 60, 64, 68, 72, 76};  // the notes RenderEngine holds

// Notes that come and go, against the same notes held. Both play the first factory sound (the
// amplifier on the ADSR envelope, with an attack, decay and release that take their time, and a
// little resonance), in "Poly" with 8 voices: the initial sound's instant envelopes would let the
// released chord fall silent at once, which hides what moving envelopes cost. The pattern strikes
// the chord of RenderEngine every 0.5 s and lets it go after 0.4 s, its release sounding until the
// next strike. Each iteration renders the next block, with the pattern's note-ons and note-offs
// that fall into it at their sample offsets, so a run averages over whole periods (10.8 blocks
// each); the held case holds the chord throughout.
void RenderPlayedChord(benchmark::State& state, bool pattern, bool effects) {
    constexpr int64_t kPeriod = 22050;  // 0.5 s
    constexpr int64_t kHeld = 17640;    // 0.4 s
    vex::ScopedDenormalsOff denormalsOff;
    vex::HeadlessPlayer player(44100.0f, kBlock);
    vex::VexVeldrinSynth& synth = player.Synth();
    ProgramParameters sound;
    std::string error;
    if (!makeFactoryRecord(factoryBanks().front().programs.front(), kBankFactory, sound, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (uint32_t id = 0; id < sound.params.size(); ++id) synth.SetParameter(id, sound.params[id]);
    PlayPolyphonic(synth, effects);
    std::vector<float> l(kBlock), r(kBlock);
    vex::StereoBuffer buffer{l.data(), r.data()};
    int64_t frame = 0;
    const auto renderNext = [&] {
        // The pattern's events from `frame` to the block's end, in time order.
        const int64_t end = frame + kBlock;
        for (int64_t start = frame - frame % kPeriod; pattern && start < end; start += kPeriod) {
            if (start >= frame) {
                for (uint8_t note : kChord) synth.ReceiveMidiMessage(0x90, note, 100, static_cast<int32_t>(start - frame));
            }
            if (start + kHeld >= frame && start + kHeld < end) {
                for (uint8_t note : kChord) synth.ReceiveMidiMessage(0x80, note, 0, static_cast<int32_t>(start + kHeld - frame));
            }
        }
        synth.Render(0, &buffer, kBlock);
        frame = end;
    };
    if (!pattern) {
        for (uint8_t note : kChord) synth.ReceiveMidiMessage(0x90, note, 100, 0);
    }
    // Two whole periods first: the chord has come and gone (or settled) before the count starts.
    while (frame < 2 * kPeriod) renderNext();
    for (auto _ : state) {
        renderNext();
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / 44100.0, benchmark::Counter::kIsRate);
}

void BM_Engine_ChordHeld_Dry(benchmark::State& s) { RenderPlayedChord(s, false, false); }
void BM_Engine_ChordPattern_Dry(benchmark::State& s) { RenderPlayedChord(s, true, false); }
void BM_Engine_ChordHeld_AllEffects(benchmark::State& s) { RenderPlayedChord(s, false, true); }
void BM_Engine_ChordPattern_AllEffects(benchmark::State& s) { RenderPlayedChord(s, true, true); }

BENCHMARK(BM_Engine_Idle_Dry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Idle_AllEffectsAfterTails)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Idle_DryAfterTails)->Unit(benchmark::kMicrosecond);
// A fixed count of blocks (4.6 s of sound) ends before the envelopes have settled.
BENCHMARK(BM_Engine_Idle_DryWhileEnvelopesSettle)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Voices_Dry)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Voices_AllEffects)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Voices_Resonant)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
// The default half second of CPU time covers about 20 periods of the pattern.
BENCHMARK(BM_Engine_ChordHeld_Dry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_ChordPattern_Dry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_ChordHeld_AllEffects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_ChordPattern_AllEffects)->Unit(benchmark::kMicrosecond);

// ---- the whole program ----

constexpr double kPacedSeconds = 3.0;        // each real-time case runs this long
constexpr uint64_t kOfflineBlocks = 600;     // each offline case renders this many blocks

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::filesystem::path ScratchWav(const char* name) {
    return std::filesystem::temp_directory_path() /
           ("veldrin-bench-" + std::to_string(getpid()) + "-" + name + ".wav");
}

// The program's parts around the engine over `backend`, with the voices set as RenderEngine
// sets them.
struct Program {
    explicit Program(platform::AudioBackend& backend) {
        SynthHost& host = *environment.host();
        host.resetParameters();
        host.setParameter(64, 1.0f);  // "Voice Mode": Poly
        host.setParameter(68, 1.0f);  // "Max Voices": 8
        AudioPlatform platform;
        platform.session = &session;
        platform.makeGraph = [this, &backend] { return std::make_unique<platform::OutputGraph>(backend, session); };
        io = std::make_unique<AudioIO>(false, 44100.0f, platform);
        io->setListener(&meter);
        io->setSynthHost(&host);
        io->setBufferFrames(kBlock);
    }
    ~Program() {
        if (io) io->stopGraph();
    }
    bool start() {
        if (!io->setupGraph()) return false;
        io->start();
        return io->graphRunning();
    }
    // The chord as a MIDI port delivers it: time-stamped now, through the environment.
    void holdChord() {
        for (uint8_t note : kChord) {
            const uint8_t on[3] = {0x90, note, 100};
            environment.handleMidiInput(nullptr, platform::hostTimeNow(), on, 3);
        }
    }
    // Runs the main loop for `seconds`, as the program's main thread does.
    void runLoopFor(double seconds) {
        loop.postAfter(seconds, [this] { loop.stop(); });
        loop.run();
    }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop mainScope{loop};
    QZEventNotifier notifier{loop};
    AppEnvironment environment{44100.0f, notifier.getEventQueue()};
    render::OutputMeter meter{environment};
    platform::DeviceSession session{44100.0};
    std::unique_ptr<AudioIO> io;
};

// The engine alone at the pace of real time: the same blocks rendered on a thread of their own,
// one per 2048 frames' time, measured as the paced program cases are. Against it, a paced case's
// ratio is what the program adds; against the back-to-back case, it also holds what pacing costs
// a thread that sleeps between blocks (caches that went cold meanwhile).
void BM_Engine_Voices_Dry_Paced(benchmark::State& state) {
    vex::HeadlessPlayer player(44100.0f, kBlock);
    vex::VexVeldrinSynth& synth = player.Synth();
    synth.SetParameter(64, 1.0f);  // "Voice Mode": Poly
    synth.SetParameter(68, 1.0f);  // "Max Voices": 8
    std::vector<float> l(kBlock), r(kBlock);
    vex::StereoBuffer buffer{l.data(), r.data()};
    for (uint8_t note : kChord) synth.ReceiveMidiMessage(0x90, note, 100, 0);
    const auto period = std::chrono::duration<double>(kBlock / 44100.0);
    const auto renderFor = [&](double seconds) {
        uint64_t blocks = 0;
        std::thread device([&] {
            vex::ScopedDenormalsOff denormalsOff;
            const auto start = std::chrono::steady_clock::now();
            auto next = start;
            while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
                synth.Render(0, &buffer, kBlock);
                ++blocks;
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        });
        device.join();
        return blocks;
    };
    renderFor(0.3);
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const double blocks = static_cast<double>(renderFor(kPacedSeconds));
        state.SetIterationTime((ProcessCpuSeconds() - cpu) / std::max(blocks, 1.0));
        state.counters["blocks"] = blocks;
    }
}

// A WAV file rendered offline, as the program does it: main-loop tasks of 8 * 4096 frames each
// pulling the file's driven sink through the output.
void BM_Program_OfflineWav(benchmark::State& state) {
    const auto path = ScratchWav("offline");
    {
        platform::WavFileBackend wav(path, platform::WavFileBackend::Pace::Driven, platform::WavFileBackend::kNoLimit);
        Program program(wav);
        if (!program.start()) {
            state.SkipWithError("cannot open the WAV file");
            return;
        }
        std::vector<render::TimedMidi> chord;
        for (uint8_t note : kChord) chord.push_back({0, {0x90, note, 100}});
        render::OfflineRender offline(program.environment, wav, std::move(chord),
                                      render::OfflineRender::Length{~uint64_t{0} >> 1, false});
        offline.step(8 * kBlock);  // as RenderEngine: the chord is sounding before the count starts
        for (auto _ : state) {
            const uint64_t target = offline.frames() + kOfflineBlocks * kBlock;
            const uint64_t startFrames = offline.frames();
            std::function<void()> step = [&] {
                const uint64_t left = target - offline.frames();
                if (left > 0 && offline.step(std::min<uint64_t>(left, 8 * 4096)) && offline.frames() < target) {
                    program.loop.post(step);
                    return;
                }
                program.loop.stop();
            };
            const double cpu = ProcessCpuSeconds();
            program.loop.post(step);
            program.loop.run();
            const double blocks = static_cast<double>(offline.frames() - startFrames) / kBlock;
            state.SetIterationTime((ProcessCpuSeconds() - cpu) / std::max(blocks, 1.0));
        }
        float peak = 0.0f;
        for (uint32_t i = 0; i < 2 * kBlock; ++i) peak = std::fmax(peak, std::fabs(wav.lastBuffer()[i]));
        state.counters["peak"] = peak;
    }
    std::filesystem::remove(path);
}

// A device paced by real time: every thread's CPU time over kPacedSeconds, per block rendered.
void MeasurePaced(benchmark::State& state, platform::AudioBackend& device) {
    Program program(device);
    if (!program.start()) {
        state.SkipWithError("the device did not start");
        return;
    }
    if (device.bufferFrames() != kBlock) {
        state.SkipWithError("the device did not take 2048-frame buffers");
        return;
    }
    program.holdChord();
    program.runLoopFor(0.3);  // the chord is sounding before the count starts
    for (auto _ : state) {
        const uint64_t frames = program.meter.frames();
        const double cpu = ProcessCpuSeconds();
        program.runLoopFor(kPacedSeconds);
        const double blocks = static_cast<double>(program.meter.frames() - frames) / kBlock;
        state.SetIterationTime((ProcessCpuSeconds() - cpu) / std::max(blocks, 1.0));
        state.counters["blocks"] = blocks;
    }
    state.counters["lastHeard"] = static_cast<double>(program.meter.lastHeard() >= program.meter.frames() - kBlock);
}

void BM_Program_NullDevice(benchmark::State& state) {
    platform::NullBackend device(platform::NullBackend::Mode::Paced);
    MeasurePaced(state, device);
}

void BM_Program_RealTimeWav(benchmark::State& state) {
    const auto path = ScratchWav("realtime");
    {
        platform::WavFileBackend device(path, platform::WavFileBackend::Pace::RealTime,
                                        platform::WavFileBackend::kNoLimit);
        MeasurePaced(state, device);
    }
    std::filesystem::remove(path);
}

// The JACK client on a private server with the dummy driver (2048-frame periods); skipped when
// jackd is not installed or does not start. The server's own CPU time is not the program's.
void BM_Program_Jack(benchmark::State& state) {
    vex_test::JackTestServer server(44100, static_cast<int>(kBlock));
    jack_client_t* probe = server.OpenClient("veldrin-bench-probe");
    if (probe == nullptr) {
        state.SkipWithError(("no JACK server: " + server.WhyNot()).c_str());
        return;
    }
    jack_client_close(probe);
    platform::JackBackend device;
    device.setAutoConnect(false);
    MeasurePaced(state, device);
}

// System audio (RtAudio) through its JACK interface on the same kind of private server.
void BM_Program_RtAudio(benchmark::State& state) {
    vex_test::JackTestServer server(44100, static_cast<int>(kBlock));
    jack_client_t* probe = server.OpenClient("veldrin-bench-probe");
    if (probe == nullptr) {
        state.SkipWithError(("no JACK server: " + server.WhyNot()).c_str());
        return;
    }
    jack_client_close(probe);
    platform::RtAudioBackend device("jack", "");
    MeasurePaced(state, device);
}

BENCHMARK(BM_Engine_Voices_Dry_Paced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program_OfflineWav)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program_NullDevice)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program_RealTimeWav)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program_Jack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program_RtAudio)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Keeps each run's CPU time per block so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                // The whole-program cases report every thread's CPU time as manual time; the
                // name's suffixes ("/iterations:1/manual_time") are left off.
                const std::string name = run.benchmark_name();
                if (name.rfind("BM_Program_", 0) == 0 || name.rfind("BM_Engine_Voices_Dry_Paced", 0) == 0) {
                    mRuns[name.substr(0, name.find('/'))].push_back(run.GetAdjustedRealTime());
                } else {
                    mRuns[name].push_back(run.GetAdjustedCPUTime());
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        const double full = Find("BM_Engine_Voices_Dry/8");
        if (full <= 0.0) return;
        std::printf("\nCost relative to 8 voices dry (one run):\n");
        Ratio("idle, effects off", "BM_Engine_Idle_Dry", full, 1.0);
        Ratio("idle, every effect on, tails decayed", "BM_Engine_Idle_AllEffectsAfterTails", full, 2.0);
        const double effectsIdle = Find("BM_Engine_Idle_AllEffectsAfterTails");
        const double dryIdle = Find("BM_Engine_Idle_DryAfterTails");
        if (effectsIdle >= 0.0 && dryIdle >= 0.0) {
            // What the effects themselves add once their tails have decayed (the same played and
            // released chord with the effects off taken away).
            std::printf("  %-40s %7.2f%%\n", "  of which the effects", 100.0 * (effectsIdle - dryIdle) / full);
        }
        Ratio("idle after the same tails, effects off", "BM_Engine_Idle_DryAfterTails", full, -1.0);
        Ratio("2 s after a release, envelopes settling", "BM_Engine_Idle_DryWhileEnvelopesSettle/iterations:100", full, -1.0);
        Ratio("1 voice dry", "BM_Engine_Voices_Dry/1", full, 35.0);
        Ratio("2 voices dry", "BM_Engine_Voices_Dry/2", full, 40.0);
        Ratio("4 voices dry", "BM_Engine_Voices_Dry/4", full, -1.0);
        Ratio("8 voices, every effect", "BM_Engine_Voices_AllEffects/8", full, -1.0);
        // The whole program against the engine alone on the same work (8 voices dry).
        Ratio("whole program, offline WAV / engine", "BM_Program_OfflineWav", full, 105.0);
        Ratio("whole program, null device / engine", "BM_Program_NullDevice", full, 105.0);
        Ratio("whole program, real-time WAV / engine", "BM_Program_RealTimeWav", full, -1.0);
        Ratio("whole program, JACK client / engine", "BM_Program_Jack", full, -1.0);
        Ratio("whole program, RtAudio on JACK / engine", "BM_Program_RtAudio", full, -1.0);
        Ratio("engine alone, paced like a device", "BM_Engine_Voices_Dry_Paced", full, -1.0);
        const double fullEffects = Find("BM_Engine_Voices_AllEffects/8");
        if (fullEffects > 0.0) {
            std::printf("\nCost relative to 8 voices with every effect (one run):\n");
            Ratio("1 voice, every effect", "BM_Engine_Voices_AllEffects/1", fullEffects, -1.0);
            Ratio("2 voices, every effect", "BM_Engine_Voices_AllEffects/2", fullEffects, -1.0);
            // CPU time per block against the block's own length.
            std::printf("  %-40s %7.1fx  (aim >= 35x)\n", "8 voices, every effect: real time",
                        kBlock / 44100.0 / (fullEffects * 1e-6));
        }
        const double fullResonant = Find("BM_Engine_Voices_Resonant/8");
        if (fullResonant > 0.0) {
            std::printf("\nCost relative to 8 voices with resonance (one run):\n");
            Ratio("1 voice with resonance", "BM_Engine_Voices_Resonant/1", fullResonant, -1.0);
        }
        // Notes that come and go against the same chord held, in the first factory sound.
        std::printf("\nChord struck every 0.5 s and held 0.4 s, relative to the same chord held (one run):\n");
        Times("dry", "BM_Engine_ChordPattern_Dry", Find("BM_Engine_ChordHeld_Dry"), 1.15);
        Times("every effect", "BM_Engine_ChordPattern_AllEffects", Find("BM_Engine_ChordHeld_AllEffects"), -1.0);
        // What the program adds to the engine when both are paced alike.
        const double paced = Find("BM_Engine_Voices_Dry_Paced");
        if (paced > 0.0) {
            std::printf("\nCost relative to the engine alone paced like a device (one run):\n");
            Ratio("whole program, null device", "BM_Program_NullDevice", paced, -1.0);
            Ratio("whole program, real-time WAV", "BM_Program_RealTimeWav", paced, -1.0);
            Ratio("whole program, JACK client", "BM_Program_Jack", paced, -1.0);
            Ratio("whole program, RtAudio on JACK", "BM_Program_RtAudio", paced, -1.0);
        }
    }

private:
    // The median of a case's runs (with --benchmark_repetitions, best interleaved with
    // --benchmark_enable_random_interleaving=true on a busy machine).
    double Find(const std::string& name) const {
        const auto it = mRuns.find(name);
        if (it == mRuns.end() || it->second.empty()) return -1.0;
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }
    void Ratio(const char* label, const std::string& name, double full, double aimPercent) const {
        const double value = Find(name);
        if (value < 0.0) return;
        const double percent = 100.0 * value / full;
        if (aimPercent > 0.0) {
            std::printf("  %-40s %7.2f%%  (aim <= %.0f%%)\n", label, percent, aimPercent);
        } else {
            std::printf("  %-40s %7.2f%%\n", label, percent);
        }
    }
    void Times(const char* label, const std::string& name, double base, double aim) const {
        const double value = Find(name);
        if (value < 0.0 || base <= 0.0) return;
        if (aim > 0.0) {
            std::printf("  %-40s %7.3fx  (aim <= %.2fx)\n", label, value / base, aim);
        } else {
            std::printf("  %-40s %7.3fx\n", label, value / base);
        }
    }
    std::map<std::string, std::vector<double>> mRuns;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
