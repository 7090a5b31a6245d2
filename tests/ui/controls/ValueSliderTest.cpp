// The value slider: quick swipes, speed-driven drags after the hold, the events of each touch,
// and where the track, the zero marker and the lit bar stand.
#include "tests/ui/controls/SpeedControlTestSupport.h"

#include "ui/controls/KnobValueFormatter.h"
#include "ui/controls/ValueSlider.h"

#include <string>

namespace {

using namespace speed_test;

// These are compared against the codes the event log records for each touch: touch down, touch up
// inside, touch cancel and value changed.
constexpr uint32_t kDown = 1, kUpInside = 64, kCancel = 256, kChanged = 4096;

// Each test gets a headless root view to host its sliders and a log of the events they send.
class ValueSliderTest : public UiTest {
protected:
    // Adds the slider under the root view so that played touches reach it, and attaches the log so
    // each event it sends is recorded. The default frame is 254 points wide, which gives 2 points
    // per step over 0 to 127.
    std::shared_ptr<ValueSlider> addSlider(Rect frame = Rect{20, 40, 254, 30}) {
        auto s = std::make_shared<ValueSlider>(frame);
        rootView().addSubview(s);
        log.attach(*s);
        return s;
    }
    EventLog log;
};

// A touch released at 0.1 s whose travel is longer than 10 points moves the value by exactly one.
// Right or up adds one, left or down takes one away, and when horizontal and vertical travel are
// equal the vertical decides. At either end of the range nothing changes and no value-changed
// event is sent.
TEST_F(ValueSliderTest, QuickSwipesStepByOne) {
    struct Case {
        const char* name;
        int start;
        Point travel;  // from (100, 15), screen coordinates (y grows downwards)
        // The release time in seconds after the touch-down at 0; 0.1 still swipes, while 0.13 is
        // past the hold.
        double upAt;
        int expected;
        std::vector<uint32_t> events;
    } cases[] = {
        {"right 20 within 0.1 s", 96, {20, 0}, 0.1, 97, {kDown, kChanged, kUpInside}},
        {"up 20", 96, {0, -20}, 0.1, 97, {kDown, kChanged, kUpInside}},
        {"left 20", 96, {-20, 0}, 0.1, 95, {kDown, kChanged, kUpInside}},
        {"down 20", 96, {0, 20}, 0.1, 95, {kDown, kChanged, kUpInside}},
        {"8 points is no swipe", 96, {8, 0}, 0.1, 96, {kDown, kUpInside}},
        {"exactly 10 points is no swipe", 96, {6, -8}, 0.1, 96, {kDown, kUpInside}},
        {"a tie goes to the vertical: up wins over left", 96, {-8, -8}, 0.1, 97, {kDown, kChanged, kUpInside}},
        {"a tie goes to the vertical: down wins over right", 96, {8, 8}, 0.1, 95, {kDown, kChanged, kUpInside}},
        {"at the top a right swipe changes nothing", 127, {20, 0}, 0.1, 127, {kDown, kUpInside}},
        {"at the bottom a left swipe changes nothing", 0, {-20, 0}, 0.1, 0, {kDown, kUpInside}},
        {"released after the hold never swipes", 96, {40, 0}, 0.13, 96, {kDown, kUpInside}},
        {"a stored value out of range is clamped by the swipe", 300, {-20, 0}, 0.1, 127, {kDown, kChanged, kUpInside}},
    };
    // Every case builds its own slider and clears the log first, so the expected events are those
    // of this one touch only.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log.codes.clear();
        auto s = addSlider();
        // Setting the value sends no event. A start of 300 lies above the range; a left swipe
        // gives 299, which is clamped to 127, and this still counts as a change.
        s->setValue(k.start);
        LocalScript script(*s);
        // Travel (6, -8) has a length of exactly 10, which is not enough to swipe; (-8, -8) and
        // (8, 8) are the ties.
        script.down({100, 15}, 0).up({100 + k.travel.x, 15 + k.travel.y}, k.upAt);
        headless.play(script.script());
        EXPECT_EQ(s->value(), k.expected);
        EXPECT_EQ(log.codes, k.events);
        EXPECT_FALSE(s->trackingKnob());
        // Removing the slider keeps later cases from stacking sliders under the same touch point.
        s->removeFromSuperview();
    }
}

