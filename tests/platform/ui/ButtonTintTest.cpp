// A system button made before it is shown takes the tint of the view it is shown in (navigation
// bars tint their back buttons and bar items this way).
#include "tests/support/UiTestSupport.h"

#include "platform/ui/Button.h"

namespace {

using namespace ui_test;

class ButtonTintTest : public UiTest {};

TEST_F(ButtonTintTest, SystemButtonTitleFollowsTheInheritedTint) {
    const Color orange = Color::fromRgb255(255, 72, 0);
    auto bar = std::make_shared<View>(Rect{0, 0, 200, 44});
    bar->setTintColor(orange);
    auto button = std::make_shared<Button>(Button::Type::System);
    button->setTitle("Back");
    EXPECT_NE(button->titleLabel().textColor(), orange);  // not shown yet: the default tint
    bar->addSubview(button);
    rootView().addSubview(bar);
    EXPECT_EQ(button->titleLabel().textColor(), orange);
    // A custom button keeps its own colours.
    auto custom = std::make_shared<Button>(Button::Type::Custom);
    custom->setTitle("Keep");
    custom->setTitleColor(Color::white());
    bar->addSubview(custom);
    EXPECT_EQ(custom->titleLabel().textColor(), Color::white());
}

}  // namespace
