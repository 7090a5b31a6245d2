#pragma once
// The step panel's multi-finger view: a transparent container over the row of step cells that
// takes every touch over the row itself. Each finger is followed in its own record, so several
// steps can be set at once, and a finger that slides sideways hands over from one step's fader to
// the next, setting every fader it crosses (a point every 15 points along its path), so a stroke
// across the row draws a curve of step values. A quick short flick nudges the touched step by
// one.
//
// The subviews are the panel's cells (KnobCell); each gives the JRVFader it holds. The view drives
// those faders through their own value rules and lets them send their own events: TouchDown when
// a finger takes a fader over, ValueChanged for each change, TouchUpInside when the finger leaves
// it, TouchCancel when the finger is cancelled or the view is taken out of its superview. The
// first movements of a finger are held back until it rests 0.12 s, travels more than 30 points or
// 0.12 s have passed, so a flick is told apart from a drag.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"
#include "ui/controls/MouseClick.h"

#include <cstdint>
#include <memory>
#include <vector>

class JRVFader;
class KnobCell;

// One finger over the step panel.
class oneTouchSt {
public:
    bool isTtracking = true;
    bool movedTouchPos = false;
    int64_t initialValue = 0;
    double initialTime = 0;
    platform::RunLoop::TimerId touchCheckTimer = 0;  // 0: none pending
    const platform::ui::Touch* touchCl = nullptr;    // the finger followed (identity only)
    std::weak_ptr<JRVFader> fader;                    // the fader the finger drives now
    platform::ui::Point initialPosition;
    platform::ui::Point prePosition;
    MouseClick click;  // a mouse press and release without travel is a quick tap
};

class arpParametersBaseView : public platform::ui::View {
public:
    // Hold before the first movements count, and the longest quick flick.
    static constexpr double kCheckDelay = 0.12;
    // Travel that makes a finger a drag at once, and the smaller one after the hold.
    static constexpr float kDragDistance = 30.0f;
    static constexpr float kMoveDistance = 7.0f;
    // Spacing of the points applied between two touch positions.
    static constexpr double kInterpolationStep = 15.0;
    // Least travel of a quick flick.
    static constexpr double kFlickDistance = 10.0;

    explicit arpParametersBaseView(const platform::ui::Rect& frame);
    ~arpParametersBaseView() override;
    PLATFORM_UI_CLASS(arpParametersBaseView, View)

    bool valueAddByMove() const { return mValueAddByMove; }
    void setValueAddByMove(bool relative) { mValueAddByMove = relative; }
    bool isTracking() const { return mIsTracking; }
    void setIsTracking(bool tracking) { mIsTracking = tracking; }
    float gearRatio() const { return mGearRatio; }
    void setGearRatio(float ratio) { mGearRatio = ratio; }
    const std::vector<std::shared_ptr<oneTouchSt>>& trackingTouches() const { return mTrackingTouches; }

    // The record following that touch, or null.
    std::shared_ptr<oneTouchSt> getTouch(const platform::ui::Touch* touch) const;
    void removeTouch(const std::shared_ptr<oneTouchSt>& record);
    void removeTouchAll();
    // The first cell (in subview order) whose frame holds the point (view coordinates), or null.
    KnobCell* getParts(platform::ui::Point p) const;

    // Absolute rule: the fader under the point takes the finger's height.
    void updateTouchPos(platform::ui::Point p, oneTouchSt& record);
    // Relative rule: the fader's value moves by the finger's travel since it took the fader over.
    void updateTouchMove(platform::ui::Point p, oneTouchSt& record);

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void willMoveToSuperview(platform::ui::View* newSuperview) override;
    void willRemoveSubview(platform::ui::View* subview) override;

private:
    void makeNewTouch(platform::ui::Touch& touch, const platform::ui::Event& event);
    void scheduleCheck(const std::shared_ptr<oneTouchSt>& record, platform::ui::Point p);
    static void cancelCheck(oneTouchSt& record);
    void apply(platform::ui::Point p, oneTouchSt& record);
    // Hands the record over to the fader under p (or to none); returns the new fader.
    std::shared_ptr<JRVFader> takeOver(platform::ui::Point p, oneTouchSt& record);
    static void release(oneTouchSt& record);
    // Forgets every finger (or only those on the faders of one cell); with sendCancel each fader
    // a forgotten finger holds sends TouchCancel.
    void dropTouches(bool sendCancel, const platform::ui::View* cell = nullptr);

    bool mValueAddByMove = false;
    bool mIsTracking = false;
    float mGearRatio = 1.0f;
    std::vector<std::shared_ptr<oneTouchSt>> mTrackingTouches;
};