// With minimum 5 and resolution 0, a swipe either way keeps 5 and, since the value does not
// change, sends no value-changed event.
TEST_F(ValueSliderTest, WithAResolutionOfZeroASwipeKeepsTheMinimum) {
    for (double dx : {20.0, -20.0}) {
        SCOPED_TRACE(dx);
        auto s = addSlider();
        s->setMinValue(5);
        s->setResolution(0);
        s->setValue(5);
        log.codes.clear();
        LocalScript script(*s);
        script.down({100, 15}, 0).up({100 + dx, 15}, 0.1);
        headless.play(script.script());
        EXPECT_EQ(s->value(), 5);
        EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kUpInside}));
        s->removeFromSuperview();
    }
}

// After the hold, each move adds (speed / 160) squared to the fractional value, signed by the
// horizontal direction, with moves 1/60 s apart. At 160 pt/s that is 1 per move; at 80 pt/s it is
// 0.25, so four moves make 97. A value-changed event is sent only when the whole value changes, so
// 80 pt/s sends one, and 1600 pt/s adds 100 but stops at 127 after the first move.
TEST_F(ValueSliderTest, DragMovesByTheSquareOfItsSpeedAfterTheHold) {
    struct Case {
        const char* name;
        double pointsPerSecond;
        int steps;
        float fValue;
        int value;
        int changes;
    } cases[] = {
        {"160 pt/s adds one per move", 160, 6, 102.0f, 102, 6},
        {"80 pt/s adds a quarter per move", 80, 4, 97.0f, 97, 1},
        {"-160 pt/s takes one per move", -160, 3, 93.0f, 93, 3},
        {"a fast drag stops at the top", 1600, 10, 127.0f, 127, 1},
    };
    // Each case makes its own slider, which starts from 96.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log.codes.clear();
        auto s = addSlider();
        LocalScript script(*s);
        script.down({100, 15}, 0)
            .move({160, 15}, 0.05)  // within the hold: ignored, however far
            .move({40, 5}, 0.12)    // not more than 0.12 s: still ignored
            .steadyDrag({100, 15}, {k.pointsPerSecond / 60.0, 3}, k.steps);  // vertical travel is ignored
        headless.play(script.script());
        // The fractional value is checked as well as the whole one, since the whole value hides
        // the rounding.
        EXPECT_NEAR(s->fValue(), k.fValue, 1e-3);
        EXPECT_EQ(s->value(), k.value);
        EXPECT_EQ(log.count(kChanged), k.changes);
        s->removeFromSuperview();
    }
}

// Neither a move inside the hold nor the first move after it, at 0.13 s, changes the value, and a
// release at 0.3 s is too late to swipe, so only touch-down and touch-up are logged.
TEST_F(ValueSliderTest, HoldAndArmingMoveChangeNothing) {
    auto s = addSlider();
    LocalScript script(*s);
    script.down({100, 15}, 0).move({200, 15}, 0.1).move({10, 15}, 0.13).up({10, 15}, 0.3);
    headless.play(script.script());
    EXPECT_EQ(s->value(), 96) << "a fresh slider starts from 96";
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kUpInside}));
}

