#pragma once
// A one-line text field. It takes the keyboard focus when tapped; typed text arrives as UTF-8
// through the window (SDL's text input, so any keyboard layout and input method work); the caret
// moves by whole characters. Editing events: EditingDidBegin, EditingChanged, EditingDidEnd and,
// for the return key, EditingDidEndOnExit.

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool shouldBeginEditing(TextField&) { return true; }
    // The text would become `proposed`; false refuses the change.
    virtual bool shouldChangeText(TextField&, const std::string& /*proposed*/) { return true; }
    // Return key; true ends editing.
    virtual bool shouldReturn(TextField&) { return true; }
    virtual void didBeginEditing(TextField&) {}
    virtual void didEndEditing(TextField&) {}
};

class TextField : public Control {
public:
    TextField();
    explicit TextField(const Rect& frame);
    PLATFORM_UI_CLASS(TextField, Control)

    const std::string& text() const { return mText; }
    // Sets the text without editing events; the caret goes to the end.
    void setText(const std::string& text);
    const std::string& placeholder() const { return mPlaceholder; }
    void setPlaceholder(const std::string& placeholder);
    void setFont(const Font& font);
    void setTextColor(const Color& color);
    void setTextAlignment(TextAlignment alignment);
    // 0: unlimited; counted in characters.
    void setMaxLength(std::size_t characters) { mMaxLength = characters; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { mDelegate = std::move(delegate); }
    bool isEditing() const { return isFirstResponder(); }
    // Byte offset of the caret in the text.
    std::size_t caret() const { return mCaret; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    void insertText(const std::string& utf8) override;
    void handleKey(Key key) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    void draw(Canvas& canvas, const Rect& dirty) override;

protected:
    void endTracking(Touch* touch, const Event& event) override;

private:
    bool replace(std::size_t from, std::size_t to, const std::string& with);

    std::string mText;
    std::string mPlaceholder;
    Font mFont = Font::systemFont(17);
    Color mColor = Color::black();
    TextAlignment mAlignment = TextAlignment::Left;
    std::size_t mMaxLength = 0;
    std::size_t mCaret = 0;
    std::weak_ptr<TextFieldDelegate> mDelegate;
};

// Number of characters (code points) of UTF-8 text.
std::size_t utf8Length(const std::string& s);

}  // namespace platform::ui
