/*
 * A two-ended range slider built on a SpeedDragControl that drags along the horizontal axis.
 * Setters store the ends, limits and insets, then move the lit bar and refresh the texts; the
 * texts exist only after the first label request. The drag hooks draggedValue, clampDragged and
 * storeDragged all act on the end touchDown picked, so touchDown must run first in each gesture.
 */
#include "ui/controls/Traveler.h"

#include "ui/controls/KnobValueFormatter.h"

#include <cstdio>

using platform::ui::Color;
using platform::ui::Label;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::View;

Traveler::Traveler(const Rect& frame) : SpeedDragControl(frame, DragAxis::Horizontal, 160.0) {
    mBackgroundView = std::make_shared<View>(backgroundFrame());
    // The lit bar is added after the track so it draws over it; neither view takes touches.
    mLightView = std::make_shared<View>(valueFrame(mLowerValue, mUpperValue));
    mBackgroundView->setUserInteractionEnabled(false);
    mLightView->setUserInteractionEnabled(false);
    addSubview(mBackgroundView);
    addSubview(mLightView);
}

void Traveler::setMinValue(int minValue) {
    // Limits change only the bar's frame; the texts keep showing the same values.
    mMinValue = minValue;
    reframeLight();
}

void Traveler::setResolution(int resolution) {
    mResolution = resolution;
    reframeLight();
}

void Traveler::setLowerValue(int value) {
    // storeDragged lands here too, so drag changes also move the bar and refresh the texts.
    mLowerValue = value;
    reframeLight();
    updateValueText();
}

void Traveler::setUpperValue(int value) {
    mUpperValue = value;
    reframeLight();
    updateValueText();
}

void Traveler::setSliderInsets(const EdgeInsets& insets) {
    mSliderInsets = insets;
    mBackgroundView->setFrame(backgroundFrame());
    reframeLight();
}

void Traveler::setFormatter(std::shared_ptr<KnobValueFormatter> formatter) {
    mFormatter = std::move(formatter);
    updateValueText();
}

void Traveler::reframeLight() { mLightView->setFrame(valueFrame(mLowerValue, mUpperValue)); }

const std::shared_ptr<Label>& Traveler::lowerValueLabel() {
    if (!mLowerLabel)
        prepareLabel();
    return mLowerLabel;
}

const std::shared_ptr<Label>& Traveler::upperValueLabel() {
    if (!mUpperLabel)
        prepareLabel();
    return mUpperLabel;
}

void Traveler::prepareLabel() {
    auto make = [&](platform::ui::TextAlignment alignment, const char* text) {
        auto label = std::make_shared<Label>(bounds().inset(mValueInsets));
        label->setBackgroundColor(Color::clear());
        label->setFont(platform::ui::Font("Verdana-Bold", 12));
        label->setTextColor(Color::white());
        label->setTextAlignment(alignment);
        label->setText(text);
        addSubview(label);
        return label;
    };
    // The placeholder texts are replaced at once by updateValueText with the current ends.
    mLowerLabel = make(platform::ui::TextAlignment::Left, "0");
    mUpperLabel = make(platform::ui::TextAlignment::Right, "127");
    updateValueText();
}

void Traveler::updateValueText() {
    // Before the labels exist this does nothing; the values are shown when prepareLabel makes
    // them.
    if (!mLowerLabel)
        return;
    auto text = [&](int v) {
        if (mFormatter)
            return mFormatter->getValueDisplay(v);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", v);
        return std::string(buf);
    };
    mLowerLabel->setText(text(mLowerValue));
    mUpperLabel->setText(text(mUpperValue));
}

int Traveler::fingerPosition(Point p) const {
    const Point c = centerPoint();
    // 2 for a touch at or above the centre line (smaller or equal y); otherwise 1 for the right
    // half and 0 for the left.
    if (p.y <= c.y)
        return 2;
    return p.x >= c.x ? 1 : 0;
}

Rect Traveler::backgroundFrame() const {
    const Rect b = bounds();
    const EdgeInsets& e = mSliderInsets;
    // The track keeps 1.5 points clear above and below, inside the slider insets.
    return {b.x() + e.left, b.y() + 1.5 + e.top, b.width() - e.left - e.right, b.height() - 3 - e.top - e.bottom};
}

Rect Traveler::valueFrame(int a, int b) const {
    const Rect r = bounds();
    const EdgeInsets& e = mSliderInsets;
    const float x0 = float(r.x() + e.left);
    const float w = float(r.width() - e.left - e.right);
    // A control without values keeps finite frames: one cell over the whole track.
    const float cells = mResolution > 0 ? float(mResolution) : 1.0f;
    // Example: x 0, width 100, no insets, minimum 0, resolution 100. Then a 10 and b 20 give fa
    // 0.1 and fb 0.21, so the bar starts at 10 and is 11 wide, covering both end cells.
    const float fa = float(a - mMinValue) / cells;
    const float fb = float(b - mMinValue + 1) / cells;
    float start = x0 + fa * w;
    const float length = (fb - fa) * w;
    float end = start + length;
    // A thinner bar grows by 1 - length/2 on each side, which makes it exactly 2 wide around the
    // same centre: a length of 0.5 grows 0.75 each way.
    if (length < 2.0f) {
        const float grow = 1.0f - length / 2.0f;
        start -= grow;
        end += grow;
    }
    // The bar is 2 points shorter than the bounds at top and at bottom, inside the insets.
    return {start, r.y() + 2 + e.top, end - start, r.height() - 4 - e.top - e.bottom};
}

float Traveler::valuePoint(int value) const {
    const Rect r = bounds();
    const EdgeInsets& e = mSliderInsets;
    const float cells = mResolution > 0 ? float(mResolution) : 1.0f;
    // Example: width 104, no insets, minimum 0, resolution 100: value 10 sits at 2 + 10.5 × 100 /
    // 100 = 12.5.
    return float(r.x()) + 2.0f + float(e.left) +
           (float(value - mMinValue) + 0.5f) * float(r.width() - 4 - e.left - e.right) / cells;
}

int Traveler::clampDragged(int64_t value) const {
    const int64_t lo = mIsLowerEdit ? mMinValue : mLowerValue;
    const int64_t hi = mIsLowerEdit ? mUpperValue : maxValue();
    // Checked one bound after the other, so ends a caller stored crossed give no empty interval.
    if (value > hi)
        value = hi;
    if (value < lo)
        value = lo;
    return int(value);
}

void Traveler::storeDragged(int value) {
    if (mIsLowerEdit)
        setLowerValue(value);
    else
        setUpperValue(value);
}

void Traveler::touchDown(Point p) {
    // The middle of the range, halved toward minus infinity.
    const int middle = int((int64_t(mLowerValue) + int64_t(mUpperValue)) >> 1);
    // A touch exactly on that cell's middle is not left of it, so it edits the upper end.
    mIsLowerEdit = p.x < valuePoint(middle);
    mPreviousFingerPosition = fingerPosition(p);
    mRotaryFlag = true;
}