TEST_F(ValueSliderTest, SlowDragAccumulatesFractionsAndSameTimeMovesWait) {
    auto s = addSlider();
    LocalScript script(*s);
    // 40 pt/s: 1/16 of a step per move; eight moves make half a step, which rounds up.
    script.down({100, 15}, 0).steadyDrag({100, 15}, {40 / 60.0, 0}, 8);
    // No release is played, so the touch stays down and the second script below carries on the
    // same drag.
    headless.play(script.script());
    EXPECT_NEAR(s->fValue(), 96.5f, 1e-4);
    EXPECT_EQ(s->value(), 97);
    // A move with the same time stamp as the last step carries no speed and leaves the value; its
    // travel is taken by the next timed step: 10 points in 1/60 s, speed 3.75, change 14.0625.
    const Point last = script.last();
    LocalScript more(*s);
    // The second move is 10 points right of the last step and 1/60 s after it, so the whole
    // 10-point travel is timed against that one interval.
    more.move({last.x + 5, 15}, 0).move({last.x + 10, 15}, 1 / 60.0);
    headless.play(more.script());
    EXPECT_NEAR(s->fValue(), 96.5f + 14.0625f, 1e-3);
    // 96.5 + 14.0625 = 110.5625, whose whole value is 111.
    EXPECT_EQ(s->value(), 111);
}

// The swipe sets the fractional value to 97 too. A later drag of 0.8 points per step, 48 pt/s,
// adds 0.3 squared = 0.09 on top of that, and 97.09 still reads 97, so no change event is sent.
TEST_F(ValueSliderTest, DragAfterASwipeGoesOnFromTheSwipedValue) {
    auto s = addSlider();
    LocalScript swipe(*s);
    swipe.down({100, 15}, 0).up({120, 15}, 0.1);
    headless.play(swipe.script());
    ASSERT_EQ(s->value(), 97);
    log.codes.clear();
    LocalScript drag(*s);  // a tenth of a step to the right: nothing may fall back
    drag.down({100, 15}, 0).steadyDrag({100, 15}, {160 / 60.0 * 0.3, 0}, 1).up(drag.last(), drag.end() + 0.01);
    headless.play(drag.script());
    EXPECT_EQ(s->value(), 97);
    EXPECT_NEAR(s->fValue(), 97.09f, 1e-3);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kUpInside}));
}

// Two steps at 160 pt/s add 2 to 96, with one event each. The cancel ends tracking with a cancel
// event in place of touch-up and keeps 98.
TEST_F(ValueSliderTest, CancelSendsTouchCancelAndKeepsTheDraggedValue) {
    auto s = addSlider();
    LocalScript script(*s);
    script.down({100, 15}, 0).steadyDrag({100, 15}, {160 / 60.0, 0}, 2);
    script.cancel(script.last(), script.end() + 0.01);
    headless.play(script.script());
    EXPECT_EQ(s->value(), 98);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kChanged, kChanged, kCancel}));
    EXPECT_FALSE(s->trackingKnob());
}

// The release at y 200 is far below the 30-point-high slider, yet the slider still reports
// touch-up inside.
TEST_F(ValueSliderTest, LiftOutsideStillSendsTouchUpInside) {
    auto s = addSlider();
    LocalScript script(*s);
    script.down({100, 15}, 0).up({100, 200}, 0.5);
    headless.play(script.script());
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kUpInside}));
}

// The stored value is not clamped to 0 to 127 and sends no event. applyValue returns whether the
// value changed and sends value-changed only then, so the second call with 12 returns false and
// logs nothing.
TEST_F(ValueSliderTest, SetValueStoresUnclampedAndSendsNothing) {
    auto s = addSlider();
    s->setValue(500);
    EXPECT_EQ(s->value(), 500);
    EXPECT_EQ(s->fValue(), 500.0f);
    EXPECT_TRUE(log.codes.empty());
    EXPECT_TRUE(s->applyValue(12));
    EXPECT_FALSE(s->applyValue(12));
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kChanged}));
}

