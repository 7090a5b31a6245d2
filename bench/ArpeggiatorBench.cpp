// Cost of one 512-frame arpeggiator block: idle pass-through, and a running sequence.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/arpeggiator/Arpeggiator.h"

namespace {

using vex::arpeggiator::Arpeggiator;

// Counts every event the arpeggiator hands out; the count goes to DoNotOptimize after the loop so
// the output work cannot be dropped.
class CountingListener : public vex::arpeggiator::ArpeggiatorListener {
public:
    void OnArpeggiatorOutput(const std::vector<vex::SynthEvent>& events) override { count += events.size(); }
    size_t count = 0;
};

void BM_ArpeggiatorOffPassThrough(benchmark::State& state) {
    Arpeggiator arp;
    CountingListener listener;
    arp.AddListener(&listener);
    for (auto _ : state) {
        // Each timed pass queues 64 messages: even i is a 0x90 note-on and odd i a 0x80 note-off,
        // with pitches cycling 60 to 71 and offsets i * 8 (0 to 504), all inside the 512-frame
        // block. For example, i = 3 releases note 63 at frame 24.
        for (int32_t i = 0; i < 64; ++i) arp.ReceiveMidiMessage(i % 2 ? 0x80 : 0x90, 60 + (i % 12), 100, i * 8);
        arp.Process(512);
    }
    benchmark::DoNotOptimize(listener.count);
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_ArpeggiatorOffPassThrough);

// A held chord of `range(0)` notes at the fastest step rate, with four gliding motion lanes.
void BM_ArpeggiatorRunning(benchmark::State& state) {
    Arpeggiator arp;
    CountingListener listener;
    arp.AddListener(&listener);
    arp.SetParameter(vex::arpeggiator::kArpSettingState, 1.0f);  // LATCH
    arp.SetParameter(vex::arpeggiator::kArpSettingType, 1.0f);   // CHORD
    arp.SetParameter(vex::arpeggiator::kArpSettingSyncFreq, 0.0f);
    arp.SetTempo(300.0f);
    for (int32_t lane = 0; lane < 4; ++lane) {
        arp.SetParameter(vex::arpeggiator::kArpSettingGlide + static_cast<uint32_t>(lane), 0.5f);
        // Lanes 4 to 7 each get the repeating step pattern 0, 0.25, 0.5, 0.75.
        for (int32_t step = 0; step < 16; ++step) arp.SetStepValue(4 + lane, step, (step % 4) * 0.25f);
    }
    for (int32_t step = 0; step < 16; ++step) {
        // Lane 0 steps run from 0.5 to 0.5 + 4/24 (about 0.667); lane 2 steps run 0, 0.2, …, 0.8.
        arp.SetStepValue(0, step, (step % 5) / 24.0f + 0.5f);
        arp.SetStepValue(2, step, (step % 5) / 5.0f);
        arp.SetStepValue(3, step, 4.0f / 6.0f);
    }
    const int32_t notes = static_cast<int32_t>(state.range(0));
    // All note-ons are at offset 0, starting at note 36, so Arg(32) holds notes 36 to 67.
    for (int32_t i = 0; i < notes; ++i) arp.ReceiveMidiMessage(0x90, static_cast<uint32_t>(36 + i), 100, 0);
    // The block that takes in the held chord runs before the timed loop, so every timed block
    // belongs to a running sequence.
    arp.Process(512);
    for (auto _ : state) arp.Process(512);
    benchmark::DoNotOptimize(listener.count);
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_ArpeggiatorRunning)->Arg(3)->Arg(32);

}  // namespace
