/*
 * Builds a horizontal slider from three non-interactive views: a track, a marker at zero, and a
 * lit bar from the marker to the value. backgroundFrame, tipFrame and valueFrame place them from
 * bounds, insets, resolution, minimum and hint width. Each setter re-frames only the views whose
 * frames read what it changes. Drags handled by SpeedDragControl read draggedValue, pass through
 * clampDragged and reach setValue by way of storeDragged.
 */
#include "ui/controls/ValueSlider.h"

#include "ui/controls/KnobValueFormatter.h"

#include <cmath>
#include <cstdio>

using platform::ui::Color;
using platform::ui::Label;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// Clamps without asking lo <= hi of the caller: below lo gives lo, else above hi gives hi, but
// never less than lo (a slider with no values keeps its minimum).
int64_t limit(int64_t v, int64_t lo, int64_t hi) {
    // For example, limit(5, 0, -1) gives 0, because 5 is above hi but hi is below lo.
    if (v < lo)
        return lo;
    if (v > hi)
        return hi < lo ? lo : hi;
    return v;
}

std::shared_ptr<View> plainView(const Rect& frame) {
    auto v = std::make_shared<View>(frame);
    v->setUserInteractionEnabled(false);
    return v;
}

}  // namespace

ValueSlider::ValueSlider(const Rect& frame) : SpeedDragControl(frame, DragAxis::Horizontal, 160.0) {
    // All three frames below are computed from the default value of 96, and the track is added
    // first.
    mFValue = float(mValue);
    mBackgroundView = plainView(backgroundFrame());
    mTipView = plainView(tipFrame());
    mLightView = plainView(valueFrame(mValue));
    addSubview(mBackgroundView);
    addSubview(mTipView);
    addSubview(mLightView);
}

void ValueSlider::setMinValue(int minValue) {
    mMinValue = minValue;
    mTipView->setFrame(tipFrame());
}

void ValueSlider::setResolution(int resolution) {
    mResolution = resolution;
    mTipView->setFrame(tipFrame());
}

void ValueSlider::setValue(int value) {
    mValue = value;
    // storeDragged also lands here, and during a tracked drag mFValue keeps its own value instead
    // of taking the integer.
    if (!mTrack.trackingKnob)
        mFValue = float(value);
    mLightView->setFrame(valueFrame(value));
    updateValueText();
}

void ValueSlider::setSliderInsets(const EdgeInsets& insets) {
    mSliderInsets = insets;
    mBackgroundView->setFrame(backgroundFrame());
    mTipView->setFrame(tipFrame());
    mLightView->setFrame(valueFrame(mValue));
}

const std::shared_ptr<Label>& ValueSlider::valueLabel() {
    if (!mLabel)
        prepareLabel();
    return mLabel;
}

void ValueSlider::prepareLabel() {
    // The label is framed from mValueInsets as they are at this moment, so a later setValueInsets
    // does not move it.
    auto label = std::make_shared<Label>(bounds().inset(mValueInsets));
    label->setBackgroundColor(Color::clear());
    label->setFont(platform::ui::Font("Verdana-Bold", 12));
    label->setTextAlignment(platform::ui::TextAlignment::Right);
    label->setTextColor(Color::white());
    label->setText("0");
    // mLabel is stored before the move empties the local pointer, because updateValueText needs
    // mLabel to replace the placeholder "0".
    mLabel = label;
    addSubview(std::move(label));
    updateValueText();
}

void ValueSlider::updateValueText() {
    if (!mLabel)
        return;
    if (mFormatter) {
        mLabel->setText(mFormatter->getValueDisplay(mValue));
        return;
    }
    char text[16];
    // A negative minimum signs every value: 5 gives "+5", 0 gives "+0" and -3 gives "-3".
    std::snprintf(text, sizeof text, mMinValue < 0 ? "%+d" : "%d", mValue);
    mLabel->setText(text);
}

int ValueSlider::fingerPosition(Point p) const {
    const Point c = centerPoint();
    if (p.y <= c.y)
        return 2;
    return p.x >= c.x ? 1 : 0;
}

namespace {

// The steps of the track: resolution - 1, kept at least 1 so a control with fewer than two values
// still has finite frames.
float stepsOf(int resolution) { return resolution > 1 ? float(resolution - 1) : 1.0f; }

}  // namespace

Rect ValueSlider::backgroundFrame() const {
    const Rect b = bounds();
    const EdgeInsets& e = mSliderInsets;
    return {b.x() + e.left, b.y() + 1.5 + e.top, b.width() - e.left - e.right, b.height() - 3 - e.top - e.bottom};
}

Rect ValueSlider::tipFrame() const {
    const Rect b = bounds();
    const EdgeInsets& e = mSliderInsets;
    const double x0 = b.x() + e.left;
    const float w = float(b.width() - e.left - e.right);
    const float r1 = stepsOf(mResolution);
    const float hh = mHintWidth * 0.5f;
    // For example, with minimum -64, resolution 129 and width 256, z = round(64 * 256 / 128) =
    // 128, so a 2-wide marker starts at x0 + 127, centred on zero.
    const float z = std::round(float(-mMinValue) * w / r1);
    return {x0 - std::trunc(hh) + z, b.y() + 2 + e.top, mHintWidth, b.height() - 4 - e.top - e.bottom};
}

Rect ValueSlider::valueFrame(int value) const {
    if (value == 0)
        return {};
    const Rect b = bounds();
    const EdgeInsets& e = mSliderInsets;
    const double x0 = b.x() + e.left;
    const float w = float(b.width() - e.left - e.right);
    const float r1 = stepsOf(mResolution);
    const float hh = std::trunc(mHintWidth * 0.5f);
    const float z = std::round(float(-mMinValue) / r1 * w);
    const float l = std::round(float(value) / r1 * w);
    const double y = b.y() + 2 + e.top;
    const double h = b.height() - 4 - e.top - e.bottom;
    // Bars are measured from the marker, not from the minimum. With the numbers above, 32 gives l
    // = 64, so x0 + 127 with width 65. Then -32 gives l = -64, so x0 + 64 with width 65, ending at
    // the marker's right edge.
    if (value > 0)
        return {x0 + z - hh, y, l + hh, h};
    return {x0 + z + l, y, std::fabs(l) + hh, h};
}

int ValueSlider::clampDragged(int64_t value) const { return int(limit(value, mMinValue, maxValue())); }

void ValueSlider::touchDown(Point p) {
    // Nothing in this method clears the flag.
    mPreviousFingerPosition = fingerPosition(p);
    mRotaryFlag = true;
}
