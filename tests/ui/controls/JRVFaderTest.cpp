// The vertical fader: geometry, the touch area, absolute and relative drags, the flick and tap
// rules on the virtual clock, spring-back, the flick step from the image list, cancellation, and
// the picture-swapping subclasses.
#include "tests/ui/controls/KitTestSupport.h"

#include "ui/controls/AnimeFader.h"
#include "ui/controls/JRVFader.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace kit_test;

constexpr uint32_t kDown = ControlEvent::TouchDown;
constexpr uint32_t kUp = ControlEvent::TouchUpInside;
constexpr uint32_t kCancel = ControlEvent::TouchCancel;
constexpr uint32_t kChanged = ControlEvent::ValueChanged;

class JRVFaderTest : public KitTest {
protected:
    // A fader over a travel of `travel` points at (100, 40), thumb "Kit_Switch_Thumb" (12 high).
    std::shared_ptr<JRVFader> addFader(int resolution, double travel = 120,
                                       std::vector<std::string> names = {"Kit_Switch_Thumb"}) {
        auto f = std::make_shared<JRVFader>(Rect{100, 40, 30, travel}, std::move(names));
        f->setKnobResolution(resolution);
        rootView().addSubview(f);
        return f;
    }
    // A window point at the fader's local point.
    Point at(const JRVFader& f, double x, double y) const { return {f.frame().x() + x, f.frame().y() + y}; }
};

TEST_F(JRVFaderTest, GrowsByTheThumbAndPlacesItByValue) {
    auto f = addFader(128, 83);
    EXPECT_EQ(f->frame(), (Rect{100, 40, 30, 95})) << "travel plus the 12-point thumb";
    EXPECT_EQ(f->baseBounds().height(), 83);
    EXPECT_EQ(f->flickX10(), 1);
    EXPECT_EQ(f->tappableInsets(), EdgeInsets::all(-5));
    EXPECT_EQ(f->calcSwitchImageRect(127), (Rect{0, 0, 22, 12})) << "maximum at the top";
    EXPECT_EQ(f->calcSwitchImageRect(0).y(), 83) << "minimum at the bottom";
    EXPECT_EQ(f->calcSwitchImageRect(64).y(), std::trunc(83.0 * 63 / 127));
    f->setInverted(true);
    EXPECT_EQ(f->calcSwitchImageRect(0).y(), 0);
    EXPECT_EQ(f->calcSwitchImageRect(127).y(), 83);
    // The owner's value is not clamped, but the thumb stays in the slot.
    f->setInverted(false);
    EXPECT_EQ(f->calcSwitchImageRect(500).y(), 0);
    EXPECT_EQ(f->calcSwitchImageRect(-40).y(), 83);
    f->setValue(127);
    EXPECT_EQ(f->thumbView()->frame().y(), 0) << "the first layout places the thumb at once";
    f->setValue(0);
    EXPECT_EQ(f->thumbView()->frame().y(), 83) << "model value of the animated move";
    EXPECT_TRUE(f->thumbView()->isAnimating()) << "the owner's changes animate";
    // A temporary value moves the thumb only.
    EventLog log(*f);
    f->setValueTemporary(127);
    EXPECT_EQ(f->thumbView()->frame().y(), 0);
    EXPECT_EQ(f->value(), 0);
    EXPECT_TRUE(log.sent.empty());
}

