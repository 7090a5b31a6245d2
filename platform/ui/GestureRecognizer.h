#pragma once
// Gesture recognisers: tap, long press and pan.
//
// A recogniser on a view sees the touches that begin on that view or its descendants before the
// view does. When it recognises (a tap, a long press reaching its duration, a pan moving past its
// threshold) and cancelsTouchesInView holds, the views that were following those touches get
// touchesCancelled and hear nothing more of them, and other recognisers on the same touches fail.
// Actions are called on every state change to Began, Changed, Ended (Recognized) and Cancelled.
// Timers (the long press) run on the main run loop.

#include "platform/ui/Geometry.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class Event;
class Touch;
class View;
class Window;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    static constexpr State Recognized = State::Ended;
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer();
    virtual ~GestureRecognizer();

    // An action without an owner.
    void addAction(Action action);
    // An action that runs while `owner` lives.
    void addTarget(std::weak_ptr<void> owner, Action action);

    State state() const { return mState; }
    View* view() const { return mView; }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return mCancelsTouches; }
    void setCancelsTouchesInView(bool cancels) { mCancelsTouches = cancels; }
    // Several recognisers on one touch may recognise together when this holds on either.
    bool recognizesSimultaneously() const { return mSimultaneous; }
    void setRecognizesSimultaneously(bool simultaneous) { mSimultaneous = simultaneous; }
    // Centroid of the tracked touches in a view's coordinates.
    Point locationInView(const View* view) const;
    std::size_t numberOfTouches() const { return mTouches.size(); }

    // Called by the window.
    virtual void touchesBegan(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesMoved(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesEnded(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesCancelled(const std::vector<Touch*>& touches, const Event& event);
    // Back to Possible once every touch it tracked has ended.
    virtual void reset();

protected:
    void setState(State state);
    bool tracks(const Touch* touch) const;
    void forget(const Touch* touch);
    const std::vector<Touch*>& trackedTouches() const { return mTouches; }
    bool isFinished() const { return mState == State::Ended || mState == State::Cancelled || mState == State::Failed; }

private:
    friend class View;
    friend class Window;
    struct Target {
        bool owned;
        std::weak_ptr<void> owner;
        Action action;
    };
    void touchGone(const Touch* touch);

    View* mView = nullptr;
    std::vector<Touch*> mTouches;
    std::vector<Target> mTargets;
    State mState = State::Possible;
    bool mEnabled = true;
    bool mCancelsTouches = true;
    bool mSimultaneous = false;
};

// Recognises when the required number of taps end within the movement limit (10 points).
class TapGestureRecognizer : public GestureRecognizer {
public:
    void setNumberOfTapsRequired(int n) { mTapsRequired = n < 1 ? 1 : n; }
    int numberOfTapsRequired() const { return mTapsRequired; }
    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void reset() override;

    static constexpr double kAllowableMovement = 10.0;
    // Longest gap between the taps of a multiple tap.
    static constexpr double kMaxTapInterval = 0.35;

private:
    int mTapsRequired = 1;
    int mTaps = 0;
    Point mStart;
    double mLastUp = -1;
};

// Begins when a touch stays down, within the allowable movement, for the minimum duration;
// Changed on each move after that; Ended at the lift.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    ~LongPressGestureRecognizer() override;
    void setMinimumPressDuration(double seconds) { mDuration = seconds; }
    double minimumPressDuration() const { return mDuration; }
    void setAllowableMovement(double points) { mMovement = points; }
    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesCancelled(const std::vector<Touch*>& touches, const Event& event) override;
    void reset() override;

private:
    void cancelTimer();
    double mDuration = 0.5;
    double mMovement = 10.0;
    Point mStart;
    RunLoop::TimerId mTimer = 0;
    RunLoop* mTimerLoop = nullptr;
};

// Begins once a touch has moved past the threshold; Changed on each move; Ended at the lift.
class PanGestureRecognizer : public GestureRecognizer {
public:
    void setThreshold(double points) { mThreshold = points; }
    // Movement since the gesture began, in a view's coordinates.
    Point translationInView(const View* view) const;
    void setTranslation(Point t, const View* view);
    // Points per second over the last move.
    Point velocityInView(const View* view) const;
    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesCancelled(const std::vector<Touch*>& touches, const Event& event) override;
    void reset() override;

private:
    double mThreshold = 10.0;
    Point mStartWindow;
    Point mLastWindow;
    Point mVelocityWindow;
    double mLastTime = 0;
};

}  // namespace platform::ui
