/*
 * Checks the voice amplifier's pieces in isolation: the velocity and transfer lookup tables with
 * their interpolating readers, the VcaResponse gain, and the VcaDriveStage soft clip. Every
 * parameter is set with SetImmediately, so no smoothing runs between setting a value and reading
 * the result. The drive test wraps Process in EXPECT_NO_ALLOC, so any heap allocation in that path
 * fails the test.
 */
#include "engine/voice/Vca.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/dsp/Curves.h"
#include "tests/support/AllocGuard.h"

namespace {

using namespace vex;

// The spot rows compare stored values bit for bit with EXPECT_EQ, so any change to either table
// shows. Rows 128 and 1001 equal their predecessors, so each table repeats its top value at the
// end. The loops then check that no entry is below the one before it.
TEST(VcaCurvesTest, GivenRowsStandAndTheFillIsMonotone) {
    const struct {
        int index;
        float value;
    } velocityRows[] = {{0, 0.003662165f},  {16, 0.005813687f}, {32, 0.020157168f}, {48, 0.058487833f},
                        {64, 0.13264668f},  {80, 0.25441366f},  {96, 0.4356298f},   {112, 0.6880903f},
                        {127, 1.0f},        {128, 1.0f}},
      transferRows[] = {{0, 9.88e-7f},       {100, 0.03187222f}, {250, 0.36370656f}, {500, 0.96318144f},
                        {750, 1.5668412f},   {900, 1.9277432f},  {1000, 2.1674128f}, {1001, 2.1674128f}};
    for (const auto& r : velocityRows) EXPECT_EQ(VelocityCurve[r.index], r.value) << r.index;
    for (const auto& r : transferRows) EXPECT_EQ(VcaTransferCurve[r.index], r.value) << r.index;
    for (size_t i = 1; i < VelocityCurve.size(); ++i) EXPECT_GE(VelocityCurve[i], VelocityCurve[i - 1]) << i;
    for (size_t i = 1; i < VcaTransferCurve.size(); ++i) EXPECT_GE(VcaTransferCurve[i], VcaTransferCurve[i - 1]) << i;

    // Linear reading between entries and clamped ends (NaN reads the first entry).
    EXPECT_FLOAT_EQ(ReadVelocityCurve(63.5f), (VelocityCurve[63] + VelocityCurve[64]) / 2);
    // A negative position clamps to the first entry, and 500 lies past the end, so it reads the
    // top value 1.0.
    EXPECT_EQ(ReadVelocityCurve(-4.0f), VelocityCurve[0]);
    EXPECT_EQ(ReadVelocityCurve(500.0f), 1.0f);
    EXPECT_EQ(ReadVcaTransferCurve(std::numeric_limits<float>::quiet_NaN()), VcaTransferCurve[0]);
    // 5000 is far past the end and reads entry 1001, the last row pinned above.
    EXPECT_EQ(ReadVcaTransferCurve(5000.0f), VcaTransferCurve[1001]);
}

// Only the two amounts are set and every other field keeps its default, so each case varies just
// what it names.
VcaParameters Amounts(float egAmount, float velocityAmount) {
    VcaParameters p;
    p.mEgAmount.SetImmediately(egAmount);
    p.mVelocityAmount.SetImmediately(velocityAmount);
    return p;
}

// A case with lo = hi = 0 demands exactly zero gain. The peak cases only require a gain between
// 0.9 and 1.0.
TEST(VcaResponseTest, ZeroAmountsAndEndPoints) {
    struct Case {
        const char* name;
        float egAmount, velocityAmount;
        int velocity;
        float eg;
        float lo, hi;  // expected gain range
    } cases[] = {
        {"EG amount 0 is silent at the peak", 0.0f, 0.0f, 127, 10.0451f, 0.0f, 0.0f},
        {"EG amount 0 is silent with velocity", 0.0f, 1.0f, 64, 10.0451f, 0.0f, 0.0f},
        {"EG at rest is silent", 1.0f, 0.0f, 127, -0.55f, 0.0f, 0.0f},
        {"EG at zero is silent", 1.0f, 0.0f, 127, 0.0f, 0.0f, 0.0f},
        {"NaN EG is silent", 1.0f, 0.0f, 127, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
        {"full EG, full velocity", 1.0f, 0.0f, 127, 10.0451f, 0.9f, 1.0f},
        {"AR peak, full velocity", 1.0f, 0.0f, 127, 10.306f, 0.9f, 1.0f},
    };
    for (const Case& c : cases) {
        const float g = VcaResponse(Amounts(c.egAmount, c.velocityAmount), c.velocity, c.eg);
        EXPECT_GE(g, c.lo) << c.name;
        EXPECT_LE(g, c.hi) << c.name;
    }
}

// Equality here is exact: with velocity amount 0, the velocity argument must not change a single
// bit of the gain.
TEST(VcaResponseTest, VelocityAndEgShapeTheGain) {
    // Velocity amount 0: every velocity sounds like 127.
    const VcaParameters none = Amounts(1.0f, 0.0f);
    for (int v : {0, 1, 64, 126}) EXPECT_EQ(VcaResponse(none, v, 8.0f), VcaResponse(none, 127, 8.0f)) << v;

    // With a velocity amount, softer notes are quieter, and 127 is unaffected.
    const VcaParameters full = Amounts(1.0f, 1.0f);
    EXPECT_EQ(VcaResponse(full, 127, 8.0f), VcaResponse(none, 127, 8.0f));
    float prev = -1.0f;
    // The loop takes velocities 0, 8, ..., 120. prev starts at -1, so the first gain always
    // passes; after that the gain may stay flat but never drop.
    for (int v = 0; v <= 127; v += 8) {
        const float g = VcaResponse(full, v, 8.0f);
        EXPECT_GE(g, prev) << v;
        prev = g;
    }
    // At full velocity amount, velocity 20 must give less than half the gain of velocity 127.
    EXPECT_LT(VcaResponse(full, 20, 8.0f), 0.5f * VcaResponse(full, 127, 8.0f));

    // The gain rises with the EG voltage and with the EG amount.
    prev = -1.0f;
    // The EG voltage is swept from 0 to 10 in steps of 0.1 at velocity 127.
    for (int i = 0; i <= 100; ++i) {
        const float g = VcaResponse(none, 127, i * 0.1f);
        EXPECT_GE(g, prev) << i;
        prev = g;
    }
    prev = -1.0f;
    for (int i = 0; i <= 20; ++i) {
        // The EG amount goes from 0 to 1 in twentieths, with the EG held at the same peak value
        // the silence cases use.
        const float g = VcaResponse(Amounts(i / 20.0f, 0.0f), 127, 10.0451f);
        EXPECT_GE(g, prev) << i;
        prev = g;
    }
}

// The first cases check u * Polynomial(u) against tabulated values within 1.5e-3. The drive cases
// expect -0.09090909 * gain * u * Polynomial(u), where u is the input times the drive's input
// gain, clamped to +-8. The sign is inverted: x = -1000 clamps to u = -8 and gives a positive
// output.
TEST(VcaDriveStageTest, SoftClipPolynomialAndInputGain) {
    struct Case {
        float u, shaped;  // u * P(u)
    } cases[] = {{1.0f, 1.611f}, {4.0f, 4.616f}, {8.0f, 5.425f}, {0.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(c.u * VcaDriveStage::Polynomial(c.u), c.shaped, 1.5e-3f) << c.u;

    struct DriveCase {
        const char* name;
        float drive, gain, x, expected;
    } drives[] = {
        // Drive 0 still drives the soft clip with input gain 0.4039735.
        {"drive 0", 0.0f, 1.0f, 1.0f,
         -0.09090909f * 0.4039735f * VcaDriveStage::Polynomial(0.4039735f)},
        // Full drive: 1.5960265 input gain.
        {"drive 1", 1.0f, 2.0f, 1.0f,
         -0.09090909f * 2.0f * 1.5960265f * VcaDriveStage::Polynomial(1.5960265f)},
        // Far beyond the clamp the output is the value at u = +-8.
        {"clamp high", 1.0f, 1.0f, 1000.0f, -0.09090909f * 8.0f * VcaDriveStage::Polynomial(8.0f)},
        {"clamp low", 1.0f, 1.0f, -1000.0f, 0.09090909f * 8.0f * VcaDriveStage::Polynomial(-8.0f)},
        {"gain 0", 1.0f, 0.0f, 3.0f, 0.0f},
    };
    for (const DriveCase& c : drives) {
        VoiceParameters p;
        p.mVca.mDriveGain.SetImmediately(c.drive);
        const float gain[4] = {c.gain, c.gain, c.gain, c.gain};
        // Every row and lane starts at x. io is passed to Process as both input and output with 4
        // rows, so the stage must work in place.
        float io[kMaxOversamplingFactor][4];
        for (auto& row : io)
            for (float& v : row) v = c.x;
        EXPECT_NO_ALLOC(VcaDriveStage::Process(p, gain, io, 4, io));
        // Only lane 2 is read, in each of the four rows, with a tolerance that grows with the size
        // of the expected value.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(io[k][2], c.expected, 1e-5f * (1.0f + std::fabs(c.expected))) << c.name;
    }
}

}  // namespace
