#include "engine/voice/Vcf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp/Curves.h"
#include "engine/voice/HighPassStage.h"
#include "tests/support/AllocGuard.h"

namespace {

using namespace vex;

constexpr float kPi = 3.14159265f;

// Control voltage (semitones, 69 = 440 Hz) of a cutoff in Hz.
float ControlFor(float hz) { return 12.0f * (std::log2(hz / 440.0f) + 5.75f); }
float HzFor(float c) { return 440.0f * std::exp2(c / 12.0f - 5.75f); }

VcfInputs QuietInputs() {
    VcfInputs in{};
    for (int l = 0; l < 4; ++l) in.lanePitch[l] = 48.0f;
    return in;
}

VoiceParameters ParamsWith(int type, float cutoff, float resonance) {
    VoiceParameters p;
    p.mVcf.mType = type;
    p.mVcf.mCutoff.SetImmediately(cutoff);
    p.mVcf.mResonance.SetImmediately(resonance);
    return p;
}

// Runs the filter for n output samples with the same input row (up-sampled count = factor)
// from per-lane generator gen(sampleIndex, lane); returns every output row.
template <typename Gen>
std::vector<float> RunFilter(Vcf& vcf, const VoiceParameters& p, const VcfInputs& inputs, int n, Gen gen) {
    std::vector<float> outs;
    outs.reserve(static_cast<size_t>(n) * 4 * 4);
    const int f = p.mOversamplingFactor;
    float io[kMaxOversamplingFactor][4];
    for (int s = 0; s < n; ++s) {
        for (int k = 0; k < f; ++k)
            for (int l = 0; l < 4; ++l) io[k][l] = gen(s * f + k, l);
        vcf.Process(p, inputs, io, f, io);
        for (int k = 0; k < f; ++k)
            for (int l = 0; l < 4; ++l) outs.push_back(io[k][l]);
    }
    return outs;
}

TEST(VcfCutoffTest, KnobEndsAndModulationPaths) {
    VoiceParameters p;
    const auto knob = [](float x) { return 11.623684f + 120.0f * VcfFrequencyCurve.Lookup(x); };
    EXPECT_NEAR(HzFor(knob(0.0f)), 16.0f, 0.01f);
    EXPECT_NEAR(HzFor(knob(1.0f)), 16384.0f, 5.0f);

    struct Case {
        const char* name;
        int mod1Src, mod2Src, mod3Src;
        float l1, l2, l3, velAmount;
        float expectedOffset;  // semitones above the knob
    } cases[] = {
        {"no modulation", 0, 0, 0, 0, 0, 0, 0, 0.0f},
        {"keyboard track level 1, note 60", 0, 0, 0, 1, 0, 0, 0, 12.0f},
        {"S/H mixer source 0.5 V level 1", 1, 0, 0, 1, 0, 0, 0, 6.0f},
        {"LFO sine 0.5 at level 1", 0, 1, 0, 0, 1, 0, 0, 0.5f * 36.363636f},
        {"S/H 1 V at level 1 (12k in series)", 0, 0, 0, 0, 1, 0, 0, 36.363636f * 24812.03f / 36812.03f},
        {"ADSR 10 V at level 1", 0, 0, 0, 0, 0, 1, 0, 120.0f},
        {"AR 2 V at level 1", 0, 0, 1, 0, 0, 1, 0, 24.0f},
        {"velocity 1 with amount 0.5", 0, 0, 0, 0, 0, 0, 0.5f, 60.0f},
    };
    VcfInputs in = QuietInputs();
    in.lanePitch[0] = 60.0f;
    in.shMixerSource[0] = 0.5f;
    in.lfoSine = 0.5f;
    in.sampleHold[0] = 1.0f;
    in.eg1[0] = 10.0f;
    in.eg2[0] = 2.0f;
    in.velocity[0] = 1.0f;
    for (const Case& c : cases) {
        p.mVcf.mCutoff.SetImmediately(50.0f);
        p.mVcf.mMod1Source = c.mod1Src;
        p.mVcf.mMod2Source = c.mod2Src;
        p.mVcf.mMod3Source = c.mod3Src;
        p.mVcf.mMod1Level.SetImmediately(c.l1);
        p.mVcf.mMod2Level.SetImmediately(c.l2);
        p.mVcf.mMod3Level.SetImmediately(c.l3);
        p.mVcf.mVelocityAmount.SetImmediately(c.velAmount);
        EXPECT_NEAR(VcfCutoffControl(p, in, 0) - 50.0f, c.expectedOffset, 1e-3f) << c.name;
    }
    // Levels between the ends go through the loaded pot: half the knob gives less than half.
    p.mVcf.mMod1Source = 0;
    p.mVcf.mMod1Level.SetImmediately(0.5f);
    p.mVcf.mMod2Level.SetImmediately(0.0f);
    p.mVcf.mMod3Level.SetImmediately(0.0f);
    p.mVcf.mVelocityAmount.SetImmediately(0.0f);
    const float half = VcfCutoffControl(p, in, 0) - 50.0f;
    EXPECT_GT(half, 0.0f);
    EXPECT_LT(half, 6.0f);
}

TEST(VcfResonanceTest, ResonanceToFeedbackAndDamping) {
    struct Case {
        float r, kII, kIII, dampingI;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 2.0f},
        {1.0f, 8.0f, 8.0f, -0.05f},
        {0.9f, -1, -1, 2.0f - 2.222f * 0.9f},
        {0.95f, -1, -1, -0.05f},  // below the clamp already
    };
    for (const Case& c : cases) {
        if (c.kII >= 0) {
            EXPECT_NEAR(VcfResonanceGain(c.r, 2000.0f), c.kII, 1e-5f) << c.r;
            EXPECT_NEAR(VcfResonanceGain(c.r, 25300.0f), c.kIII, 1e-5f) << c.r;
        }
        EXPECT_NEAR(VcfModelOneDamping(c.r), c.dampingI, 1e-6f) << c.r;
    }
    // The feedback rises monotonically and the small model-II resistor keeps it low until the
    // top of the knob.
    float prev = -1.0f;
    for (int i = 0; i <= 20; ++i) {
        const float k = VcfResonanceGain(i / 20.0f, 2000.0f);
        EXPECT_GT(k, prev);
        prev = k;
    }
    EXPECT_LT(VcfResonanceGain(0.5f, 2000.0f), VcfResonanceGain(0.5f, 25300.0f));
}

