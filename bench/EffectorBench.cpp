// Cost of one 2048-frame block through each stage of the first part of the effect chain.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/effector/Delay.h"
#include "engine/effector/Distortion.h"
#include "engine/effector/EQ.h"
#include "engine/effector/MasterLevel.h"

namespace {

constexpr int kFrames = 2048;

struct Signal {
    Signal() : left(kFrames), right(kFrames) {
        for (int k = 0; k < kFrames; ++k) {
            left[k] = 0.6f * std::sin(0.031f * k) + 0.2f * std::sin(0.47f * k);
            right[k] = 0.6f * std::sin(0.029f * k + 0.5f);
        }
    }
    vex::StereoBuffer Buffer() { return {left.data(), right.data()}; }
    std::vector<float> left, right;
};

template <typename Stage>
void RunBlocks(benchmark::State& state, Stage& stage) {
    Signal source;
    Signal work;
    stage.SetEnabled(true);
    for (auto _ : state) {
        work.left = source.left;  // same input every block; no allocation (sizes match)
        work.right = source.right;
        stage.ProcessBlock(work.Buffer(), kFrames);
        benchmark::DoNotOptimize(work.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Distortion(benchmark::State& state) {
    vex::effector::Distortion d(state.range(1) != 0);
    d.SetParameter(0, 0.5f * static_cast<float>(state.range(0)));  // type 0, 1, 2
    d.SetParameter(1, 0.7f);
    d.SetParameter(2, 0.4f);
    d.SetParameter(3, 0.8f);
    RunBlocks(state, d);
}
BENCHMARK(BM_Distortion)->ArgNames({"type", "oversample"})->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 0})->Args({2, 0});

void BM_EQ(benchmark::State& state) {
    vex::effector::EQ eq;
    eq.SetParameter(0, 0.7f);
    eq.SetParameter(1, 0.3f);
    eq.SetParameter(2, 0.8f);
    eq.SetParameter(3, 0.2f);
    RunBlocks(state, eq);
}
BENCHMARK(BM_EQ);

void BM_Delay(benchmark::State& state) {
    vex::effector::Delay delay;
    delay.SetParameter(0, static_cast<float>(state.range(0)));
    delay.SetParameter(1, 0.6f);
    delay.SetParameter(2, 0.3f);
    delay.SetParameter(3, 0.45f);
    delay.SetParameter(4, 0.6f);
    delay.SetParameter(5, 0.7f);
    delay.SetParameter(6, 0.5f);
    RunBlocks(state, delay);
}
BENCHMARK(BM_Delay)->ArgName("sync")->Arg(0)->Arg(1);

void BM_MasterLevel(benchmark::State& state) {
    vex::effector::MasterLevel level;
    level.SetParameter(0, 0.8f);
    RunBlocks(state, level);
}
BENCHMARK(BM_MasterLevel);

// An effect that is switched off costs only its event loop.
void BM_BypassedStage(benchmark::State& state) {
    vex::effector::EQ eq;
    Signal work;
    while (eq.IsFading()) eq.ProcessBlock(work.Buffer(), kFrames);
    for (auto _ : state) {
        eq.ProcessBlock(work.Buffer(), kFrames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_BypassedStage);

}  // namespace
