// Host overhead per render slice: command queue, MIDI dispatch from both queues and the hand-over
// of engine notices, around the engine's own render of a 256-frame slice.

#include "host/SynthHost.h"

#include "platform/foundation/HostClock.h"

#include <benchmark/benchmark.h>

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
        state.PauseTiming();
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
        state.ResumeTiming();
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

}  // namespace
