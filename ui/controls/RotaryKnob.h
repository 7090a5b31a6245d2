#pragma once
// The kit's drawn knob: a ring of arc segments with no images. A dark track over a 270-degree
// arc, a filled segment from the reference (hint) value to the current value and a small marker
// at the reference value.
//
// Two ways of turning it, chosen for every knob at once by the class-wide gesture mode (the
// "knob_gesture" setting): 0, linear, a vertical drag whose effect grows with the square of the
// finger's speed; anything else, rotary, the value follows the finger's angle around the centre.
// A touch held for 0.12 s before it moves; a quick flick of more than 10 points released within
// 0.12 s nudges the value by one step.
//
// Angles are degrees on screen: 0 points right, -90 up, growing clockwise. The arc runs from
// startAngle (-225, lower left) over the top to endAngle (45, lower right).

#include "ui/controls/partsBase.h"

class RotaryKnob : public partsBase {
public:
    // Hold after touch-down before a move turns the knob; also the longest flick.
    static constexpr double kHoldSeconds = 0.12;
    // Points per second that make one linear step per sample (before squaring).
    static constexpr double kLinearSpeedDivisor = 140.0;

    explicit RotaryKnob(const platform::ui::Rect& frame);
    PLATFORM_UI_CLASS(RotaryKnob, partsBase)

    // The class-wide gesture mode: 0 linear (the initial mode), anything else rotary.
    static void setKnobGestureMode(int mode);
    static int knobGestureMode();

    // Ignored while a finger holds the knob; otherwise stored clamped (no event).
    void setValue(int value) override;
    // Stores the value clamped to the range, refreshing the text and the picture. No event.
    void setValueInternal(int value);
    // The user-gesture path: clamped; when it changes the value it stores it and sends
    // ValueChanged. Returns whether it did.
    bool applyValue(int value);
    void changeValueByFlick(int value);

    float knobStepSize() const { return 1.0f; }
    platform::ui::Rect hitRect() const { return bounds(); }
    platform::ui::Point centerPoint() const;
    // 2 on or above the centre line; below it 1 right of the centre (or on it), 0 left.
    int fingerPosition(platform::ui::Point p) const;
    // sqrt(resolution / 128): finer knobs turn faster per point.
    float calcLinearSens() const;

    // ---- look ----
    const platform::ui::Color& knobBackgroundColor() const { return mBackground; }
    void setKnobBackgroundColor(const platform::ui::Color& c);
    const platform::ui::Color& knobTipColor() const { return mTip; }
    void setKnobTipColor(const platform::ui::Color& c);
    const platform::ui::Color& knobColor() const { return mColor; }
    void setKnobColor(const platform::ui::Color& c);
    double holeRadius() const { return mHoleRadius; }
    void setHoleRadius(double r);
    const platform::ui::EdgeInsets& knobInsets() const { return mInsets; }
    void setKnobInsets(const platform::ui::EdgeInsets& insets);
    float startAngle() const { return mStartAngle; }
    void setStartAngle(float a);
    float endAngle() const { return mEndAngle; }
    void setEndAngle(float a);
    float hintAngle() const { return mHintAngle; }
    void setHintAngle(float a);
    int hintValue() const { return mHintValue; }
    void setHintValue(int v);

    // ---- state, for the owner and the tests ----
    bool trackingKnob() const { return mTrackingKnob; }
    bool renderRequest() const { return mRenderRequest; }
    float fValue() const { return mFValue; }
    int previousFingerPosition() const { return mPreviousFingerPosition; }
    bool isFirstMoveTracking() const { return mIsFirstMoveTracking; }

    // Where the value, the hint value and the marker stand on the arc, in degrees.
    float valueAngle(int value) const;
    struct Span {
        float from, to;
    };
    Span markerSpan() const;

    void draw(platform::ui::Canvas& canvas, const platform::ui::Rect& dirty) override;

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

protected:
    void linearTracking(platform::ui::Point p, double timestamp);
    void rotaryTracking(platform::ui::Point p);
    // The value after a release at p at time t: one step up or down for a quick flick.
    int deltaFlickAction(platform::ui::Point p, double timestamp) const;
    // One filled ring segment between two angles (degrees) inside rect.
    void drawCircle(platform::gfx::Context& ctx, const platform::ui::Rect& rect, float from, float to,
                    const platform::ui::Color& color) const;

private:
    void requestRedraw();
    float clampToRange(float v) const;

    bool mIsFirstMoveTracking = false;
    bool mRotaryModeFirstValueChangeInterpolationFlag = false;
    bool mTrackingKnob = false;
    bool mRenderRequest = true;
    float mStartAngle = -225.0f;
    float mEndAngle = 45.0f;
    float mHintAngle = 4.0f;
    int mHintValue = 0;
    int mPreviousFingerPosition = 0;
    float mFValue = 0.0f;
    platform::ui::Color mBackground = platform::ui::Color::black();
    platform::ui::Color mTip{0.5, 0.5, 0.5, 1.0};
    platform::ui::Color mColor = platform::ui::Color::white();
    double mHoleRadius = 0;
    double mInitialTime = 0;
    double mTrackingTime = 0;
    platform::ui::Point mInitialPosition;
    platform::ui::Point mTrackingPosition;
    platform::ui::EdgeInsets mInsets{};
};
