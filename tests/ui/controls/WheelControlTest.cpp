// The wheel: value from the vertical travel since touch-down, the side zone, spring-back or
// stay, cancel, the strip frame for each value, and a missing picture.
#include "tests/support/UiTestSupport.h"
#include "tests/ui/controls/ControlEventLog.h"

#include "platform/gfx/Image.h"
#include "ui/controls/ModWheelControl.h"

#include <memory>
#include <vector>

namespace {

using namespace ui_test;
using CE = std::vector<uint32_t>;
// Expected event lists are built from these so that the log's codes can be compared directly.
constexpr uint32_t kDown = ControlEvent::TouchDown, kUp = ControlEvent::TouchUpInside,
                   kCancel = ControlEvent::TouchCancel, kChanged = ControlEvent::ValueChanged;

// The wheel's image rectangle runs from (100, 100) to (140, 200), with the range -8192 to 8191,
// and every event it sends is logged.
class WheelControlTest : public UiTest {
protected:
    void SetUp() override {
        // Image rectangle 100 points high: (100, 100) .. (140, 200).
        wheel = std::make_shared<ModWheelControl>(Rect{100, 100, 40, 100});
        wheel->setMinimum(-8192);
        wheel->setMaximum(8191);
        rootView().addSubview(wheel);
        log.attach(*wheel);
    }
    std::shared_ptr<ModWheelControl> wheel;
    ControlEventLog log;
};

// A wheel made without setup has an empty range at 0 and a 128-frame strip, and it keeps its value
// when the touch ends.
TEST_F(WheelControlTest, FreshWheel) {
    ModWheelControl w(Rect{0, 0, 40, 100});
    EXPECT_EQ(w.value(), 0.0f);
    EXPECT_EQ(w.minimum(), 0.0f);
    EXPECT_EQ(w.maximum(), 0.0f);
    EXPECT_EQ(w.imageResolution(), 128);
    EXPECT_FALSE(w.revertValueWhenTouchEnded());
    EXPECT_EQ(w.calcImageValue(), 0) << "an empty range shows the top frame";
}

// The value comes from the vertical travel since touch-down, upward positive, at about 163.8 per
// point and truncated toward zero. So 25 points up give 4095, 25 down give -4095, and 10 up give
// 1638. Each move is measured from the touch-down point, so going back and forth does not drift.
TEST_F(WheelControlTest, DragsMeasureFromTheTouchDownPoint) {
    struct Case {
        const char* what;
        std::vector<Point> moves;  // after touch-down at (120, 150)
        float value;
    };
    // A move far to the side of the wheel or above it leaves the value where it was, and a later
    // move back within reach is again measured from the touch-down point. A move 210 points beside
    // the touch still counts, while one at x 345 does not.
    const Case cases[] = {
        {"25 up", {{120, 125}}, 4095},
        {"50 up", {{120, 100}}, 8191},
        {"further up stays at the top", {{120, 100}, {120, 60}}, 8191},
        {"down: truncated toward zero", {{120, 175}}, -4095},
        {"back and forth does not drift", {{120, 125}, {120, 175}, {120, 150}}, 0},
        {"200 points beside: still moving", {{330, 125}}, 4095},
        {"beyond the zone: left where it was", {{120, 125}, {345, 100}}, 4095},
        {"back in the zone: from the first point", {{120, 125}, {345, 100}, {120, 140}}, 1638},
        {"above the zone", {{120, 125}, {120, -1}}, 4095},
    };
    // Each case restarts from 0. The touch stays down after the first play, so tracking is still
    // on, and a separate release is played afterwards.
    for (const Case& c : cases) {
        wheel->setValue(0);
        TouchScript s;
        s.down(1, {120, 150}, 0);
        double t = 0;
        for (Point p : c.moves) s.move(1, p, t += 0.02);
        headless.play(s);
        EXPECT_EQ(wheel->value(), c.value) << c.what;
        EXPECT_TRUE(wheel->tracking()) << c.what;
        // With spring-back off by default, the release leaves the dragged value in place.
        headless.play(TouchScript().up(1, c.moves.back(), 0.01));
        EXPECT_EQ(wheel->value(), c.value) << c.what << ": stays after release";
    }
}

// With spring-back on, the end of a touch, whether by release or by cancel, puts the value back to
// 0, or to the minimum when 0 lies below the range, as 10 to 20 shows. A change event is sent only
// when that moves the value. With spring-back off, the value stays and only touch events are
// logged.
TEST_F(WheelControlTest, SpringBackOrStay) {
    struct Case {
        const char* what;
        bool revert;
        float minimum, maximum;
        float start;
        bool cancel;
        float after;
        CE events;
    };
    const Case cases[] = {
        {"spring-back from 4000", true, -8192, 8191, 4000, false, 0, {kDown, kChanged, kUp}},
        {"spring-back at 0", true, -8192, 8191, 0, false, 0, {kDown, kUp}},
        {"spring-back into a range above 0", true, 10, 20, 15, false, 10, {kDown, kChanged, kUp}},
        {"cancel springs back too", true, -8192, 8191, 4000, true, 0, {kDown, kChanged, kCancel}},
        {"stay", false, -8192, 8191, 4000, false, 4000, {kDown, kUp}},
        {"stay on cancel", false, -8192, 8191, 4000, true, 4000, {kDown, kCancel}},
    };
    for (const Case& c : cases) {
        wheel->setRevertValueWhenTouchEnded(c.revert);
        wheel->setMinimum(c.minimum);
        wheel->setMaximum(c.maximum);
        wheel->setValue(c.start);
        // The log is cleared after the setup calls, so only this touch's events are compared.
        log.clear();
        TouchScript s;
        s.down(1, {120, 150}, 0);
        // The release at (200, 400) is far outside the wheel and is still reported as touch-up
        // inside.
        if (c.cancel)
            s.cancel(1, {120, 150}, 0.1);
        else
            s.up(1, {200, 400}, 0.1);  // lifted anywhere: still "up inside"
        headless.play(s);
        EXPECT_EQ(wheel->value(), c.after) << c.what;
        EXPECT_EQ(log.codes, c.events) << c.what;
        EXPECT_FALSE(wheel->tracking()) << c.what;
    }
}

// With minimum and maximum both 0, a 50-point drag up changes nothing, sends no change event, and
// leaves the strip on its top frame.
TEST_F(WheelControlTest, EmptyRangeNeverMoves) {
    wheel->setMinimum(0);
    wheel->setMaximum(0);
    headless.play(TouchScript().down(1, {120, 150}, 0).move(1, {120, 100}, 0.1).up(1, {120, 100}, 0.2));
    EXPECT_EQ(wheel->value(), 0.0f);
    EXPECT_EQ(log.codes, (CE{kDown, kUp}));
    EXPECT_EQ(wheel->calcImageValue(), 0);
}

// The expectations fit index = frames - 1 - trunc((value - minimum) / (maximum - minimum) *
// (frames - 1)), with values outside the range taken as the nearest end. For example, 0 in -8192
// to 8191 gives 8192 / 16383 * 127, about 63.5, which truncates to 63 and gives index 64. A
// one-frame strip gives 0.
TEST_F(WheelControlTest, StripFrameForEachValue) {
    struct Case {
        float minimum, maximum, value;
        int frames;
        int index;
    } cases[] = {
        {0, 127, 0, 128, 127}, {0, 127, 127, 128, 0}, {0, 127, 64, 128, 63},
        {-8192, 8191, 0, 128, 64}, {0, 127, 500, 128, 0}, {0, 127, -50, 128, 127},  // outside: the end frames
        {0, 127, 90, 1, 0},
    };
    for (const Case& c : cases) {
        ModWheelControl w(Rect{0, 0, 40, 100});
        w.setMinimum(c.minimum);
        w.setMaximum(c.maximum);
        w.setValue(c.value);
        w.setImageResolution(c.frames);
        EXPECT_EQ(w.calcImageValue(), c.index) << c.value;
    }
    // A request for zero frames is raised to one, so the index range 0 to frames - 1 still holds a
    // frame.
    ModWheelControl w(Rect{0, 0, 40, 100});
    w.setImageResolution(0);
    EXPECT_EQ(w.imageResolution(), 1) << "a strip has at least one frame";
}

// Renders the wheel at both ends of 0 to 127 and crops the image rectangle from each snapshot. The
// loops sample every second pixel and stop at the first difference.
TEST_F(WheelControlTest, DrawsTheFrameOfTheValue) {
    // The generated strip: the top and bottom frames differ, so the value shows.
    wheel->setMinimum(0);
    wheel->setMaximum(127);
    wheel->setValue(0);
    headless.render(true);
    const platform::gfx::Image low = headless.snapshot().cropped({100, 100, 40, 100});
    wheel->setValue(127);
    headless.render(true);
    const platform::gfx::Image high = headless.snapshot().cropped({100, 100, 40, 100});
    bool differs = false;
    for (int y = 0; y < low.pixelHeight() && !differs; y += 2)
        for (int x = 0; x < low.pixelWidth() && !differs; x += 2)
            differs = !(low.pixel(x, y) == high.pixel(x, y));
    EXPECT_TRUE(differs);
    // The pixel at the wheel's centre must be mostly opaque, which shows the wheel is drawn at
    // all.
    EXPECT_GT(headless.pixelAt({120, 150}).alpha, 0.5) << "the wheel is drawn";
}

}  // namespace
