#pragma once
// The panel's vertical fader: a thumb picture sliding over the photographed slot behind it.
//
// The control itself is transparent; only the thumb (an image view) is drawn. It is made from a
// travel rectangle R and grows by the thumb's height, so the thumb can stand at the very top and
// the very bottom: the travel T is R's height.
//
// Gestures:
//  - drag: relative (the value follows the finger's travel times the gear ratio) or absolute
//    (the thumb's centre jumps under the finger);
//  - tap: with valueUpByTouchUp the value steps up by one, wrapping to the minimum; a mouse
//    click that travels no more than the move threshold (7 points) is such a tap, however long
//    the button was held;
//  - flick: with valueAddByRLFlick a quick (<= 0.06 s) stroke of more than 10 points moves the
//    value by the flick step (flickX10), snapping to its multiples.
// A short check timer (1/30 s) defers the first movements so that a flick is told apart from a
// drag. With initValueByTouchUp a finger that moved the fader returns it to its touch-down value
// when it lifts (spring-back wheels).
//
// Events: 1 on an accepted touch-down, 4096 on each value change a gesture makes, 64 on lift,
// 256 on cancel. The step panel drives a row of faders from outside through setInitialValue,
// setIsTtracking and changeValue.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "ui/controls/MouseClick.h"
#include "ui/controls/partsBase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class JRVFader : public partsBase {
public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;
    using Size = platform::ui::Size;
    using EdgeInsets = platform::ui::EdgeInsets;

    // A fader over the travel rectangle `travel`; names[0] is the thumb image, names[1] may be
    // "addValue" followed by the flick step.
    JRVFader(const Rect& travel, std::vector<std::string> names);
    ~JRVFader() override;
    PLATFORM_UI_CLASS(JRVFader, partsBase)

    // ---- the panel's settings ----
    bool inverted() const { return mInverted; }
    void setInverted(bool inverted);
    bool valueUpByTouchUp() const { return mValueUpByTouchUp; }
    void setValueUpByTouchUp(bool on) { mValueUpByTouchUp = on; }
    bool valueAddByMove() const { return mValueAddByMove; }
    void setValueAddByMove(bool relative) { mValueAddByMove = relative; }
    // A tap (a mouse click among them) that does not move the fader puts the thumb's centre
    // under the point, as a tap on a step of the step panel does; off: such a tap leaves a
    // dragged fader as it is.
    bool valueSetByTap() const { return mValueSetByTap; }
    void setValueSetByTap(bool on) { mValueSetByTap = on; }
    bool initValueByTouchUp() const { return mInitValueByTouchUp; }
    void setInitValueByTouchUp(bool on) { mInitValueByTouchUp = on; }
    int valueAddByRLFlick() const { return mValueAddByRLFlick; }
    void setValueAddByRLFlick(int on) { mValueAddByRLFlick = on; }
    int flickX10() const { return mFlickX10; }
    void setFlickX10(int step) { mFlickX10 = step; }
    float gearRatio() const { return mGearRatio; }
    void setGearRatio(float ratio) { mGearRatio = ratio; }
    const EdgeInsets& tappableInsets() const { return mTappableInsets; }
    void setTappableInsets(const EdgeInsets& insets) { mTappableInsets = insets; }
    const EdgeInsets& imageEdgeInsets() const { return mImageEdgeInsets; }
    void setImageEdgeInsets(const EdgeInsets& insets) { mImageEdgeInsets = insets; }

    // ---- state, also driven from outside by the step panel ----
    bool isTtracking() const { return mIsTracking; }
    void setIsTtracking(bool tracking) { mIsTracking = tracking; }
    bool movedTouchPos() const { return mMovedTouchPos; }
    void setMovedTouchPos(bool moved) { mMovedTouchPos = moved; }
    bool firstValue() const { return mFirstValue; }
    void setFirstValue(bool first) { mFirstValue = first; }
    int64_t initialValue() const { return mInitialValue; }
    void setInitialValue(int64_t value) { mInitialValue = value; }
    double initialTime() const { return mInitialTime; }
    void setInitialTime(double t) { mInitialTime = t; }
    Point initialPosition() const { return mInitialPosition; }
    void setInitialPosition(Point p) { mInitialPosition = p; }
    Point touchPos() const { return mTouchPos; }
    void setTouchPos(Point p) { mTouchPos = p; }

    // ---- geometry ----
    const std::vector<std::string>& imageAr() const { return mImageAr; }
    void setImageAr(std::vector<std::string> names) { mImageAr = std::move(names); }
    Size sliderSize() const { return mSliderSize; }
    void setSliderSize(Size size) { mSliderSize = size; }
    const Rect& baseBounds() const { return mBaseBounds; }
    void setBaseBounds(const Rect& r) { mBaseBounds = r; }
    const std::shared_ptr<platform::ui::ImageView>& thumbView() const { return mThumbView; }
    // Bounds inset by the tappable insets (negative insets enlarge it).
    Rect getTappableRect() const;
    Rect imageRect() const;
    // Where the thumb stands for a value: the maximum at the top unless inverted. A value
    // outside the range stays at the nearer end of the travel.
    virtual Rect calcSwitchImageRect(int value) const;
    // True while a check timer waits to apply an early movement.
    bool hasPendingCheck() const { return mCheckTimer != 0; }

    // ---- value ----
    // The gesture path: clamped; stores, lays out and sends 4096 only on a change.
    virtual void changeValue(int value);
    // Absolute placement: the thumb's centre under the point (control coordinates).
    void updateTouchPos(Point p);
    // Relative placement: the value follows the finger's travel from initialPosition.
    void updateTouchMove(Point p);
    void layout() override;
    void layoutTemporary(int value) override;

    bool pointInside(Point p, const platform::ui::Event* event) const override;
    // Lays the thumb out when the fader's size changed (a moving thumb also marks the fader, and a
    // value shown with setValueTemporary must stay until the next setValue).
    void layoutSubviews() override;
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    // How long after touch-down a stroke still counts as a flick, and how long a movement waits.
    static constexpr double kFlickTime = 0.06;
    static constexpr double kCheckInterval = 1.0 / 30.0;
    // Travel (|dx| + |dy|) beyond which a touch counts as moved.
    static constexpr float kMoveDistance = 7.0f;

