// Cost of the whole voice section per 2048-frame block: smoothing, LFO, cluster control and the
// active voice blocks, with 1, 4 and 8 sounding voices in "Poly" and with unison.
// Counter "realtime": seconds of audio rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/ParameterCatalogue.h"
#include "engine/voice/VoiceEngine.h"

namespace {

constexpr float kFs = 44100.0f;
constexpr int kFrames = 2048;

// voices: sounding notes; unison: lanes per note ("Max Voices" = voices * unison).
void BM_VoiceEngineBlock(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const int unison = static_cast<int>(state.range(1));
    vex::VoiceEngine engine;
    engine.SeedRandomForTest(7);
    engine.SetSampleRate(kFs);
    engine.SetTempo(120.0f);
    engine.SetGlobalParameter(vex::kGlobalMasterTune, 0.5f);
    for (int k = 0; k < vex::kNumVoiceParameters; ++k)
        engine.SetParameter(static_cast<uint32_t>(k),
                            vex::DefaultNormalizedValue(*vex::GetParameterDescriptionInGroup(vex::kParameterGroupVoice, k)));
    engine.SetParameter(37, 0.7f);                                            // VCO2 level
    engine.SetParameter(64, unison > 1 && voices == 1 ? 0.0f : 1.0f);         // "Mono" for one unison note, else "Poly"
    engine.SetParameter(68, static_cast<float>(voices * unison - 1) / 7.0f);  // Max Voices
    engine.SetParameter(67, static_cast<float>(unison - 1) / 7.0f);           // Unison Number
    std::vector<float> left(kFrames), right(kFrames);
    vex::StereoBuffer buffer{left.data(), right.data()};
    engine.Render(0, &buffer, kFrames);  // applies the voice counts
    for (int v = 0; v < voices; ++v)
        engine.PushEvent(vex::MakeNoteEvent(vex::kSynthEventNoteOn, static_cast<uint8_t>(48 + 5 * v), 100, 0));
    engine.Render(0, &buffer, kFrames);

    for (auto _ : state) {
        engine.Render(0, &buffer, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kFs,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceEngineBlock)
    ->ArgNames({"voices", "unison"})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({1, 8})
    ->Args({2, 4})
    ->Args({4, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
