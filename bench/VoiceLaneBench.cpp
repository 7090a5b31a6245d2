// Cost of the control and oversampled back end of one voice block (four lanes): LFO, cluster
// control with both envelopes and the amplifier response, up-sampling, filter, high-pass,
// amplifier/drive and down-sampling, per output sample, for each filter model. The input is a
// sawtooth per lane so the saturations work on a realistic signal.
#include <benchmark/benchmark.h>

#include "engine/voice/ClusterControl.h"
#include "engine/voice/HighPassStage.h"
#include "engine/voice/Lfo.h"
#include "engine/voice/Oversampling.h"
#include "engine/voice/Vca.h"
#include "engine/voice/Vcf.h"

namespace {

using namespace vex;

void BM_VoiceLaneBackEnd(benchmark::State& state) {
    VoiceParameters params;
    params.mVcf.mType = static_cast<int32_t>(state.range(0));
    params.mVcf.mResonance.SetImmediately(0.7f);
    params.mVcf.mMod3Level.SetImmediately(0.5f);
    params.mVca.mEgSource = 1;
    params.mEg1Params.mDecay = 0.4f;
    params.mEg1Params.mSustain = 0.6f;
    LfoState lfo;
    ClusterRecord cluster;
    InitClusterEnvelopes(cluster, params.mSampleRate);
    cluster.mNote = cluster.mSecondNote = 48;
    cluster.mGate = true;
    cluster.mRetrigger = true;
    UpSampler up;
    DownSampler down;
    Vcf vcf;
    HighPassStage hp;
    VcfInputs inputs{};
    float phase[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    const float step[4] = {0.0027f, 0.0031f, 0.0041f, 0.0055f};
    float sum = 0.0f;
    int64_t samples = 0;
    for (auto _ : state) {
        for (int n = 0; n < 256; ++n) {
            Lfo::Tick(lfo, params.mLfo);
            const ClusterControlOutput c = RunClusterControl(cluster, params, lfo, 0.0f);
            float gain[4];
            float in[4];
            for (int l = 0; l < 4; ++l) {
                inputs.lanePitch[l] = c.mPitch;
                inputs.velocity[l] = c.mVelocity;
                inputs.eg1[l] = c.mEg1;
                inputs.eg2[l] = c.mEg2;
                gain[l] = c.mVcaGain;
                phase[l] += step[l];
                if (phase[l] >= 1.0f) phase[l] -= 1.0f;
                in[l] = 5.0f * (2.0f * phase[l] - 1.0f);
            }
            inputs.lfoSine = lfo.mSine;
            float over[kMaxOversamplingFactor][4];
            const int count = up.Process(params.mOversamplingFactor, in, over);
            vcf.Process(params, inputs, over, count, over);
            hp.Process(params, over, count, over);
            VcaDriveStage::Process(params, gain, over, count, over);
            float out[4];
            down.Process(over, count, out);
            sum += out[0] + out[1] + out[2] + out[3];
        }
        samples += 256;
        // Keep the envelope cycling: a new note every ~0.1 s of audio.
        if ((samples & 4095) == 0) cluster.mRetrigger = true;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(samples);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoiceLaneBackEnd)->Arg(0)->Arg(1)->Arg(2)->ArgName("model");

}  // namespace