TEST_F(JRVFaderTest, TouchAreaReachesFivePointsBeyondTheBounds) {
    auto f = addFader(128, 83);
    struct Case {
        Point local;
        bool accepted;
    } cases[] = {{{-4, 40}, true}, {{-6, 40}, false}, {{15, -4}, true}, {{15, -6}, false}, {{33, 94}, true}, {{36, 40}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(f->pointInside(c.local, nullptr), c.accepted) << c.local.x << "," << c.local.y;
        EventLog log(*f);
        headless.touch(1, TouchPhase::Began, at(*f, c.local.x, c.local.y));
        headless.touch(1, TouchPhase::Ended, at(*f, c.local.x, c.local.y));
        EXPECT_EQ(log.sent.empty(), !c.accepted) << c.local.x << "," << c.local.y;
        f->removeTarget(nullptr);
    }
    f->setTappableInsets(EdgeInsets::all(0));
    EXPECT_FALSE(f->pointInside({-1, 40}, nullptr));
}

TEST_F(JRVFaderTest, AbsoluteModePutsTheThumbCentreUnderTheFinger) {
    auto f = addFader(128, 100);
    f->setValueAddByMove(false);
    struct Case {
        bool inverted;
        double y;
        int value;
    } cases[] = {
        {false, 6, 127},          // thumb centre at the top of the travel
        {false, 106, 0},          // at the bottom
        {false, 0, 127},          // above the travel: clamped
        {false, 56, 63},          // half way: trunc(127 - 50 * 1.27)
        {true, 112 - 6, 127},     // inverted: measured from the bottom
        {true, 6, 0},
    };
    for (const Case& c : cases) {
        f->setInverted(c.inverted);
        f->setValue(40);
        f->updateTouchPos({15, c.y});
        EXPECT_EQ(f->value(), c.value) << c.inverted << " y " << c.y;
    }
    // Through a touch: the check timer applies the touch-down point 1/30 s later.
    f->setInverted(false);
    f->setValue(40);
    EventLog log(*f);
    headless.touch(1, TouchPhase::Began, at(*f, 15, 6));
    EXPECT_EQ(f->value(), 40) << "nothing before the check";
    headless.advance(0.04);
    EXPECT_EQ(f->value(), 127);
    EXPECT_EQ(log.codes(), (std::vector<uint32_t>{kDown, kChanged}));
}

// A drag that starts after the flick time follows the finger, scaled by the gear ratio.
TEST_F(JRVFaderTest, RelativeDragsFollowTheFingerTimesTheGearRatio) {
    struct Case {
        float gear;
        bool inverted;
        int start;
        double dy;  // finger travel, up positive
        int value;
    } cases[] = {
        {1.0f, false, 0, 120, 127},    // the whole travel sweeps the range
        {0.65f, false, 0, 120, 82},    // trunc(0.65 * 127)
        {1.0f, false, 100, -60, 37},   // half the travel down: trunc(-63.5) = -63
        {1.0f, true, 100, -60, 127},   // inverted: down raises (clamped)
        {1.0f, false, 10, -200, 0},    // past the end: clamped
    };
    for (const Case& c : cases) {
        auto f = addFader(128, 120);
        f->setGearRatio(c.gear);
        f->setInverted(c.inverted);
        f->setValue(c.start);
        EventLog log(*f);
        const Point a = at(*f, 15, 66);
        TouchScript s;
        s.down(1, a, 0).drag(1, a, {a.x, a.y - c.dy}, 0.1, 0.3).up(1, {a.x, a.y - c.dy}, 0.5);
        headless.play(s);
        EXPECT_EQ(f->value(), c.value) << "gear " << c.gear << " dy " << c.dy;
        EXPECT_EQ(log.codes().front(), kDown);
        EXPECT_EQ(log.codes().back(), kUp);
        EXPECT_FALSE(f->isTtracking());
        f->removeFromSuperview();
    }
}

// Early movements wait for the finger to rest: a quick stroke is a flick, not a drag.
TEST_F(JRVFaderTest, EarlyMovesApplyOnlyWhenTheFingerRests) {
    auto f = addFader(128, 120);
    f->setValue(50);
    const Point a = at(*f, 15, 66);
    // Moved 30 points up within 0.06 s, then held still: the check timer applies the move.
    TouchScript rest;
    rest.down(1, a, 0).move(1, {a.x, a.y - 30}, 0.02);
    headless.play(rest);
    EXPECT_EQ(f->value(), 50);
    EXPECT_TRUE(f->hasPendingCheck());
    headless.advance(0.05);
    EXPECT_EQ(f->value(), 81) << "50 + trunc(30 * 127 / 120)";
    headless.touch(1, TouchPhase::Ended, {a.x, a.y - 30});
    EXPECT_FALSE(f->hasPendingCheck());

    // The same stroke released at once with flicks on: one flick step, no drag.
    f->setValue(50);
    f->setValueAddByRLFlick(1);
    TouchScript flick;
    flick.down(1, a, 1.0).move(1, {a.x, a.y - 30}, 1.02).up(1, {a.x, a.y - 30}, 1.04);
    EventLog log(*f);
    headless.play(flick);
    EXPECT_EQ(f->value(), 51);
    EXPECT_EQ(log.sent, (std::vector<Sent>{{kDown, 50}, {kChanged, 51}, {kUp, 51}}));
}

// The switch-like fader of the panel: a quick tap steps up and wraps; a slow one does nothing.
TEST_F(JRVFaderTest, SwitchTapsStepUpAndWrapFlicksStepDown) {
    auto f = addFader(3, 40);
    f->setValueUpByTouchUp(true);
    f->setValueAddByRLFlick(1);
    const Point p = at(*f, 15, 20);
    auto tap = [&](double hold) {
        TouchScript s;
        s.down(1, p, 0).up(1, p, hold);
        headless.play(s);
        headless.advance(0.1);
    };
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        tap(0.03);
        seen.push_back(f->value());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    EventLog log(*f);
    tap(0.2);
    EXPECT_EQ(f->value(), 1) << "held past the flick time";
    EXPECT_EQ(log.codes(), (std::vector<uint32_t>{kDown, kUp}));
    TouchScript down;
    down.down(1, p, 0).up(1, {p.x, p.y + 20}, 0.04);
    headless.play(down);
    EXPECT_EQ(f->value(), 0) << "a quick flick down";
    // Without flicks a tap steps up whenever it is released.
    f->setValueAddByRLFlick(0);
    tap(0.5);
    EXPECT_EQ(f->value(), 1);
}

// The mouse: a press and release that travels no more than 7 points (|dx| + |dy|, the farthest
// point of the way counted) is a tap however long the button is held; more travel is a drag or,
// released quickly, a flick, with the finger's timings.
TEST_F(JRVFaderTest, AMouseClickIsATapWhateverItsLength) {
    struct Case {
        const char* what;
        std::vector<Point> way;  // moves, then the release point, relative to the press
        double hold;
        int expected;  // from 1 (of 0..2)
    };
    const Case cases[] = {
        {"still, 150 ms", {{0, 0}}, 0.15, 2},
        {"still, 2 s", {{0, 0}}, 2.0, 2},
        {"4 + 3 points of jitter", {{4, 0}, {4, 3}}, 0.15, 2},
        {"out 8 points and back", {{0, 8}, {0, 0}}, 0.15, 1},
        {"a slow drag down 20 points", {{0, 10}, {0, 20}, {0, 20}}, 0.3, 0},
        {"a quick flick down", {{0, 20}}, 0.04, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = addFader(3, 40);
        f->setValueUpByTouchUp(true);
        f->setValueAddByRLFlick(1);
        f->setValue(1);
        const Point p = at(*f, 15, 20);
        TouchScript s(TouchSource::Mouse);
        s.down(0, p, 0);
        for (std::size_t i = 0; i + 1 < c.way.size(); ++i)
            s.move(0, {p.x + c.way[i].x, p.y + c.way[i].y}, c.hold * double(i + 1) / double(c.way.size() + 1));
        s.up(0, {p.x + c.way.back().x, p.y + c.way.back().y}, c.hold);
        headless.play(s);
        headless.advance(0.1);
        EXPECT_EQ(f->value(), c.expected);
        f->removeFromSuperview();
    }
}

TEST_F(JRVFaderTest, FlicksInFourDirections) {
    struct Case {
        bool inverted;
        Point stroke;  // release point relative to touch-down
        int start;
        int value;
    } cases[] = {
        {false, {0, -20}, 5, 6},   // up
        {false, {0, 20}, 5, 4},    // down
        {false, {20, 0}, 5, 6},    // right
        {false, {-20, 0}, 5, 4},   // left
        {true, {0, -20}, 5, 4},    // inverted: up lowers
        {true, {20, 0}, 5, 4},
        {false, {0, -20}, 9, 9},   // at the top: clamped, no change
        {false, {8, 3}, 5, 5},     // short horizontal: applied as a move (nothing moved)
    };
    for (const Case& c : cases) {
        auto f = addFader(10, 60);
        f->setValueAddByRLFlick(1);
        f->setInverted(c.inverted);
        f->setValue(c.start);
        const Point p = at(*f, 15, 30);
        TouchScript s;
        s.down(1, p, 0).up(1, {p.x + c.stroke.x, p.y + c.stroke.y}, 0.05);
        headless.play(s);
        EXPECT_EQ(f->value(), c.value) << c.inverted << " " << c.stroke.x << "," << c.stroke.y;
        f->removeFromSuperview();
    }
}

TEST_F(JRVFaderTest, FlickStepFromTheImageListSnapsToItsMultiples) {
    auto f = addFader(32, 60, {"Kit_Switch_Thumb", "addValue4"});
    EXPECT_EQ(f->flickX10(), 4);
    f->setValueAddByRLFlick(1);
    f->setValue(6);
    const Point p = at(*f, 15, 30);
    auto flick = [&](double dy) {
        TouchScript s;
        s.down(1, p, 0).up(1, {p.x, p.y + dy}, 0.03);
        headless.play(s);
        headless.advance(0.1);
        return f->value();
    };
    EXPECT_EQ(flick(20), 4) << "down: first to the multiple below";
    EXPECT_EQ(flick(20), 0);
    EXPECT_EQ(flick(-20), 4);
    f->setValue(7);
    EXPECT_EQ(flick(-20), 8) << "up: to the next multiple";
    // Other second entries leave the step at one.
    for (const char* second : {"addValue", "addvalue4", "Kit_Button_On"})
        EXPECT_EQ(addFader(8, 60, {"Kit_Switch_Thumb", second})->flickX10(), 1) << second;
}

// The keyboard screen's bend wheel: it returns to where it was when the finger lifts.
TEST_F(JRVFaderTest, SpringBackReturnsToTheTouchDownValue) {
    auto f = addFader(128, 120);
    f->setInitValueByTouchUp(true);
    f->setValue(64);
    const Point a = at(*f, 15, 66);
    EventLog log(*f);
    TouchScript s;
    s.down(1, a, 0).drag(1, a, {a.x, a.y - 40}, 0.1, 0.2, 4).up(1, {a.x, a.y - 40}, 0.4);
    headless.play(s);
    EXPECT_EQ(f->value(), 64);
    ASSERT_GE(log.sent.size(), 4u);
    EXPECT_EQ(log.sent[log.sent.size() - 2], (Sent{kChanged, 64})) << "one change back on release";
    EXPECT_EQ(log.sent.back(), (Sent{kUp, 64}));
    // A tap without movement: only touch-down and touch-up.
    EventLog tapLog(*f);
    TouchScript tap;
    tap.down(1, a, 1).up(1, a, 1.2);
    headless.play(tap);
    EXPECT_EQ(tapLog.codes(), (std::vector<uint32_t>{kDown, kUp}));
}

TEST_F(JRVFaderTest, CancelledTouchKeepsTheValueAndStopsTracking) {
    auto f = addFader(128, 120);
    f->setValue(30);
    const Point a = at(*f, 15, 66);
    EventLog log(*f);
    TouchScript s;
    s.down(1, a, 0).drag(1, a, {a.x, a.y - 30}, 0.1, 0.1, 2).cancel(1, {a.x, a.y - 30}, 0.25);
    headless.play(s);
    const int moved = f->value();
    EXPECT_GT(moved, 30);
    const std::vector<uint32_t> codes = log.codes();
    EXPECT_EQ(codes.back(), kCancel);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kUp), 0);
    EXPECT_FALSE(f->isTtracking());
    EXPECT_FALSE(f->hasPendingCheck());
    // Cancelled before the check timer fired: nothing is applied later.
    TouchScript early;
    early.down(1, a, 1).cancel(1, a, 1.01);
    headless.play(early);
    headless.advance(0.2);
    EXPECT_EQ(f->value(), moved);
}

