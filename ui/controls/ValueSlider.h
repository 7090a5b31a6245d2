#pragma once
// The value slider: a horizontal integer slider made of plain views - a track, a thin marker at
// the value zero, a lit bar from that marker to the value, and a right-aligned value text on top.
//
// The finger grabs no thumb. After a short hold (0.12 s) a horizontal drag anywhere on the
// control moves the value by the square of the drag's speed (160 points per second is one step
// per move event at 128 values); a quick swipe (released within 0.12 s, more than 10 points)
// steps the value by one. Events: TouchDown (1) at a tracked touch-down, ValueChanged (4096)
// after each change by touch, TouchUpInside (64) at every tracked lift wherever the finger is,
// TouchCancel (256) on a tracked cancel. setValue is the programmatic path and sends nothing.

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

#include <cstdint>
#include <memory>

class KnobValueFormatter;

// The touch rules the kit's speed-driven controls share (the value slider, the range control and
// the slide value button): a hold before a drag arms, drag steps timed on the touch clock, and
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

class ValueSlider : public platform::ui::Control {
public:
    using Rect = platform::ui::Rect;
    using Color = platform::ui::Color;
    using EdgeInsets = platform::ui::EdgeInsets;
    using Point = platform::ui::Point;

    explicit ValueSlider(const Rect& frame);
    PLATFORM_UI_CLASS(ValueSlider, Control)

    int minValue() const { return mMinValue; }
    // Stores and moves the zero marker; the lit bar takes the new range at the next setValue.
    void setMinValue(int minValue);
    int resolution() const { return mResolution; }
    void setResolution(int resolution);
    int maxValue() const { return mMinValue + mResolution - 1; }

    int value() const { return mValue; }
    // Stores the value as given (no clamping), moves the lit bar and refreshes the text. No event.
    void setValue(int value);
    float fValue() const { return mFValue; }
    void setFValue(float f) { mFValue = f; }

    float hintWidth() const { return mHintWidth; }
    void setHintWidth(float width) { mHintWidth = width; }
    const EdgeInsets& sliderInsets() const { return mSliderInsets; }
    // Stores and re-frames the track, the marker and the lit bar.
    void setSliderInsets(const EdgeInsets& insets);
    const EdgeInsets& valueInsets() const { return mValueInsets; }
    // Read when the value text is made.
    void setValueInsets(const EdgeInsets& insets) { mValueInsets = insets; }

    const std::shared_ptr<KnobValueFormatter>& formatter() const { return mFormatter; }
    void setFormatter(std::shared_ptr<KnobValueFormatter> formatter) { mFormatter = std::move(formatter); }

    Color sliderBackgroundColor() const { return mBackgroundView->backgroundColor(); }
    void setSliderBackgroundColor(const Color& c) { mBackgroundView->setBackgroundColor(c); }
    Color sliderTipColor() const { return mTipView->backgroundColor(); }
    void setSliderTipColor(const Color& c) { mTipView->setBackgroundColor(c); }
    Color sliderColor() const { return mLightView->backgroundColor(); }
    void setSliderColor(const Color& c) { mLightView->setBackgroundColor(c); }

    const std::shared_ptr<platform::ui::View>& backgroundView() const { return mBackgroundView; }
    const std::shared_ptr<platform::ui::View>& tipView() const { return mTipView; }
    const std::shared_ptr<platform::ui::View>& lightView() const { return mLightView; }
    // The value text, made on first request.
    const std::shared_ptr<platform::ui::Label>& valueLabel();
    const std::shared_ptr<platform::ui::Label>& label() const { return mLabel; }

    float knobStepSize() const { return 1.0f; }
    Rect hitRect() const { return bounds(); }
    Point centerPoint() const { return hitRect().centre(); }
    // 2 on or above the centre line; below it 1 right of the centre (or on it), else 0.
    int fingerPosition(Point p) const;
    float calcLinearSens() const { return SpeedDragTracking::linearSens(mResolution); }

    // Frames of the track, the zero marker and the lit bar for a value (empty for 0).
    Rect backgroundFrame() const;
    Rect tipFrame() const;
    Rect valueFrame(int value) const;

    // The gesture paths: clamped to the range; a change is stored and sends ValueChanged.
    bool applyValue(int value);
    void changeValueByFlick(int64_t value);

    // Touch state.
    const SpeedDragTracking& tracking() const { return mTrack; }
    bool trackingKnob() const { return mTrack.trackingKnob; }
    bool isFirstMoveTracking() const { return mTrack.isFirstMoveTracking; }
    int previousFingerPosition() const { return mPreviousFingerPosition; }
    bool rotaryModeFirstValueChangeInterpolationFlag() const { return mRotaryFlag; }

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    void prepareLabel();
    void updateValueText();
    void linearTracking(Point p, double t);

    int mMinValue = 0;
    int mResolution = 128;
    int mValue = 96;
    float mFValue = 96.0f;
    float mHintWidth = 2.0f;
    EdgeInsets mSliderInsets{};
    EdgeInsets mValueInsets{};
    std::shared_ptr<KnobValueFormatter> mFormatter;
    std::shared_ptr<platform::ui::View> mBackgroundView;
    std::shared_ptr<platform::ui::View> mTipView;
    std::shared_ptr<platform::ui::View> mLightView;
    std::shared_ptr<platform::ui::Label> mLabel;
    SpeedDragTracking mTrack;
    int mPreviousFingerPosition = 0;
    bool mRotaryFlag = false;
};
