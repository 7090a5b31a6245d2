// The mouse wheel: a turn scrolls the innermost scroll view under the pointer as a drag of the same
// length would, and the notches of one turn make one drag that a pause ends.
#include "tests/support/UiTestSupport.h"

#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace ui_test;

constexpr double kNotch = ScrollView::kWheelNotchPoints;

// Counts the drags it hears of; optionally lets the view rest on whole rows after each, as the
// lists of whole rows do.
struct DragLog : ScrollViewDelegate {
    int began = 0, ended = 0;
    double restOn = 0;  // row height; 0: rest where let go
    void scrollViewWillBeginDragging(ScrollView&) override { ++began; }
    void scrollViewDidEndDragging(ScrollView& s) override {
        ++ended;
        if (restOn > 0) s.setContentOffset({0, std::round(s.contentOffset().y / restOn) * restOn}, true);
    }
};

class ScrollWheelTest : public UiTest {
protected:
    ScrollWheelTest() {
        // The list sits in a container drawn at twice its size, as the fitted canvas draws the
        // popovers: a notch is measured in the container's points, as a drag's translation is.
        container = std::make_shared<View>(Rect{0, 0, 200, 150});
        container->setTransform(AffineTransform::scaling(2, 2));
        container->setCenter({200, 150});
        rootView().addSubview(container);
        list = std::make_shared<ScrollView>(Rect{0, 0, 200, 150});
        list->setContentSize({200, 1000});
        container->addSubview(list);
        log = std::make_shared<DragLog>();
        list->setDelegate(log);
        headless.render();
    }
    // Where the list's point lies in the window.
    Point inWindow(Point p) const { return list->convertPointToView(p, nullptr); }
    // A mouse drag of `length` points of the container (positive: downwards) from the list's
    // middle, held still before it is let go; then time for any rest to settle.
    void drag(double length) {
        const Point from = inWindow({100, list->contentOffset().y + 75});
        const Point to{from.x, from.y + 2 * length};
        TouchScript s(TouchSource::Mouse);
        s.down(0, from, 0).drag(0, from, to, 0, 0.3, 12).up(0, to, 0.5);
        headless.play(s);
        headless.advance(1);
    }
    // A turn of whole notches one after another, then time for the turn to end and rest.
    void turn(double notches, double step = 1) {
        const Point at = inWindow({100, list->contentOffset().y + 75});
        for (double done = 0; std::abs(done) < std::abs(notches) - 1e-9; done += std::copysign(step, notches)) {
            EXPECT_TRUE(headless.wheel(at, std::copysign(step, notches)));
            headless.advance(0.03);
        }
        headless.advance(1);
    }

    std::shared_ptr<View> container;
    std::shared_ptr<ScrollView> list;
    std::shared_ptr<DragLog> log;
};

TEST_F(ScrollWheelTest, ATurnMovesTheListAsFarAsADragOfTheSameLength) {
    struct Case {
        double start;
        double notches;  // negative: towards the user, the content moves up
        double step;
        double restOn;
    };
    const Case cases[] = {
        {0, -1, 1, 0},       {0, -5, 1, 0},      {400, 3, 1, 0},  {0, -2.5, 0.5, 0},  // fine steps of a touch pad
        {0, 4, 1, 0},                                                                 // at the top already
        {700, -30, 1, 0},                                                             // past the end: clamped
        {0, -1, 1, 28},      {0, -2, 1, 28},     {280, 3, 1, 28}, {0, -0.25, 0.25, 28},  // resting on rows of 28
    };
    for (const Case& c : cases) {
        const std::string what = "from " + std::to_string(c.start) + ", " + std::to_string(c.notches) + " notches" +
                                 (c.restOn > 0 ? ", rows of " + std::to_string(c.restOn) : std::string());
        log->restOn = c.restOn;
        list->setContentOffset({0, c.start});
        turn(c.notches, c.step);
        const double byWheel = list->contentOffset().y;
        list->setContentOffset({0, c.start});
        drag(c.notches * kNotch);
        const double byDrag = list->contentOffset().y;
        EXPECT_NEAR(byWheel, byDrag, 1e-9) << what;
        if (c.restOn == 0) {
            EXPECT_NEAR(byWheel, std::clamp(c.start - c.notches * kNotch, 0.0, 850.0), 1e-9) << what;
        }
        EXPECT_FALSE(list->isDragging()) << what;
    }
    // A turn's first notch moves the list at once, by a notch.
    list->setContentOffset({0, 0});
    EXPECT_TRUE(headless.wheel(inWindow({100, 75}), -1));
    EXPECT_DOUBLE_EQ(list->contentOffset().y, kNotch);
}

