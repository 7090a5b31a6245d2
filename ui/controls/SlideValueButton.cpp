#include "ui/controls/SlideValueButton.h"

#include "platform/ui/Touch.h"
#include "ui/controls/KnobValueFormatter.h"

#include <cstdio>

using platform::ui::Color;
namespace ControlEvent = platform::ui::ControlEvent;
using platform::ui::Event;
using platform::ui::Label;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::TouchSet;
using platform::ui::View;

SlideValueButton::SlideValueButton(const Rect& frame) : Control(frame) {
    mBackgroundView = std::make_shared<View>(backgroundFrame());
    mBackgroundView->setUserInteractionEnabled(false);
    mBackgroundView->updateLayer([](platform::ui::LayerStyle& l) { l.cornerRadius = 6; });
    addSubview(mBackgroundView);
}

int SlideValueButton::clamp(int64_t value) const {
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
    const int v = clamp(value);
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
    std::snprintf(text, sizeof text, mMinValue < 0 ? "%+d" : "%d", mValue);
    mLabel->setText(text);
}

bool SlideValueButton::applyValue(int value) {
    const int v = clamp(value);
    if (v == mValue)
        return false;
    setValueInternal(v);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

void SlideValueButton::changeValueByFlick(int64_t value) {
    const int v = clamp(value);
    if (v == mValue)
        return;
    setValueInternal(v);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void SlideValueButton::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    // The drag runs on from the value shown: a swipe of the last touch stored its step while
    // the touch was tracked, which leaves the running value one behind.
    mFValue = float(mValue);
    mTrack.begin(p, event.timestamp());
    mTrack.trackingKnob = hitRect().contains(p);
    if (mTrack.trackingKnob)
        sendActionsForControlEvents(ControlEvent::TouchDown, &event);
}

void SlideValueButton::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!mTrack.trackingKnob || touches.empty())
        return;
    Point travel;
    double dt = 0;
    if (!mTrack.step(touches.front()->locationInView(this), event.timestamp(), travel, dt))
        return;
    float f = mFValue + SpeedDragTracking::dragChange(calcLinearSens(), travel.y, dt, 140.0) * knobStepSize();
    if (f < float(mMinValue))
        f = float(mMinValue);
    else if (f > float(maxValue()))
        f = float(maxValue());
    mFValue = f;
    applyValue(int(SpeedDragTracking::roundValue(f)));
}

void SlideValueButton::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!mTrack.trackingKnob || touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    changeValueByFlick(mTrack.flickTarget(mValue, p, event.timestamp()));
    sendActionsForControlEvents(ControlEvent::TouchUpInside, &event);
    mTrack.trackingKnob = false;
}

void SlideValueButton::touchesCancelled(const TouchSet& /*touches*/, const Event& event) {
    if (!mTrack.trackingKnob)
        return;
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
    mTrack.trackingKnob = false;
}
