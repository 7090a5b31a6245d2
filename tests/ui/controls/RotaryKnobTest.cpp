// The arc knob: the hold before a drag, the speed-squared linear drag, the rotary angle rule
// with its bottom gap, the flick, the owner's value while a finger holds it, and its drawing.
#include "tests/support/UiTestSupport.h"
#include "tests/ui/controls/ControlEventLog.h"

#include "ui/controls/RotaryKnob.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace ui_test;
using CE = std::vector<uint32_t>;
// These are short names for the four codes the log records; kCancel is the 256 in the cancel
// test's name.
constexpr uint32_t kDown = ControlEvent::TouchDown, kUp = ControlEvent::TouchUpInside,
                   kCancel = ControlEvent::TouchCancel, kChanged = ControlEvent::ValueChanged;

// The knob is 80 by 80 at (100, 100), so its centre is (140, 140), which at() measures from.
class RotaryKnobTest : public UiTest {
protected:
    void SetUp() override {
        // The gesture mode is static and shared by every knob. Setting it back to 0, the linear
        // drag, in both SetUp and TearDown keeps a rotary case from leaking into the next test.
        RotaryKnob::setKnobGestureMode(0);
        knob = std::make_shared<RotaryKnob>(Rect{100, 100, 80, 80});
        rootView().addSubview(knob);
        log.attach(*knob);
    }
    void TearDown() override { RotaryKnob::setKnobGestureMode(0); }
    // A window point at an angle (screen degrees: 0 right, -90 up) and radius from the centre.
    static Point at(double degrees, double radius = 30) {
        const double a = degrees * M_PI / 180.0;
        // Window y grows downward, so -90 degrees gives (140, 110), straight above the centre.
        return {140 + radius * std::cos(a), 140 + radius * std::sin(a)};
    }

    std::shared_ptr<RotaryKnob> knob;
    ControlEventLog log;
};

TEST_F(RotaryKnobTest, FreshKnobRunsFrom0To127At64) {
    EXPECT_EQ(knob->minValue(), 0);
    EXPECT_EQ(knob->maxValue(), 127);
    EXPECT_EQ(knob->value(), 64);
    // The drawing test relies on this hole: a point 10 from the centre still shows the background.
    EXPECT_DOUBLE_EQ(knob->holeRadius(), 20.0);
    // The owner's values are kept inside the range.
    knob->setValue(500);
    EXPECT_EQ(knob->value(), 127);
    knob->setValue(-5);
    EXPECT_EQ(knob->value(), 0);
    EXPECT_TRUE(log.codes.empty()) << "the owner's path sends nothing";
}

TEST_F(RotaryKnobTest, LinearDragGrowsWithTheSquareOfTheSpeed) {
    struct Case {
        const char* what;
        int moves;          // moves after the recording one, each 1/60 s apart
        double pointsEach;  // upwards
        int value;
        CE events;
    };
    const Case cases[] = {
        // 10 points in 1/60 s: (600 / 140)^2 = 18.37 steps.
        {"fast up", 1, 10, 82, {kDown, kChanged, kUp}},
        {"fast down", 1, -10, 46, {kDown, kChanged, kUp}},
        // 1 point per 1/60 s: 0.18 a move; the fractions add up in the fine value.
        {"slow, one move", 1, 1, 64, {kDown, kUp}},
        {"slow, six moves", 6, 1, 65, {kDown, kChanged, kUp}},
        {"far beyond the top", 4, 40, 127, {kDown, kChanged, kUp}},
    };
    for (const Case& c : cases) {
        // One knob serves every case, so the value and the log are reset before each script.
        knob->setValue(64);
        log.clear();
        const double t0 = 0;
        TouchScript s;
        Point p{140, 150};
        // The still move at 0.05 falls inside the hold. The still move at 0.2 only records
        // position and time, so only the loop's moves turn into speed.
        s.down(1, p, t0).move(1, p, t0 + 0.05).move(1, p, t0 + 0.2);  // held, then the recording move
        double t = t0 + 0.2;
        // For slow, six moves: each gives (60/140)^2 = 0.18, and 6 × 0.18 = 1.10 steps lifts 64 to
        // 65. For far beyond the top: (2400/140)^2 is about 294 a move, clamped to 127.
        for (int i = 0; i < c.moves; ++i) {
            t += 1.0 / 60.0;
            p.y -= c.pointsEach;
            s.move(1, p, t);
        }
        // The release comes half a second after the last move, with no travel, so no flick adds to
        // the dragged value.
        s.up(1, p, t + 0.5);
        headless.play(s);
        EXPECT_EQ(knob->value(), c.value) << c.what;
        EXPECT_EQ(log.codes, c.events) << c.what;
        EXPECT_FALSE(knob->trackingKnob()) << c.what;
    }
}

