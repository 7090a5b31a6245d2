// Text fields: focus, typed UTF-8 text, editing keys and events.
#include "tests/support/UiTestSupport.h"

#include "platform/ui/TextField.h"

#include <string>
#include <vector>

namespace {

using namespace ui_test;

// Drives one text field through focus, typing, editing keys and Return, and checks three things:
// the text, the text-input requests sent to the window, and the editing events. Limits is the
// delegate. It refuses any proposed text that contains a slash, and on Return it records the call
// and answers true, which ends editing. The field gets its delegate and an 8-character cap before
// any input, and typed text only reaches it after a tap makes it the editing field.
struct Limits : TextFieldDelegate {
    bool returned = false;
    bool shouldChangeText(TextField&, const std::string& proposed) override { return proposed.find('/') == std::string::npos; }
    bool shouldReturn(TextField&) override { return returned = true; }
};

class TextFieldTest : public UiTest {};

TEST_F(TextFieldTest, TypingEditingAndEvents) {
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    rootView().addSubview(field);
    std::vector<std::pair<bool, Rect>> input;
    // Each start or stop of text input is logged as (on, rect), so the test can check both the
    // area handed to the window and the later switch-off.
    window().setTextInputHandler([&](bool on, Rect r) { input.push_back({on, r}); });
    std::vector<uint32_t> events;
    field->addAction([&](Control&, const Event*) { events.push_back(ControlEvent::EditingDidBegin); }, ControlEvent::EditingDidBegin);
    field->addAction([&](Control&, const Event*) { events.push_back(ControlEvent::EditingChanged); }, ControlEvent::EditingChanged);
    field->addAction([&](Control&, const Event*) { events.push_back(ControlEvent::EditingDidEnd); }, ControlEvent::EditingDidEnd);
    auto limits = std::make_shared<Limits>();
    field->setDelegate(limits);
    // The cap counts characters, not bytes, and an over-long insertion is refused whole: ">Pad"
    // plus "123456789" would be 13, so nothing is added, while "1234" makes exactly 8.
    field->setMaxLength(8);

    headless.typeText("ignored");
    EXPECT_EQ(field->text(), "") << "no focus, no text";
    // (50, 25) lies inside the frame, which spans x 10 to 210 and y 10 to 40.
    headless.tap({50, 25});
    ASSERT_TRUE(field->isEditing());
    ASSERT_EQ(input.size(), 1u);
    EXPECT_TRUE(input[0].first);
    EXPECT_EQ(input[0].second, (Rect{10, 10, 200, 30}));

    headless.typeText("Pad\xC3\xA9");  // "Padé"
    headless.typeText("\n\t");         // control characters are dropped
    EXPECT_EQ(field->text(), "Pad\xC3\xA9");
    headless.pressKey(Key::Backspace);  // removes the whole "é"
    EXPECT_EQ(field->text(), "Pad");
    headless.typeText("a/b");  // refused by the delegate
    EXPECT_EQ(field->text(), "Pad");
    // Home moves the caret to the start, so the next typed text is inserted before "Pad" rather
    // than appended.
    headless.pressKey(Key::Home);
    headless.typeText(">");
    EXPECT_EQ(field->text(), ">Pad");
    headless.pressKey(Key::End);
    headless.typeText("123456789");  // longer than allowed
    EXPECT_EQ(field->text(), ">Pad");
    headless.typeText("1234");
    EXPECT_EQ(field->text(), ">Pad1234");

    // Return asks the delegate's shouldReturn, which answers true, so editing ends and text input
    // is switched off.
    headless.pressKey(Key::Return);
    EXPECT_TRUE(limits->returned);
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(input.back().first) << "text input stops";
    EXPECT_EQ(events.front(), ControlEvent::EditingDidBegin);
    EXPECT_EQ(events.back(), ControlEvent::EditingDidEnd);

    // A field that leaves the window gives up the focus.
    headless.tap({50, 25});
    EXPECT_TRUE(field->isEditing());
    field->removeFromSuperview();
    EXPECT_EQ(window().firstResponder(), nullptr);
    // Three ASCII bytes plus one two-byte sequence count as 4 characters, which is why a single
    // Backspace removed both bytes.
    EXPECT_EQ(utf8Length("Pad\xC3\xA9"), 4u);
}

}  // namespace
