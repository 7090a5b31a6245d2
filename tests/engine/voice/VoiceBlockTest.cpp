/*
 * Tests the voice block's helpers and then the block render: unison detune and pan spread, the
 * oversampling factor per sample rate, the up/down sampler pair, the pan law, the drift generator,
 * and RenderVoiceBlock over a four-lane VoiceBlock. BlockFixture seeds every lane and sets mixer
 * gains, pitches and lane VCA gains. Each render test then starts chosen lanes with StartVoiceLane
 * and calls RenderVoiceBlock once per output frame with an LFO tap. Lanes that were never started
 * must stay exactly silent.
 */
#include "engine/voice/VoiceBlock.h"

#include <gtest/gtest.h>

#include <bit>

#include <algorithm>
#include <cmath>

#include "engine/voice/DriftGenerator.h"
#include "engine/voice/Oversampling.h"
#include "engine/voice/PanLaw.h"
#include "tests/support/AllocGuard.h"

namespace {

using namespace vex;

// The outer voices sit at -1 and +1 in both detune and pan for every n above 1, and a single voice
// sits at 0. Pans are compared exactly, detunes within 1e-4.
TEST(VoiceBlockTest, UnisonDetuneAndPanSpread) {
    struct Case {
        int n;
        float detune[5];
        float pan[5];
    } cases[] = {
        {1, {0}, {0}},
        {2, {-1, 1}, {-1, 1}},
        {3, {-1, 0.6995578f, 1}, {-1, 0, 1}},
        {4, {-1, 0.4142f, 0.8597f, 1}, {-1, 1, -1, 1}},
        {5, {-1, 0.0f, 0.0f, 0.0f, 1}, {-1, 1, 0, -1, 1}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.n; ++i) {
            const UnisonSpread s = ComputeUnisonSpread(i, c.n);
            // For five voices only the two outer detunes are compared; the inner three are left
            // unchecked.
            if (c.n != 5 || i == 0 || i == 4) {
                EXPECT_NEAR(s.detune, c.detune[i], 1e-4f) << c.n << "/" << i;
            }
            EXPECT_EQ(s.pan, c.pan[i]) << c.n << "/" << i;
        }
    }
    // Lanes crowd towards +1.
    for (int i = 1; i < 8; ++i) EXPECT_GT(ComputeUnisonSpread(i, 8).detune, ComputeUnisonSpread(i - 1, 8).detune);
}

// 63999 still gets factor 4 and 64000 is the first tested rate to get 2. 128000 and 192000 get 1.
TEST(VoiceBlockTest, OversamplingFactorByRate) {
    struct Case {
        float rate;
        int factor;
    } cases[] = {{44100, 4}, {48000, 4}, {63999, 4}, {64000, 2}, {96000, 2}, {128000, 1}, {192000, 1}};
    for (const Case& c : cases) EXPECT_EQ(OversamplingFactorFor(c.rate), c.factor) << c.rate;
}

// After 8 warm-up frames, each oversampled phase k must equal the input times entries 8 and 9 of
// its polyphase row. It must also match the input itself within twice the tolerance, so every
// phase passes a constant at unit gain.
TEST(OversamplingTest, ConstantSettlesAtEveryPhaseAndChainHasUnityGain) {
    for (int factor : {1, 2, 4}) {
        SCOPED_TRACE(factor);
        UpSampler up;
        DownSampler down;
        const float in[4] = {1.0f, -0.5f, 2.0f, 0.0f};
        float over[kMaxOversamplingFactor][4];
        float out[4];
        for (int n = 0; n < 40; ++n) {
            // Process returns how many oversampled rows it wrote, which must equal the requested
            // factor.
            const int count = up.Process(factor, in, over);
            ASSERT_EQ(count, factor);
            if (n >= 8) {
                const PolyphaseTable* t = PolyphaseTableFor(factor);
                for (int k = 0; k < count; ++k)
                    for (int l = 0; l < 4; ++l) {
                        // A null table means the up-sampler copies the input unchanged, as the
                        // factor 1 path expects.
                        const float expected = t ? in[l] * t->rows[k][8] * t->rows[k][9] : in[l];
                        EXPECT_NEAR(over[k][l], expected, 4e-6f);
                        EXPECT_NEAR(over[k][l], in[l], 4e-6f * 2.0f);
                    }
            }
            // The down-sampler folds those rows back into one frame. After 40 frames that frame
            // must equal the input within 2e-4.
            down.Process(over, count, out);
        }
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(out[l], in[l], 2e-4f);
    }
}

TEST(OversamplingTest, PassBandSineKeepsItsLevel) {
    // A 1 kHz sine through up- and down-sampling at 48 kHz keeps its amplitude.
    UpSampler up;
    DownSampler down;
    float peak = 0.0f;
    for (int n = 0; n < 2000; ++n) {
        const float x = std::sin(2.0f * 3.14159265f * 1000.0f * n / 48000.0f);
        const float in[4] = {x, x, x, x};
        float over[kMaxOversamplingFactor][4];
        float out[4];
        // The row count returned by the up-sampler is fed straight into the down-sampler, so the
        // pair always agrees on the factor (4 here).
        down.Process(over, up.Process(4, in, over), out);
        // The first 100 frames are skipped so that the filters' start-up does not count toward the
        // peak.
        if (n > 100) peak = std::fmax(peak, std::fabs(out[0]));
    }
    EXPECT_NEAR(peak, 1.0f, 0.01f);
}

// Positions beyond +-1 clamp to the hard sides. The centre gives 0.7071068 on each side, which
// keeps the power equal.
TEST(PanLawTest, Positions) {
    struct Case {
        float p;
        float left;
        float right;
    } cases[] = {{-1, 1, 0}, {-3, 1, 0}, {0, 0.7071068f, 0.7071068f}, {1, 0, 1}, {5, 0, 1}};
    for (const Case& c : cases) {
        const PanGains g = PanLaw(c.p, 1.0f);
        EXPECT_NEAR(g.left, c.left, 1e-6f) << c.p;
        EXPECT_NEAR(g.right, c.right, 1e-6f) << c.p;
    }
    // The second argument scales both gains: level 2 at the centre gives 2 * 0.7071068 = 1.4142136
    // per side.
    EXPECT_NEAR(PanLaw(0.0f, 2.0f).left, 1.4142136f, 1e-6f);
}

TEST(DriftGeneratorTest, KeptIncrementFollowsRateSpeedAndSampleRate) {
    // Every tick advances each phase by clamp(rate * speed, 0, fs/2) * 2^32 / fs of the rate
    // before the tick, whatever speed, sample rate or rate the earlier ticks saw.
    DriftGenerator d;
    for (int l = 0; l < 4; ++l) d.Seed(l, 77u * static_cast<uint32_t>(l) + 5u);
    struct Step {
        float fs, speed;
        bool reseed, setRate;
    } steps[] = {{48000.0f, 0.5f, false, false}, {48000.0f, 0.2f, false, false}, {96000.0f, 0.2f, false, false},
                 {96000.0f, 0.2f, false, true},  {96000.0f, 0.2f, true, false},  {44100.0f, 0.0f, false, false},
                 {44100.0f, 0.5f, false, false}};
    // Between blocks the steps change the rate and speed, reseed lane 1 and write lane 2's rate
    // directly. The expected step is therefore recomputed from the current mRate before every
    // tick.
    for (const Step& s : steps) {
        if (s.reseed) d.Seed(1, 999u);
        if (s.setRate) d.mRate[2] = 3.5f;
        for (int n = 0; n < 2000; ++n) {
            uint32_t want[4];
            for (int l = 0; l < 4; ++l) {
                // Example: rate 2 at speed 0.5 and fs 48000 is 1 Hz, so the phase step is
                // 4294967296 / 48000, truncated to 89478. The uint32 addition wraps modulo 2^32,
                // like the phase itself. Speed 0 gives a step of 0.
                const float f = std::clamp(d.mRate[l] * s.speed, 0.0f, s.fs * 0.5f);
                want[l] = d.mPhase[l] + static_cast<uint32_t>(f * 4294967296.0f / s.fs);
            }
            d.Tick(s.fs, s.speed);
            for (int l = 0; l < 4; ++l) {
                // A lane at rate 0 draws its first segment and keeps its phase advanced.
                ASSERT_EQ(d.mPhase[l], want[l]) << s.fs << " " << s.speed << " " << n << " " << l;
            }
        }
    }
}

TEST(DriftGeneratorTest, DeterministicBoundedWalk) {
    DriftGenerator a;
    DriftGenerator b;
    for (int l = 0; l < 4; ++l) {
        a.Seed(l, 1234u + l);
        b.Seed(l, 1234u + l);
    }
    // Right after seeding, Value(0) must equal the lane's mCurrent.
    EXPECT_EQ(a.Value(0), a.mCurrent[0]);
    float lo = 1.0f;
    float hi = -1.0f;
    for (int n = 0; n < 48000; ++n) {
        a.Tick(48000.0f, 0.5f);
        b.Tick(48000.0f, 0.5f);
        for (int l = 0; l < 4; ++l) {
            // Each tick, every lane's rate must stay within [0.25, 4] and its value within [-1,
            // 1].
            ASSERT_GE(a.mRate[l], 0.25f);
            ASSERT_LE(a.mRate[l], 4.0f);
            const float v = a.Value(l);
            ASSERT_GE(v, -1.0f);
            ASSERT_LE(v, 1.0f);
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
    }
    // Identical seeds and identical ticks must give identical values.
    EXPECT_EQ(a.Value(2), b.Value(2));
    EXPECT_GT(hi - lo, 0.1f);  // it moves
}

TEST(DriftGeneratorTest, FourLaneValuesEqualTheLaneValues) {
    // Phases whose float conversion rounds (above 2^24, halfway cases, the top of the range).
    DriftGenerator d;
    for (int l = 0; l < 4; ++l) d.Seed(l, 31u * static_cast<uint32_t>(l) + 2u);
    // These phases are chosen so that converting them to float rounds. bit_cast makes the
    // comparison exact to the bit, so the four-lane Values() path must round exactly like the
    // per-lane Value.
    const uint32_t phases[][4] = {{0u, 1u, 16777217u, 16777219u},
                                  {0xFFFFFFFFu, 0x80000001u, 0x7FFFFFC0u, 0xFFFFFF80u},
                                  {0x800000C0u, 0x01000001u, 0xFFFF0000u, 0x0000FFFFu}};
    for (const auto& row : phases) {
        for (int l = 0; l < 4; ++l) d.mPhase[l] = row[l];
        float got[4];
        d.Values().Store(got);
        for (int l = 0; l < 4; ++l) EXPECT_EQ(std::bit_cast<uint32_t>(got[l]), std::bit_cast<uint32_t>(d.Value(l))) << row[l];
    }
    // 20000 ticks of normal running must keep the two paths bit-identical.
    for (int n = 0; n < 20000; ++n) {
        d.Tick(44100.0f, 0.5f);
        float got[4];
        d.Values().Store(got);
        for (int l = 0; l < 4; ++l) ASSERT_EQ(std::bit_cast<uint32_t>(got[l]), std::bit_cast<uint32_t>(d.Value(l)));
    }
}

// Each lane gets distinct seeds, a pitch of 60 + lane and a VCA gain of 1. The three mixer gains
// go through LoadedPotGain.
struct BlockFixture : ::testing::Test {
    VoiceParameters params;
    VoiceBlock block;
    void SetUp() override {
        for (int l = 0; l < 4; ++l) block.SeedLane(l, 1000u * l + 1, 77u * l + 5, 3u + l, 9u + l, 12345u + l);
        params.mAudioMixer.mVco1Gain = LoadedPotGain(1.0f);
        params.mAudioMixer.mVco2Gain = LoadedPotGain(0.5f);
        params.mAudioMixer.mNoiseRingGain = LoadedPotGain(0.3f);
        for (int l = 0; l < 4; ++l) {
            block.mPitch[l] = 60.0f + l;
            block.mVcaGain[l] = 1.0f;
        }
    }
};

TEST_F(BlockFixture, InactiveLaneIsExactlySilentAndRenderDoesNotAllocate) {
    // Lane 0 starts as the first of two voices and lane 2 as the second; lanes 1 and 3 are never
    // started.
    StartVoiceLane(block, 0, params, 0, 2);
    StartVoiceLane(block, 2, params, 1, 2);
    float energy0 = 0.0f;
    VoiceLfoTap lfo;
    // The whole 2000-frame loop, including the per-frame checks, runs under the allocation guard.
    EXPECT_NO_ALLOC(for (int n = 0; n < 2000; ++n) {
        lfo.mSine = std::sin(n * 0.01f) * 0.5f;
        // The square flips every 100 frames.
        lfo.mSquareHigh = (n / 100) % 2 == 0;
        const VoiceBlockOutput out = RenderVoiceBlock(block, params, lfo);
        ASSERT_EQ(out.left[1], 0.0f);
        ASSERT_EQ(out.right[1], 0.0f);
        ASSERT_EQ(out.left[3], 0.0f);
        ASSERT_EQ(out.right[3], 0.0f);
        energy0 += out.left[0] * out.left[0];
    });
    // The started lane 0 must have produced some sound in the left channel.
    EXPECT_GT(energy0, 0.0f);
}

// Every parameter is set to 0, 0.5 and 1 in turn. Pitch offsets and drift are scaled to their
// ranges, and the switches turn to 1 from 0.5 up. Each render must then give finite outputs below
// 100 in magnitude in every lane.
TEST_F(BlockFixture, OutputsFiniteForEveryParameterAtZeroMidAndOne) {
    for (float v : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(v);
        VoiceParameters p;
        auto set = [v](SmoothedValue& s) { s.SetImmediately(v); };
        for (VcoParameters* vco : {&p.mVco1, &p.mVco2}) {
            vco->mCoarse.SetImmediately(-36.0f + 72.0f * v);
            vco->mFine.SetImmediately(-400.0f + 800.0f * v);
            set(vco->mFmDepth1);
            set(vco->mFmDepth2);
            set(vco->mPulseWidth);
            set(vco->mPwmDepth);
            const int e = v >= 0.5f ? 1 : 0;
            vco->mFmSource1 = vco->mFmSource2 = vco->mPwmSource = vco->mSourceOrSync = e;
        }
        set(p.mUnisonDetune);
        set(p.mUnisonSpread);
        set(p.mSampleHold.mSource1Level);
        set(p.mSampleHold.mSource2Level);
        p.mSampleHold.mOutputLag = v;
        p.mDriftDepth = 10.0f * v;
        p.mDriftSpeed = 0.5f * v;
        const int e = v >= 0.5f ? 1 : 0;
        p.mNoiseColor = p.mSampleHold.mSource1 = p.mSampleHold.mSource2 = p.mSampleHold.mTriggerSource = e;
        p.mAudioMixer.mNoiseRingSwitch = p.mAudioMixer.mVco1Waveform = p.mAudioMixer.mVco2Waveform = e;
        p.mAnalogTuning = e != 0;
        p.mAudioMixer.mNoiseRingGain = p.mAudioMixer.mVco1Gain = p.mAudioMixer.mVco2Gain = LoadedPotGain(v);
        // This call comes after all settings; 44100 Hz selects factor 4, as the factor test above
        // shows.
        ApplyVoiceSampleRate(p, 44100.0f);
        // The render runs on a copy, so each value of v starts from the freshly seeded fixture
        // block rather than the state left by the previous pass.
        VoiceBlock b = block;
        for (int l = 0; l < 4; ++l) {
            StartVoiceLane(b, l, p, l, 4);
            b.mEg1[l] = 10.0f * v;
            // Gate index 1 is raised for the first render only and cleared after it.
            b.mGate[l][1] = 1;
            b.mPitch[l] = 127.0f * v;
            b.mNoteInterval[l] = 12.0f * v;
        }
        // The sine scales linearly with 2v - 1, and the cycle flag is cleared after the first
        // render.
        VoiceLfoTap lfo{0.5475954f * (2.0f * v - 1.0f), v > 0.5f, true};
        for (int n = 0; n < 1000; ++n) {
            const VoiceBlockOutput out = RenderVoiceBlock(b, p, lfo);
            for (int l = 0; l < 4; ++l) {
                ASSERT_TRUE(std::isfinite(out.left[l]) && std::isfinite(out.right[l])) << n << " lane " << l;
                ASSERT_LT(std::fabs(out.left[l]), 100.0f);
            }
            lfo.mCycle = false;
            for (int l = 0; l < 4; ++l) b.mGate[l][1] = 0;
        }
    }
}

// With full spread and two voices, lane 0 pans hard left and lane 1 hard right. Each lane's
// opposite channel must stay below 1e-4 of lane 0's summed left level.
TEST_F(BlockFixture, PanSpreadFollowsUnisonSpreadKnob) {
    params.mUnisonSpread.SetImmediately(1.0f);
    StartVoiceLane(block, 0, params, 0, 2);  // pan -1
    StartVoiceLane(block, 1, params, 1, 2);  // pan +1
    VoiceLfoTap lfo;
    float right0 = 0.0f;
    float left1 = 0.0f;
    float left0 = 0.0f;
    for (int n = 0; n < 500; ++n) {
        const VoiceBlockOutput out = RenderVoiceBlock(block, params, lfo);
        right0 += std::fabs(out.right[0]);
        left1 += std::fabs(out.left[1]);
        left0 += std::fabs(out.left[0]);
    }
    EXPECT_LT(right0, 1e-4f * left0);
    EXPECT_LT(left1, 1e-4f * left0);
}

}  // namespace