TEST(VcfTest, CutoffIsHeldAt20kHzAndModelOneAbove1Hz) {
    // A control far above 20 kHz (or, for model I, far below 1 Hz) gives exactly the output of
    // the clamped cutoff.
    struct Case {
        int type;
        float extreme;
        float clampedHz;
    } cases[] = {
        {0, 200.0f, 20000.0f}, {1, 200.0f, 20000.0f}, {2, 200.0f, 20000.0f}, {0, -300.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const auto input = [](int i, int l) { return std::sin(0.01f * i * (l + 1)) * 2.0f; };
        Vcf a, b;
        const VoiceParameters pa = ParamsWith(c.type, c.extreme, 0.5f);
        const VoiceParameters pb = ParamsWith(c.type, ControlFor(c.clampedHz), 0.5f);
        const VcfInputs in = QuietInputs();
        const std::vector<float> oa = RunFilter(a, pa, in, 200, input);
        const std::vector<float> ob = RunFilter(b, pb, in, 200, input);
        // The control round trip through log2/exp2 may land a float step off 20000 / 1 Hz.
        for (size_t i = 0; i < oa.size(); ++i) ASSERT_NEAR(oa[i], ob[i], 1e-4f * (1.0f + std::fabs(ob[i]))) << c.type;
    }
}

TEST(VcfTest, LowPassesEveryModel) {
    // Cutoff 1 kHz, no resonance, small signal: 100 Hz passes, 8 kHz is at least 30 dB down.
    for (int type = 0; type < 3; ++type) {
        double rms[2] = {};
        const float freqs[2] = {100.0f, 8000.0f};
        for (int f = 0; f < 2; ++f) {
            Vcf vcf;
            const VoiceParameters p = ParamsWith(type, ControlFor(1000.0f), 0.0f);
            const float w = 2.0f * kPi * freqs[f] / 192000.0f;
            const std::vector<float> out =
                RunFilter(vcf, p, QuietInputs(), 9600, [w](int i, int) { return 0.1f * std::sin(w * i); });
            // Measure the AC part over the second half (lane 0; model I carries a small offset).
            const size_t start = out.size() / 2;
            double mean = 0.0;
            size_t n = 0;
            for (size_t i = start; i < out.size(); i += 4, ++n) mean += out[i];
            mean /= n;
            for (size_t i = start; i < out.size(); i += 4) rms[f] += (out[i] - mean) * (out[i] - mean);
            rms[f] = std::sqrt(rms[f] / n);
        }
        EXPECT_GT(rms[0], 0.1 * 0.7071 * 0.5) << "model " << type;  // passband gain above about 0.5
        EXPECT_GT(20.0 * std::log10(rms[0] / rms[1]), 30.0) << "model " << type;
    }
}

TEST(VcfTest, SilenceStaysExactlySilentInTheLadders) {
    // Models II and III cancel their input bias exactly (tanh 0.11 and tanh 0.08), so silence in
    // with resonance 0 gives exact zeros, whatever the cutoff.
    for (int type = 1; type < 3; ++type) {
        for (float hz : {16.0f, 1000.0f, 20000.0f}) {
            Vcf vcf;
            const std::vector<float> out =
                RunFilter(vcf, ParamsWith(type, ControlFor(hz), 0.0f), QuietInputs(), 4800, [](int, int) { return 0.0f; });
            for (float v : out) ASSERT_EQ(v, 0.0f) << "model " << type << " at " << hz << " Hz";
        }
    }
}

TEST(VcfTest, LaddersWithoutResonanceKeepTheFeedbackPathExact) {
    // At resonance 0 the ladders leave the feedback term out. A resonance so small that the term
    // vanishes in rounding keeps it in: both must give the same bits, and must keep the same
    // feedback state, so that raising the resonance afterwards sounds the same from either.
    for (int type = 1; type < 3; ++type) {
        Vcf without;
        Vcf with;
        VoiceParameters p0 = ParamsWith(type, ControlFor(3000.0f), 0.0f);
        VoiceParameters pTiny = ParamsWith(type, ControlFor(3000.0f), 1e-30f);
        // A loud input that never comes near zero, so the vanishing term never shows.
        const auto input = [](int i, int l) { return 0.5f + 0.45f * std::sin(0.013f * static_cast<float>(i * (l + 1))); };
        const std::vector<float> a = RunFilter(without, p0, QuietInputs(), 2000, input);
        const std::vector<float> b = RunFilter(with, pTiny, QuietInputs(), 2000, input);
        ASSERT_EQ(a, b) << "model " << type;
        p0.mVcf.mResonance.SetImmediately(0.6f);
        pTiny.mVcf.mResonance.SetImmediately(0.6f);
        const std::vector<float> c = RunFilter(without, p0, QuietInputs(), 2000, input);
        const std::vector<float> d = RunFilter(with, pTiny, QuietInputs(), 2000, input);
        EXPECT_EQ(c, d) << "model " << type;
        EXPECT_NE(a, std::vector<float>(a.size(), 0.0f));
    }
}

TEST(VcfTest, ModelOneSilenceSettlesToItsSmallOffset) {
    // Model I carries an op-amp offset (x + 0.01 in its input path): silence settles to a small
    // constant, which the following high-pass stage removes.
    Vcf vcf;
    const std::vector<float> out =
        RunFilter(vcf, ParamsWith(0, ControlFor(1000.0f), 0.0f), QuietInputs(), 4800, [](int, int) { return 0.0f; });
    const float last = out.back();
    EXPECT_LT(std::fabs(last), 0.05f);
    EXPECT_NEAR(out[out.size() - 400], last, 1e-6f);
}

TEST(VcfTest, ModelOneInputReachesTheOutputOneStepLater) {
    VoiceParameters p = ParamsWith(0, ControlFor(2000.0f), 0.3f);
    p.mOversamplingFactor = 1;
    Vcf a, b;
    float ia[kMaxOversamplingFactor][4] = {{1.0f, 1.0f, 1.0f, 1.0f}};
    float ib[kMaxOversamplingFactor][4] = {};
    const VcfInputs in = QuietInputs();
    a.Process(p, in, ia, 1, ia);
    b.Process(p, in, ib, 1, ib);
    EXPECT_EQ(ia[0][0], ib[0][0]);
    float za[kMaxOversamplingFactor][4] = {};
    float zb[kMaxOversamplingFactor][4] = {};
    a.Process(p, in, za, 1, za);
    b.Process(p, in, zb, 1, zb);
    EXPECT_NE(za[0][0], zb[0][0]);
}

TEST(VcfTest, TypeSwitchClearsOnlyTheNewlySelectedModel) {
    Vcf vcf;
    const VcfInputs in = QuietInputs();
    const auto drive = [](int i, int l) { return std::sin(0.05f * i + l); };
    // Run model I, then fill model II's state by hand to see whether the switch clears it.
    RunFilter(vcf, ParamsWith(0, 80.0f, 0.5f), in, 50, drive);
    const float s1 = vcf.mS1[2];
    const float s2 = vcf.mS2[2];
    ASSERT_NE(s1, 0.0f);
    vcf.mY2[1][2] = 0.7f;
    vcf.mT2[3][2] = 0.3f;
    vcf.mFb2[2] = 0.2f;

    // I -> II: model II starts from zero; model I's state is kept.
    float io[kMaxOversamplingFactor][4] = {};
    vcf.Process(ParamsWith(1, 80.0f, 0.0f), in, io, 4, io);
    EXPECT_EQ(vcf.mVcfType, 1);
    EXPECT_EQ(vcf.mS1[2], s1);
    EXPECT_EQ(vcf.mS2[2], s2);
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) EXPECT_EQ(io[k][l], 0.0f);  // zero state + silence + r = 0

    // Give model II some state, then II -> I: model I starts from zero, model II is kept.
    RunFilter(vcf, ParamsWith(1, 80.0f, 0.5f), in, 50, drive);
    const float y2 = vcf.mY2[3][1];
    ASSERT_NE(y2, 0.0f);
    float silent[kMaxOversamplingFactor][4] = {};
    vcf.Process(ParamsWith(0, 80.0f, 0.0f), in, silent, 1, silent);
    EXPECT_EQ(vcf.mY2[3][1], y2);
    // One step from a cleared model I: only the offset has entered (s1 stays 0 on the first step).
    EXPECT_EQ(vcf.mS1[1], 0.0f);
    EXPECT_EQ(silent[0][1], 0.0f);
}

