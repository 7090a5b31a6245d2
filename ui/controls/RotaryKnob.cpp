/*
 * Draws the knob as ring segments and turns touches into values. A touch-down inside the bounds
 * starts tracking. After the hold, the first move sets a baseline and later moves go to
 * linearTracking or rotaryTracking, chosen by the file-wide mode. Both keep a fractional running
 * value in mFValue and pass it, rounded, to applyValue, which stores it through setValueInternal
 * and sends ValueChanged. A lift adds the quick-swipe step and ends tracking.
 */
#include "ui/controls/RotaryKnob.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

using platform::ui::Color;
using platform::ui::Point;
using platform::ui::Rect;
namespace ControlEvent = platform::ui::ControlEvent;

namespace {
int gKnobGestureMode = 0;  // written and read on the main thread only

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
}  // namespace

void RotaryKnob::setKnobGestureMode(int mode) { gKnobGestureMode = mode; }
int RotaryKnob::knobGestureMode() { return gKnobGestureMode; }

RotaryKnob::RotaryKnob(const Rect& frame) : partsBase(frame) {
    setBackgroundColor(Color::clear());
    // A quarter of the width, so 20 points for an 80-point frame.
    mHoleRadius = frame.width() * 0.25;
    setKnobResolution(128);
    setValueInternal(64);
    setMinValue(0);
    mRenderRequest = true;
}

// ---- values ----

void RotaryKnob::setValue(int value) {
    // Dropped while tracking, so the value under the finger and mFValue stay put.
    if (mTrackingKnob)
        return;
    setValueInternal(value);
}

void RotaryKnob::setValueInternal(int v) {
    // max(min, max) keeps std::clamp's bounds in order: with min 10 and max 5, every value becomes
    // 10.
    v = std::clamp(v, minValue(), std::max(minValue(), maxValue()));
    if (v != value())
        mRenderRequest = true;
    partsBase::setValue(v);
    // While tracking, mFValue holds the gesture's fractional value.
    if (!mTrackingKnob)
        mFValue = static_cast<float>(value());
    if (mRenderRequest) {
        updateText();
        setNeedsDisplay();
    }
}

bool RotaryKnob::applyValue(int v) {
    v = std::clamp(v, minValue(), std::max(minValue(), maxValue()));
    // At 127 of 0..127, 130 clamps to 127: no change, so no event.
    if (v == value())
        return false;
    setValueInternal(v);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    return true;
}