TEST_F(RotaryKnobTest, MovesInsideTheHoldAndTheFirstMoveAfterItChangeNothing) {
    TouchScript s;
    // Moves of 50 and 40 points before 0.2 s change nothing, however far they go.
    s.down(1, {140, 150}, 0).move(1, {140, 100}, 0.06).move(1, {140, 60}, 0.12);
    s.move(1, {140, 20}, 0.2);  // the first move after the hold only records
    headless.play(s);
    EXPECT_EQ(knob->value(), 64);
    EXPECT_FALSE(knob->isFirstMoveTracking());
    // The finger is never lifted, so only TouchDown appears.
    EXPECT_EQ(log.codes, (CE{kDown}));
}

TEST_F(RotaryKnobTest, ASampleWithoutATimeStepWaitsForTheNext) {
    TouchScript s;
    s.down(1, {140, 150}, 0).move(1, {140, 150}, 0.2);
    s.move(1, {140, 145}, 0.2);  // no time has passed: no speed to take
    headless.play(s);
    EXPECT_EQ(knob->value(), 64) << "a zero time step must not throw the knob to an end";
    TouchScript s2;
    s2.move(1, {140, 140}, 1.0 / 60.0);  // the next sample covers the whole 10 points
    headless.play(s2);
    // 82 is the fast-up result, so the speed was taken from the sample at 0.2 s and (140, 150),
    // not from the zero-step one.
    EXPECT_EQ(knob->value(), 82);
}

TEST_F(RotaryKnobTest, QuickFlicksNudgeByOneStep) {
    struct Case {
        const char* what;
        Point end;  // release point; touch-down at (140, 140)
        double releaseAt;
        int value;
        CE events;
    };
    // Up and right add a step; down and left take one away. The too-short case travels 6 and 8
    // points, 10 in all. The too-slow case covers the same 20 points as "up" but in 0.13 s instead
    // of 0.1 s.
    const Case cases[] = {
        {"up", {140, 120}, 0.1, 65, {kDown, kChanged, kUp}},
        {"down", {140, 160}, 0.1, 63, {kDown, kChanged, kUp}},
        {"right", {155, 135}, 0.1, 65, {kDown, kChanged, kUp}},
        {"left", {125, 145}, 0.1, 63, {kDown, kChanged, kUp}},
        {"equal parts: the vertical one decides", {150, 150}, 0.1, 63, {kDown, kChanged, kUp}},
        {"too short", {146, 132}, 0.1, 64, {kDown, kUp}},
        {"too slow", {140, 120}, 0.13, 64, {kDown, kUp}},
    };
    for (const Case& c : cases) {
        knob->setValue(64);
        log.clear();
        TouchScript s;
        // With no moves between down and up, only the release point and time decide.
        s.down(1, {140, 140}, 0).up(1, c.end, c.releaseAt);
        headless.play(s);
        EXPECT_EQ(knob->value(), c.value) << c.what;
        EXPECT_EQ(log.codes, c.events) << c.what;
    }
}

TEST_F(RotaryKnobTest, AFlickAtTheEndOfTheRangeSendsNothingAndTheNextDragStartsFromIt) {
    knob->setValue(127);
    TouchScript s;
    s.down(1, {140, 140}, 0).up(1, {140, 110}, 0.05);
    headless.play(s);
    EXPECT_EQ(knob->value(), 127);
    // A flick that would pass 127 changes nothing, so no ValueChanged is logged.
    EXPECT_EQ(log.codes, (CE{kDown, kUp}));

    knob->setValue(64);
    TouchScript flick;
    flick.down(1, {140, 140}, 0).up(1, {140, 110}, 0.05);
    headless.play(flick);
    // An ASSERT is used because the slow drag below means something only when it starts from 65.
    ASSERT_EQ(knob->value(), 65);
    // A slow drag of a fraction of a step must not fall back below the flicked value.
    TouchScript slow;
    // One point in 1/60 s is about 0.18 of a step. It keeps 65 only if the flick moved the fine
    // value too; from a fine value still at 64 it would read 64.
    slow.down(1, {140, 140}, 0).move(1, {140, 140}, 0.2).move(1, {140, 139}, 0.2 + 1.0 / 60.0).up(1, {140, 139}, 0.5);
    headless.play(slow);
    EXPECT_EQ(knob->value(), 65);
}

