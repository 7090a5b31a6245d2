// Cost of one 2048-frame block of the reverb stage for each type, switched on, with a tail running.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/effector/Reverb.h"

namespace {

using vex::effector::Reverb;

constexpr int kFrames = 2048;

void BM_ReverbBlock(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    auto reverb = std::make_unique<Reverb>();
    // Spreads the four types evenly over the normalised range: type 0 gives 0, type 2 gives 2/3 ≈
    // 0.667, type 3 gives 1.
    reverb->SetParameter(0, static_cast<float>(type) / 3.0f);
    reverb->SetParameter(1, 0.7f);
    reverb->SetParameter(2, 0.6f);
    reverb->SetParameter(3, 0.5f);
    reverb->SetEnabled(true);

    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    // The seed carries over between fills, so every block gets different noise.
    uint32_t seed = 1;
    auto fill = [&] {
        for (int i = 0; i < kFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Scales the signed 32-bit state to about ±0.49 (2^31 × 2.3e-10), with the right
            // channel inverted.
            left[i] = static_cast<float>(static_cast<int32_t>(seed)) * 2.3e-10f;
            right[i] = -left[i];
        }
    };
    // Holds raw pointers into the vectors, which are never resized, so the pointers stay valid.
    const vex::StereoBuffer buffer{left.data(), right.data()};
    // Past the switch-on crossfade, so every block is fully processed.
    for (int i = 0; i < 4; ++i) {
        fill();
        reverb->ProcessBlock(buffer, kFrames);
    }
    for (auto _ : state) {
        // Fresh noise for every block, with the refill kept out of the timed part.
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        reverb->ProcessBlock(buffer, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    static const char* const kNames[] = {"Hall", "Room", "Plate", "Apollo"};
    // The index holds because DenseRange(0, 3) yields only types 0 to 3.
    state.SetLabel(kNames[type]);
}
BENCHMARK(BM_ReverbBlock)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
