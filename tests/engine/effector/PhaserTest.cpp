#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/effector/Phaser.h"
#include "tests/support/AllocGuard.h"

namespace {

using vex::StereoBuffer;
using vex::effector::Phaser;

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n, float v = 0.0f) : l(n, v), r(n, v) {}
    StereoBuffer Buf(size_t offset = 0) { return {l.data() + offset, r.data() + offset}; }
};

// Renders `in` through the phaser in blocks of `block` frames, in place.
void Render(Phaser& p, Stereo& s, int block) {
    for (size_t i = 0; i < s.l.size(); i += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), s.l.size() - i));
        p.Process(s.Buf(i), s.Buf(i), n);
    }
}

std::unique_ptr<Phaser> MakePhaser(float rate, float reso, float freq, float depth, float manual) {
    auto p = std::make_unique<Phaser>();
    p->SetSampleRate(rate);
    p->SetParameter(0, reso);
    p->SetParameter(1, freq);
    p->SetParameter(2, depth);
    p->SetParameter(3, manual);
    p->Reset();  // smoothed values jump to their targets
    return p;
}

struct QuantCase {
    float in;
    float out;
};

TEST(PhaserRateQuantiser, TableOfSteps) {
    const QuantCase cases[] = {
        {0.02f, 0.02f}, {1.234f, 1.234f}, {1.99f, 1.99f},   // below 2: unchanged
        {2.0f, 2.0f},   {2.37f, 2.35f},   {2.33f, 2.3f},     // 0.05 Hz steps, rounded down
        {4.99f, 4.95f}, {5.0f, 5.0f},     {5.7f, 5.1f},      // only g and g + 0.1
        {9.95f, 9.1f},  {6.05f, 6.0f},    {10.0f, 10.0f},
        {12.7f, 12.5f}, {12.4f, 12.0f},   {19.99f, 19.5f},   // 0.5 Hz steps
        {20.0f, 20.0f}, {25.0f, 25.0f},
    };
    for (const QuantCase& c : cases) EXPECT_FLOAT_EQ(Phaser::QuantizeRate(c.in), c.out) << c.in;
}

TEST(PhaserParameters, RateMappingEndsAndClamping) {
    Phaser p;
    p.SetParameter(1, 0.0f);
    EXPECT_FLOAT_EQ(p.TargetRate(), 0.02f);
    p.SetParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(p.TargetRate(), 20.0f);
    p.SetParameter(1, 7.0f);  // clamped to 1
    EXPECT_FLOAT_EQ(p.TargetRate(), 20.0f);
    p.SetParameter(1, NAN);   // NaN reads as 0
    EXPECT_FLOAT_EQ(p.TargetRate(), 0.02f);
    p.SetParameter(1, 0.5f);  // 10.01 Hz
    EXPECT_FLOAT_EQ(p.TargetRate(), 10.0f);
    p.SetParameter(1, 0.48f);  // 9.6104 Hz
    EXPECT_FLOAT_EQ(p.TargetRate(), 9.0f + 0.1f);
}

TEST(PhaserCoefficients, ResonanceExtremesSelectTheTwoSets) {
    auto p = MakePhaser(44100.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC4), 0.109375f);
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC5), 0.0f);
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC7), 1.0f);  // output filter passes u unchanged
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC8), 0.0f);
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC9), 0.0f);

    p = MakePhaser(44100.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    Stereo s(1);
    Render(*p, s, 1);  // coefficients follow the smoothed resonance after a frame
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC1), 0.98828101f);
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC4), 0.544922f);
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC5), -0.539063f);
    EXPECT_FLOAT_EQ(p->Coefficient(Phaser::kC6), 0.593193f);
    EXPECT_NEAR(p->Coefficient(Phaser::kC7), 1.00704f, 1e-5f);   // +6 dB low shelf at 100 Hz
    EXPECT_NEAR(p->Coefficient(Phaser::kC8), -0.978813f, 1e-5f);
    EXPECT_NEAR(p->Coefficient(Phaser::kC9), 0.985853f, 1e-5f);
}

// At DC every all-pass has unit gain and the resonance high-pass is silent, so the steady
// output shows the chain wiring: the output weights, the cross feed and the output shelf.
TEST(PhaserSignal, DcGainAtResonanceExtremes) {
    const double mix = 0.75;
    struct Case {
        float reso;
        double gain;
    } cases[] = {
        {0.0f, mix * (0.707916 + 0.707916) + 0.25},
        // d = x / (1 - c5); u = (c6 + 0.707916) d; the shelf's DC gain is 1.995197.
        {1.0f, mix * 1.995197 * (0.593193 + 0.707916) / (1.0 + 0.539063) + 0.25},
    };
    for (const Case& c : cases) {
        auto p = MakePhaser(44100.0f, c.reso, 0.3f, 0.0f, 0.5f);
        Stereo s(44100, 0.1f);
        Render(*p, s, 512);
        EXPECT_NEAR(s.l.back(), 0.1 * c.gain, 2e-4) << c.reso;
        EXPECT_NEAR(s.r.back(), 0.1 * c.gain, 2e-4) << c.reso;
    }
}