TEST(VcfTest, LaneResetClearsTheCurrentModelInThatLaneOnly) {
    Vcf vcf;
    RunFilter(vcf, ParamsWith(2, 90.0f, 0.7f), QuietInputs(), 30, [](int i, int) { return std::sin(0.1f * i); });
    vcf.mS1[1] = 0.5f;  // model I state is not the current one
    vcf.ResetLane(1);
    for (int st = 0; st < 4; ++st) EXPECT_EQ(vcf.mY3[st][1], 0.0f);
    EXPECT_EQ(vcf.mFb3[1], 0.0f);
    EXPECT_NE(vcf.mY3[3][0], 0.0f);
    EXPECT_EQ(vcf.mS1[1], 0.5f);
    vcf.ResetLane(7);  // out of range: ignored
}

TEST(VcfTest, EveryModelStaysBoundedAtFullResonance) {
    // Ten seconds at 48 kHz (x4) per model, resonance 1, the four lanes driven with silence,
    // a 10 V step, a 10 V sine sweeping the cutoff region and a 10 V square, while the cutoff
    // is swept by the LFO path across the whole range.
    for (int type = 0; type < 3; ++type) {
        Vcf vcf;
        VoiceParameters p = ParamsWith(type, ControlFor(1000.0f), 1.0f);
        p.mVcf.mMod2Source = 1;  // LFO sine
        p.mVcf.mMod2Level.SetImmediately(1.0f);
        VcfInputs in = QuietInputs();
        float peak = 0.0f;
        bool finite = true;
        float io[kMaxOversamplingFactor][4];
        const int samples = 480000;
        for (int s = 0; s < samples; ++s) {
            in.lfoSine = 0.5475954f * std::sin(2.0f * kPi * 0.3f * s / 48000.0f) * 3.0f;  // +-60 semitones
            for (int k = 0; k < 4; ++k) {
                const int i = s * 4 + k;
                io[k][0] = 0.0f;
                io[k][1] = s < 24000 ? 0.0f : 10.0f;
                io[k][2] = 10.0f * std::sin(2.0f * kPi * 220.0f * static_cast<float>(i % 192000) / 192000.0f);
                io[k][3] = ((s / 96) % 2) ? 10.0f : -10.0f;
            }
            vcf.Process(p, in, io, 4, io);
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 4; ++l) {
                    finite = finite && std::isfinite(io[k][l]);
                    peak = std::max(peak, std::fabs(io[k][l]));
                }
        }
        EXPECT_TRUE(finite) << "model " << type;
        EXPECT_LT(peak, 30.0f) << "model " << type;
        EXPECT_GT(peak, 1.0f) << "model " << type;  // it does resonate
    }
}

