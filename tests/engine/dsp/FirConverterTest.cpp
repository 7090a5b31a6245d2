/*
 * Tests the CFsCwInterpolation polyphase FIR sample-rate converter, built from a 384-tap prototype
 * split across the phases. SetRatio turns the rates and phase count into a fixed-point step
 * counted in 16384 sub-steps per phase; the step is phases · 16384 · inRate / outRate, truncated.
 * Process carries the fractional read position across blocks of any size. The tests check its
 * gain, passband, stopband and delay, its channel limits and rejection of bad rates, repeated
 * rebuilds, and that Process does not allocate. A final test keeps AdvanceSilent in lockstep with
 * processing zeros.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/dsp/FscCwInterpolation.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Runs a mono signal through a converter in blocks; returns every output sample.
std::vector<float> Convert(CFsCwInterpolation& c, const std::vector<float>& in, int block) {
    std::vector<float> out;
    // Allows up to eight output frames per input frame plus 16 spare, more than the ratios passed
    // through Convert produce.
    std::vector<float> buf(static_cast<size_t>(block) * 8 + 16);
    for (size_t i = 0; i < in.size(); i += static_cast<size_t>(block)) {
        // The last block is shorter when the input length is not a multiple of the block size.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.size() - i));
        const float* ins[1] = {in.data() + i};
        float* outs[1] = {buf.data()};
        // Process returns how many frames it wrote, which varies from block to block with the
        // ratio.
        const int m = c.Process(ins, outs, n);
        out.insert(out.end(), buf.begin(), buf.begin() + m);
    }
    return out;
}

std::vector<float> Sine(double freq, double rate, size_t n, double amp = 0.5) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(amp * std::sin(2.0 * kPi * freq * i / rate));
    return s;
}

double Rms(const std::vector<float>& x, size_t from) {
    double acc = 0.0;
    for (size_t i = from; i < x.size(); ++i) acc += double(x[i]) * x[i];
    // Starting at `from` skips the filter's start-up transient.
    return std::sqrt(acc / double(x.size() - from));
}

// One parameter row: the rates and phase count for SetRatio, plus the step and taps per branch
// that a 384-tap prototype should give.
struct RatioCase {
    int inRate;
    float outRate;
    int phases;
    int64_t step;
    int taps;
};

class ConverterRatios : public ::testing::TestWithParam<RatioCase> {};

TEST_P(ConverterRatios, StepBranchesAndTapsFollowTheRatio) {
    const RatioCase rc = GetParam();
    CFsCwInterpolation c(2);
    c.SetStopbandAttenuation(85.0);
    ASSERT_TRUE(c.SetRatio(384, rc.inRate, 22000, rc.phases, rc.outRate, 0.0));
    // Positions count 16384 sub-steps per phase.
    EXPECT_EQ(c.GetPhases(), rc.phases * 16384);
    EXPECT_EQ(c.GetStep(), rc.step);
    // One branch beyond the phase count is built.
    EXPECT_EQ(c.BranchCount(), rc.phases + 1);
    // The 384 taps are split evenly across the phases, for example 384/16 = 24.
    EXPECT_EQ(c.TapsPerBranch(), rc.taps);
    // The extra branch is branch 0 advanced by one tap.
    for (int k = 0; k + 1 < rc.taps; ++k) EXPECT_EQ(c.Branch(rc.phases)[k], c.Branch(0)[k + 1]);
}

TEST_P(ConverterRatios, OutputCountTracksRatioOverManyBlocks) {
    const RatioCase rc = GetParam();
    CFsCwInterpolation c(2);
    ASSERT_TRUE(c.SetRatio(384, rc.inRate, 22000, rc.phases, rc.outRate, 0.0));
    // 777 is the largest block used. At the widest ratio here (44100 to 96000) it yields about
    // 1691 frames, well within the 4096-frame outputs.
    std::vector<float> in(777, 0.25f), outL(4096), outR(4096);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    int64_t total = 0;
    const int blocks = 200;
    const int sizes[] = {777, 1, 64, 512, 13};
    int64_t inputs = 0;
    for (int b = 0; b < blocks; ++b) {
        const int n = sizes[b % 5];
        const int m = c.Process(ins, outs, n);
        // Each block may differ from n · phases · 16384 / step by at most one frame. For example,
        // 44100 to 48000 with n = 512 gives 512 · 262144 / 240844 ≈ 557.3.
        const double expected = n * double(rc.step == 0 ? 1 : rc.phases * 16384) / double(rc.step);
        EXPECT_LE(std::abs(m - expected), 1.0 + 1e-9) << "block " << b;
        total += m;
        inputs += n;
    }
    // Over the whole run the carried fraction keeps the count within one frame of exact.
    const double exact = double(inputs) * double(rc.phases) * 16384.0 / double(rc.step);
    EXPECT_LE(std::abs(double(total) - exact), 1.0);
}

TEST_P(ConverterRatios, DcGainIsUnityAndPassbandIsFlat) {
    const RatioCase rc = GetParam();
    CFsCwInterpolation c(1);
    c.SetStopbandAttenuation(85.0);
    ASSERT_TRUE(c.SetRatio(384, rc.inRate, 22000, rc.phases, rc.outRate, 0.0));
    const std::vector<float> dc(4000, 0.5f);
    const std::vector<float> y = Convert(c, dc, 256);
    // After 500 output frames the filter is full, so a 0.5 DC input must come out at 0.5 within
    // 2e-3.
    for (size_t i = 500; i < y.size(); ++i) ASSERT_NEAR(y[i], 0.5f, 2e-3f) << i;

    // Reset brings the read position back to 0 before the tone run.
    c.Reset();
    const std::vector<float> tone = Sine(1000.0, rc.inRate, 20000);
    const std::vector<float> z = Convert(c, tone, 300);
    // A 1 kHz sine of amplitude 0.5 has RMS 0.5/√2 ≈ 0.3536; matching it after skipping 1000
    // frames shows the passband is flat there.
    EXPECT_NEAR(Rms(z, 1000), 0.5 / std::sqrt(2.0), 3e-3);
}

// The 96000 and 192000 rows halve and quarter the phase count, which doubles and quadruples the
// taps per branch. Their step stays equal to the 48000 row because phases times input rate is
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    PhaserRates, ConverterRatios,
    ::testing::Values(RatioCase{44100, 44100.0f, 16, 262144, 24},   // 1:1
                      RatioCase{44100, 48000.0f, 16, 240844, 24},   // trunc(16*44100*16384/48000)
                      RatioCase{48000, 44100.0f, 16, 285326, 24},   // trunc(16*48000*16384/44100)
                      RatioCase{96000, 44100.0f, 8, 285326, 48},
                      RatioCase{192000, 44100.0f, 4, 285326, 96},
                      RatioCase{44100, 96000.0f, 16, 120422, 24}));

TEST(FirConverter, UnityRatioGivesOneOutputPerInputDelayedByTheFilter) {
    CFsCwInterpolation c(1);
    // Equal rates give exactly one output frame per input frame.
    ASSERT_TRUE(c.SetRatio(384, 44100, 22000, 16, 44100.0f, 0.0));
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> y = Convert(c, impulse, 64);
    ASSERT_EQ(y.size(), 64u);
    // The prototype's centre (tap 191.5 at 16x) lies about 12 input samples in.
    size_t peak = 0;
    for (size_t i = 1; i < y.size(); ++i)
        if (std::abs(y[i]) > std::abs(y[peak])) peak = i;
    // 191.5 / 16 ≈ 11.97 input frames; allowing 11 or 12 covers a centre that falls between output
    // frames.
    EXPECT_GE(peak, 11u);
    EXPECT_LE(peak, 12u);
}

TEST(FirConverter, StopbandIsAttenuatedWhenDecimating) {
    CFsCwInterpolation c(1);
    c.SetStopbandAttenuation(85.0);
    // When decimating 96 kHz to 44.1 kHz, a 32 kHz tone lies above both the 22 kHz cutoff and the
    // output Nyquist frequency of 22050 Hz.
    ASSERT_TRUE(c.SetRatio(384, 96000, 22000, 8, 44100.0f, 0.0));
    const std::vector<float> high = Sine(32000.0, 96000.0, 40000, 1.0);
    const std::vector<float> y = Convert(c, high, 2048);
    EXPECT_LT(Rms(y, 500), 1e-3 * (1.0 / std::sqrt(2.0)));  // below -60 dB
}

TEST(FirConverter, ZeroFramesKeepsTheFractionalPosition) {
    CFsCwInterpolation c(1);
    ASSERT_TRUE(c.SetRatio(384, 44100, 22000, 16, 48000.0f, 0.0));
    std::vector<float> in(100, 0.1f), out(200);
    const float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    // 37 inputs at 44100 to 48000 leave the read position partway between whole input frames.
    c.Process(ins, outs, 37);
    const int64_t before = c.ReadPosition();
    EXPECT_NE(before % c.GetPhases(), 0);
    // A zero-length call writes nothing and leaves the position untouched.
    EXPECT_EQ(c.Process(ins, outs, 0), 0);
    EXPECT_EQ(c.ReadPosition(), before);
    c.Reset();
    EXPECT_EQ(c.ReadPosition(), 0);
}

TEST(FirConverter, ChannelsAreIndependentAndIdenticalForIdenticalInput) {
    CFsCwInterpolation c(20);  // cut to 8
    EXPECT_EQ(c.Channels(), 8);
    ASSERT_TRUE(c.SetRatio(384, 48000, 22000, 16, 44100.0f, 0.0));
    std::vector<float> a = Sine(440.0, 48000.0, 512), zero(512, 0.0f);
    std::vector<std::vector<float>> out(8, std::vector<float>(600));
    const float* ins[8] = {a.data(), zero.data(), a.data(), zero.data(),
                           a.data(), zero.data(), a.data(), zero.data()};
    float* outs[8];
    for (int i = 0; i < 8; ++i) outs[i] = out[size_t(i)].data();
    const int m = c.Process(ins, outs, 512);
    // At 48000 to 44100, 512 inputs give about 512 · 44100 / 48000 ≈ 470 frames.
    ASSERT_GT(m, 400);
    for (int i = 0; i < m; ++i) {
        // Channels 0 and 6 share an input, so they must match bit for bit. Channel 1's zero input
        // must stay exactly zero, so no signal crosses between channels.
        ASSERT_EQ(out[0][size_t(i)], out[6][size_t(i)]);
        ASSERT_EQ(out[1][size_t(i)], 0.0f);
    }
}

TEST(FirConverter, LimitsOnChannelsAndPhases) {
    CFsCwInterpolation none(0);
    EXPECT_EQ(none.Channels(), 0);
    // With no channels, Process returns 0 even with null pointers and a non-zero frame count.
    EXPECT_EQ(none.Process(nullptr, nullptr, 100), 0);

    CFsCwInterpolation c(1);
    // A phase count of 4000 is limited to 511 phases, which gives 512 branches with the extra one.
    ASSERT_TRUE(c.SetRatio(384, 44100, 22000, 4000, 44100.0f, 0.0));
    EXPECT_EQ(c.GetPhases(), 511 * 16384);
    EXPECT_EQ(c.BranchCount(), 512);
}

TEST(FirConverter, InvalidRatesAreRejectedAndProduceSilenceWithoutHanging) {
    CFsCwInterpolation c(1);
    // Zero, negative, NaN and infinite output rates are all rejected.
    for (float bad : {0.0f, -48000.0f, NAN, INFINITY}) {
        EXPECT_FALSE(c.SetRatio(384, 44100, 22000, 16, bad, 0.0));
        std::vector<float> in(64, 1.0f), out(64, 7.0f);
        const float* ins[1] = {in.data()};
        float* outs[1] = {out.data()};
        // After a rejected SetRatio, Process still reports all 64 frames and overwrites the 7.0
        // fill with zeros.
        EXPECT_EQ(c.Process(ins, outs, 64), 64);
        for (float v : out) EXPECT_EQ(v, 0.0f);
    }
    // An input rate of 0 is rejected too.
    EXPECT_FALSE(c.SetRatio(384, 0, 22000, 16, 44100.0f, 0.0));
}

// Run under AddressSanitizer: re-building with a different phase count and then destroying
// must release exactly the branches that were built (no leak, no double free).
TEST(FirConverter, SetRatioTwiceThenDestructionIsClean) {
    auto c = std::make_unique<CFsCwInterpolation>(2);
    ASSERT_TRUE(c->SetRatio(384, 48000, 22000, 16, 44100.0f, 0.0));
    EXPECT_EQ(c->BranchCount(), 17);
    ASSERT_TRUE(c->SetRatio(384, 96000, 22000, 8, 44100.0f, 0.0));
    EXPECT_EQ(c->BranchCount(), 9);
    ASSERT_TRUE(c->SetRatio(384, 192000, 22000, 4, 44100.0f, 0.0));
    EXPECT_EQ(c->BranchCount(), 5);
    // 192000 Hz with 4 phases gives 384/4 = 96 taps per branch.
    EXPECT_EQ(c->TapsPerBranch(), 96);
    ASSERT_TRUE(c->SetRatio(384, 44100, 22000, 16, 48000.0f, 0.0));
    EXPECT_EQ(c->BranchCount(), 17);
    std::vector<float> in(2048, 0.3f), out(2400);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    // Upsampling 44100 to 48000 turns 2048 inputs into about 2229 frames, so the count exceeds
    // 2048 and fits the 2400-frame buffer.
    EXPECT_GT(c->Process(ins, outs, 2048), 2048);
    // Destroying the converter here releases the branches from the last, 17-branch build.
    c.reset();
}

TEST(FirConverter, ProcessDoesNotAllocate) {
    CFsCwInterpolation c(2);
    ASSERT_TRUE(c.SetRatio(384, 44100, 22000, 16, 48000.0f, 0.0));
    std::vector<float> in(2048, 0.3f), outL(2400), outR(2400);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    // Four full 2048-frame calls run under the allocation guard; each writes about 2229 frames,
    // within the 2400-frame outputs.
    EXPECT_NO_ALLOC(for (int i = 0; i < 4; ++i) c.Process(ins, outs, 2048));
}

TEST(ConverterSilence, AdvanceSilentMovesAsProcessingSilenceWould) {
    // One converter processes zeros, the other only moves on; block by block they write the same
    // number of frames and keep the same read position, and once a signal follows, the same
    // samples come out of both.
    struct Rates {
        int inRate;
        float outRate;
        int phases;
    };
    // The cases cover downsampling, upsampling, 2:1 and 1:2, and a halved phase count at 96 kHz.
    const Rates cases[] = {{48000, 44100.0f, 16}, {44100, 48000.0f, 16}, {96000, 44100.0f, 8},
                           {44100, 22050.0f, 16}, {22050, 44100.0f, 16}};
    // Single-frame and odd block lengths make the carried fraction take many different values.
    const int blocks[] = {512, 1, 37, 2048, 300, 129};
    for (const Rates& r : cases) {
        SCOPED_TRACE(r.inRate);
        CFsCwInterpolation processed(2);
        CFsCwInterpolation advanced(2);
        for (CFsCwInterpolation* c : {&processed, &advanced}) {
            ASSERT_TRUE(c->SetRatio(384, r.inRate, 20000, r.phases, r.outRate, 0.0));
        }
        std::vector<float> zeros(2048, 0.0f), outL(8192), outR(8192);
        const float* ins[2] = {zeros.data(), zeros.data()};
        float* outs[2] = {outL.data(), outR.data()};
        for (int round = 0; round < 40; ++round) {
            const int n = blocks[round % 6];
            EXPECT_EQ(advanced.AdvanceSilent(n), processed.Process(ins, outs, n)) << "round " << round;
            EXPECT_EQ(advanced.ReadPosition(), processed.ReadPosition());
        }
        // Processing only zeros leaves the history peak at 0.
        EXPECT_EQ(processed.HistoryPeak(), 0.0f);
        const std::vector<float> tone = Sine(1000.0, r.inRate, 512);
        std::vector<float> a(8192), b(8192);
        const float* toneIns[2] = {tone.data(), tone.data()};
        // Both converters write channel 1 into the shared outR, and only channel 0 is compared.
        float* outsA[2] = {a.data(), outR.data()};
        const int ma = processed.Process(toneIns, outsA, 512);
        float* outsB[2] = {b.data(), outR.data()};
        const int mb = advanced.Process(toneIns, outsB, 512);
        ASSERT_EQ(ma, mb);
        // Bit-identical output shows that AdvanceSilent left the history equivalent to having
        // processed zeros.
        for (int k = 0; k < ma; ++k) ASSERT_EQ(a[k], b[k]) << "frame " << k;
        EXPECT_GT(advanced.HistoryPeak(), 0.1f);
        // ClearHistory zeroes the stored samples, so the peak drops back to 0.
        advanced.ClearHistory();
        EXPECT_EQ(advanced.HistoryPeak(), 0.0f);
    }
}

}  // namespace
