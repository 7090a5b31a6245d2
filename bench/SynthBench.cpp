// Whole-engine render cost: 2048-frame blocks at 44100 Hz, reported as a real-time factor
// (seconds of audio rendered per second of CPU).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/HeadlessPlayer.h"

namespace {

void RenderEngine(benchmark::State& state, int voices, bool effects) {
    vex::HeadlessPlayer player(44100.0f, 2048);
    vex::VexVeldrinSynth& synth = player.Synth();
    synth.SetParameter(64, 1.0f);  // "Voice Mode": Poly
    synth.SetParameter(68, 1.0f);  // "Max Voices": 8
    if (effects) {
        for (uint32_t id = 77; id <= 82; ++id) synth.SetParameter(id, 1.0f);
    }
    for (int v = 0; v < voices; ++v) synth.ReceiveMidiMessage(0x90, static_cast<uint32_t>(48 + v * 4), 100, 0);
    std::vector<float> l(2048), r(2048);
    vex::StereoBuffer buffer{l.data(), r.data()};
    for (int i = 0; i < 8; ++i) synth.Render(0, &buffer, 2048);
    for (auto _ : state) {
        synth.Render(0, &buffer, 2048);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * 2048);
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2048.0 / 44100.0, benchmark::Counter::kIsRate);
}

void BM_Engine_1Voice_Dry(benchmark::State& s) { RenderEngine(s, 1, false); }
void BM_Engine_1Voice_AllEffects(benchmark::State& s) { RenderEngine(s, 1, true); }
void BM_Engine_8Voices_AllEffects(benchmark::State& s) { RenderEngine(s, 8, true); }
BENCHMARK(BM_Engine_1Voice_Dry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_1Voice_AllEffects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_8Voices_AllEffects)->Unit(benchmark::kMicrosecond);

}  // namespace