// Ranges and steps the faders do not support must not crash or leave the range.
TEST_F(JRVFaderTest, DegenerateRangesAndStepsStayInRange) {
    for (int resolution : {1, 0}) {
        auto f = addFader(resolution, 60);
        f->setValueAddByRLFlick(1);
        f->setFlickX10(0);
        const Point p = at(*f, 15, 30);
        TouchScript s;
        s.down(1, p, 0).up(1, {p.x, p.y - 20}, 0.03);
        s.down(1, p, 0.2).drag(1, p, {p.x, p.y - 50}, 0.3, 0.2).up(1, {p.x, p.y - 50}, 0.6);
        headless.play(s);
        EXPECT_EQ(f->value(), 0) << resolution;
        EXPECT_EQ(f->calcSwitchImageRect(0).y(), 60) << "rests at the minimum's end";
        f->setValueAddByMove(false);
        f->updateTouchPos({15, 1e300});
        EXPECT_EQ(f->value(), 0);
        f->removeFromSuperview();
    }
    auto f = addFader(8, 60);
    f->setValueAddByRLFlick(1);
    f->setFlickX10(0);
    f->setValue(3);
    const Point p = at(*f, 15, 30);
    TouchScript s;
    s.down(1, p, 0).up(1, {p.x, p.y - 20}, 0.03);
    headless.play(s);
    EXPECT_EQ(f->value(), 4) << "a flick step of 0 moves by single steps";
}

