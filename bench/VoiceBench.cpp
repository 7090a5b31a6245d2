// Cost of one voice block (four lanes) per output sample, of two blocks rendered as a pair, and
// of the oscillator pair alone.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/voice/VoiceBlock.h"

namespace {

// Gives a block three mixer gains and VCO2 synced with a coarse setting of 7, then starts each of
// its four lanes with its own seeds, pitch and unit gain.
void SetUpBlock(vex::VoiceParameters& params, vex::VoiceBlock& block) {
    params.mAudioMixer.mVco1Gain = vex::LoadedPotGain(1.0f);
    params.mAudioMixer.mVco2Gain = vex::LoadedPotGain(0.7f);
    params.mAudioMixer.mNoiseRingGain = vex::LoadedPotGain(0.3f);
    params.mVco2.mSourceOrSync = 1;
    params.mVco2.mCoarse.SetImmediately(7.0f);
    for (int l = 0; l < 4; ++l) {
        // Seeds differ per lane: lane 0 gets 1, 2, 3, 4, 5 and lane 3 gets 34, 41, 54, 61, 74.
        block.SeedLane(l, 11u * l + 1, 13u * l + 2, 17u * l + 3, 19u * l + 4, 23u * l + 5);
        // Pitches 48, 51, 54 and 57, three apart.
        block.mPitch[l] = 48.0f + 3.0f * l;
        block.mVcaGain[l] = 1.0f;
        vex::StartVoiceLane(block, l, params, l, 4);
    }
}

void BM_VoiceBlockSample(benchmark::State& state) {
    vex::VoiceParameters params;
    // The rate goes into params before SetUpBlock, so the lanes are started with it already in
    // place.
    vex::ApplyVoiceSampleRate(params, 44100.0f);
    vex::VoiceBlock block;
    SetUpBlock(params, block);
    vex::VoiceLfoTap lfo;
    int n = 0;
    for (auto _ : state) {
        lfo.mSine = 0.3f;
        // Bit 10 of n flips the square every 1024 samples: false for n 1 to 1023, true for 1024 to
        // 2047.
        lfo.mSquareHigh = (++n & 1024) != 0;
        const vex::VoiceBlockOutput out = vex::RenderVoiceBlock(block, params, lfo);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoiceBlockSample);

// Two blocks (eight lanes) per output sample, their filters side by side, as the voice
// manager renders them when both blocks sound.
void BM_VoiceBlockPairSample(benchmark::State& state) {
    vex::VoiceParameters params;
    vex::ApplyVoiceSampleRate(params, 44100.0f);
    // Both blocks get the same settings and seeds from SetUpBlock.
    vex::VoiceBlock blocks[2];
    SetUpBlock(params, blocks[0]);
    SetUpBlock(params, blocks[1]);
    vex::VoiceLfoTap lfo;
    int n = 0;
    for (auto _ : state) {
        lfo.mSine = 0.3f;
        lfo.mSquareHigh = (++n & 1024) != 0;
        vex::VoiceBlockOutput a, b;
        vex::RenderVoiceBlockPair(blocks[0], blocks[1], params, lfo, a, b);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoiceBlockPairSample);

void BM_OscillatorPairSample(benchmark::State& state) {
    vex::VoiceParameters params;
    vex::ApplyVoiceSampleRate(params, 44100.0f);
    vex::VoiceBlock block;
    SetUpBlock(params, block);
    // Inputs start zeroed and get only the lane pitches; this case ticks just the oscillator pair.
    vex::VcoInputs in{};
    for (int l = 0; l < 4; ++l) in.lanePitch[l] = 48.0f + 3.0f * l;
    for (auto _ : state) {
        block.mOscillators.Tick(params, in);
        // Keeping the ring output alive stops the tick from being optimised away.
        benchmark::DoNotOptimize(block.mOscillators.mRing.mOutput);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OscillatorPairSample);

}  // namespace
