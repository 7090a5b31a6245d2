#include "ui/controls/ValueSlider.h"

#include "platform/ui/Touch.h"
#include "ui/controls/KnobValueFormatter.h"

#include <cmath>
#include <cstdio>

using platform::ui::Color;
namespace ControlEvent = platform::ui::ControlEvent;
using platform::ui::Event;
using platform::ui::Label;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::TouchSet;
using platform::ui::View;

// ---- SpeedDragTracking ----------------------------------------------------------------------

void SpeedDragTracking::begin(Point p, double t) {
    initialTime = t;
    initialPosition = p;
    trackingPosition = p;
    isFirstMoveTracking = true;
}

bool SpeedDragTracking::step(Point p, double t, Point& travel, double& dt) {
    if (!(t - initialTime > kHoldSeconds))
        return false;
    if (isFirstMoveTracking) {
        trackingTime = t;
        trackingPosition = p;
        isFirstMoveTracking = false;
        return false;
    }
    dt = t - trackingTime;
    if (!(dt > 0))
        return false;  // no time has passed: no speed to measure; the travel goes into the next step
    trackingTime = t;
    travel = Point{p.x - trackingPosition.x, trackingPosition.y - p.y};
    trackingPosition = p;
    return true;
}

int64_t SpeedDragTracking::flickTarget(int64_t value, Point p, double t) const {
    if (!(t - initialTime < kHoldSeconds))
        return value;
    const float dx = float(p.x - initialPosition.x);
    const float dy = float(initialPosition.y - p.y);
    if (!(dx * dx + dy * dy > kFlickDistanceSquared))
        return value;
    const float dominant = std::fabs(dx) > std::fabs(dy) ? dx : dy;
    return dominant > 0 ? value + 1 : value - 1;
}

float SpeedDragTracking::linearSens(int resolution) {
    return std::sqrt(float(resolution) * (1.0f / 128.0f));
}

float SpeedDragTracking::dragChange(float sens, double travel, double dt, double divisor) {
    const float speed = float(double(sens) * travel / (dt * divisor));
    return speed * std::fabs(speed);
}

int64_t SpeedDragTracking::roundValue(float v) { return std::llround(v); }

// ---- ValueSlider ----------------------------------------------------------------------------

namespace {

// Clamps without asking lo <= hi of the caller: below lo gives lo, else above hi gives hi, but
// never less than lo (a slider with no values keeps its minimum).
int64_t limit(int64_t v, int64_t lo, int64_t hi) {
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

ValueSlider::ValueSlider(const Rect& frame) : Control(frame) {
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
    auto label = std::make_shared<Label>(bounds().inset(mValueInsets));
    label->setBackgroundColor(Color::clear());
    label->setFont(platform::ui::Font("Verdana-Bold", 12));
    label->setTextAlignment(platform::ui::TextAlignment::Right);
    label->setTextColor(Color::white());
    label->setText("0");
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
    if (value > 0)
        return {x0 + z - hh, y, l + hh, h};
    return {x0 + z + l, y, std::fabs(l) + hh, h};
}

bool ValueSlider::applyValue(int value) {
    const int v = int(limit(value, mMinValue, maxValue()));
    if (v == mValue)
        return false;
    setValue(v);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

void ValueSlider::changeValueByFlick(int64_t value) {
    const int v = int(limit(value, mMinValue, maxValue()));
    if (v == mValue)
        return;
    setValue(v);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void ValueSlider::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    // The drag runs on from the value shown: a swipe of the last touch stored its step while
    // the touch was tracked, which leaves the running value one behind.
    mFValue = float(mValue);
    mTrack.begin(p, event.timestamp());
    mPreviousFingerPosition = fingerPosition(p);
    mRotaryFlag = true;
    mTrack.trackingKnob = hitRect().contains(p);
    if (mTrack.trackingKnob)
        sendActionsForControlEvents(ControlEvent::TouchDown, &event);
}

void ValueSlider::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!mTrack.trackingKnob || touches.empty())
        return;
    linearTracking(touches.front()->locationInView(this), event.timestamp());
}

void ValueSlider::linearTracking(Point p, double t) {
    Point travel;
    double dt = 0;
    if (!mTrack.step(p, t, travel, dt))
        return;
    float f = mFValue + SpeedDragTracking::dragChange(calcLinearSens(), travel.x, dt, 160.0) * knobStepSize();
    if (f < float(mMinValue))
        f = float(mMinValue);
    else if (f > float(maxValue()))
        f = float(maxValue());
    mFValue = f;
    applyValue(int(SpeedDragTracking::roundValue(f)));
}

void ValueSlider::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!mTrack.trackingKnob || touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    changeValueByFlick(mTrack.flickTarget(mValue, p, event.timestamp()));
    sendActionsForControlEvents(ControlEvent::TouchUpInside, &event);
    mTrack.trackingKnob = false;
}

void ValueSlider::touchesCancelled(const TouchSet& /*touches*/, const Event& event) {
    if (!mTrack.trackingKnob)
        return;
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
    mTrack.trackingKnob = false;
}
