/*
 * Checks ShimmerVerb, a 20-parameter reverb addressed by index, and its ShimmerPitchShifter.
 * MakeShimmer applies the fixed settings that the Reverb construction test reads back. RunShimmer
 * drives it in place, block by block, through ProcessStereo. The tests pin construction values and
 * delay lengths and map single parameters to read-back values. They then check the signal: exact
 * dry output at mix 0, exact silence after Reset, an octave-up shifter, a freeze that keeps its
 * loop, a sample-and-hold period and clamped output under loud noise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/effector/ShimmerVerb.h"
#include "tests/engine/effector/ReverbTestSupport.h"
#include "tests/support/AllocGuard.h"

using vex::effector::ShimmerPitchShifter;
using vex::effector::ShimmerVerb;
using namespace reverb_test;

namespace {

// A shimmer reverb with the fixed settings the reverb stage gives it.
std::unique_ptr<ShimmerVerb> MakeShimmer() {
    // From the mapping table below, index 10 at 1 gives shimmer amount 1, 17 at 0 gives a hold
    // period of 1 sample, and 11 at 0.25 gives a one-minus-r send factor near 0.9117. The Reverb
    // test reads pan depth 0 after index 16 at 0.
    auto s = std::make_unique<ShimmerVerb>();
    s->SetParameter(10, 1.0f);
    s->SetParameter(16, 0.0f);
    s->SetParameter(14, 0.0f);
    s->SetParameter(17, 0.0f);
    s->SetParameter(11, 0.25f);
    // Index 12 at 0.9 sets the send factor c from t = 2 × 0.9 − 0.7 = 1.1.
    s->SetParameter(12, 0.9f);
    return s;
}

void RunShimmer(ShimmerVerb& s, Stereo& signal, int block = kBlock) {
    RunInBlocks(signal, [&](auto in, auto out, int n) { s.ProcessStereo(in, out, n); }, block);
}

}  // namespace

TEST(ShimmerVerb, ConstructionState) {
    ShimmerVerb s;
    EXPECT_EQ(s.GetBufferLength(), 294912);
    EXPECT_EQ(s.GetNumParameters(), 20);
    EXPECT_STREQ(s.GetName(), "ShimmerVerb");
    // Four diffuser and four comb delay lengths, fixed at construction.
    EXPECT_EQ(s.Lengths().diffuser, (std::array<uint32_t, 4>{1281, 2391, 1699, 1042}));
    EXPECT_EQ(s.Lengths().comb, (std::array<uint32_t, 4>{6525, 6084, 5467, 5070}));
    EXPECT_NEAR(s.DecayTables()[3][127], -0.92366f, 1e-5f);
    EXPECT_FLOAT_EQ(s.InputFilter().LowShelfGain(), 0.7f);
    EXPECT_FLOAT_EQ(s.DirectFeed(), 0.5f);
    EXPECT_FALSE(s.IsFrozen());
    // The pitch shifter starts an octave up, 0 cents, window 150 ms.
    EXPECT_EQ(s.PitchShifter().Semitones(), 12);
    EXPECT_EQ(s.PitchShifter().Cents(), 0);
    EXPECT_EQ(s.PitchShifter().WindowSteps(), 150);
    // The coarse and fine targets of 0.5 and 0.25 correspond to +12 semitones and 0 cents.
    EXPECT_FLOAT_EQ(s.PitchShifter().CoarseTarget(), 0.5f);
    EXPECT_FLOAT_EQ(s.PitchShifter().FineTarget(), 0.25f);
}

TEST(ShimmerVerb, ParameterMappings) {
    const double fs = 44100.0;
    struct Case {
        uint32_t index;
        float value;
        float (*read)(const ShimmerVerb&);
        double expected;
        double tolerance;
    };
    // Decay is 0.1 + 126.9 × value with the value clamped, so 2 gives 127. Damping at 0.5 and 0.75
    // gives poles for 6 kHz and 16 kHz. The send factor c uses a cutoff of 1.1 × 19980 + 20 =
    // 21998 Hz. The hold period is not linear: 1e-6 already gives about 2.92 samples. NaN and an
    // unknown index both leave the mix target at 0.
    const Case cases[] = {
        {0, 1.0f, [](const ShimmerVerb& s) { return s.DecayValue(); }, 127.0, 1e-4},
        {0, 0.0f, [](const ShimmerVerb& s) { return s.DecayValue(); }, 0.1, 1e-6},
        {0, 2.0f, [](const ShimmerVerb& s) { return s.DecayValue(); }, 127.0, 1e-4},
        {1, 0.5f, [](const ShimmerVerb& s) { return s.MixTarget(); }, 0.25, 0},
        {3, 0.5f, [](const ShimmerVerb& s) { return s.DampingPole(); }, std::exp(-2 * M_PI * 6000 / fs), 1e-6},
        {3, 0.75f, [](const ShimmerVerb& s) { return s.DampingPole(); }, std::exp(-2 * M_PI * 16000 / fs), 1e-6},
        {3, 1.0f, [](const ShimmerVerb& s) { return s.DampingPole(); }, 0.0, 0},  // beyond 20 kHz
        {4, 1.0f, [](const ShimmerVerb& s) { return s.InputGain(); }, 0.5, 0},
        {5, 0.0f, [](const ShimmerVerb& s) { return s.InputFilter().HighShelfGain(); }, 0.1, 1e-7},
        {6, 1.0f, [](const ShimmerVerb& s) { return s.InputFilter().LowShelfGain(); }, 1.0, 1e-7},
        {8, 0.0f, [](const ShimmerVerb& s) { return static_cast<float>(s.PreDelayLength()); }, 1, 0},
        {8, 1.0f, [](const ShimmerVerb& s) { return static_cast<float>(s.PreDelayLength()); }, 8821, 0},
        {10, 0.5f, [](const ShimmerVerb& s) { return s.ShimmerAmount(); }, 0.25, 0},
        {11, 0.25f, [](const ShimmerVerb& s) { return s.SendFactorOneMinusR(); }, 0.9117, 1e-4},
        {12, 0.9f, [](const ShimmerVerb& s) { return s.SendFactorC(); },
         std::exp(-2 * M_PI * (1.1 * 19980 + 20) / fs), 1e-6},
        {15, 1.0f, [](const ShimmerVerb& s) { return s.PanRate(); }, 5.0, 1e-6},
        {17, 0.0f, [](const ShimmerVerb& s) { return s.HoldPeriod(); }, 1.0, 0},
        {17, 1.0f, [](const ShimmerVerb& s) { return s.HoldPeriod(); }, 441.0, 1e-3},
        {17, 1e-6f, [](const ShimmerVerb& s) { return s.HoldPeriod(); }, 2.92, 0.01},
        {18, 0.3f, [](const ShimmerVerb& s) { return s.HoldSource() ? 1.0f : 0.0f; }, 1, 0},
        {99, 0.3f, [](const ShimmerVerb& s) { return s.MixTarget(); }, 0, 0},  // ignored
        {1, std::numeric_limits<float>::quiet_NaN(), [](const ShimmerVerb& s) { return s.MixTarget(); }, 0, 0},
    };
    // A fresh instance per case, so each row sees only its own parameter.
    for (const Case& c : cases) {
        ShimmerVerb s;
        s.SetParameter(c.index, c.value);
        EXPECT_NEAR(c.read(s), c.expected, c.tolerance) << "index " << c.index << " value " << c.value;
    }
}

TEST(ShimmerVerb, PitchSendGainFollowsTheDecay) {
    auto s = MakeShimmer();
    // Decay 1 sets a pitch-send gain of 0.1, read after one processed frame.
    s->SetParameter(0, 1.0f);
    Stereo block(1);
    RunShimmer(*s, block);
    EXPECT_NEAR(s->PitchSendGain(), 0.1f, 1e-6f);
}

TEST(ShimmerVerb, FreezeParameterZeroesTheDirectFeedWhileOff) {
    ShimmerVerb s;
    s.SetParameter(7, 0.8f);
    // Whether the direct feed is zeroed depends on the freeze state before the call, not on the
    // new value. The next two calls show both orders.
    s.SetParameter(19, 0.0f);  // freeze off -> direct feed silenced
    EXPECT_EQ(s.DirectFeed(), 0.0f);
    EXPECT_FALSE(s.IsFrozen());
    s.SetParameter(7, 0.6f);
    s.SetParameter(19, 1.0f);  // still off before the call: feed silenced, then frozen
    EXPECT_EQ(s.DirectFeed(), 0.0f);
    EXPECT_TRUE(s.IsFrozen());
    s.SetParameter(7, 0.6f);
    s.SetParameter(19, 0.49f);  // frozen before the call: feed kept, then released
    EXPECT_FLOAT_EQ(s.DirectFeed(), 0.6f);
    EXPECT_FALSE(s.IsFrozen());
}

TEST(ShimmerVerb, MixZeroPassesTheDryInput) {
    // MakeShimmer never sets the mix, so its target stays 0 and the output must equal the input
    // bit for bit.
    auto s = MakeShimmer();
    s->SetParameter(0, 0.7f);
    s->SetParameter(3, 0.6f);
    Noise noise;
    Stereo input = noise.Block(6000, 0.9f);
    Stereo signal = input;
    // Block 777 does not divide 6000, so the last block is short.
    RunShimmer(*s, signal, 777);
    EXPECT_EQ(std::memcmp(signal.left.data(), input.left.data(), input.Frames() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(signal.right.data(), input.right.data(), input.Frames() * sizeof(float)), 0);
}

// Every state that carries signal is cleared by Reset, the right-hand pitch return and the comb
// filter states included: a reverb reset in the middle of a loud tail is silent afterwards.
TEST(ShimmerVerb, SilenceAfterResetIsExactlyZero) {
    for (float tone : {0.0f, 0.6f, 1.0f}) {
        auto s = MakeShimmer();
        s->SetParameter(0, 1.0f);
        s->SetParameter(3, tone);
        s->SetParameter(1, 1.0f);
        s->SetParameter(17, 0.5f);  // sample-and-hold active, holding wet values
        Noise noise(7);
        Stereo loud = noise.Block(30000, 1.0f);
        RunShimmer(*s, loud);
        // Reset in the middle of a loud tail. The 40000 silent frames that follow must all be
        // exactly zero.
        s->Reset();
        Stereo silence(40000);
        RunShimmer(*s, silence);
        EXPECT_TRUE(AllZero(silence)) << "tone " << tone;
    }
}

TEST(ShimmerVerb, PitchShifterPlaysAnOctaveUp) {
    ShimmerPitchShifter shifter;
    shifter.SetParameter(0, 0.0f);
    shifter.SetParameter(4, 1.0f);
    shifter.SetParameter(2, 1.0f);
    shifter.SetParameter(0, 0.75f);
    shifter.SetParameter(1, 0.5f);
    const size_t n = 44100;
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const float x = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kFs));
        float a = 0.0f;
        float b = 0.0f;
        // The same sample goes in on both sides, so the two returns must match exactly.
        shifter.Tick(x, x, a, b);
        ASSERT_EQ(a, b);
        out[i] = a;
    }
    // The first 8192 samples are skipped while the shifter's windows settle.
    const size_t begin = 8192;
    const double p880 = PowerAt(out, begin, n, 880.0);
    EXPECT_GT(p880, 10.0 * PowerAt(out, begin, n, 440.0));
    for (double f = 100.0; f < 3000.0; f += 37.0) {
        // Probe frequencies within 40 Hz of 880 are skipped so that the main peak's spread is not
        // counted against it.
        if (std::fabs(f - 880.0) < 40.0) continue;
        EXPECT_GT(p880, 4.0 * PowerAt(out, begin, n, f)) << f << " Hz";
    }
}

TEST(ShimmerVerb, FreezeHoldsItsLoop) {
    // Two identical reverbs hear the same noise, then freeze; one of them then gets new input.
    // The frozen loop is the only reverb input, so both keep the same wet tail, which does not
    // die away although the decay is the shortest; unfrozen it does die away.
    auto make = [] {
        auto s = MakeShimmer();
        s->SetParameter(0, 0.0f);
        s->SetParameter(3, 0.5f);
        s->SetParameter(1, 1.0f);
        return s;
    };
    auto quiet = make();
    auto fed = make();
    auto control = make();
    Noise noise(3);
    Stereo excitation = noise.Block(3 * 44100, 0.5f);
    // Each reverb gets its own copy of the same three seconds of noise, so all three start from
    // identical states.
    for (auto* s : {quiet.get(), fed.get(), control.get()}) {
        Stereo copy = excitation;
        RunShimmer(*s, copy);
    }
    // Only quiet and fed are frozen. The control keeps running unfrozen on silence.
    quiet->SetParameter(19, 1.0f);
    fed->SetParameter(19, 1.0f);
    ASSERT_TRUE(quiet->IsFrozen());

    const size_t n = 2 * 44100;
    Stereo silent(n);
    Stereo sine(n);
    for (size_t i = 0; i < n; ++i) {
        sine.left[i] = sine.right[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 300.0 * static_cast<double>(i) / kFs));
    }
    // The sine is processed in place, so the original input is kept for the tolerance below.
    const Stereo sineInput = sine;
    Stereo controlOut(n);
    RunShimmer(*quiet, silent);
    RunShimmer(*fed, sine);
    RunShimmer(*control, controlOut);

    // Same wet signal: the fed reverb differs only by its small dry share (1 - mix) x input
    // (the mix is still closing in on 1, so that share shrinks over time).
    for (size_t i = 0; i < n; ++i) {
        // The allowed difference is 1 % of the input per sample, the dry share left by a mix close
        // to 1.
        ASSERT_LE(std::fabs(sine.left[i] - silent.left[i]), 0.01f * std::fabs(sineInput.left[i]) + 1e-6f) << i;
    }
    const double frozenLevel = Rms(silent.left, n - 16384, n);
    EXPECT_GT(frozenLevel, 1e-3);
    // The unfrozen control must fall below a thousandth of the frozen level over the same final
    // 16384 frames.
    EXPECT_LT(Rms(controlOut.left, n - 16384, n), 1e-3 * frozenLevel);
}

TEST(ShimmerVerb, HoldPeriodHoldsValues) {
    auto s = MakeShimmer();
    s->SetParameter(0, 0.8f);
    s->SetParameter(1, 1.0f);
    s->SetParameter(17, 1.0f);  // 441 samples
    Stereo preroll(3 * 44100);  // let the mix glide close to 1
    RunShimmer(*s, preroll);
    Noise noise(11);
    Stereo signal = noise.Block(25000, 0.5f);
    // Noise for 5000 frames, then silence, so the output after frame 6000 is the held wet tail.
    for (size_t i = 5000; i < signal.Frames(); ++i) signal.left[i] = signal.right[i] = 0.0f;
    RunShimmer(*s, signal);
    // With silent input the output is the held wet value (times the nearly settled mix): it
    // changes once per 441 samples.
    int changes = 0;
    const size_t begin = 6000;
    // The span covers 40 hold periods, which gives at most 40 steps. The lower bound of 36 leaves
    // room for a few steps smaller than 1e-6 as the tail fades.
    const size_t span = 441 * 40;
    for (size_t i = begin; i < begin + span; ++i) {
        if (std::fabs(signal.left[i + 1] - signal.left[i]) > 1e-6f) ++changes;
    }
    EXPECT_GE(changes, 36);
    EXPECT_LE(changes, 40);
}

TEST(ShimmerVerb, LoudRandomInputStaysClampedAndFinite) {
    for (float tone : {0.0f, 1.0f}) {
        auto s = MakeShimmer();
        s->SetParameter(0, 1.0f);
        s->SetParameter(3, tone);
        s->SetParameter(1, 1.0f);
        s->SetParameter(4, 1.0f);
        s->SetParameter(16, 1.0f);
        s->SetParameter(15, 1.0f);
        s->SetParameter(8, 0.3f);
        Noise noise(5);
        // Amplitude 100 at full decay, input gain and pan. The output must stay within [−1, 1] and
        // no allocation may happen while processing.
        Stereo signal = noise.Block(8 * kBlock, 100.0f);
        EXPECT_NO_ALLOC(RunShimmer(*s, signal));
        for (size_t i = 0; i < signal.Frames(); ++i) {
            ASSERT_TRUE(std::isfinite(signal.left[i]) && std::isfinite(signal.right[i]));
            ASSERT_LE(std::fabs(signal.left[i]), 1.0f);
            ASSERT_LE(std::fabs(signal.right[i]), 1.0f);
        }
    }
}