TEST(PhaserSignal, DepthZeroHoldsTheSweepWhateverTheLfo) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    Stereo a(8192), b(8192);
    for (size_t i = 0; i < a.l.size(); ++i) a.l[i] = a.r[i] = b.l[i] = b.r[i] = dist(rng);
    auto slow = MakePhaser(44100.0f, 0.5f, 0.0f, 0.0f, 0.6f);
    auto fast = MakePhaser(44100.0f, 0.5f, 1.0f, 0.0f, 0.6f);
    Render(*slow, a, 256);
    Render(*fast, b, 256);
    for (size_t i = 0; i < a.l.size(); ++i) ASSERT_NEAR(a.l[i], b.l[i], 1e-5f) << i;
}

TEST(PhaserSignal, LfosStartAQuarterApartSoTheChainsDiffer) {
    auto p = MakePhaser(44100.0f, 0.5f, 0.2f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(p->Lfo(0).GetPhase(), 0.0f);
    EXPECT_FLOAT_EQ(p->Lfo(1).GetPhase(), 0.25f);
    Stereo s(4096);
    for (size_t i = 0; i < s.l.size(); ++i) s.l[i] = s.r[i] = std::sin(0.05f * float(i));
    Render(*p, s, 512);
    double diff = 0.0;
    for (size_t i = 0; i < s.l.size(); ++i) diff += std::fabs(s.l[i] - s.r[i]);
    EXPECT_GT(diff / double(s.l.size()), 1e-3);
}

TEST(PhaserSignal, FullRateSweepsTenTimesASecond) {
    auto p = MakePhaser(44100.0f, 0.0f, 1.0f, 1.0f, 0.0f);  // 20 Hz: one LFO cycle per two periods
    Stereo s(1);
    int wraps = 0;
    float last = p->Lfo(0).GetPhase();
    for (int i = 0; i < 44100; ++i) {
        p->Process(s.Buf(), s.Buf(), 1);
        const float now = p->Lfo(0).GetPhase();
        wraps += now < last;
        last = now;
    }
    EXPECT_EQ(wraps, 10);
}

TEST(PhaserSignal, ExtremeSettingsAndFullScaleNoiseStayFinite) {
    const float values[] = {0.0f, 1.0f, NAN, INFINITY, -5.0f};
    std::mt19937 rng(3);
    for (float v : values) {
        auto p = MakePhaser(44100.0f, v, v, v, v);
        p->SetParameter(0, 1.0f);  // maximum resonance in every case
        Stereo s(22050);
        for (size_t i = 0; i < s.l.size(); ++i) s.l[i] = s.r[i] = (rng() & 1) ? 1.0f : -1.0f;
        Render(*p, s, 333);
        for (size_t i = 0; i < s.l.size(); ++i) {
            ASSERT_TRUE(std::isfinite(s.l[i]) && std::isfinite(s.r[i])) << i;
            ASSERT_LT(std::fabs(s.l[i]), 50.0f);
        }
    }
}

// Other host rates run through the converters and the FIFO: the block keeps its length, DC
// keeps its gain, and the output lags the input by the FIFO and converter delays.
TEST(PhaserConvertedPath, DcGainAndLatencyAtOtherRates) {
    const double gain = 0.75 * (0.707916 + 0.707916) + 0.25;
    for (float rate : {48000.0f, 96000.0f, 192000.0f, 22050.0f, 8000.0f}) {
        auto p = MakePhaser(rate, 0.0f, 0.3f, 0.0f, 0.5f);
        Stereo s(size_t(rate), 0.1f);  // one second
        s.l[0] = s.r[0] = 0.1f;
        Render(*p, s, 2048);
        EXPECT_NEAR(s.l.back(), 0.1 * gain, 2e-3) << rate;
        EXPECT_NEAR(s.r.back(), 0.1 * gain, 2e-3) << rate;
        // The first 8 frames come from the FIFO's initial silence.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(s.l[size_t(i)], 0.0f) << rate;
    }
}

TEST(PhaserConvertedPath, EventsBeyondTheInternalFrameCountAreNotHeldBack) {
    auto p = MakePhaser(96000.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    vex::SynthEvent e;
    e.type = vex::kSynthEventParameterChange;
    e.sampleOffset = 2000;  // past the ~940 internal frames of a 2048-frame block
    e.payload.u32 = 0;
    e.value = 1.0f;
    ASSERT_TRUE(p->PushEvent(e));
    Stereo s(2048);
    p->Process(s.Buf(), s.Buf(), 2048);
    EXPECT_TRUE(p->Events().IsEmpty());
}

TEST(PhaserSampleRate, UnusableRatesAreIgnored) {
    Phaser p;
    p.SetSampleRate(48000.0f);
    for (float bad : {0.0f, -44100.0f, NAN, 100.0f}) {
        p.SetSampleRate(bad);
        EXPECT_EQ(p.SampleRate(), 48000.0f);
    }
}

TEST(PhaserRealtime, ProcessDoesNotAllocateOnEitherPath) {
    for (float rate : {44100.0f, 48000.0f, 8000.0f}) {
        auto p = MakePhaser(rate, 0.7f, 0.5f, 0.5f, 0.5f);
        Stereo s(2048, 0.25f);
        EXPECT_NO_ALLOC(for (int i = 0; i < 3; ++i) p->Process(s.Buf(), s.Buf(), 2048));
    }
}

}  // namespace