// The step panel drives faders from outside with the same value rules.
TEST_F(JRVFaderTest, DrivenFromOutside) {
    auto f = addFader(128, 127);
    EventLog log(*f);
    f->setIsTtracking(true);
    f->setInitialValue(10);
    f->setInitialPosition({15, 70});
    f->updateTouchMove({15, 50});
    EXPECT_EQ(f->value(), 30);
    f->changeValue(30);
    f->changeValue(400);
    EXPECT_EQ(f->value(), 127);
    EXPECT_EQ(log.sent, (std::vector<Sent>{{kChanged, 30}, {kChanged, 127}}));
    EXPECT_FALSE(f->thumbView()->isAnimating()) << "a tracked fader follows without lag";
}

TEST_F(JRVFaderTest, AnimeFaderShowsTheImageOfItsValue) {
    auto f = std::make_shared<AnimeFader>(
        Rect{10, 10, 48, 40}, std::vector<std::string>{"Kit_Transpose_M2", "Kit_Transpose_M1", "Kit_Transpose_0",
                                                       "Kit_Transpose_P1", "Kit_Transpose_P2"});
    f->setKnobResolution(5);
    f->setMinValue(-2);
    rootView().addSubview(f);
    struct Case {
        int value;
        const char* image;
    } cases[] = {{-2, "Kit_Transpose_M2"}, {0, "Kit_Transpose_0"}, {2, "Kit_Transpose_P2"}, {3, "Kit_Transpose_M2"}, {-9, "Kit_Transpose_M2"}};
    for (const Case& c : cases) {
        f->setValue(c.value);
        EXPECT_EQ(f->thumbView()->imageName(), c.image) << c.value;
        EXPECT_EQ(f->thumbView()->frame(), (Rect{0, 0, 48, 48})) << "the picture never moves";
    }
    f->setValue(0);
    f->setValueTemporary(1);
    EXPECT_EQ(f->thumbView()->imageName(), "Kit_Transpose_P1");
    EXPECT_EQ(f->value(), 0);
    // A drag up the whole travel through the fader's touch rules.
    const Point a{f->frame().x() + 24, f->frame().y() + 60};
    TouchScript s;
    s.down(1, a, 0).drag(1, a, {a.x, a.y - 40}, 0.1, 0.2).up(1, {a.x, a.y - 40}, 0.4);
    headless.play(s);
    EXPECT_EQ(f->value(), 2);
    EXPECT_EQ(f->thumbView()->imageName(), "Kit_Transpose_P2");
}

