// The picture buttons: toggling and on-only taps, releases outside, blank states, and the push
// pad's drag distance, spring return and film-strip frame per value.
#include "tests/ui/controls/KitTestSupport.h"

#include "ui/controls/AnimeButton.h"

#include <memory>

namespace {

using namespace kit_test;

// Short names for the codes each EventLog records; its Sent entries pair one of these codes with
// the value it carried.
constexpr uint32_t kDown = ControlEvent::TouchDown;
constexpr uint32_t kUp = ControlEvent::TouchUpInside;
constexpr uint32_t kCancel = ControlEvent::TouchCancel;
constexpr uint32_t kChanged = ControlEvent::ValueChanged;

class AnimeButtonTest : public KitTest {
protected:
    // Resolution 2 gives the values 0 and 1, with one picture name for each value in list order;
    // the 48 x 32 frame is expected to stay as given.
    std::shared_ptr<AnimeButton> addButton(std::vector<std::string> names = {"Kit_Button_Off", "Kit_Button_On"}) {
        auto b = std::make_shared<AnimeButton>(Rect{60, 60, 48, 32}, std::move(names));
        b->setKnobResolution(2);
        rootView().addSubview(b);
        return b;
    }
    // The 300-point height is not kept: the first test below expects the pad to shrink to one
    // 56-point pattern, and the strip test shows patterns 0 to 8.
    std::shared_ptr<PushAnimeButton> addPad(int lo, int resolution) {
        auto p = std::make_shared<PushAnimeButton>(Rect{200, 100, 56, 300}, std::vector<std::string>{"Kit_Push_Pad"}, 9);
        p->setKnobResolution(resolution);
        p->setMinValue(lo);
        rootView().addSubview(p);
        return p;
    }
    // Down and up 0.1 s apart; passing a different `up` point tests a release outside the button.
    void tap(Point down, Point up) {
        TouchScript s;
        s.down(1, down, 0).up(1, up, 0.1);
        headless.play(s);
    }
};

TEST_F(AnimeButtonTest, TapsToggleOrOnlySwitchOn) {
    auto b = addButton();
    EXPECT_EQ(b->frame(), (Rect{60, 60, 48, 32}));
    EXPECT_EQ(b->thumbView()->imageName(), "Kit_Button_Off");
    const Point c = headless.centreOf(*b);
    EventLog log(*b);
    tap(c, c);
    EXPECT_EQ(b->value(), 1);
    EXPECT_EQ(b->thumbView()->imageName(), "Kit_Button_On");
    // Touch-down carries the old value 0, then the change to 1, then touch-up carrying 1.
    EXPECT_EQ(log.sent, (std::vector<Sent>{{kDown, 0}, {kChanged, 1}, {kUp, 1}}));
    tap(c, c);
    EXPECT_EQ(b->value(), 0);
    b->setOnOnly(true);
    tap(c, c);
    // The tap just before this sets the value back to 1 in on-only mode, so this log sees only the
    // second tap.
    EventLog again(*b);
    tap(c, c);
    EXPECT_EQ(b->value(), 1);
    EXPECT_EQ(again.codes(), (std::vector<uint32_t>{kDown, kUp})) << "on-only: a second tap changes nothing";
}

TEST_F(AnimeButtonTest, ReleaseOutsideOrCancelKeepsTheValue) {
    auto b = addButton();
    const Point c = headless.centreOf(*b);
    EventLog log(*b);
    tap(c, {c.x + 100, c.y});
    EXPECT_EQ(b->value(), 0);
    EXPECT_EQ(log.codes(), (std::vector<uint32_t>{kDown, kUp})) << "64 even when released outside";
    EventLog cancelled(*b);
    TouchScript s;
    s.down(1, c, 0).cancel(1, c, 0.1);
    headless.play(s);
    EXPECT_EQ(cancelled.codes(), (std::vector<uint32_t>{kDown, kCancel}));
    EXPECT_EQ(b->value(), 0);
    EXPECT_FALSE(b->isTtracking());
    // Enlarged touch area.
    b->setTappableInsets(EdgeInsets::all(-10));
    // The button spans y 60 to 92 with its centre at 76, so y 100 is 8 points below it, inside the
    // 10-point enlargement.
    tap({c.x, c.y + 24}, {c.x, c.y + 24});
    EXPECT_EQ(b->value(), 1);
}

TEST_F(AnimeButtonTest, EmptyNamesGiveBlankStates) {
    auto b = addButton({"", "Kit_Button_On"});
    // The size comes from "Kit_Button_On", because the empty first name is skipped.
    EXPECT_EQ(b->sliderSize(), (Size{48, 32})) << "sized by the first name that is not empty";
    EXPECT_EQ(b->thumbView()->imageName(), "");
    b->setValue(1);
    EXPECT_EQ(b->thumbView()->imageName(), "Kit_Button_On");
    // With two names, 7 has no picture of its own, so the first, blank entry is shown.
    b->setValue(7);  // outside the list: the first entry
    EXPECT_EQ(b->thumbView()->imageName(), "");
    b->setValueTemporary(1);
    EXPECT_EQ(b->thumbView()->imageName(), "Kit_Button_On");
    EXPECT_EQ(b->value(), 7);
    auto none = addButton({});
    none->setValue(1);  // no pictures at all: nothing to show, nothing breaks
    EXPECT_EQ(none->thumbView()->imageName(), "");
}

// Worked case: range 0..127, 50 points up gives trunc(50 * 0.01 * 127) = 63. With noMinus a
// downward drag gives the same magnitude upward, and the results are clamped to lo or 127.
TEST_F(AnimeButtonTest, PushPadFollowsTheDragAndFallsBack) {
    struct Case {
        int lo, resolution;
        bool noMinus;
        double dy;  // finger travel, up positive
        int whileHeld;
    } cases[] = {
        {0, 128, false, 100, 127},
        {0, 128, false, 50, 63},
        {-64, 128, false, -50, -63},  // trunc(-50 * 0.01 * 127)
        {-64, 128, true, -50, 63},
        {-64, 128, false, -200, -64},  // clamped
        {0, 128, false, -30, 0},
    };
    for (const Case& c : cases) {
        auto p = addPad(c.lo, c.resolution);
        p->setNoMinus(c.noMinus);
        EXPECT_EQ(p->frame().height(), 56) << "one pattern high";
        const Point a = headless.centreOf(*p);
        EventLog log(*p);
        TouchScript s;
        s.down(1, a, 0).move(1, {a.x, a.y - c.dy}, 0.1);
        headless.play(s);
        EXPECT_EQ(p->value(), c.whileHeld) << c.lo << " " << c.noMinus << " " << c.dy;
        // Lifting the finger outside the script drops the value back to 0 however far it was
        // dragged.
        headless.touch(1, TouchPhase::Ended, {a.x, a.y - c.dy});
        EXPECT_EQ(p->value(), 0);
        EXPECT_EQ(log.codes().front(), kDown);
        EXPECT_EQ(log.codes().back(), kUp);
        p->removeFromSuperview();
    }
    // Events of a full push: down (value stays 0), change while dragging, change back, up.
    auto p = addPad(0, 128);
    const Point a = headless.centreOf(*p);
    EventLog log(*p);
    TouchScript s;
    s.down(1, a, 0).move(1, {a.x, a.y - 100}, 0.1).up(1, {a.x, a.y - 100}, 0.2);
    headless.play(s);
    EXPECT_EQ(log.sent, (std::vector<Sent>{{kDown, 0}, {kChanged, 127}, {kChanged, 0}, {kUp, 0}}));
    // Cancel also falls back.
    EventLog cancelled(*p);
    TouchScript c;
    // The script's times start after the previous script's, which ended at 0.2.
    c.down(1, a, 1).move(1, {a.x, a.y - 40}, 1.1).cancel(1, {a.x, a.y - 40}, 1.2);
    headless.play(c);
    EXPECT_EQ(p->value(), 0);
    EXPECT_EQ(cancelled.codes().back(), kCancel);
    // A touch outside the pad (it has no enlarged area) is ignored.
    EventLog outside(*p);
    // The pad is 56 high, so 40 points below its centre is 12 points past its bottom edge.
    headless.touch(2, TouchPhase::Began, {a.x, a.y + 40});
    headless.touch(2, TouchPhase::Ended, {a.x, a.y + 40});
    EXPECT_TRUE(outside.sent.empty());
}

TEST_F(AnimeButtonTest, PushPadShowsTheStripFrameOfItsValue) {
    auto p = addPad(0, 128);
    struct Case {
        int value;
        int pattern;
    } cases[] = {{0, 0}, {64, 4}, {127, 8}, {126, 7}, {-5, 0}, {300, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(p->patternForValue(c.value), c.pattern) << c.value;
        p->setValue(c.value);
        ASSERT_TRUE(p->thumbView()->crop().has_value());
        // Each pattern is cut 56 points further down the strip: pattern 4 starts at y 224.
        EXPECT_EQ(*p->thumbView()->crop(), (Rect{0, 56.0 * c.pattern, 56, 56})) << c.value;
        EXPECT_EQ(p->thumbView()->frame(), (Rect{0, 0, 56, 56}));
    }
    // Both calls are expected to finish without a failure; the picture is only checked to be the
    // top frame.
    p->setKnobResolution(1);  // a one-step range: no division, the top frame
    EXPECT_EQ(p->patternForValue(0), 0);
    p->setValue(0);
}

}  // namespace