TEST(VcfTest, ProcessDoesNotAllocate) {
    Vcf vcf;
    HighPassStage hp;
    const VoiceParameters p = ParamsWith(1, 70.0f, 0.5f);
    const VcfInputs in = QuietInputs();
    float io[kMaxOversamplingFactor][4] = {{1, 2, 3, 4}};
    EXPECT_NO_ALLOC({
        vcf.Process(p, in, io, 4, io);
        hp.Process(p, io, 4, io);
    });
}

TEST(HighPassStageTest, StepResponseAndDcRemoval) {
    VoiceParameters p;  // knob 0: 25.569 Hz at 192 kHz
    const float g = p.mHpf.mHighPassCoefficients.g;
    const float d = p.mHpf.mHighPassCoefficients.d;
    ASSERT_GT(g, 0.99f);
    ASSERT_LT(d, 1.0f);
    HighPassStage hp;
    float io[kMaxOversamplingFactor][4];
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) io[k][l] = 1.0f;
    hp.Process(p, io, 4, io);
    EXPECT_FLOAT_EQ(io[0][0], 0.989f * g);
    EXPECT_FLOAT_EQ(io[1][0], 0.989f * d * g);
    // A constant input decays away: after one second at 192 kHz nothing of it is left.
    for (int s = 0; s < 48000; ++s) {
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < 4; ++l) io[k][l] = 1.0f;
        hp.Process(p, io, 4, io);
    }
    EXPECT_LT(std::fabs(io[3][0]), 1e-6f);
    hp.ResetLane(2);
    EXPECT_EQ(hp.mLastOutput[2], 0.0f);
    EXPECT_EQ(hp.mLastScaledInput[2], 0.0f);
    EXPECT_NE(hp.mLastScaledInput[1], 0.0f);
}

}  // namespace
