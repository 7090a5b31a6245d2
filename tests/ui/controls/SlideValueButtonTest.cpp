// The slide value button: vertical speed-driven slides, quick swipes in any direction, values
// from the owner dropped while the finger holds the button, and the plate and text.
#include "tests/ui/controls/SpeedControlTestSupport.h"

#include "ui/controls/SlideValueButton.h"

namespace {

using namespace speed_test;

constexpr uint32_t kDown = 1, kUpInside = 64, kCancel = 256, kChanged = 4096;

class SlideValueButtonTest : public UiTest {
protected:
    // Each button is 60 by 40 at (30, 30), so the local point (30, 20) the tests press is its
    // centre; LocalScript turns such points into window points.
    std::shared_ptr<SlideValueButton> addButton() {
        auto b = std::make_shared<SlideValueButton>(Rect{30, 30, 60, 40});
        rootView().addSubview(b);
        // The log is shared by every button a test makes, so a test that makes several clears
        // codes before each one.
        log.attach(*b);
        return b;
    }
    EventLog log;
};

TEST_F(SlideValueButtonTest, SlidesAndSwipes) {
    struct Case {
        const char* name;
        Point perStep;  // per move, 1/60 s apart, after the hold
        int steps;
        double swipeUpAt;  // > 0: no drag, a release at this time after the travel `perStep`
        int value;
        float fValue;
        std::vector<uint32_t> events;
    } cases[] = {
        {"up at 140 pt/s adds one per move", {0, -140 / 60.0}, 3, 0, 67, 67, {kDown, kChanged, kChanged, kChanged, kUpInside}},
        {"down at 140 pt/s takes one per move", {0, 140 / 60.0}, 2, 0, 62, 62, {kDown, kChanged, kChanged, kUpInside}},
        {"sideways slides change nothing", {140 / 60.0, 0}, 3, 0, 64, 64, {kDown, kUpInside}},
        {"a quick right swipe adds one", {20, 0}, 0, 0.1, 65, 65, {kDown, kChanged, kUpInside}},
        {"a quick left swipe takes one", {-20, 0}, 0, 0.1, 63, 63, {kDown, kChanged, kUpInside}},
        {"a quick up swipe adds one", {0, -20}, 0, 0.1, 65, 65, {kDown, kChanged, kUpInside}},
        {"a slow swipe is none", {0, -20}, 0, 0.2, 64, 64, {kDown, kUpInside}},
    };
    // Each case gets a fresh button, which starts from 64, and removes it at the end so the next
    // case's button is the only one at that spot.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log.codes.clear();
        auto b = addButton();
        LocalScript script(*b);
        // Drag cases hold for steadyDrag's default 0.13 s, then move perStep every 1/60 s and
        // release 0.01 s after the last move; at 140 pt/s vertically each move shifts the value by
        // one, so three moves up give 64 + 3 = 67 and two down give 62.
        script.down({30, 20}, 0);
        // Swipe cases release at swipeUpAt with no move at all: 20 points in 0.1 s counts as a
        // quick swipe, the same travel in 0.2 s does not.
        if (k.swipeUpAt > 0)
            script.up({30 + k.perStep.x, 20 + k.perStep.y}, k.swipeUpAt);
        else
            script.steadyDrag({30, 20}, k.perStep, k.steps).up(script.last(), script.end() + 0.01);
        headless.play(script.script());
        EXPECT_EQ(b->value(), k.value) << "a fresh button starts from 64";
        // fValue is checked only after drags; swipe cases leave it unchecked.
        if (k.swipeUpAt == 0) {
            EXPECT_NEAR(b->fValue(), k.fValue, 1e-3);
        }
        EXPECT_EQ(log.codes, k.events);
        b->removeFromSuperview();
    }
}

