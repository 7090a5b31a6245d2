// The toggle button: the flip on touch-down, the lift inside or outside, cancel, and the
// pictures and text following the state.
#include "tests/support/UiTestSupport.h"
#include "tests/ui/controls/ControlEventLog.h"

#include "ui/controls/ToggleButton.h"

#include <memory>
#include <vector>

namespace {

using namespace ui_test;
using CE = std::vector<uint32_t>;
// TouchUpOutside is also what a cancel is reported as in the cases below.
constexpr uint32_t kDown = ControlEvent::TouchDown, kUp = ControlEvent::TouchUpInside,
                   kUpOutside = ControlEvent::TouchUpOutside, kChanged = ControlEvent::ValueChanged;

class ToggleButtonTest : public UiTest {
protected:
    void SetUp() override {
        // 40 by 20 at (50, 50): (70, 60) is the centre, while (120, 60) and (150, 60) lie to its
        // right, outside.
        button = std::make_shared<ToggleButton>(Rect{50, 50, 40, 20});
        button->setOnImage("on-picture");
        button->setOffImage("off-picture");
        rootView().addSubview(button);
        log.attach(*button);
    }
    std::shared_ptr<ToggleButton> button;
    ControlEventLog log;
};

// For touches on the button, the flip and its ValueChanged come right after TouchDown; how long or
// where the finger lifts changes only the closing event.
TEST_F(ToggleButtonTest, TouchScripts) {
    struct Case {
        const char* what;
        TouchScript script;
        bool on;
        CE events;
    };
    const Case cases[] = {
        {"tap", TouchScript().down(1, {70, 60}, 0).up(1, {70, 60}, 0.1), true, {kDown, kChanged, kUp}},
        {"held long: still flips at once", TouchScript().down(1, {70, 60}, 0).up(1, {70, 60}, 2.0), true,
         {kDown, kChanged, kUp}},
        {"slid off and lifted outside: the flip stays", TouchScript().down(1, {70, 60}, 0).move(1, {150, 60}, 0.1).up(1, {150, 60}, 0.2),
         true, {kDown, kChanged, kUpOutside}},
        {"cancelled mid-touch: 128, the flip stays", TouchScript().down(1, {70, 60}, 0).cancel(1, {70, 60}, 0.1), true,
         {kDown, kChanged, kUpOutside}},
        {"beside the button", TouchScript().down(1, {120, 60}, 0).up(1, {120, 60}, 0.1), false, {}},
    };
    for (const Case& c : cases) {
        // setIsOn sends nothing, so resetting before clearing the log leaves it empty.
        button->setIsOn(false);
        log.clear();
        headless.play(c.script);
        EXPECT_EQ(button->isOn(), c.on) << c.what;
        EXPECT_EQ(log.codes, c.events) << c.what;
    }
}

TEST_F(ToggleButtonTest, SecondTapFlipsBack) {
    headless.play(TouchScript().down(1, {70, 60}, 0).up(1, {70, 60}, 0.1).down(1, {70, 60}, 0.3).up(1, {70, 60}, 0.4));
    EXPECT_FALSE(button->isOn());
    // Each tap sends the full three events and flips once.
    EXPECT_EQ(log.codes, (CE{kDown, kChanged, kUp, kDown, kChanged, kUp}));
}

TEST_F(ToggleButtonTest, PicturesAndTextFollowTheState) {
    auto& image = *button->imageView();
    EXPECT_EQ(image.currentImageName(), "off-picture");
    EXPECT_EQ(button->textLabel(), nullptr) << "no text until asked for";
    button->setIsOn(true);
    EXPECT_EQ(image.currentImageName(), "on-picture");
    EXPECT_TRUE(log.codes.empty()) << "the owner's path sends nothing";

    // Asked for while on, the text starts highlighted; it follows later changes.
    auto text = button->label();
    EXPECT_TRUE(text->isHighlighted());
    EXPECT_EQ(text->frame(), (Rect{0, 0, 40, 20}));
    button->setIsOn(false);
    EXPECT_FALSE(text->isHighlighted());
    EXPECT_FALSE(image.isHighlighted());

    // Storing the state alone leaves the views as they are until the next setIsOn.
    button->setIsButtonOn(true);
    EXPECT_TRUE(button->isOn());
    EXPECT_FALSE(image.isHighlighted());
    button->setIsOn(true);
    EXPECT_FALSE(image.isHighlighted()) << "already on as far as the state goes: nothing changes";
    // Going off and back on is what brings the views in line again.
    button->setIsOn(false);
    button->setIsOn(true);
    EXPECT_TRUE(image.isHighlighted());
}

TEST_F(ToggleButtonTest, InsetsPlaceThePictureAndTheText) {
    ToggleButton b(Rect{0, 0, 100, 20});
    EXPECT_EQ(b.textLabel(), nullptr);
    // From the expected frames, the second inset field is the left one: 26 puts the text at x 26,
    // 74 wide.
    b.setTextEdgeInsets({0, 26, 0, 0});
    ASSERT_NE(b.textLabel(), nullptr) << "the text is made to take the insets";
    EXPECT_EQ(b.textLabel()->frame(), (Rect{26, 0, 74, 20}));
    // A right inset of 80 leaves the picture 20 wide.
    b.setImageEdgeInsets({0, 0, 0, 80});
    EXPECT_EQ(b.imageView()->frame(), (Rect{0, 0, 20, 20}));
    // After a resize and layout the insets hold against the new size: 120 − 26 = 94 wide and 30
    // high.
    b.setFrame(Rect{0, 0, 120, 30});
    b.layoutIfNeeded();
    EXPECT_EQ(b.textLabel()->frame(), (Rect{26, 0, 94, 30})) << "the text grows with the button";
}

}  // namespace
