/*
 * Stores the integer value and its range, keeps the value label and the pop-up label in step with
 * the value, and offers the clamped user path, the one here that sends ValueChanged.
 */
#include "ui/controls/partsBase.h"

#include "ui/controls/KnobValueFormatter.h"

#include <algorithm>
#include <cstdio>

using platform::ui::Label;

// maxValue moves with the minimum; the stored value is not re-clamped, only a redraw is asked.
void partsBase::setMinValue(int minValue) {
    mMinValue = minValue;
    setNeedsDisplay();
}

void partsBase::setValue(int value) {
    mValue = value;
    layout();
    updateText();
}

// The label is made lazily, so updateText does nothing until this or setLabel has been called.
const std::shared_ptr<Label>& partsBase::valueLabel() {
    if (!mLabel)
        prepareLabel();
    return mLabel;
}

void partsBase::prepareLabel() {
    const platform::ui::Rect b = bounds();
    auto label = std::make_shared<Label>(platform::ui::Rect{b.x(), b.y() - 20, b.width(), 20});
    label->setBackgroundColor(platform::ui::Color::clear());
    label->setFont(platform::ui::Font("Verdana-Bold", 12));
    label->setTextAlignment(platform::ui::TextAlignment::Centre);
    label->setTextColor(platform::ui::Color::white());
    label->setText("");
    mLabel = std::move(label);
}

std::string partsBase::valueText() const {
    if (mFormatter)
        return mFormatter->getValueDisplay(mValue);
    char text[16];
    // With a negative minimum every value carries a sign, e.g. range -12..12 shows 5 as "+5" and 0
    // as "+0".
    std::snprintf(text, sizeof text, mMinValue < 0 ? "%+d" : "%d", mValue);
    return text;
}

void partsBase::updateText() {
    if (!mLabel)
        return;
    std::string text = valueText();
    mLabel->setText(text);
    if (auto pop = mPopValueLabel.lock())
        pop->setText(text);
}

bool partsBase::changeValueClamped(int value) {
    // An empty range (resolution below 1) keeps the minimum.
    int clamped = std::clamp(value, mMinValue, std::max(mMinValue, maxValue()));
    // E.g. resolution 128 from 0: 200 clamps to 127, and if 127 is already stored nothing is sent.
    if (clamped == mValue)
        return false;
    setValue(clamped);
    sendActionsForControlEvents(platform::ui::ControlEvent::ValueChanged);
    return true;
}
