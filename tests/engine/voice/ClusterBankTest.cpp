// The clusters run together (four envelopes on four lanes, terms shared between clusters) must
// give what each cluster run on its own gives, to the bit, in every envelope stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dsp/Curves.h"
#include "engine/dsp/Float4.h"
#include "engine/voice/ClusterControl.h"
#include "tests/support/AllocGuard.h"

namespace {

using namespace vex;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FloatLanesTest, MasksSelectAndFusedMultiplyAdd) {
    const float values[] = {-2.0f, -0.0f, 0.0f, 1.5f, kNaN, kInf};
    for (float x : values) {
        for (float y : values) {
            const float xs[4] = {x, y, x, 1.0f};
            const float ys[4] = {y, x, x, y};
            const Float4 a = Float4::Load(xs);
            const Float4 b = Float4::Load(ys);
            const int ge = (a >= b).MaskBits(), gt = (a > b).MaskBits(), le = (a <= b).MaskBits();
            const int eq = (a == b).MaskBits(), ne = (a != b).MaskBits();
            const int both = ((a >= b) & (a <= b)).MaskBits(), either = ((a > b) | (a == b)).MaskBits();
            float sel[4], fused[4];
            Select(a > b, a, b).Store(sel);
            Fma(a, b, Float4::Broadcast(0.25f)).Store(fused);
            for (int l = 0; l < 4; ++l) {
                const float p = xs[l], q = ys[l];
                EXPECT_EQ((ge >> l) & 1, p >= q ? 1 : 0) << p << " " << q;
                EXPECT_EQ((gt >> l) & 1, p > q ? 1 : 0) << p << " " << q;
                EXPECT_EQ((le >> l) & 1, p <= q ? 1 : 0) << p << " " << q;
                EXPECT_EQ((eq >> l) & 1, p == q ? 1 : 0) << p << " " << q;
                EXPECT_EQ((ne >> l) & 1, p != q ? 1 : 0) << p << " " << q;
                EXPECT_EQ((both >> l) & 1, (p >= q && p <= q) ? 1 : 0) << p << " " << q;
                EXPECT_EQ((either >> l) & 1, (p > q || p == q) ? 1 : 0) << p << " " << q;
                EXPECT_TRUE(SameFloat(sel[l], p > q ? p : q)) << p << " " << q;
                EXPECT_TRUE(SameFloat(fused[l], std::fma(p, q, 0.25f)) || (fused[l] != fused[l] && std::isnan(std::fma(p, q, 0.25f))))
                    << p << " " << q;
            }
        }
    }
    // Fused: 1 + 2^-12 squared keeps its 2^-24 term only when rounded once.
    const float e = 1.0f + std::ldexp(1.0f, -12);
    float r[4];
    Fma(Float4::Broadcast(e), Float4::Broadcast(e), Float4::Broadcast(-1.0f)).Store(r);
    EXPECT_TRUE(SameFloat(r[0], std::fma(e, e, -1.0f)));
    EXPECT_FALSE(SameFloat(r[0], e * e - 1.0f));
}

TEST(FloatLanesTest, DiodeModelAndGlideMatchTheScalarOnes) {
    // Every row and fraction the diode table interpolates, sources around each breakpoint, at
    // and beyond the table's ends, and the non-conducting and NaN sources.
    const float resistances[] = {500.0f, 1680.0f, 1e4f, 3.3e5f, 1.0001e6f, 2e7f, 5e7f, 9e9f};
    for (float r : resistances) {
        const DiodeRowPosition pos = DiodeRowOf(r);
        for (int row = 0; row < 6; ++row) {
            for (int k = 0; k < 10; ++k) {
                const float key = DiodeTable.keys[row][k];
                const float vs[4] = {key, std::nextafter(key, 0.0f), std::nextafter(key, 20.0f), key * 0.5f};
                float got[4];
                DiodeModel(Float4::Load(vs), pos).Store(got);
                for (int l = 0; l < 4; ++l) EXPECT_TRUE(SameFloat(got[l], DiodeModel(vs[l], pos))) << r << " " << vs[l];
            }
        }
        const float edges[4] = {-1.0f, 0.0f, kNaN, 40.0f};
        float got[4];
        DiodeModel(Float4::Load(edges), pos).Store(got);
        for (int l = 0; l < 4; ++l) EXPECT_TRUE(SameFloat(got[l], DiodeModel(edges[l], pos))) << r << " " << edges[l];
    }
    // Glides: an ordinary step, a step rounding leaves stuck (moved by one ulp), k = 0, arrived.
    const float current[4] = {1.0f, 10.0f, 3.0f, 2.0f};
    const float target[4] = {2.0f, std::nextafter(10.0f, 20.0f) + 1e-6f, 5.0f, 2.0f};
    const float k[4] = {0.25f, 1e-9f, 0.0f, 0.5f};
    float got[4];
    SmoothTowards(Float4::Load(current), Float4::Load(target), Float4::Load(k)).Store(got);
    for (int l = 0; l < 4; ++l) EXPECT_TRUE(SameFloat(got[l], SmoothTowards(current[l], target[l], k[l]))) << l;
    EXPECT_NE(got[1], current[1]);
}