// The marker is 2 points wide and centred on zero. The lit bar runs between the value and zero,
// stretched one point past zero: with minimum 0, 96 sits at 192, so the bar goes from -1 to 192
// and is 193 wide.
TEST_F(ValueSliderTest, ZeroMarkerAndLitBarStandOnTheTrack) {
    // Track 254 wide: 127 steps of exactly 2 points.
    auto s = addSlider(Rect{0, 0, 254, 30});
    // Inside the 30-point height the track keeps 1.5 points clear above and below, and the marker
    // and bar keep 2.
    EXPECT_EQ(s->backgroundView()->frame(), (Rect{0, 1.5, 254, 27}));
    EXPECT_EQ(s->tipView()->frame(), (Rect{-1, 2, 2, 26})) << "with minimum 0 the marker straddles the left end";
    EXPECT_EQ(s->lightView()->frame(), (Rect{-1, 2, 193, 26})) << "96 is 192 points from zero";
    // With minimum -64 the track spans -64 to 63, zero is 64 steps (128 points) in, and the
    // 2-point marker starts at 127.
    s->setMinValue(-64);
    EXPECT_EQ(s->tipView()->frame(), (Rect{127, 2, 2, 26})) << "zero at 64/127 of the track";
    struct Case {
        int value;
        Rect bar;
    } cases[] = {{0, Rect{}}, {5, Rect{127, 2, 11, 26}}, {-5, Rect{118, 2, 11, 26}}, {63, Rect{127, 2, 127, 26}}};
    // Value 0 gives an empty bar. A value of 5 runs from 127 to 138, -5 runs from 118 to 129, and
    // 63 reaches the right end at 254.
    for (const Case& k : cases) {
        s->setValue(k.value);
        EXPECT_EQ(s->lightView()->frame(), k.bar) << k.value;
    }
    // Top 14 and left 10 move the track: it becomes 30 - 14 - 3 = 13 high from y 14 + 1.5, and 254
    // - 10 = 244 wide from x 10. Zero then sits at 10 + 123, so the marker starts at 132.
    s->setSliderInsets(EdgeInsets{14, 10, 0, 0});
    EXPECT_EQ(s->backgroundView()->frame(), (Rect{10, 15.5, 244, 13}));
    EXPECT_EQ(s->tipView()->frame(), (Rect{132, 16, 2, 12})) << "zero at round(64 * 244 / 127) = 123";
}

// The text label is made only on the first call to valueLabel; from then on, setValue rewrites its
// text.
TEST_F(ValueSliderTest, TextFollowsTheValueOnceAskedFor) {
    auto s = addSlider();
    EXPECT_EQ(s->label(), nullptr);
    auto label = s->valueLabel();
    EXPECT_EQ(label->text(), "96");
    EXPECT_EQ(label->textAlignment(), TextAlignment::Right);
    EXPECT_EQ(label->font(), Font("Verdana-Bold", 12));
    EXPECT_EQ(label->superview(), s.get());
    // With a negative minimum the text carries an explicit sign, a plus sign even for zero.
    s->setMinValue(-64);
    struct Case {
        int value;
        const char* text;
    } cases[] = {{5, "+5"}, {-5, "-5"}, {0, "+0"}};
    for (const Case& k : cases) {
        s->setValue(k.value);
        EXPECT_EQ(label->text(), k.text);
    }
    // This local formatter shows that setFormatter takes over the text at the next setValue.
    struct Percent : KnobValueFormatter {
        std::string getValueDisplay(int v) const override { return std::to_string(v) + "%"; }
    };
    s->setFormatter(std::make_shared<Percent>());
    s->setValue(7);
    EXPECT_EQ(label->text(), "7%");
}

// Value insets run top, left, bottom, right: a left of 20 and a bottom of 16 on a 40 by 30 frame
// leave a 20 by 14 label at x 20.
TEST_F(ValueSliderTest, InsetsPlaceTheTextAndSubviewsStackInOrder) {
    auto s = addSlider(Rect{0, 0, 40, 30});
    s->setValueInsets(EdgeInsets{0, 20, 16, 0});
    s->valueLabel();
    EXPECT_EQ(s->label()->frame(), (Rect{20, 0, 20, 14}));
    // The label is added last, after the track, marker and bar, so it stacks above them; the bar
    // itself takes no touches.
    ASSERT_EQ(s->subviews().size(), 4u);
    EXPECT_EQ(s->subviews()[0], s->backgroundView());
    EXPECT_EQ(s->subviews()[1], s->tipView());
    EXPECT_EQ(s->subviews()[2], s->lightView());
    EXPECT_EQ(s->subviews()[3], s->label());
    EXPECT_FALSE(s->lightView()->isUserInteractionEnabled());
}

}  // namespace
