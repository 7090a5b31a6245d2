/*
 * Checks the Delay effect through its setters and probes: free and tempo-synced echo times,
 * feedback scaled to the echo time, clipping of what enters the lines, Reset clearing them, and
 * finite, allocation-free block processing. Configure writes the parameters and then calls Reset,
 * so every case starts from its targets. PeakIndex finds an echo and EchoSum adds up its energy,
 * because a fractional read spreads one impulse over neighbouring samples. Sub-indices used here:
 * 0 sync, 1 feedback, 2 and 3 free times, 4 and 5 synced steps, 6 level.
 */
#include "engine/effector/Delay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/effector/EffectTestSupport.h"
#include "tests/support/AllocGuard.h"

namespace {

using fx_test::Block;
using vex::effector::Delay;

// Inverse of the free-time mapping 20 + 980 × value ms. For example, 510 ms gives (510 − 20) / 980
// = 0.5, matching the {0.5, 510} case below.
float FreeTimeValue(float ms) { return (ms - 20.0f) / 980.0f; }

// Delay with settled glides: free times, feedback and level as given.
void Configure(Delay& d, float timeLeftMs, float timeRightMs, float feedback, float level = 1.0f) {
    // Sync is off, so the free times at 2 and 3 set the echo positions.
    d.SetParameter(0, 0.0f);
    d.SetParameter(1, feedback);
    d.SetParameter(2, FreeTimeValue(timeLeftMs));
    d.SetParameter(3, FreeTimeValue(timeRightMs));
    d.SetParameter(6, level);
    // Without this Reset the times and the level would still be gliding when Process starts, and
    // the echoes would drift.
    d.Reset();
}

// Sum of the echo around `centre` (linear interpolation spreads an impulse over two samples).
float EchoSum(const std::vector<float>& x, int centre) {
    float sum = 0.0f;
    // Reads centre − 1 to centre + 1, so centre must sit at least one sample inside x.
    for (int k = centre - 1; k <= centre + 1; ++k) sum += x[k];
    return sum;
}

// Returns the first index with the largest magnitude in [from, to). Callers start at 1 so that the
// dry impulse at sample 0 is skipped.
int PeakIndex(const std::vector<float>& x, int from, int to) {
    int best = from;
    for (int k = from; k < to; ++k) {
        if (std::fabs(x[k]) > std::fabs(x[best])) best = k;
    }
    return best;
}

TEST(Delay, FreeTimesAndEchoPositions) {
    // Values of −1 and NaN must fall back to the 20 ms minimum rather than extrapolate.
    struct Case {
        float value, ms;
    } times[] = {{0.0f, 20.0f}, {1.0f, 1000.0f}, {0.5f, 510.0f}, {-1.0f, 20.0f}, {NAN, 20.0f}};
    for (const Case& c : times) {
        Delay d;
        // There is no Reset here: FreeTimeLeft already reports the mapped time right after
        // SetParameter.
        d.SetParameter(2, c.value);
        EXPECT_FLOAT_EQ(d.FreeTimeLeft(), c.ms) << c.value;
    }
    // One echo per input with feedback 0: left at 100 ms (+ triangle near 0), right at 50 ms
    // (+ half the 1 ms depth: its triangle starts at phase 0.5).
    Delay d;
    Configure(d, 100.0f, 50.0f, 0.0f);
    EXPECT_EQ(d.FeedbackTargetLeft(), 0.0f);
    // 12000 samples cover the left echo at 4410 samples (100 ms at 44100 Hz) and leave room for
    // the check on the tail after it.
    Block b(12000);
    b.left[0] = b.right[0] = 0.5f;
    d.Process(b.Buffer(), b.Buffer(), 12000);
    const int left = PeakIndex(b.left, 1, 12000);
    const int right = PeakIndex(b.right, 1, 12000);
    EXPECT_NEAR(left, 4410, 1);
    // 50 ms is 2205 samples; half of the 1 ms depth adds about 22 more.
    EXPECT_NEAR(right, 2205 + 22, 1);
    // The whole 0.5 impulse reappears in the echo, so at level 1 the echo has unit gain.
    EXPECT_NEAR(EchoSum(b.left, left), 0.5f, 0.01f);
    // No second echo: only the 20 Hz high-pass tail (below 0.5 x 0.003) follows.
    EXPECT_LT(std::fabs(b.left[PeakIndex(b.left, left + 10, 12000)]), 0.0015f);
}

TEST(Delay, FeedbackPerRepeatIsNormalisedToTime) {
    // The rows follow feedback × 0.95^(ms / 250). For example, 500 ms gives 0.95² = 0.9025, 125 ms
    // gives 0.95^0.5 ≈ 0.974679, and 0.5 at 250 ms gives 0.475. The 0.0001 row expects zero, not
    // 0.0001 × 0.9025.
    struct Case {
        float feedback, ms, perRepeat;
    } cases[] = {{1.0f, 250.0f, 0.95f}, {1.0f, 500.0f, 0.9025f}, {0.5f, 250.0f, 0.475f},
                 {1.0f, 125.0f, 0.974679f}, {0.0f, 500.0f, 0.0f}, {0.0001f, 500.0f, 0.0f}};
    for (const Case& c : cases) {
        Delay d;
        Configure(d, c.ms, c.ms, c.feedback);
        EXPECT_NEAR(d.FeedbackTargetLeft(), c.perRepeat, 1e-5f) << c.feedback << " " << c.ms;
        EXPECT_EQ(d.FeedbackTargetLeft(), d.FeedbackTargetRight());
    }
    // In the signal: the second echo is 0.95 of the first at 250 ms.
    Delay d;
    Configure(d, 250.0f, 250.0f, 1.0f);
    Block b(2048 * 12);
    b.left[0] = 0.5f;
    // Twelve blocks of 2048 samples carry the line state across block boundaries. The second echo
    // near sample 22050 needs more than the 11025 samples a single echo would.
    for (int i = 0; i < 12; ++i) {
        vex::StereoBuffer part{b.left.data() + i * 2048, b.right.data() + i * 2048};
        d.Process(part, part, 2048);
    }
    const int first = PeakIndex(b.left, 1, 15000);
    // Starting 100 samples after the first echo skips its own two-sample spread.
    const int second = PeakIndex(b.left, first + 100, 2048 * 12);
    // 250 ms at 44100 Hz is 11025 samples between repeats.
    EXPECT_NEAR(second - first, 11025, 2);
    EXPECT_NEAR(EchoSum(b.left, second) / EchoSum(b.left, first), 0.95f, 0.01f);
}

TEST(Delay, SyncedTimes) {
    // At 120 BPM step 8 is 60000 / 120 = 500 ms, step 13 is four beats (2000 ms), and step 0 is
    // 500 / 16 = 31.25 ms. At 60 BPM a whole bar is 4000 ms and 3/4 is 3000 ms. At 80 BPM one beat
    // is 750 ms, so 3/4 is 2250 ms. At 1 BPM a 1/64 is 60000 / 16 = 3750 ms.
    struct Case {
        int32_t step;
        float bpm, rate, ms;
    } cases[] = {
        {8, 120.0f, 44100.0f, 500.0f},  {13, 120.0f, 44100.0f, 2000.0f}, {0, 120.0f, 44100.0f, 31.25f},
        {13, 60.0f, 44100.0f, 2000.0f},  // 1/1 and 3/4 do not fit: 1/2
        {12, 60.0f, 44100.0f, 2000.0f},  {11, 60.0f, 44100.0f, 2000.0f},
        {13, 80.0f, 48000.0f, 2250.0f},  // 3000 ms > 2730.7 ms: 3/4
        {13, 1.0f, 44100.0f, 3750.0f},   // even 1/64 too long: 1/64 stays, the read is limited
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Delay::SyncedTime(c.step, c.bpm, c.rate), c.ms) << c.step << " " << c.bpm;
}

TEST(Delay, SyncFollowsTempoButFeedbackWaitsForAParameterChange) {
    Delay d;
    // Sync is on, and 8/13 selects step 8, the 500 ms row of the table above.
    d.SetParameter(0, 1.0f);
    d.SetParameter(4, 8.0f / 13.0f);  // "1/4"
    d.SetParameter(5, 8.0f / 13.0f);
    d.SetParameter(1, 1.0f);
    EXPECT_TRUE(d.IsSynced());
    EXPECT_FLOAT_EQ(d.SyncedTimeLeft(), 500.0f);
    // Feedback is scaled to 500 ms: 0.95^(500/250) = 0.9025.
    EXPECT_NEAR(d.FeedbackTargetLeft(), 0.9025f, 1e-5f);
    d.SetTempo(60.0f);
    // The synced time follows the tempo at once: a 1/4 note at 60 BPM is 1000 ms.
    EXPECT_FLOAT_EQ(d.SyncedTimeLeft(), 1000.0f);
    EXPECT_NEAR(d.FeedbackTargetLeft(), 0.9025f, 1e-5f);
    d.SetParameter(1, 1.0f);
    // Writing the feedback again rescales it to 1000 ms: 0.95^(1000/250) = 0.95⁴.
    EXPECT_NEAR(d.FeedbackTargetLeft(), std::pow(0.95f, 4.0f), 1e-5f);
    d.SetTempo(0.0f);  // ignored
    d.SetTempo(NAN);
    // A zero or NaN tempo leaves 60 BPM, and so the 1000 ms time, in place.
    EXPECT_FLOAT_EQ(d.SyncedTimeLeft(), 1000.0f);
}

TEST(Delay, SwitchingSyncOnUsesTheCurrentTempo) {
    Delay d;
    d.SetParameter(4, 8.0f / 13.0f);  // computed at 120 BPM while sync is off: 500 ms
    // 13/13 selects step 13.
    d.SetParameter(5, 13.0f / 13.0f);
    EXPECT_FLOAT_EQ(d.SyncedTimeLeft(), 500.0f);
    d.SetTempo(60.0f);  // sync off: not followed
    EXPECT_FLOAT_EQ(d.SyncedTimeLeft(), 500.0f);
    d.SetParameter(1, 1.0f);
    // Turning sync on recomputes both sides at 60 BPM. Right step 13 would be 4000 ms, which does
    // not fit, so it falls back to 2000 ms. The feedback is rescaled to the left 1000 ms.
    d.SetParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(d.SyncedTimeLeft(), 1000.0f);
    EXPECT_FLOAT_EQ(d.SyncedTimeRight(), 2000.0f);
    EXPECT_NEAR(d.FeedbackTargetLeft(), std::pow(0.95f, 4.0f), 1e-5f);
    // A sync value that repeats the state changes nothing.
    d.SetTempo(120.0f);
    // 0.9 reads as sync on, the state already in place, so the feedback keeps its 1000 ms scaling
    // even though the tempo is back at 120 BPM.
    d.SetParameter(0, 0.9f);
    EXPECT_NEAR(d.FeedbackTargetLeft(), std::pow(0.95f, 4.0f), 1e-5f);
}

TEST(Delay, LineInputIsClippedBeforeItIsStored) {
    Delay d;
    // The shortest time (20 ms, 882 samples) with feedback 0 gives one echo per channel inside
    // 2048 samples.
    Configure(d, 20.0f, 20.0f, 0.0f);
    Block b(2048);
    b.left[0] = 5.0f;
    b.right[0] = -5.0f;
    d.Process(b.Buffer(), b.Buffer(), 2048);
    const int left = PeakIndex(b.left, 1, 2048);
    // An input of ±5 comes back as an echo of about ±1, so the signal going into the line is
    // limited to ±1.
    EXPECT_NEAR(EchoSum(b.left, left), 1.0f, 0.01f);
    EXPECT_NEAR(EchoSum(b.right, PeakIndex(b.right, 1, 2048)), -1.0f, 0.01f);
}

TEST(Delay, ResetClearsTheLines) {
    Delay d;
    // Feedback 1 at 100 ms keeps the signal recirculating.
    Configure(d, 100.0f, 100.0f, 1.0f);
    Block b(2048, 0.5f);
    d.Process(b.Buffer(), b.Buffer(), 2048);
    // Without this Reset the echoes of the 0.5 block would keep circulating into the silent
    // blocks, and the exact-zero check would fail.
    d.Reset();
    Block silent(8192, 0.0f);
    for (int i = 0; i < 4; ++i) {
        vex::StereoBuffer part{silent.left.data() + i * 2048, silent.right.data() + i * 2048};
        d.Process(part, part, 2048);
    }
    for (float x : silent.left) ASSERT_EQ(x, 0.0f);
}

TEST(Delay, FiniteAtExtremesAndAllocationFree) {
    for (float v : {0.0f, 1.0f}) {
        Delay d;
        // Sets every sub-index from 0 to 6 to the same extreme value.
        for (uint32_t i = 0; i < 7; ++i) d.SetParameter(i, v);
        d.SetTempo(v == 0.0f ? 20.0f : 300.0f);
        d.SetEnabled(true);
        Block b(2048);
        for (int i = 0; i < 30; ++i) {
            // A full-scale square wave that flips every 11 samples.
            for (int k = 0; k < 2048; ++k) b.left[k] = b.right[k] = (k / 11) % 2 ? 1.0f : -1.0f;
            // The left free time jumps to 0, 0.3 or 0.6 at sample 64 of each block, so the read
            // point moves while audio runs.
            d.PushEvent(fx_test::ParamEvent(2, 0.3f * (i % 3), 64));
            EXPECT_NO_ALLOC(d.ProcessBlock(b.Buffer(), 2048));
            ASSERT_TRUE(fx_test::AllFinite(b));
        }
        float peak = 0.0f;
        for (float x : b.left) peak = std::fmax(peak, std::fabs(x));
        EXPECT_LT(peak, 4.0f);
    }
}

}  // namespace
