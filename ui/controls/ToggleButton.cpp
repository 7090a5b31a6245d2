/*
 * An on/off control built from an image view, whose highlighted state shows the on picture, and a
 * label made only on first request. setIsOn keeps the state, the image and the label's highlight
 * together. Touches flip the state on touch-down and report lifts and cancels as events, with no
 * tracking between them.
 */
#include "ui/controls/ToggleButton.h"

#include "platform/ui/Touch.h"

using platform::ui::Color;
using platform::ui::Rect;
namespace ControlEvent = platform::ui::ControlEvent;

ToggleButton::ToggleButton(const Rect& frame) : Control(frame) {
    setBackgroundColor(Color::clear());
    // Made with the image insets current at construction, zero by default; later insets go through
    // setImageEdgeInsets.
    mImageView = std::make_shared<platform::ui::ImageView>(bounds().inset(mImageInsets));
    mImageView->setBackgroundColor(Color::clear());
    mImageView->setHighlighted(mIsButtonOn);
    mImageView->setUserInteractionEnabled(false);
    addSubview(mImageView);
}

ToggleButton::~ToggleButton() {
    if (mTextLabel)
        mTextLabel->removeFromSuperview();
    mImageView->removeFromSuperview();
}

void ToggleButton::setIsOn(bool on) {
    // Setting the same state is a no-op, so the views are touched only on a change.
    if (on == mIsButtonOn)
        return;
    mIsButtonOn = on;
    mImageView->setHighlighted(on);
    if (mTextLabel)
        mTextLabel->setHighlighted(on);
}

const std::shared_ptr<platform::ui::Label>& ToggleButton::label() {
    if (!mTextLabel)
        prepareLabel();
    return mTextLabel;
}

void ToggleButton::prepareLabel() {
    // The text starts empty and copies the current state and the control's enabled flag as they
    // are at this moment.
    auto text = std::make_shared<platform::ui::Label>(bounds().inset(mTextInsets));
    text->setBackgroundColor(Color::clear());
    text->setTextAlignment(platform::ui::TextAlignment::Centre);
    text->setFont(platform::ui::Font("Verdana-Bold", 12));
    text->setTextColor(Color(1, 1, 1, 1));
    text->setHighlightedTextColor(Color(0.6, 0.6, 0.6, 1));
    text->setText("");
    text->setHighlighted(mIsButtonOn);
    text->setEnabled(isEnabled());
    text->setUserInteractionEnabled(false);
    mTextLabel = text;
    addSubview(std::move(text));
}

void ToggleButton::setImageEdgeInsets(const platform::ui::EdgeInsets& insets) {
    mImageInsets = insets;
    mImageView->setFrame(bounds().inset(insets));
}

void ToggleButton::setTextEdgeInsets(const platform::ui::EdgeInsets& insets) {
    mTextInsets = insets;
    // Goes through label(), so setting text insets creates the label when it does not exist yet.
    label()->setFrame(bounds().inset(insets));
}

void ToggleButton::layoutSubviews() {
    // The text follows the button's size; the picture keeps the frame it was given.
    if (mTextLabel)
        mTextLabel->setFrame(bounds().inset(mTextInsets));
}

void ToggleButton::touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    if (touches.empty())
        return;
    if (!bounds().contains(touches.front()->locationInView(this)))
        return;
    // Only a touch landing inside flips. TouchDown goes out before ValueChanged, both after the
    // state and views have changed.
    setIsOn(!mIsButtonOn);
    sendActionsForControlEvents(ControlEvent::TouchDown, &event);
    sendActionsForControlEvents(ControlEvent::ValueChanged, &event);
}

// Moving changes nothing; the state was already set on touch-down.
void ToggleButton::touchesMoved(const platform::ui::TouchSet&, const platform::ui::Event&) {}

// There is no tracking flag, so every lift with a touch sends an event, including one whose
// touch-down landed outside and flipped nothing.
void ToggleButton::touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    if (touches.empty())
        return;
    const bool inside = bounds().contains(touches.front()->locationInView(this));
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside, &event);
}

void ToggleButton::touchesCancelled(const platform::ui::TouchSet&, const platform::ui::Event& event) {
    sendActionsForControlEvents(ControlEvent::TouchUpOutside, &event);
}
