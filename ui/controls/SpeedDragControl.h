#pragma once
// The touch handling the kit's speed-driven controls share (the value slider, the range control
// and the slide value button): a touch that comes down on the control is tracked and sends
// TouchDown (1); after a short hold (0.12 s) a drag along the control's axis moves the dragged
// value by the square of the drag's speed, its running value held within the control's range; a
// quick swipe (released within the hold, more than 10 points) steps it by one. Each change by
// touch sends ValueChanged (4096); a tracked lift sends TouchUpInside (64) wherever the finger
// is, a tracked cancel TouchCancel (256). The control says which value is dragged, within which
// bounds, and how a change is stored.

#include "platform/ui/Control.h"

#include <cstdint>

// The touch rules themselves: a hold before a drag arms, drag steps timed on the touch clock, and
// the quick-swipe rule.
struct SpeedDragTracking {
    using Point = platform::ui::Point;

    static constexpr double kHoldSeconds = 0.12;
    static constexpr float kFlickDistanceSquared = 100.0f;

    bool trackingKnob = false;
    bool isFirstMoveTracking = false;
    Point initialPosition;
    Point trackingPosition;
    double initialTime = 0;
    double trackingTime = 0;

    // Touch-down at p, time t: both positions and the start time recorded, the drag not armed.
    void begin(Point p, double t);
    // A move to p at time t. True when it is a drag step: `travel` is the way since the last step
    // (x rightwards, y upwards positive) and `dt` its time. Moves within the hold, the move that
    // arms the drag and moves without a time step (same time stamp) are no steps; the latter keep
    // the last step's position, so their travel goes into the next step.
    bool step(Point p, double t, Point& travel, double& dt);
    // The quick-swipe rule: `value` plus or minus one when the touch ends at p, time t, within the
    // hold and more than 10 points away from where it began (the longer axis decides, a tie goes
    // to the vertical one; right and up add); otherwise `value`.
    int64_t flickTarget(int64_t value, Point p, double t) const;

    // The square root of resolution / 128: one at 128 values.
    static float linearSens(int resolution);
    // The change of a drag step: speed = sens * travel / (dt * divisor), change = speed * |speed|.
    static float dragChange(float sens, double travel, double dt, double divisor);
    // Nearest integer, halves away from zero.
    static int64_t roundValue(float v);
};

// The control around them: the range, the running value of a drag and the four touch handlers.
class SpeedDragControl : public platform::ui::Control {
public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;

    int minValue() const { return mMinValue; }
    int resolution() const { return mResolution; }
    int maxValue() const { return mMinValue + mResolution - 1; }
    float fValue() const { return mFValue; }

    float knobStepSize() const { return 1.0f; }
    Rect hitRect() const { return bounds(); }
    Point centerPoint() const { return hitRect().centre(); }
    float calcLinearSens() const { return SpeedDragTracking::linearSens(mResolution); }

    // The gesture paths: the number held within the dragged value's bounds; a change is stored
    // and sends ValueChanged.
    bool applyValue(int value);
    void changeValueByFlick(int64_t value);

    // Touch state.
    const SpeedDragTracking& tracking() const { return mTrack; }
    bool trackingKnob() const { return mTrack.trackingKnob; }

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

protected:
    enum class DragAxis { Horizontal, Vertical };
    // pointsPerSecond: the drag speed that makes one step per move event at 128 values.
    SpeedDragControl(const Rect& frame, DragAxis axis, double pointsPerSecond)
        : Control(frame), mAxis(axis), mPointsPerSecond(pointsPerSecond) {}

    // The value a touch drags and a quick swipe steps.
    virtual int draggedValue() const = 0;
    // A number held within the dragged value's bounds.
    virtual int clampDragged(int64_t value) const = 0;
    // Stores a new dragged value (no event).
    virtual void storeDragged(int value) = 0;
    // A touch came down at p; the drag then starts from draggedValue().
    virtual void touchDown(Point /*p*/) {}

    int mMinValue = 0;
    int mResolution = 128;
    float mFValue = 0;
    SpeedDragTracking mTrack;

private:
    DragAxis mAxis;
    double mPointsPerSecond;
};
