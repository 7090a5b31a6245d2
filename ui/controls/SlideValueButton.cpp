/*
 * Supplies SpeedDragControl with an integer value: the drag hooks read mValue, clamp with
 * clampDragged and store through setValueInternal, which also refreshes the label text. A plate
 * view sits behind the value, and the label is made only when asked for.
 */
#include "ui/controls/SlideValueButton.h"

#include "ui/controls/KnobValueFormatter.h"

#include <cstdio>

using platform::ui::Color;
using platform::ui::Label;
using platform::ui::Rect;
using platform::ui::View;

SlideValueButton::SlideValueButton(const Rect& frame) : SpeedDragControl(frame, DragAxis::Vertical, 140.0) {
    mFValue = float(mValue);
    mBackgroundView = std::make_shared<View>(backgroundFrame());
    mBackgroundView->setUserInteractionEnabled(false);
    // The plate takes no touches, so they reach the button.
    mBackgroundView->updateLayer([](platform::ui::LayerStyle& l) { l.cornerRadius = 6; });
    addSubview(mBackgroundView);
}

// The upper bound is applied first, so when max is below min (for example min 10 and resolution 0)
// the minimum wins.
int SlideValueButton::clampDragged(int64_t value) const {
    if (value > maxValue())
        value = maxValue();
    if (value < mMinValue)
        value = mMinValue;
    return int(value);
}

void SlideValueButton::setValue(int value) {
    if (mTrack.trackingKnob)
        return;
    setValueInternal(value);
}

void SlideValueButton::setValueInternal(int value) {
    const int v = clampDragged(value);
    if (v != mValue)
        mRenderRequest = true;
    mValue = v;
    if (!mTrack.trackingKnob)
        mFValue = float(v);
    if (mRenderRequest)
        updateText();
}

const std::shared_ptr<Label>& SlideValueButton::valueLabel() {
    if (!mLabel)
        prepareLabel();
    return mLabel;
}

void SlideValueButton::prepareLabel() {
    auto label = std::make_shared<Label>(bounds().inset(mValueInsets));
    label->setBackgroundColor(Color::clear());
    label->setFont(platform::ui::Font("Futura", 12));
    label->setTextAlignment(platform::ui::TextAlignment::Centre);
    label->setTextColor(Color::white());
    label->setText("");
    mLabel = label;
    addSubview(std::move(label));
}

void SlideValueButton::updateText() {
    if (!mLabel)
        return;
    if (mFormatter) {
        mLabel->setText(mFormatter->getValueDisplay(mValue));
        return;
    }
    char text[16];
    // A signed format is used once the range goes below zero: with min -64, value 5 shows "+5" and
    // zero shows "+0".
    std::snprintf(text, sizeof text, mMinValue < 0 ? "%+d" : "%d", mValue);
    mLabel->setText(text);
}