// Seven clusters (one group of four and one of three) with gates, retriggers and velocities
// that differ, played through attack, decay, sustain and release while the pots and the
// trigger mode move; the bank and seven single runs must agree on every output and state.
namespace {
// Runs `clusters` clusters through the bank and each alone through RunClusterControl, keys going
// down and up and the pots moving, and compares them to the bit. The clusters are struck in
// groups of `together` on the same sample (a chord), with one velocity per group when
// `groupVelocity`; one cluster of the first group is struck on its own partway through.
void ExpectBankMatchesClustersRunAlone(const int clusters, const int together = 1, const bool groupVelocity = false) {
    VoiceParameters p;
    p.mVca.mEgSource = 1;
    p.mVca.mVelocityAmount.mCurrent = 0.6f;
    ClusterRecord bank[kMaxClusters];
    ClusterRecord single[kMaxClusters];
    for (int i = 0; i < clusters; ++i) {
        InitClusterEnvelopes(bank[i], p.mSampleRate);
        bank[i].mIndex = i;
        bank[i].mNote = static_cast<uint8_t>(40 + 5 * i);
        bank[i].mSecondNote = static_cast<uint8_t>(bank[i].mNote + i % 3);
        bank[i].mVelocity = static_cast<uint8_t>(20 + 15 * (groupVelocity ? i / together : i));
        single[i] = bank[i];
    }
    ClusterBankCache cache;
    LfoState lfo;
    ClusterControlOutput got[kMaxClusters];
    int visited = 0;  // bits 0..2: EG1 stages seen, bits 4 and 6: EG2 stages seen
    for (int n = 0; n < 12000; ++n) {
        // Each cluster's key goes down and up on its own schedule; some retrigger while held.
        for (int i = 0; i < clusters; ++i) {
            const int group = i / together;
            const int phase = (n + 700 * group) % 4000;
            const bool down = phase < 2500;
            const bool retrigger = phase == 0 || (group % 2 == 0 && phase == 1200) || (i == 1 && (n == 5200 || n == 10100));
            for (ClusterRecord* r : {&bank[i], &single[i]}) {
                r->mGate = down;
                if (retrigger) r->mRetrigger = true;
            }
        }
        if (n == 3000) {  // pots move: fast attack, slow decay, low sustain
            p.mEg1Params.mAttack = 0.001f;
            p.mEg1Params.mDecay = 0.3f;
            p.mEg1Params.mSustain = 0.35f;
            p.mEg1Params.mRelease = 0.02f;
            p.mEg2Params.mAttack = 0.05f;
            p.mEg2Params.mRelease = 0.01f;
            p.mVca.mEgSource = 0;
        }
        if (n == 4000) {  // new notes on the clusters: other velocities
            for (int i = 0; i < clusters; ++i) {
                bank[i].mVelocity = single[i].mVelocity = static_cast<uint8_t>(127 - 11 * (groupVelocity ? i / together : i));
            }
        }
        if (n == 4500) p.mVca.mVelocityAmount.mCurrent = 0.25f;  // the velocities read again
        if (n == 5000) p.mVca.mEgAmount.mCurrent = 0.5f;  // another place in the response family
        if (n == 9000) p.mVca.mEgAmount.mCurrent = 0.0f;  // amplifier shut
        if (n == 7000) {  // the LFO gates the envelopes
            p.mEg1Params.mTrigMode = 1;
            p.mEg2Params.mTrigMode = 1;
        }
        lfo.mCounter = (n / 150) % 2 == 0 ? -1 : 1;
        lfo.mCycle = n % 300 == 0;
        RunClusterBank(bank, clusters, p, lfo, 0.125f, cache, got);
        for (int i = 0; i < clusters; ++i) {
            const ClusterControlOutput want = RunClusterControl(single[i], p, lfo, 0.125f);
            ASSERT_TRUE(SameFloat(got[i].mEg1, want.mEg1)) << "sample " << n << " cluster " << i;
            ASSERT_TRUE(SameFloat(got[i].mEg2, want.mEg2)) << "sample " << n << " cluster " << i;
            ASSERT_TRUE(SameFloat(got[i].mVcaGain, want.mVcaGain)) << "sample " << n << " cluster " << i;
            ASSERT_TRUE(SameFloat(got[i].mPitch, want.mPitch)) << "sample " << n << " cluster " << i;
            ASSERT_TRUE(SameFloat(got[i].mNoteInterval, want.mNoteInterval));
            ASSERT_TRUE(SameFloat(got[i].mVelocity, want.mVelocity));
            ASSERT_EQ(got[i].mGate[0], want.mGate[0]);
            ASSERT_EQ(got[i].mGate[1], want.mGate[1]);
            ASSERT_EQ(bank[i].mEg1.mStage, single[i].mEg1.mStage) << "sample " << n << " cluster " << i;
            ASSERT_EQ(bank[i].mEg2.mStage, single[i].mEg2.mStage) << "sample " << n << " cluster " << i;
            ASSERT_EQ(bank[i].mRetrigger, single[i].mRetrigger);
            visited |= (1 << bank[i].mEg1.mStage) | (16 << bank[i].mEg2.mStage);
        }
    }
    EXPECT_EQ(visited, 0x57);  // every stage of both envelopes was run
}
}  // namespace

