// Host overhead per render slice: command queue, MIDI dispatch from both queues and the hand-over
// of engine notices, around the engine's own render of a 256-frame slice; and the cost of one
// parameter write on the main thread.

#include "host/SynthHost.h"

#include "platform/foundation/HostClock.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

namespace {

constexpr uint32_t kFrames = 256;

class NullListener final : public ClipParameterEventListener {
public:
    void pushParameterChange(int32_t, float) override { ++count; }
    void commitParameterChanges() override {}
    int count = 0;
};

// Whole slice with `state.range(0)` messages queued before each slice (half per queue).
void BM_HostSlice(benchmark::State& state) {
    const int queued = static_cast<int>(state.range(0));
    SynthHost host(44100.0f);
    host.resetParameters();
    NullListener listener;
    host.setParameterEventListener(&listener);
    std::vector<float> left(kFrames), right(kFrames);
    const vex::StereoBuffer buffer{left.data(), right.data()};
    uint64_t now = platform::hostTimeNow();
    int i = 0;
    for (auto _ : state) {
        // Pausing the timers costs more than the host's own work on an empty slice (it reads the
        // CPU clock), so the empty case runs without pauses.
        if (queued > 0) state.PauseTiming();
        for (int m = 0; m < queued; ++m, ++i) {
            // Pitch bends: the engine's share stays the same whatever the count, so the
            // difference to the empty case is the host's queue and dispatch work.
            const uint8_t bytes[3] = {0xE0, static_cast<uint8_t>(i % 128), 64};
            if (m % 2 == 0) {
                host.queueMidiAtOffset(m % static_cast<int>(kFrames), bytes, false);
            } else {
                host.queueMidiAtTime(now, bytes, false);
            }
        }
        if (queued > 0) state.ResumeTiming();
        host.render(now, &buffer, kFrames);
        now += platform::secondsToHostTicks(kFrames / 44100.0);
    }
    benchmark::DoNotOptimize(left.data());
    host.setParameterEventListener(nullptr);
}
BENCHMARK(BM_HostSlice)->Arg(0)->Arg(16)->Arg(256);

// Baseline: the engine's render of the same slice without the host around it.
void BM_EngineSliceOnly(benchmark::State& state) {
    SynthHost host(44100.0f);
    host.resetParameters();
    std::vector<float> left(kFrames), right(kFrames);
    vex::StereoBuffer buffer{left.data(), right.data()};
    for (auto _ : state) host.synth().Render(0, &buffer, static_cast<int32_t>(kFrames));
    benchmark::DoNotOptimize(left.data());
}
BENCHMARK(BM_EngineSliceOnly);

// One setParameter on the main thread (no notice queue attached, so only the host's own work):
// 0 while rendering with room in the command queue, 1 while rendering with the queue full (the
// write goes to the table), 2 while nothing renders (the write is applied to the engine at once).
void BM_SetParameter(benchmark::State& state) {
    const int64_t mode = state.range(0);
    SynthHost host(44100.0f);
    host.resetParameters();
    if (mode != 2) host.setRenderingActive(true);
    if (mode == 1) {
        for (std::size_t k = 0; k < SynthHost::kCommandQueueCapacity; ++k) host.setParameter(42, 0.5f);
    }
    // Continuous voice controls: the engine's share in mode 2 is a store or two, not an effect reset.
    static constexpr int32_t kIds[] = {4, 29, 30, 42, 44, 45, 46, 53, 57, 66};
    std::size_t next = 0;
    std::size_t queued = 0;
    float value = 0.0f;
    for (auto _ : state) {
        if (mode == 0 && ++queued == SynthHost::kCommandQueueCapacity) {
            state.PauseTiming();  // the renderer's share: empty the queue
            host.setRenderingActive(false);
            host.setRenderingActive(true);
            queued = 1;
            state.ResumeTiming();
        }
        host.setParameter(kIds[next], value);
        next = next + 1 == std::size(kIds) ? 0 : next + 1;
        value = value >= 1.0f ? 0.0f : value + 0.001f;
    }
    state.SetLabel(mode == 0 ? "queue has room" : mode == 1 ? "queue full" : "nothing renders");
    host.setRenderingActive(false);
}
BENCHMARK(BM_SetParameter)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