// Called before tracking ends, when setValueInternal leaves mFValue alone.
void RotaryKnob::changeValueByFlick(int v) {
    v = std::clamp(v, minValue(), std::max(minValue(), maxValue()));
    if (v == value())
        return;
    setValueInternal(v);
    // The fine value follows the step, so the next drag starts from the flicked value.
    mFValue = static_cast<float>(value());
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

float RotaryKnob::clampToRange(float v) const {
    const float lo = static_cast<float>(minValue());
    const float hi = static_cast<float>(std::max(minValue(), maxValue()));
    if (!(v >= lo))  // NaN lands on the minimum too
        return lo;
    return std::min(v, hi);
}

Point RotaryKnob::centerPoint() const { return hitRect().centre(); }

// Screen y grows downward, so p.y <= c.y is the upper half.
int RotaryKnob::fingerPosition(Point p) const {
    const Point c = centerPoint();
    if (p.y <= c.y)
        return 2;
    return p.x >= c.x ? 1 : 0;
}

float RotaryKnob::calcLinearSens() const {
    // max(0, ...) keeps the root real; resolution 512 gives 2.
    return std::sqrt(static_cast<float>(std::max(0, knobResolution())) / 128.0f);
}

// ---- look ----

void RotaryKnob::requestRedraw() { setNeedsDisplay(); }

void RotaryKnob::setKnobBackgroundColor(const Color& c) {
    mBackground = c;
    requestRedraw();
}
void RotaryKnob::setKnobTipColor(const Color& c) {
    mTip = c;
    requestRedraw();
}
void RotaryKnob::setKnobColor(const Color& c) {
    mColor = c;
    requestRedraw();
}
void RotaryKnob::setHoleRadius(double r) {
    mHoleRadius = r;
    requestRedraw();
}
void RotaryKnob::setKnobInsets(const platform::ui::EdgeInsets& insets) {
    mInsets = insets;
    requestRedraw();
}
void RotaryKnob::setStartAngle(float a) {
    mStartAngle = a;
    requestRedraw();
}
void RotaryKnob::setEndAngle(float a) {
    mEndAngle = a;
    requestRedraw();
}
void RotaryKnob::setHintAngle(float a) {
    mHintAngle = a;
    requestRedraw();
}
void RotaryKnob::setHintValue(int v) {
    mHintValue = v;
    requestRedraw();
}

float RotaryKnob::valueAngle(int v) const {
    // With an arc of -225..45, resolution 128 and min 0, value 127 lands on 45 and value 64 on
    // about -88.9; a single-value range stays at startAngle.
    const int steps = knobResolution() - 1;
    if (steps <= 0)
        return mStartAngle;
    // A hint value outside the range stays at the nearer end of the arc.
    const int clamped = std::clamp(v, minValue(), maxValue());
    return (mEndAngle - mStartAngle) * static_cast<float>(clamped - minValue()) / static_cast<float>(steps) +
           mStartAngle;
}

RotaryKnob::Span RotaryKnob::markerSpan() const {
    // The span is shifted whole to stay on the arc: a hint at -225 with width 4 gives -227..-223,
    // which moves to -225..-221.
    const float h = valueAngle(mHintValue);
    float lo = h - mHintAngle / 2.0f;
    float hi = h + mHintAngle / 2.0f;
    if (lo < mStartAngle) {
        hi += mStartAngle - lo;
        lo = mStartAngle;
    }
    if (hi > mEndAngle) {
        lo -= hi - mEndAngle;
        hi = mEndAngle;
    }
    return {lo, hi};
}

void RotaryKnob::drawCircle(platform::gfx::Context& ctx, const Rect& rect, float from, float to,
                            const Color& color) const {
    // Empty, reversed or NaN spans draw nothing, such as the fill segment when the value equals
    // the hint.
    if (!(to > from))
        return;
    const Point c = rect.centre();
    const double outer = std::max(0.0, rect.height() / 2.0);
    const double inner = std::clamp(mHoleRadius, 0.0, outer);
    const double a0 = static_cast<double>(from * kRadiansPerDegree);
    const double a1 = static_cast<double>(to * kRadiansPerDegree);
    ctx.setLineWidth(2.0);
    ctx.setFillColor(color);
    ctx.beginPath();
    ctx.moveTo({c.x + outer * std::cos(a0), c.y + outer * std::sin(a0)});
    ctx.arc(c, outer, a0, a1, true);
    ctx.arc(c, inner, a1, a0, false);
    ctx.closePath();
    ctx.fillPath();
}

void RotaryKnob::draw(platform::ui::Canvas& canvas, const Rect& /*dirty*/) {
    mRenderRequest = false;
    const Rect r = bounds().inset(mInsets);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const float a = valueAngle(value());
    const float h = valueAngle(mHintValue);
    const Span marker = markerSpan();
    platform::gfx::Context& ctx = canvas.gfx();
    ctx.save();
    // The track is drawn first, then the marker (in the tip colour when the value sits on the
    // hint), then the hint-to-value segment, which covers the marker where they overlap.
    drawCircle(ctx, r, mStartAngle, mEndAngle, mBackground);
    drawCircle(ctx, r, marker.from, marker.to, value() == mHintValue ? mTip : mColor);
    drawCircle(ctx, r, std::min(a, h), std::max(a, h), mColor);
    ctx.restore();
}

// ---- touches ----

void RotaryKnob::touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    if (touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    mInitialTime = event.timestamp();
    mInitialPosition = mTrackingPosition = p;
    mPreviousFingerPosition = fingerPosition(p);
    mIsFirstMoveTracking = true;
    mRotaryModeFirstValueChangeInterpolationFlag = true;
    // A touch outside the hit rect leaves later moves, lifts and cancels ignored.
    mTrackingKnob = hitRect().contains(p);
    if (mTrackingKnob)
        sendActionsForControlEvents(ControlEvent::TouchDown, &event);
    requestRedraw();
}

void RotaryKnob::touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    if (!mTrackingKnob || touches.empty())
        return;
    // Moves within the first 0.12 s, that instant included, do nothing.
    if (event.timestamp() - mInitialTime <= kHoldSeconds)
        return;
    const Point p = touches.front()->locationInView(this);
    // The first move after the hold only sets the baseline for the speed.
    if (mIsFirstMoveTracking) {
        mTrackingTime = event.timestamp();
        mTrackingPosition = p;
        mIsFirstMoveTracking = false;
        return;
    }
    if (gKnobGestureMode != 0)
        rotaryTracking(p);
    else
        linearTracking(p, event.timestamp());
}

