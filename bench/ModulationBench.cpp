// Cost of one 2048-frame block of the phaser and of the modulation stage in each mode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/effector/ModulationFX.h"
#include "engine/effector/Phaser.h"

namespace {

constexpr int kFrames = 2048;

struct Block {
    std::vector<float> l, r;
    Block() : l(kFrames), r(kFrames) {
        for (int i = 0; i < kFrames; ++i) {
            l[size_t(i)] = 0.3f * std::sin(0.031f * float(i));
            r[size_t(i)] = 0.3f * std::sin(0.017f * float(i));
        }
    }
    vex::StereoBuffer Buf() { return {l.data(), r.data()}; }
};

// Arg: host sample rate in Hz (44100 runs directly, others through the converters).
void BM_PhaserBlock(benchmark::State& state) {
    auto p = std::make_unique<vex::effector::Phaser>();
    p->SetSampleRate(static_cast<float>(state.range(0)));
    p->SetParameter(0, 0.7f);
    p->SetParameter(1, 0.3f);
    p->SetParameter(2, 0.8f);
    p->SetParameter(3, 0.4f);
    Block b;
    for (auto _ : state) {
        p->Process(b.Buf(), b.Buf(), kFrames);
        benchmark::DoNotOptimize(b.l.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PhaserBlock)->Arg(44100)->Arg(48000)->Arg(96000);

// Arg: mode 0 chorus, 1 flanger, 2 ensemble, 3 triple-tap modulators.
void BM_ModulationStageBlock(benchmark::State& state) {
    auto m = std::make_unique<vex::effector::ModulationFX>();
    m->SetSampleRate(44100.0f);
    m->SetParameter(1, 0.5f);
    m->SetParameter(2, 0.6f);
    m->SetParameter(3, 0.7f);
    m->SetMode(static_cast<float>(state.range(0)));
    Block b;
    for (auto _ : state) {
        m->Process(b.Buf(), b.Buf(), kFrames);
        benchmark::DoNotOptimize(b.l.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ModulationStageBlock)->DenseRange(0, 3);

}  // namespace
