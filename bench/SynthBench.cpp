// Whole-engine render cost: 2048-frame blocks at 44100 Hz, reported as a real-time factor
// (seconds of audio rendered per second of CPU), and the cost ratios the engine is held to:
//   idle (no notes, effects off)             <= 1% of 8 voices dry
//   idle with every effect on, tails decayed <= 2% of 8 voices dry
//   1 voice dry                              <= 40% of 8 voices dry
// The ratios come from one run, so the machine's speed cancels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/HeadlessPlayer.h"
#include "engine/dsp/Denormals.h"
#include "engine/effector/Effector.h"

namespace {

constexpr int32_t kBlock = 2048;

// Notes held: a chord spread over three octaves; `voices` of them (0 = silence).
// `tailSeconds` > 0: the chord is played and released first, and the tails are left to decay
// for that long before measuring.
void RenderEngine(benchmark::State& state, int voices, bool effects, double tailSeconds = 0.0) {
    vex::ScopedDenormalsOff denormalsOff;
    vex::HeadlessPlayer player(44100.0f, kBlock);
    vex::VexVeldrinSynth& synth = player.Synth();
    synth.SetParameter(64, 1.0f);  // "Voice Mode": Poly
    synth.SetParameter(68, 1.0f);  // "Max Voices": 8
    if (effects) {
        for (uint32_t id = 77; id <= 82; ++id) synth.SetParameter(id, 1.0f);
    }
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
void BM_Engine_Voices_Dry(benchmark::State& s) { RenderEngine(s, static_cast<int>(s.range(0)), false); }
void BM_Engine_Voices_AllEffects(benchmark::State& s) { RenderEngine(s, static_cast<int>(s.range(0)), true); }
BENCHMARK(BM_Engine_Idle_Dry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Idle_AllEffectsAfterTails)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Idle_DryAfterTails)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Voices_Dry)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Voices_AllEffects)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// Keeps each run's CPU time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                mCpu[run.benchmark_name()] = run.GetAdjustedCPUTime();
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
        Ratio("1 voice dry", "BM_Engine_Voices_Dry/1", full, 40.0);
        Ratio("2 voices dry", "BM_Engine_Voices_Dry/2", full, -1.0);
        Ratio("4 voices dry", "BM_Engine_Voices_Dry/4", full, -1.0);
        Ratio("8 voices, every effect", "BM_Engine_Voices_AllEffects/8", full, -1.0);
    }

private:
    double Find(const std::string& name) const {
        const auto it = mCpu.find(name);
        return it == mCpu.end() ? -1.0 : it->second;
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
    std::map<std::string, double> mCpu;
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