TEST_F(ScrollWheelTest, TheNotchesOfOneTurnMakeOneDragThatAPauseEnds) {
    log->restOn = 28;
    const Point at = inWindow({100, 75});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(headless.wheel(at, -1));
        headless.advance(ScrollView::kWheelPauseSeconds * 0.8);
    }
    EXPECT_EQ(log->began, 1);
    EXPECT_EQ(log->ended, 0);
    EXPECT_TRUE(list->isDragging());
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 3 * kNotch) << "no rest while the wheel turns";
    headless.advance(ScrollView::kWheelPauseSeconds * 0.5);
    EXPECT_EQ(log->ended, 1);
    EXPECT_FALSE(list->isDragging());
    headless.advance(1);
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 4 * 28) << "120 rests on the nearest whole row";
    // The next turn is a drag of its own.
    ASSERT_TRUE(headless.wheel(at, 1));
    headless.advance(1);
    EXPECT_EQ(log->began, 2);
    EXPECT_EQ(log->ended, 2);
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 3 * 28);
}

TEST_F(ScrollWheelTest, TheWheelAndTheFingerShareOneDrag) {
    const Point at = inWindow({100, 75});
    // A turn while a finger drags the list does nothing.
    TouchScript s(TouchSource::Mouse);
    s.down(0, at, 0).drag(0, at, {at.x, at.y - 60}, 0, 0.2, 6);
    headless.play(s);
    const double dragged = list->contentOffset().y;
    EXPECT_DOUBLE_EQ(dragged, 30);
    EXPECT_FALSE(headless.wheel(at, -1));
    EXPECT_DOUBLE_EQ(list->contentOffset().y, dragged);
    headless.touch(0, TouchPhase::Ended, {at.x, at.y - 60});
    EXPECT_EQ(log->began, 1);
    EXPECT_EQ(log->ended, 1);
    // A finger that takes the list during a turn carries the same drag on; lifting it ends it.
    ASSERT_TRUE(headless.wheel(at, -1));
    TouchScript t(TouchSource::Mouse);
    t.down(0, at, 0).drag(0, at, {at.x, at.y - 40}, 0, 0.1, 4);
    headless.play(t);
    headless.advance(1);
    EXPECT_EQ(log->began, 2);
    EXPECT_EQ(log->ended, 1) << "the pause ends no drag a finger holds";
    EXPECT_TRUE(list->isDragging());
    EXPECT_DOUBLE_EQ(list->contentOffset().y, dragged + kNotch + 20);
    headless.touch(0, TouchPhase::Ended, {at.x, at.y - 40});
    EXPECT_EQ(log->ended, 2);
    EXPECT_FALSE(list->isDragging());
}

TEST_F(ScrollWheelTest, TheInnermostListThatCanScrollTakesTheTurn) {
    // A list inside the list, and a button beside it.
    auto inner = std::make_shared<ScrollView>(Rect{10, 10, 100, 60});
    inner->setContentSize({100, 300});
    list->addSubview(inner);
    auto button = std::make_shared<Button>(Button::Type::Custom, Rect{120, 10, 60, 30});
    list->addSubview(button);
    auto outside = std::make_shared<View>(Rect{0, 0, 90, 40});
    rootView().addSubview(outside);
    headless.render();
    const Point onInner = inWindow({50, 40}), onButton = inWindow({150, 20});

    EXPECT_TRUE(headless.wheel(onInner, -1));
    EXPECT_DOUBLE_EQ(inner->contentOffset().y, kNotch);
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 0) << "only the innermost list moves";
    // A turn along an axis the inner list cannot scroll goes to none (the outer cannot either).
    EXPECT_FALSE(headless.wheel(onInner, 0, 1));
    // Over a control the list around it scrolls, as a drag that starts on it does.
    EXPECT_TRUE(headless.wheel(onButton, -1));
    EXPECT_DOUBLE_EQ(list->contentOffset().y, kNotch);
    headless.advance(1);
    // An inner list that does not scroll (switched off, or its content fits) hands the turn on.
    for (int variant = 0; variant < 2; ++variant) {
        inner->setScrollEnabled(variant != 0);
        inner->setContentSize({100, variant == 0 ? 300.0 : 60.0});
        inner->setContentOffset({0, 0});
        list->setContentOffset({0, 0});
        EXPECT_TRUE(headless.wheel(onInner, -1)) << variant;
        EXPECT_DOUBLE_EQ(inner->contentOffset().y, 0) << variant;
        EXPECT_DOUBLE_EQ(list->contentOffset().y, kNotch) << variant;
        headless.advance(1);
    }
    // Nothing that scrolls under the pointer; nothing to turn; a pointer nowhere.
    EXPECT_FALSE(headless.wheel({20, 20}, -1));
    EXPECT_FALSE(headless.wheel(onButton, 0));
    EXPECT_FALSE(headless.wheel({NAN, 10}, -1));
    EXPECT_FALSE(headless.wheel(onButton, NAN));
    EXPECT_EQ(log->began, log->ended);
}

}  // namespace
