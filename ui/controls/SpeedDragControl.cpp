/*
 * SpeedDragTracking keeps the touch timing and positions and does the drag arithmetic.
 * SpeedDragControl's handlers run touches through it and store results via the subclass hooks
 * draggedValue, clampDragged and storeDragged. touchesBegan calls begin; each move calls step, and
 * only a true step adds dragChange to the running mFValue, which is clamped, rounded and passed to
 * applyValue. touchesEnded turns flickTarget's result into a store before clearing tracking.
 */
#include "ui/controls/SpeedDragControl.h"

#include "platform/ui/Touch.h"

#include <cmath>

namespace ControlEvent = platform::ui::ControlEvent;
using platform::ui::Event;
using platform::ui::Point;
using platform::ui::TouchSet;

// ---- SpeedDragTracking ----------------------------------------------------------------------

void SpeedDragTracking::begin(Point p, double t) {
    initialTime = t;
    initialPosition = p;
    trackingPosition = p;
    isFirstMoveTracking = true;
}

bool SpeedDragTracking::step(Point p, double t, Point& travel, double& dt) {
    // The negated comparison makes a NaN time count as inside the hold, and exactly 0.12 s is
    // still inside.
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
    // y is flipped so an upward move is positive.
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
    // Resolution 512 gives 2 and 32 gives 0.5.
    return std::sqrt(float(resolution) * (1.0f / 128.0f));
}

float SpeedDragTracking::dragChange(float sens, double travel, double dt, double divisor) {
    // Sens 1, travel 7, dt 0.05 s and divisor 140 give speed 1 and change 1; travel -14 gives
    // speed -2 and change -4.
    const float speed = float(double(sens) * travel / (dt * divisor));
    return speed * std::fabs(speed);
}

// 2.5 becomes 3 and -2.5 becomes -3.
int64_t SpeedDragTracking::roundValue(float v) { return std::llround(v); }

// ---- SpeedDragControl -----------------------------------------------------------------------

bool SpeedDragControl::applyValue(int value) {
    // Clamping before the comparison means a push past an end stores nothing and sends no event.
    const int v = clampDragged(value);
    if (v == draggedValue())
        return false;
    storeDragged(v);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

void SpeedDragControl::changeValueByFlick(int64_t value) {
    const int v = clampDragged(value);
    if (v == draggedValue())
        return;
    storeDragged(v);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void SpeedDragControl::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    touchDown(p);
    // The drag runs on from the value shown: a swipe of the last touch stored its step while
    // the touch was tracked, which leaves the running value one behind.
    mFValue = float(draggedValue());
    mTrack.begin(p, event.timestamp());
    // Only a touch inside the bounds is tracked, but the begin data is recorded either way.
    mTrack.trackingKnob = hitRect().contains(p);
    if (mTrack.trackingKnob)
        sendActionsForControlEvents(ControlEvent::TouchDown, &event);
}

void SpeedDragControl::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!mTrack.trackingKnob || touches.empty())
        return;
    Point travel;
    double dt = 0;
    if (!mTrack.step(touches.front()->locationInView(this), event.timestamp(), travel, dt))
        return;
    const double along = mAxis == DragAxis::Horizontal ? travel.x : travel.y;
    float f = mFValue + SpeedDragTracking::dragChange(calcLinearSens(), along, dt, mPointsPerSecond) * knobStepSize();
    // The running value is held to mMinValue..maxValue, while the stored value is held to
    // clampDragged's bounds.
    if (f < float(mMinValue))
        f = float(mMinValue);
    else if (f > float(maxValue()))
        f = float(maxValue());
    mFValue = f;
    applyValue(int(SpeedDragTracking::roundValue(f)));
}

void SpeedDragControl::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!mTrack.trackingKnob || touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    changeValueByFlick(mTrack.flickTarget(draggedValue(), p, event.timestamp()));
    sendActionsForControlEvents(ControlEvent::TouchUpInside, &event);
    // Clearing tracking after the flick lets outside stores through again.
    mTrack.trackingKnob = false;
}

void SpeedDragControl::touchesCancelled(const TouchSet& /*touches*/, const Event& event) {
    if (!mTrack.trackingKnob)
        return;
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
    mTrack.trackingKnob = false;
}