TEST_F(SlideValueButtonTest, SlideAfterASwipeGoesOnFromTheSwipedValue) {
    auto b = addButton();
    LocalScript swipe(*b);
    // 25 points up in 0.1 s is a quick swipe, taking the value from 64 to 65.
    swipe.down({30, 20}, 0).up({30, -5}, 0.1);
    headless.play(swipe.script());
    ASSERT_EQ(b->value(), 65);
    // A slow slide up: a tenth of a step; the value must not fall back to where the swipe began.
    log.codes.clear();
    LocalScript slide(*b);
    slide.down({30, 20}, 0).steadyDrag({30, 20}, {0, -140 / 60.0 * 0.3}, 1).up(slide.last(), slide.end() + 0.01);
    headless.play(slide.script());
    EXPECT_EQ(b->value(), 65);
    // 65.09 rather than something near 64 shows the fractional count carried on from 65; the whole
    // value stays 65, so no ValueChanged is sent.
    EXPECT_NEAR(b->fValue(), 65.09f, 1e-3);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kUpInside}));
}

TEST_F(SlideValueButtonTest, OwnerValuesAreDroppedWhileTheFingerHoldsIt) {
    auto b = addButton();
    // headless.touch takes window coordinates, so the button's centre is converted first.
    const Point at = b->convertPointToView({30, 20}, nullptr);
    headless.touch(0, TouchPhase::Began, at);
    b->setValue(10);
    EXPECT_EQ(b->value(), 64) << "dropped while tracked";
    // 0.3 s with no move sends nothing between TouchDown and the cancel.
    headless.advance(0.3);
    headless.touch(0, TouchPhase::Cancelled, at);
    EXPECT_EQ(log.codes, (std::vector<uint32_t>{kDown, kCancel}));
    // Once the touch has ended the same store applies, and fValue follows the stored value
    // exactly.
    b->setValue(10);
    EXPECT_EQ(b->value(), 10) << "after the touch it applies";
    EXPECT_EQ(b->fValue(), 10.0f);
}

TEST_F(SlideValueButtonTest, StoredValuesAreClampedToTheRange) {
    auto b = addButton();
    struct Case {
        int set, stored;
    } cases[] = {{200, 127}, {-3, 0}, {50, 50}};
    // 200 and -3 show the default range ends, 127 and 0.
    for (const Case& k : cases) {
        b->setValue(k.set);
        EXPECT_EQ(b->value(), k.stored) << k.set;
    }
    // The range's ends move without touching the stored value until the next store.
    b->setMinValue(-100);
    EXPECT_EQ(b->value(), 50);
    // Raising the minimum to 60 leaves 50 stored below it; only the next setValue clamps, so
    // storing 50 again yields 60.
    b->setMinValue(60);
    EXPECT_EQ(b->value(), 50);
    b->setValue(50);
    EXPECT_EQ(b->value(), 60);
    EXPECT_TRUE(log.codes.empty()) << "stores from the owner send nothing";
}

TEST_F(SlideValueButtonTest, TextStaysEmptyUntilTheNextStore) {
    auto b = addButton();
    // The first store leaves the label empty; text appears only at a later store.
    b->setValue(3);
    auto label = b->valueLabel();
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->font(), Font("Futura", 12));
    EXPECT_EQ(label->textAlignment(), TextAlignment::Centre);
    b->setValue(3);
    EXPECT_EQ(label->text(), "3");
    // With a negative minimum, positive values get a plus sign.
    b->setMinValue(-12);
    b->setValue(3);
    EXPECT_EQ(label->text(), "+3");
}

TEST_F(SlideValueButtonTest, PlateCoversTheButtonWithRoundedCorners) {
    auto b = addButton();
    b->setButtonInsets(EdgeInsets{4, 4, 4, 4});  // stored only
    // The plate fills the button's bounds even after insets were set.
    EXPECT_EQ(b->backgroundView()->frame(), (Rect{0, 0, 60, 40}));
    EXPECT_EQ(b->backgroundView()->layer().cornerRadius, 6);
    // Interaction is off on the plate, so it does not take touches itself.
    EXPECT_FALSE(b->backgroundView()->isUserInteractionEnabled());
    b->setButtonBackgroundColor(Color::white());
    EXPECT_EQ(b->buttonBackgroundColor(), Color::white());
}

}  // namespace