// Seven clusters take the lane path, a lone one its own path; chords struck on one sample
// share their envelopes' steps (and their amplifier reading, where the velocities agree) until
// a cluster leaves the others' state.
TEST(ClusterBankTest, MatchesEachClusterRunAlone) {
    struct Case {
        int clusters;
        int together;
        bool groupVelocity;
    };
    for (const Case c : {Case{7, 1, false}, Case{1, 1, false}, Case{8, 8, true}, Case{8, 8, false},
                         Case{8, 4, true}, Case{3, 3, true}, Case{6, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.clusters << " clusters struck " << c.together << " at a time"
                                        << (c.groupVelocity ? ", one velocity each" : ""));
        ExpectBankMatchesClustersRunAlone(c.clusters, c.together, c.groupVelocity);
    }
}

// Held notes settle (the envelopes stop moving, the amplifier gain repeats) and so do released
// ones; the bank then reuses what it kept, and a moved sustain, EG amount, velocity amount or
// EG source must still be followed as the clusters run alone follow them. Five clusters take
// the lane path (with one released; all held, when every envelope of the bank comes to hold);
// a lone held or released one its own path.
TEST(ClusterBankTest, SettledClustersFollowLaterParameterChanges) {
    struct Case {
        int clusters;
        int held;     // the first `held` clusters are held, the rest released
        int settled;  // the sample by which the envelopes hold
        bool every;   // every envelope holds by then (a held note's EG2 takes about 5 s)
    };
    for (const Case c : {Case{5, 4, 40000, false}, Case{5, 5, 250000, true}, Case{1, 1, 40000, false},
                         Case{1, 0, 40000, true}}) {
        SCOPED_TRACE(testing::Message() << c.clusters << " clusters, " << c.held << " held");
        VoiceParameters p;
        p.mVca.mEgSource = 1;
        p.mEg1Params.mSustain = 0.2f;
        ClusterRecord bank[kMaxClusters];
        ClusterRecord single[kMaxClusters];
        for (int i = 0; i < c.clusters; ++i) {
            InitClusterEnvelopes(bank[i], p.mSampleRate);
            bank[i].mNote = static_cast<uint8_t>(50 + i);
            bank[i].mVelocity = static_cast<uint8_t>(60 + 10 * i);
            bank[i].mGate = i < c.held;
            bank[i].mRetrigger = bank[i].mGate;
            single[i] = bank[i];
        }
        ClusterBankCache cache;
        LfoState lfo;
        ClusterControlOutput got[kMaxClusters];
        float settledEg1 = 0.0f;
        const int s = c.settled;
        for (int n = 0; n < s + 8000; ++n) {
            if (n == s) {
                // Settled: the shortcuts are in use from here on.
                for (int i = 0; i < c.clusters; ++i) {
                    const bool held = i < c.held;
                    EXPECT_EQ(bank[i].mEg1.mSettled.stage, held ? 1 : 2) << i;
                    if (!held || c.every) {
                        EXPECT_EQ(bank[i].mEg2.mSettled.stage, held ? 0 : 2) << i;
                    }
                }
                settledEg1 = got[0].mEg1;
                // The amplifier's own pots move while the envelopes hold, then the sustain.
                p.mVca.mEgAmount.mCurrent = 0.7f;
            }
            if (n == s + 1500) p.mVca.mVelocityAmount.mCurrent = 1.0f;
            if (n == s + 3000) p.mVca.mEgSource = 0;
            if (n == s + 4500) p.mEg1Params.mSustain = 0.5f;
            RunClusterBank(bank, c.clusters, p, lfo, 0.0f, cache, got);
            for (int i = 0; i < c.clusters; ++i) {
                const ClusterControlOutput want = RunClusterControl(single[i], p, lfo, 0.0f);
                ASSERT_TRUE(SameFloat(got[i].mEg1, want.mEg1)) << "sample " << n << " cluster " << i;
                ASSERT_TRUE(SameFloat(got[i].mEg2, want.mEg2)) << "sample " << n << " cluster " << i;
                ASSERT_TRUE(SameFloat(got[i].mVcaGain, want.mVcaGain)) << "sample " << n << " cluster " << i;
            }
        }
        if (c.held > 0) {
            EXPECT_NE(got[0].mEg1, settledEg1);  // the level left its settled value
        }
    }
}

TEST(ClusterBankTest, RunDoesNotAllocate) {
    VoiceParameters p;
    ClusterRecord records[kMaxClusters];
    for (ClusterRecord& r : records) {
        InitClusterEnvelopes(r, p.mSampleRate);
        r.mGate = true;
    }
    ClusterBankCache cache;
    LfoState lfo;
    ClusterControlOutput out[kMaxClusters];
    EXPECT_NO_ALLOC(RunClusterBank(records, kMaxClusters, p, lfo, 0.0f, cache, out));
}

}  // namespace