TEST_F(RotaryKnobTest, RotaryModeFollowsTheFingersAngle) {
    RotaryKnob::setKnobGestureMode(2);  // any non-zero mode is rotary
    struct Case {
        double degrees;
        int value;
    } cases[] = {
        {-90, 64},    // straight up: 135 * 128 / 270
        {0, 107},     // 3 o'clock: 106.7
        {45, 127},    // the arc's end: 128, clamped
        {-225, 0},    // the arc's start
        {-180, 21},   // 9 o'clock: 45 * 128 / 270 = 21.3
        {-250, 0},    // in the bottom gap, near the start
    };
    for (const Case& c : cases) {
        knob->setValue(50);
        log.clear();
        TouchScript s;
        // All four samples sit at one point, so the angle alone sets the value. No expected value
        // equals the starting 50, so every case sends ValueChanged.
        s.down(1, at(c.degrees), 0).move(1, at(c.degrees), 0.15).move(1, at(c.degrees), 0.2).up(1, at(c.degrees), 0.3);
        headless.play(s);
        EXPECT_EQ(knob->value(), c.value) << c.degrees;
        EXPECT_EQ(log.codes, (CE{kDown, kChanged, kUp})) << c.degrees;
    }
}

TEST_F(RotaryKnobTest, RotaryCrossingTheBottomGapSnapsToTheEndTheFingerComesFrom) {
    RotaryKnob::setKnobGestureMode(1);
    // Lower left (-200 degrees) straight across to the lower right (20 degrees): the minimum.
    knob->setValue(64);
    TouchScript s;
    // -200 degrees is 25 degrees into the arc past its start at -225. The second move lands at
    // 110, inside the bottom gap.
    s.down(1, at(-200), 0).move(1, at(-200), 0.15).move(1, at(110, 35), 0.2);
    headless.play(s);
    EXPECT_EQ(knob->value(), 0);
    EXPECT_EQ(knob->previousFingerPosition(), 0) << "still counted from the left side";
    TouchScript up;
    up.up(1, at(110, 35), 0.5);
    headless.play(up);

    knob->setValue(64);
    TouchScript back;
    // 70 degrees lies in the gap 25 degrees past the end at 45. The move to 110 is nearer the
    // start at -225 (that is, 135), yet it gives 127, so the side the finger came from wins over
    // the nearer end.
    back.down(1, at(70, 35), 0).move(1, at(70, 35), 0.15).move(1, at(110, 35), 0.2).up(1, at(110, 35), 0.3);
    headless.play(back);
    EXPECT_EQ(knob->value(), 127);
}

TEST_F(RotaryKnobTest, RotaryIgnoresTheCentre) {
    RotaryKnob::setKnobGestureMode(1);
    knob->setValue(30);
    TouchScript s;
    // Both points are about a point from the centre, where an angle means nothing, so the value
    // set by the owner stays.
    s.down(1, {140, 141}, 0).move(1, {140, 141}, 0.15).move(1, {141, 141}, 0.2).up(1, {141, 141}, 0.3);
    headless.play(s);
    EXPECT_EQ(knob->value(), 30);
}

TEST_F(RotaryKnobTest, TheOwnerCannotMoveAKnobUnderTheFinger) {
    TouchScript s;
    s.down(1, {140, 140}, 0);
    headless.play(s);
    // A touch-down alone is enough to start tracking, so the owner's 100 is refused.
    knob->setValue(100);
    EXPECT_EQ(knob->value(), 64);
    TouchScript up;
    up.up(1, {140, 140}, 0.5);
    headless.play(up);
    knob->setValue(100);
    EXPECT_EQ(knob->value(), 100);
}