TEST_F(JRVFaderTest, OnePicFaderCutsTheFrameOfItsValue) {
    // 25 frames of 34 x 100 in one strip.
    auto f = std::make_shared<AnimeFaderOnePic>(Rect{10, 10, 34, 100}, Size{34, 100}, "Kit_Wheel_Strip");
    rootView().addSubview(f);
    EXPECT_EQ(f->imageDivNum(), 25);
    EXPECT_EQ(f->flickX10(), 0);
    EXPECT_EQ(f->tappableInsets(), EdgeInsets::all(0));
    f->setKnobResolution(128);
    f->setMinValue(-64);
    struct Case {
        bool inverted;
        int value;
        int frame;
    } cases[] = {
        {false, -64, 24},  // the lowest value: bottom frame
        {false, 63, 0},    // trunc(25 * 127 / 128) = 24, top frame
        {false, 0, 12},    // trunc(25 * 64 / 128) = 12
        {true, -64, 0},
        {true, 63, 24},
        {false, 64, -1},   // beyond the strip
        {false, -65, 24},  // trunc(-25 / 128) is 0: still the bottom frame
        {false, -70, -1},
    };
    for (const Case& c : cases) {
        f->setInverted(c.inverted);
        EXPECT_EQ(f->frameIndexForValue(c.value), c.frame) << c.inverted << " " << c.value;
    }
    f->setInverted(false);
    f->setValue(0);
    ASSERT_TRUE(f->thumbView()->crop().has_value());
    EXPECT_EQ(*f->thumbView()->crop(), (Rect{0, 1200, 34, 100}));
    EXPECT_EQ(f->thumbView()->frame(), (Rect{0, 0, 34, 100})) << "stretched over the control";
    f->setValue(200);
    EXPECT_EQ(*f->thumbView()->crop(), (Rect{0, 1200, 34, 100})) << "outside the strip: picture kept";
    // A spring-back bend wheel built on it.
    f->setInitValueByTouchUp(true);
    f->setValue(0);
    const Point a{f->frame().x() + 17, f->frame().y() + 50};
    EventLog log(*f);
    TouchScript s;
    s.down(1, a, 0).drag(1, a, {a.x, a.y - 30}, 0.1, 0.2).up(1, {a.x, a.y - 30}, 0.4);
    headless.play(s);
    EXPECT_EQ(f->value(), 0);
    EXPECT_GE(log.sent.size(), 4u);
    // Cutting one frame out of the strip's pixels, at the strip's scale.
    const auto strip = platform::gfx::imageNamed("Kit_Wheel_Strip", 2.0);
    const auto frame = AnimeFaderOnePic::imageByCropping(strip, Rect{0, 2 * 100 * 3, 2 * 34, 2 * 100});
    EXPECT_EQ(frame.size(), (Size{34, 100}));
    EXPECT_EQ(frame.pixelHeight(), strip.scale() * 100);
    f->setKnobResolution(0);
    f->setValue(5);  // nothing to divide by: the picture stays, nothing breaks
    EXPECT_EQ(f->frameIndexForValue(5), -1);
}

}  // namespace
