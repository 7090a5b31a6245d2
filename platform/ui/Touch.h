#pragma once
// Touches and touch events.
//
// A touch is one finger (the mouse is finger 0) from its touch-down to its lift or cancel. It
// holds its view strongly, so a view that leaves the tree during the touch still hears the end of
// it. Time stamps are seconds on the main run loop's clock, taken from when the input device
// reported the event. A touch knows whether a finger or the mouse made it: a mouse click held
// for a while is still a tap, and the controls judge it so.

#include "platform/ui/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };
enum class TouchSource { Finger, Mouse };

class Touch {
public:
    int64_t fingerId() const { return mFinger; }
    TouchPhase phase() const { return mPhase; }
    TouchSource source() const { return mSource; }
    bool isMouse() const { return mSource == TouchSource::Mouse; }
    double timestamp() const { return mTime; }
    int tapCount() const { return mTapCount; }
    View* view() const { return mView.get(); }
    Window* window() const { return mWindow; }
    Point locationInWindow() const { return mLocation; }
    Point previousLocationInWindow() const { return mPrevious; }
    // Location in a view's coordinates (null: the window's).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return mGestures; }

private:
    friend class Window;
    friend class GestureRecognizer;
    int64_t mFinger = 0;
    TouchPhase mPhase = TouchPhase::Began;
    TouchSource mSource = TouchSource::Finger;
    double mTime = 0;
    int mTapCount = 1;
    std::shared_ptr<View> mView;
    Window* mWindow = nullptr;
    Point mLocation, mPrevious;
    std::vector<std::shared_ptr<GestureRecognizer>> mGestures;
    bool mDeliveredToView = false;  // the view heard touch-down
    bool mViewCancelled = false;    // a recogniser took the touch from the view
};

class Event {
public:
    double timestamp() const { return mTime; }
    const std::vector<Touch*>& allTouches() const { return mTouches; }
    std::vector<Touch*> touchesForView(const View* view) const;

private:
    friend class Window;
    double mTime = 0;
    std::vector<Touch*> mTouches;
};

}  // namespace platform::ui