void RotaryKnob::linearTracking(Point p, double timestamp) {
    const double dt = timestamp - mTrackingTime;
    // A sample without a time step has no speed: it waits for the next one, which then covers
    // the whole distance.
    if (!(dt > 0.0))
        return;
    mTrackingTime = timestamp;
    const float s = calcLinearSens() * static_cast<float>(mTrackingPosition.y - p.y);
    // At resolution 128, 7 points up in 0.05 s give u = 7 / (0.05 * 140) = 1, which is one step;
    // 14 points give u = 2, which is four steps.
    const float u = static_cast<float>(static_cast<double>(s) / (dt * kLinearSpeedDivisor));
    float f = std::fma(u * std::fabs(u), knobStepSize(), mFValue);
    // Clamped so an overshoot past an end does not pile up.
    f = clampToRange(f);
    mFValue = f;
    applyValue(static_cast<int>(std::lround(f)));
    mTrackingPosition = p;
}

void RotaryKnob::rotaryTracking(Point p) {
    const Point c = centerPoint();
    const double dx = p.x - c.x, dy = p.y - c.y;
    // Within 2 points of the centre the angle is unsteady, so the move is ignored.
    if (dx * dx + dy * dy < 4.0)
        return;
    const int r = fingerPosition(p);
    const int q = mPreviousFingerPosition;
    // Passing below the centre from lower left (0) to lower right (1) pins the minimum, and the
    // reverse pins the maximum. The stored quadrant is not updated, so the value stays pinned
    // until the finger goes back or over the top.
    if (r != q) {
        if (q == 0 && r == 1) {
            applyValue(minValue());
            return;
        }
        if (q == 1 && r == 0) {
            applyValue(maxValue());
            return;
        }
        mPreviousFingerPosition = r;
    }
    // The angle is measured from straight up, clockwise, less 90 degrees: right of centre gives 0,
    // a finger down-left at 45 degrees gives -225, and down-right gives 45.
    const float a = std::atan2(static_cast<float>(p.x - c.x), static_cast<float>(c.y - p.y));
    const float d = std::fma(a, kDegreesPerRadian, -90.0f);
    const float span = mEndAngle - mStartAngle;
    // Straight up on the default arc at resolution 128 gives 135 * 128 / 270 = 64.
    float v = span != 0.0f ? (d - mStartAngle) * static_cast<float>(knobResolution()) / span +
                                 static_cast<float>(minValue())
                           : static_cast<float>(minValue());
    v = clampToRange(v);
    mRotaryModeFirstValueChangeInterpolationFlag = false;
    mFValue = v;
    applyValue(static_cast<int>(std::lround(v)));
}

int RotaryKnob::deltaFlickAction(Point p, double timestamp) const {
    int v = value();
    // A flick needs a release within the hold and more than 10 points from touch-down. The longer
    // axis decides and a tie goes to the vertical one, so dx 8, dy -8 steps down.
    if (timestamp - mInitialTime < kHoldSeconds) {
        const float dx = static_cast<float>(p.x - mInitialPosition.x);
        const float dy = static_cast<float>(mInitialPosition.y - p.y);
        if (dx * dx + dy * dy > 100.0f) {
            const float major = std::fabs(dx) > std::fabs(dy) ? dx : dy;
            v += major > 0.0f ? 1 : -1;
        }
    }
    return v;
}

void RotaryKnob::touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    if (!mTrackingKnob || touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    // TouchUpInside follows wherever the finger lifted.
    changeValueByFlick(deltaFlickAction(p, event.timestamp()));
    sendActionsForControlEvents(ControlEvent::TouchUpInside, &event);
    mTrackingKnob = false;
    requestRedraw();
}

void RotaryKnob::touchesCancelled(const platform::ui::TouchSet& /*touches*/, const platform::ui::Event& event) {
    if (!mTrackingKnob)
        return;
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
    mTrackingKnob = false;
    requestRedraw();
}
