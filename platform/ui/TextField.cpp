/*
 * Implements a one-line editable text control. A touch that lifts inside the field makes it first
 * responder, after the delegate agrees. While it is first responder, the window passes typed UTF-8
 * to insertText and keys to handleKey. Typing and deletion go through replace, which applies the
 * character limit, asks the delegate, moves the caret and sends EditingChanged. The caret is a
 * byte offset that arrow keys and deletion move by whole code points. Drawing shows the text or a
 * grey placeholder and, while editing, a caret bar in the tint color.
 */
#include "platform/ui/TextField.h"

#include "platform/gfx/Context.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform::ui {

namespace {
// A byte is a UTF-8 continuation byte when its top two bits are 10, e.g. 0xA9 & 0xC0 == 0x80;
// ASCII and lead bytes start a code point.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
// Steps back from byte offset i to the start of the previous code point, skipping continuation
// bytes; at 0 it stays 0. In "aé" (61 C3 A9), from 3 it looks at 2 (continuation) and stops at 1,
// the lead byte of é.
std::size_t previousBoundary(const std::string& s, std::size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && isContinuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}
// Steps forward past one code point and its continuation bytes; at or past the end it returns the
// size. In "aé", from 1 it returns 3.
std::size_t nextBoundary(const std::string& s, std::size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}
}  // namespace

// Counts code points by counting the bytes that are not continuation bytes, so the 3-byte "aé"
// counts as 2.
std::size_t utf8Length(const std::string& s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return !isContinuation(static_cast<unsigned char>(c)); }));
}

TextField::TextField() { setMultipleTouchEnabled(false); }
TextField::TextField(const Rect& frame) : Control(frame) {}

// Unlike replace, this skips the delegate and the length limit, so the text may be longer than
// mMaxLength.
void TextField::setText(const std::string& text) {
    mText = text;
    mCaret = mText.size();
    setNeedsDisplay();
}

void TextField::setPlaceholder(const std::string& placeholder) {
    mPlaceholder = placeholder;
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    mFont = font;
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
    mColor = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    mAlignment = alignment;
    setNeedsDisplay();
}

// Editing begins only if the lift is still inside the field and it is not already editing. It also
// needs no delegate, or a delegate that returns true from shouldBeginEditing. The base
// becomeFirstResponder still refuses a disabled field or one outside a window.
void TextField::endTracking(Touch* touch, const Event& event) {
    if (touch && pointInside(touch->locationInView(this), &event) && !isFirstResponder()) {
        auto d = mDelegate.lock();
        if (!d || d->shouldBeginEditing(*this)) becomeFirstResponder();
    }
}

// Splices the byte range [from, to) with `with`; callers pass code-point boundaries. On success
// the caret goes just past the inserted bytes, e.g. inserting the 2-byte "é" at caret 1 leaves the
// caret at 3.
bool TextField::replace(std::size_t from, std::size_t to, const std::string& with) {
    std::string proposed = mText.substr(0, from) + with + mText.substr(to);
    // Only edits that leave the text both over the limit and longer than before are refused. With
    // a limit of 3 and a 5-character text from setText, deleting one character still passes.
    if (mMaxLength > 0 && utf8Length(proposed) > mMaxLength && utf8Length(proposed) > utf8Length(mText)) return false;
    // The delegate sees the whole proposed string; once it has been released, every change that
    // passes the limit goes ahead.
    if (auto d = mDelegate.lock(); d && !d->shouldChangeText(*this, proposed)) return false;
    mText = std::move(proposed);
    mCaret = from + with.size();
    setNeedsDisplay();
    // Sent after the text and caret are updated, so targets read the new value.
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    return true;
}

void TextField::insertText(const std::string& utf8) {
    // Text that arrives while the field is not editing is dropped.
    if (!isFirstResponder()) return;
    // Control characters (line breaks, tabs) do not belong in a one-line field.
    std::string clean;
    // Drops bytes below 0x20 and DEL. Bytes from 0x80 up, which make up multibyte UTF-8, pass
    // because the test is on the unsigned value.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    // An empty range at the caret makes this a pure insertion.
    if (!clean.empty()) replace(mCaret, mCaret, clean);
}

void TextField::handleKey(Key key) {
    if (!isFirstResponder()) return;
    switch (key) {
        case Key::Backspace:
            // Removes the whole code point before the caret; at 0 nothing happens.
            if (mCaret > 0) replace(previousBoundary(mText, mCaret), mCaret, "");
            break;
        case Key::Delete:
            if (mCaret < mText.size()) replace(mCaret, nextBoundary(mText, mCaret), "");
            break;
        // Caret moves send no editing events; the redraw moves the drawn caret.
        case Key::Left: mCaret = previousBoundary(mText, mCaret), setNeedsDisplay(); break;
        case Key::Right: mCaret = nextBoundary(mText, mCaret), setNeedsDisplay(); break;
        case Key::Home: mCaret = 0, setNeedsDisplay(); break;
        case Key::End: mCaret = mText.size(), setNeedsDisplay(); break;
        case Key::Return: {
            auto d = mDelegate.lock();
            // Holds the field alive through the delegate call, the action targets and resigning,
            // in case one of them drops the last owner.
            auto keep = shared_from_this();
            if (!d || d->shouldReturn(*this)) {
                // Sent before resigning, so targets get EditingDidEndOnExit before the
                // EditingDidEnd from didResignFirstResponder.
                sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
                resignFirstResponder();
            }
            break;
        }
        // Escape ends editing without asking the delegate.
        case Key::Escape: resignFirstResponder(); break;
        case Key::Tab: break;
    }
}

void TextField::didBecomeFirstResponder() {
    mCaret = mText.size();
    setNeedsDisplay();
    // The delegate hears the start before the EditingDidBegin targets; on resign the order is
    // reversed.
    if (auto d = mDelegate.lock()) d->didBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
}

void TextField::didResignFirstResponder() {
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    if (auto d = mDelegate.lock()) d->didEndEditing(*this);
}

void TextField::draw(Canvas& canvas, const Rect&) {
    const Rect b = bounds();
    // The text area is inset 8 points on the left and right.
    const Rect textRect = b.inset(8, 0);
    TextStyle style{mFont, mColor};
    style.alignment = mAlignment;
    // While editing, the head is cut so the end of the text stays visible; otherwise the tail is
    // cut.
    style.truncation = isFirstResponder() ? Truncation::Head : Truncation::Tail;
    if (mText.empty() && !mPlaceholder.empty()) {
        TextStyle ph = style;
        ph.color = Color::grey(0.6);
        canvas.drawText(mPlaceholder, textRect, ph);
    } else {
        canvas.drawText(mText, textRect, style);
    }
    if (isFirstResponder()) {
        // The caret after the text before it (left aligned text).
        const double w = mCaret == 0 ? 0 : measureText(mText.substr(0, mCaret), style).width;
        // Clamped to the right edge of the text area, so long text leaves the caret there, then
        // nudged 1 point right.
        const double x = std::min(textRect.maxX(), textRect.minX() + w) + 1;
        // A 2-point bar 1.2 times the font size, e.g. 20.4 for a 17-point font, centred
        // vertically.
        const double h = mFont.pointSize() * 1.2;
        canvas.fillRect({x, b.midY() - h / 2, 2, h}, tintColor());
    }
}

}  // namespace platform::ui
