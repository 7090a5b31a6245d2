// Cost of one 2048-frame block through each stage of the first part of the effect chain, and of
// one 512-frame block through every stage type while sounding and once its tail has died away.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "engine/dsp/Denormals.h"
#include "engine/effector/Delay.h"
#include "engine/effector/Distortion.h"
#include "engine/effector/EQ.h"
#include "engine/effector/MasterLevel.h"
#include "engine/effector/ModulationFX.h"
#include "engine/effector/Phaser.h"
#include "engine/effector/Reverb.h"

namespace {

// Block length for RunBlocks and the size of each Signal channel.
constexpr int kFrames = 2048;

// A fixed stereo test signal built from sums of sines: left peaks below 0.8 and right at 0.6. Each
// construction yields the same samples, so runs compare like with like.
struct Signal {
    Signal() : left(kFrames), right(kFrames) {
        for (int k = 0; k < kFrames; ++k) {
            left[k] = 0.6f * std::sin(0.031f * k) + 0.2f * std::sin(0.47f * k);
            right[k] = 0.6f * std::sin(0.029f * k + 0.5f);
        }
    }
    // Plain pointers into the vectors; they are valid only while neither vector is resized.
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
    // Items are frames, so the reported rate is frames per second.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Distortion(benchmark::State& state) {
    // range(1) is the "oversample" flag given to the constructor; range(0) maps to parameter 0 as
    // 0, 0.5 or 1.0.
    vex::effector::Distortion d(state.range(1) != 0);
    d.SetParameter(0, 0.5f * static_cast<float>(state.range(0)));  // type 0, 1, 2
    d.SetParameter(1, 0.7f);
    d.SetParameter(2, 0.4f);
    d.SetParameter(3, 0.8f);
    RunBlocks(state, d);
}
// All three types run with oversampling; only types 0 and 2 run without it.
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
    // The "sync" argument (0 or 1) is written straight into parameter 0.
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
    // SetEnabled is never called here. The unnumbered loop that follows runs blocks until the EQ
    // no longer reports fading, so the timed blocks measure only the settled switched-off state.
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

// ---------------------------------------------------------------------------------------------
// Silence: every stage type, one 512-frame block, in four situations (the "when" argument):
//   0 sounding (flush-to-zero on)
//   1 silent input after the tail has died away (flush-to-zero on)
//   2 the same with denormals enabled, as under a host that forgets flush-to-zero
//   3 the same with denormals enabled and silence skipping off: what such a block cost before
// Compare each stage's when=1 and when=2 against its when=0.

constexpr int kSilenceFrames = 512;
// Integer division gives 2646000 / 512 = 5167 blocks; the 30-second limit below works out the same
// way to 2583.
constexpr int kMaxDecayBlocks = 60 * 44100 / kSilenceFrames;  // 60 s
constexpr int kUnskippedDecayBlocks = 30 * 44100 / kSilenceFrames;

using vex::effector::Effector;

// Builds stage `stage` in the same order as kStageNames. Any index from 15 up falls to the default
// MasterLevel.
std::unique_ptr<Effector> MakeStage(int stage) {
    using namespace vex::effector;
    // A positive mode calls SetMode instead of writing parameter 0, so the triple-tap case ignores
    // its type argument.
    auto modulation = [](float type, float mode) {
        auto m = std::make_unique<ModulationFX>();
        if (mode > 0.0f) {
            m->SetMode(mode);
        } else {
            m->SetParameter(0, type);
        }
        m->SetParameter(1, 0.5f);
        m->SetParameter(2, 0.7f);
        m->SetParameter(3, 0.6f);
        return m;
    };
    auto reverb = [](float type, float time) {
        auto r = std::make_unique<Reverb>();
        r->SetParameter(0, type);
        r->SetParameter(1, time);
        r->SetParameter(2, 0.5f);
        r->SetParameter(3, 0.5f);
        return r;
    };
    // The two phaser entries differ only in sample rate, which separates rate-dependent cost.
    auto phaser = [](float rate) {
        auto p = std::make_unique<Phaser>();
        p->SetSampleRate(rate);
        p->SetParameter(0, 0.7f);
        p->SetParameter(1, 0.3f);
        p->SetParameter(2, 0.8f);
        return p;
    };
    auto distortion = [](float type) {
        // Always built with the flag that BM_Distortion's oversample = 1 passes.
        auto d = std::make_unique<Distortion>(true);
        d->SetParameter(0, type);
        d->SetParameter(1, 0.7f);
        d->SetParameter(2, 0.4f);
        d->SetParameter(3, 0.8f);
        return d;
    };
    switch (stage) {
        case 0: return modulation(0.0f, 0.0f);   // chorus
        case 1: return modulation(0.5f, 0.0f);   // flanger
        case 2: return modulation(1.0f, 0.0f);   // ensemble
        case 3: return modulation(0.0f, 3.0f);   // triple-tap modulator
        case 4: return reverb(0.0f, 0.5f);       // hall
        case 5: return reverb(0.34f, 0.5f);      // room
        case 6: return reverb(0.67f, 0.3f);      // plate
        case 7: return reverb(1.0f, 0.5f);       // shimmer
        case 8: return phaser(44100.0f);
        case 9: return phaser(48000.0f);
        case 10: return distortion(0.0f);        // glowcore
        case 11: return distortion(0.5f);        // circuit model
        case 12: return distortion(1.0f);        // hard clip
        case 13: {
            auto d = std::make_unique<Delay>();
            d->SetParameter(1, 0.6f);
            d->SetParameter(2, 0.3f);
            d->SetParameter(6, 0.6f);
            return d;
        }
        case 14: {
            auto e = std::make_unique<EQ>();
            e->SetParameter(0, 0.7f);
            e->SetParameter(2, 0.8f);
            return e;
        }
        default: {
            auto m = std::make_unique<MasterLevel>();
            m->SetParameter(0, 0.8f);
            return m;
        }
    }
}

// The order must match the cases in MakeStage, since state.range(0) indexes both.
const char* const kStageNames[] = {"chorus",  "flanger",     "ensemble",     "triple-tap",   "hall",
                                   "room",    "plate",       "shimmer",      "phaser 44.1k", "phaser 48k",
                                   "glowcore", "circuit model", "hard clip",  "delay",        "eq",
                                   "master level"};
// Derived from the array, so adding a name also adds its benchmark rows (16 names now).
constexpr int kStageCount = static_cast<int>(sizeof kStageNames / sizeof kStageNames[0]);

void BM_StageSilence(benchmark::State& state) {
    const int stageIndex = static_cast<int>(state.range(0));
    const int when = static_cast<int>(state.range(1));
    // The guard is emplaced only for when 0 and 1. It lives until the function returns, covering
    // warm-up, decay and the timed loop.
    std::optional<vex::ScopedDenormalsOff> denormalsOff;
    if (when <= 1) denormalsOff.emplace();
    std::unique_ptr<Effector> stage = MakeStage(stageIndex);
    // Silence skipping is turned off only for when = 3.
    stage->SetSilenceSkipping(when != 3);
    stage->SetEnabled(true);

    Signal source;  // 2048 frames; the first 512 are used
    std::vector<float> left(kSilenceFrames), right(kSilenceFrames);
    const vex::StereoBuffer work{left.data(), right.data()};
    auto sound = [&] {
        std::copy_n(source.left.data(), kSilenceFrames, left.data());
        std::copy_n(source.right.data(), kSilenceFrames, right.data());
    };
    auto silence = [&] {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    };
    // Sounding blocks run until the newly enabled stage stops fading, then 16 more, so every case
    // starts from a steady sounding state.
    while (stage->IsFading()) {
        sound();
        stage->ProcessBlock(work, kSilenceFrames);
    }
    for (int i = 0; i < 16; ++i) {
        sound();
        stage->ProcessBlock(work, kSilenceFrames);
    }
    // Silent blocks are fed until the stage starts skipping or the limit is reached. With skipping
    // off (when = 3) the loop always runs all 2583 blocks.
    if (when != 0) {
        const int limit = when == 3 ? kUnskippedDecayBlocks : kMaxDecayBlocks;
        for (int i = 0; i < limit && !stage->IsSkippingSilence(); ++i) {
            silence();
            stage->ProcessBlock(work, kSilenceFrames);
        }
        // With skipping on, a tail still above the limit after 5167 blocks (about 60 s) makes the
        // measurement meaningless, so the row is skipped.
        if (when != 3 && !stage->IsSkippingSilence()) {
            state.SkipWithError("the tail never fell below the skip limit");
            return;
        }
    }
    state.SetLabel(kStageNames[stageIndex]);
    for (auto _ : state) {
        // Buffers are refilled every iteration because ProcessBlock overwrote them in place.
        if (when == 0) {
            sound();
        } else {
            silence();
        }
        stage->ProcessBlock(work, kSilenceFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSilenceFrames);
}

// Registers every stage with every "when" value, 16 × 4 = 64 rows.
void StageSilenceArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"stage", "when"});
    for (int stage = 0; stage < kStageCount; ++stage) {
        for (int when = 0; when < 4; ++when) b->Args({stage, when});
    }
}
BENCHMARK(BM_StageSilence)->Apply(StageSilenceArgs);

}  // namespace
