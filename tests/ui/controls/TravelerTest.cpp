// The range control: which end a touch edits, the two ends never passing each other, the lit
// bar over the cells of the range, and the texts of both ends.
#include "tests/ui/controls/SpeedControlTestSupport.h"

#include "ui/controls/KnobValueFormatter.h"
#include "ui/controls/Traveler.h"

#include <string>

namespace {

using namespace speed_test;

constexpr uint32_t kDown = 1, kUpInside = 64, kCancel = 256, kChanged = 4096;

class TravelerTest : public UiTest {
protected:
    // 132 points wide: the narrowed track is 128 points, one point per cell, so the middle of
    // value v's cell is at x = v - minValue + 2.5.
    std::shared_ptr<Traveler> addTraveler(Rect frame = Rect{20, 40, 132, 30}) {
        auto t = std::make_shared<Traveler>(frame);
        rootView().addSubview(t);
        log.attach(*t);
        return t;
    }
    void swipeRight(Traveler& t, double x) {
        LocalScript script(t);
        script.down({x, 15}, 0).up({x + 20, 15}, 0.1);
        headless.play(script.script());
    }
    EventLog log;
};

TEST_F(TravelerTest, TouchEditsTheEndOnItsSideOfTheMiddle) {
    struct Case {
        const char* name;
        int minValue, lower, upper;
        double x;
        bool lowerEdit;
        int lowerAfter, upperAfter;
    } cases[] = {
        {"left of value 64's middle edits 32", 0, 32, 96, 66.0, true, 33, 96},
        {"exactly on it edits 96", 0, 32, 96, 66.5, false, 32, 97},
        {"right of it edits 96", 0, 32, 96, 120.0, false, 32, 97},
        {"negative minimum: the middle of value 0 is cell 64", -64, -10, 10, 66.4, true, -9, 10},
        {"negative minimum, on the middle", -64, -10, 10, 66.5, false, -10, 11},
        {"an odd sum halves toward minus infinity", -64, -11, 10, 65.6, false, -11, 11},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto t = addTraveler();
        t->setMinValue(k.minValue);
        t->setLowerValue(k.lower);
        t->setUpperValue(k.upper);
        log.codes.clear();
        swipeRight(*t, k.x);
        EXPECT_EQ(t->isLowerEdit(), k.lowerEdit);
        EXPECT_EQ(t->lowerValue(), k.lowerAfter);
        EXPECT_EQ(t->upperValue(), k.upperAfter);
        EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kChanged, kUpInside}));
        t->removeFromSuperview();
    }
}

TEST_F(TravelerTest, EqualEndsFlickOnlyOutwards) {
    auto t = addTraveler();
    t->setLowerValue(50);
    t->setUpperValue(50);
    swipeRight(*t, 40);  // left of the middle: the lower end, held at the upper one
    EXPECT_TRUE(t->isLowerEdit());
    EXPECT_EQ(t->lowerValue(), 50);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kUpInside}));
    log.codes.clear();
    swipeRight(*t, 60);
    EXPECT_FALSE(t->isLowerEdit());
    EXPECT_EQ(t->upperValue(), 51);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kChanged, kUpInside}));
}

TEST_F(TravelerTest, DraggedEndStopsAtTheOtherAndCountsTheExcess) {
    auto t = addTraveler();
    t->setLowerValue(32);
    t->setUpperValue(40);
    // Lower end, dragged right at 160 pt/s: one step per move, twenty moves.
    LocalScript script(*t);
    script.down({10, 15}, 0).steadyDrag({10, 15}, {160 / 60.0, 0}, 20);
    headless.play(script.script());
    EXPECT_TRUE(t->isLowerEdit());
    EXPECT_EQ(t->lowerValue(), 40) << "stopped at the upper end";
    EXPECT_EQ(t->upperValue(), 40);
    EXPECT_NEAR(t->fValue(), 52.0f, 1e-3) << "the drag's own count goes on within the whole range";
    EXPECT_EQ(log.count(kChanged), 8);
    // Back by five steps: the end is still held at 40, until the finger has come back past it.
    LocalScript back(*t);
    const Point from = script.last();
    for (int k = 1; k <= 5; ++k) back.move({from.x - k * 160 / 60.0, 15}, k / 60.0);
    headless.play(back.script());
    EXPECT_EQ(t->lowerValue(), 40);
    EXPECT_NEAR(t->fValue(), 47.0f, 1e-3);
    LocalScript release(*t);
    release.up(back.last(), 0.01);
    headless.play(release.script());

    // Upper end, dragged left past the lower one.
    log.codes.clear();
    LocalScript left(*t);
    left.down({120, 15}, 0).steadyDrag({120, 15}, {-160 / 60.0, 0}, 10);
    left.up(left.last(), left.end() + 0.01);
    headless.play(left.script());
    EXPECT_FALSE(t->isLowerEdit());
    EXPECT_EQ(t->upperValue(), 40) << "held at the lower end";
    EXPECT_EQ(t->lowerValue(), 40);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kUpInside}));
}