protected:
    // For subclasses that set themselves up differently (a film-strip fader).
    explicit JRVFader(const Rect& frame);
    void makeThumb(const Rect& frame, const std::string& imageName);
    // Applies a point as a move: relative or absolute as the fader is set.
    void applyMove(Point p);
    // A tap that ends a touch of a dragged fader: the thumb under the point with valueSetByTap,
    // else as a move.
    void tapMove(Point p);
    // The tap rule: one step up, from the maximum back to the minimum.
    void stepUp();
    void scheduleCheck(Point p);
    void cancelCheck();

private:
    void checkTimerFired(Point p);

    bool mInverted = false;
    bool mIsTracking = false;
    bool mValueUpByTouchUp = false;
    bool mMovedTouchPos = false;
    bool mValueAddByMove = true;
    bool mInitValueByTouchUp = false;
    bool mValueSetByTap = false;
    bool mFirstValue = false;
    int mValueAddByRLFlick = 0;
    int mFlickX10 = 0;
    float mGearRatio = 1.0f;
    std::vector<std::string> mImageAr;
    int64_t mInitialValue = 0;
    double mInitialTime = 0;
    std::shared_ptr<platform::ui::ImageView> mThumbView;
    platform::RunLoop::TimerId mCheckTimer = 0;
    Point mTouchPos;
    Point mInitialPosition;
    Size mSliderSize;
    EdgeInsets mImageEdgeInsets{};
    EdgeInsets mTappableInsets{};
    Rect mBaseBounds;
    Size mLaidOutSize{-1, -1};
    MouseClick mClick;
};