TEST_F(RotaryKnobTest, CancelSends256AndKeepsTheValue) {
    TouchScript s;
    // This is the same 10 points in 1/60 s as "fast up", giving 82; the cancel then keeps that
    // value instead of restoring 64.
    s.down(1, {140, 150}, 0).move(1, {140, 150}, 0.2).move(1, {140, 140}, 0.2 + 1.0 / 60.0).cancel(1, {140, 140}, 0.3);
    headless.play(s);
    EXPECT_EQ(knob->value(), 82);
    EXPECT_EQ(log.codes, (CE{kDown, kChanged, kCancel}));
    EXPECT_FALSE(knob->trackingKnob());
    knob->setValue(10);
    EXPECT_EQ(knob->value(), 10) << "the owner has the knob back";
}

TEST_F(RotaryKnobTest, MarkerKeepsItsWidthOnTheArc) {
    struct Case {
        int hint;
        float from, to;
    } cases[] = {{0, -225, -221}, {127, 41, 45}, {64, -90.937f, -86.937f}, {-40, -225, -221}, {900, 41, 45}};
    // Every span stays 4 degrees wide. Hints -40 and 900 land where 0 and 127 do, so the marker
    // never leaves the -225..45 arc.
    for (const Case& c : cases) {
        knob->setHintValue(c.hint);
        const RotaryKnob::Span m = knob->markerSpan();
        EXPECT_NEAR(m.from, c.from, 1e-3) << c.hint;
        EXPECT_NEAR(m.to, c.to, 1e-3) << c.hint;
    }
}

TEST_F(RotaryKnobTest, DrawsTrackFillAndMarker) {
    rootView().setBackgroundColor(Color::fromRgb255(0, 0, 255));
    knob->setKnobBackgroundColor(Color::fromRgb255(0, 0, 0));
    knob->setKnobColor(Color::fromRgb255(255, 255, 255));
    knob->setKnobTipColor(Color::fromRgb255(255, 0, 0));
    auto isColour = [](Color c, double r, double g, double b) {
        // Each channel is compared on the 0..1 scale within 0.05 of its target.
        return std::fabs(c.red - r) < 0.05 && std::fabs(c.green - g) < 0.05 && std::fabs(c.blue - b) < 0.05;
    };
    knob->setValue(0);
    headless.render(true);
    EXPECT_TRUE(isColour(headless.pixelAt(at(-90)), 0, 0, 0)) << "the track";
    // -223 is the middle of the -225..-221 span that hint 0 gives in the marker test. The value 0
    // here sits on it.
    EXPECT_TRUE(isColour(headless.pixelAt(at(-223)), 1, 0, 0)) << "marker at the hint in the tip colour";
    EXPECT_TRUE(isColour(headless.pixelAt(at(90)), 0, 0, 1)) << "the gap at the bottom is left open";
    EXPECT_TRUE(isColour(headless.pixelAt(at(-90, 10)), 0, 0, 1)) << "the hole";

    knob->setValue(127);
    headless.render(true);
    EXPECT_TRUE(isColour(headless.pixelAt(at(-90)), 1, 1, 1)) << "filled from the hint to the value";
    EXPECT_TRUE(isColour(headless.pixelAt(at(-223)), 1, 1, 1)) << "marker in the knob colour off the hint";
    // A full render leaves no render request pending.
    EXPECT_FALSE(knob->renderRequest());
}

TEST_F(RotaryKnobTest, DegenerateRangesStayCalm) {
    // Resolution 1 leaves the single value 0, so 7 is clamped to it and the value's angle is the
    // arc's start.
    knob->setKnobResolution(1);
    knob->setValue(7);
    EXPECT_EQ(knob->value(), 0);
    EXPECT_FLOAT_EQ(knob->valueAngle(0), -225.0f);
    headless.render(true);  // no division by an empty range
    TouchScript s;
    s.down(1, {140, 150}, 0).move(1, {140, 150}, 0.2).move(1, {140, 100}, 0.2 + 1.0 / 60.0).up(1, {140, 100}, 0.3);
    headless.play(s);
    // A 50-point upward drag still cannot leave the one-value range.
    EXPECT_EQ(knob->value(), 0);
}

}  // namespace