TEST_F(TravelerTest, CancelSendsTouchCancel) {
    auto t = addTraveler();
    LocalScript script(*t);
    script.down({120, 15}, 0).steadyDrag({120, 15}, {160 / 60.0, 0}, 2);
    script.cancel(script.last(), script.end() + 0.01);
    headless.play(script.script());
    EXPECT_EQ(t->upperValue(), 98);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kChanged, kChanged, kCancel}));
    EXPECT_FALSE(t->trackingKnob());
}

TEST_F(TravelerTest, CrossedEndsStoredByACallerAreClampedOnlyAtTheEditedEnd) {
    auto t = addTraveler();
    t->setLowerValue(80);
    t->setUpperValue(40);
    EXPECT_EQ(t->lowerValue(), 80) << "stored unchanged";
    swipeRight(*t, 30);  // the middle is value 60: left of it edits the lower end
    EXPECT_TRUE(t->isLowerEdit());
    EXPECT_EQ(t->lowerValue(), 40);
    EXPECT_EQ(t->upperValue(), 40);
}

TEST_F(TravelerTest, LitBarCoversBothEndCellsAndIsAtLeastTwoPointsWide) {
    // 400 wide: cells of 3.125 points.
    auto t = addTraveler(Rect{0, 0, 400, 30});
    EXPECT_EQ(t->backgroundView()->frame(), (Rect{0, 1.5, 400, 27}));
    EXPECT_EQ(t->lightView()->frame(), (Rect{100, 2, 203.125, 26})) << "32..96: from 32's left edge to 96's right";
    t->setLowerValue(50);
    t->setUpperValue(50);
    EXPECT_EQ(t->lightView()->frame(), (Rect{156.25, 2, 3.125, 26})) << "one cell";
    t->setResolution(1024);  // cells of 0.39 points: the bar grows to 2 around the same middle
    const Rect bar = t->lightView()->frame();
    EXPECT_FLOAT_EQ(float(bar.width()), 2.0f);
    EXPECT_FLOAT_EQ(float(bar.midX()), (50.5f / 1024) * 400);
    t->setSliderInsets(EdgeInsets{14, 0, 0, 0});
    EXPECT_EQ(t->backgroundView()->frame(), (Rect{0, 15.5, 400, 13}));
    EXPECT_EQ(t->lightView()->frame().y(), 16);
}

TEST_F(TravelerTest, TextsShowBothEndsWithoutSign) {
    auto t = addTraveler();
    EXPECT_EQ(t->lowerLabel(), nullptr);
    auto upper = t->upperValueLabel();  // asking for one makes both
    auto lower = t->lowerLabel();
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->text(), "32");
    EXPECT_EQ(upper->text(), "96");
    EXPECT_EQ(lower->textAlignment(), TextAlignment::Left);
    EXPECT_EQ(upper->textAlignment(), TextAlignment::Right);
    t->setMinValue(-64);
    t->setLowerValue(-5);
    t->setUpperValue(5);
    EXPECT_EQ(lower->text(), "-5");
    EXPECT_EQ(upper->text(), "5") << "no plus sign, also with a negative minimum";
    struct Hz : KnobValueFormatter {
        std::string getValueDisplay(int v) const override { return std::to_string(v) + " Hz"; }
    };
    t->setFormatter(std::make_shared<Hz>());
    EXPECT_EQ(lower->text(), "-5 Hz") << "a new formatter shows at once";
    EXPECT_EQ(upper->text(), "5 Hz");
}

}  // namespace
