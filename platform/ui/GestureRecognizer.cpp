/*
 * Tracks touches and moves a recogniser through the states Possible, Began, Changed, Ended,
 * Cancelled and Failed, and concrete tap, long-press and pan recognisers are built on it. The
 * window feeds touch phases into the virtual touches methods, and each subclass turns them into
 * setState calls. setState reports a recognition to the window, then runs the registered actions.
 * The recogniser returns to Possible through reset once it is disabled or its last tracked touch
 * is gone.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

GestureRecognizer::GestureRecognizer() = default;
GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addAction(Action action) { mTargets.push_back({false, {}, std::move(action)}); }

// An owned target runs only while its owner can still be locked; after the owner dies its entry
// stays in the list but is skipped.
void GestureRecognizer::addTarget(std::weak_ptr<void> owner, Action action) {
    mTargets.push_back({true, std::move(owner), std::move(action)});
}

// Disabling mid-gesture cancels it (so actions hear Cancelled), drops every tracked touch and
// calls the virtual reset, so subclass state is cleared too.
void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled == mEnabled) return;
    mEnabled = enabled;
    if (!enabled) {
        if (mState == State::Began || mState == State::Changed) setState(State::Cancelled);
        mTouches.clear();
        reset();
    }
}

// Averages the tracked touches: touches at (0,0) and (10,20) give (5,10). With none tracked it
// returns a default Point.
Point GestureRecognizer::locationInView(const View* view) const {
    if (mTouches.empty()) return {};
    Point sum;
    for (const Touch* t : mTouches) sum = sum + t->locationInView(view);
    return {sum.x / double(mTouches.size()), sum.y / double(mTouches.size())};
}

bool GestureRecognizer::tracks(const Touch* touch) const {
    return std::find(mTouches.begin(), mTouches.end(), touch) != mTouches.end();
}

void GestureRecognizer::forget(const Touch* touch) {
    mTouches.erase(std::remove(mTouches.begin(), mTouches.end(), touch), mTouches.end());
}

// When the last tracked touch goes away, an in-progress gesture is cancelled and the recogniser
// goes back to Possible; other touches leaving change nothing else.
void GestureRecognizer::touchGone(const Touch* touch) {
    if (!tracks(touch)) return;
    forget(touch);
    if (mTouches.empty()) {
        if (mState == State::Began || mState == State::Changed) setState(State::Cancelled);
        reset();
    }
}

// A recognition is a move to Began, or a move straight from Possible to Ended, as a tap makes.
// Only these tell the window. Moves to Failed or Possible run no actions.
void GestureRecognizer::setState(State state) {
    const State old = mState;
    mState = state;
    const bool recognisedNow =
        (state == State::Began || (state == State::Ended && old == State::Possible));
    if (recognisedNow && mView) {
        if (Window* w = mView->window()) w->gestureRecognized(*this);
    }
    if (state == State::Failed || state == State::Possible) return;
    // Holds a strong reference so the recogniser outlives any action that drops the last other
    // owner, and copies the targets so an action that adds a target does not disturb the loop.
    auto keep = shared_from_this();
    auto targets = mTargets;
    for (auto& t : targets) {
        if (t.owned) {
            auto owner = t.owner.lock();
            if (!owner) continue;
            t.action(*this);
        } else {
            t.action(*this);
        }
    }
}

void GestureRecognizer::touchesBegan(const std::vector<Touch*>&, const Event&) {}
void GestureRecognizer::touchesMoved(const std::vector<Touch*>&, const Event&) {}
void GestureRecognizer::touchesEnded(const std::vector<Touch*>&, const Event&) {}
// Cancels a gesture in progress and fails one that has not begun; finished states stay as they
// are.
void GestureRecognizer::touchesCancelled(const std::vector<Touch*>&, const Event&) {
    if (mState == State::Began || mState == State::Changed) setState(State::Cancelled);
    else if (mState == State::Possible) setState(State::Failed);
}
void GestureRecognizer::reset() { mState = State::Possible; }

// ---- tap ----

void TapGestureRecognizer::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    if (state() != State::Possible) return;
    if (trackedTouches().size() > 1) {
        setState(State::Failed);
        return;
    }
    const Touch* t = touches.front();
    // A tap starting more than kMaxTapInterval after the last lift restarts the count: a lift at
    // 1.0 and a down at 1.5 give a gap of 0.5 > 0.35, so this becomes a first tap.
    if (mTaps > 0 && event.timestamp() - mLastUp > kMaxTapInterval) mTaps = 0;
    mStart = t->locationInWindow();
}

void TapGestureRecognizer::touchesMoved(const std::vector<Touch*>& touches, const Event&) {
    if (state() == State::Possible && distance(touches.front()->locationInWindow(), mStart) > kAllowableMovement)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    if (state() != State::Possible) return;
    if (distance(touches.front()->locationInWindow(), mStart) > kAllowableMovement) {
        setState(State::Failed);
        return;
    }
    ++mTaps;
    mLastUp = event.timestamp();
    // With two taps required, the first lift leaves the count at 1 and the state Possible; the
    // second lift ends it. Because Ended comes straight from Possible, the window is told.
    if (mTaps >= mTapsRequired) {
        mTaps = 0;
        setState(State::Ended);
    }
}

void TapGestureRecognizer::reset() {
    // A multiple tap keeps its count across the touches it is made of.
    if (state() != State::Possible && state() != State::Ended) mTaps = 0;
    GestureRecognizer::reset();
}

// ---- long press ----

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancelTimer(); }

void LongPressGestureRecognizer::cancelTimer() {
    // The timer is cancelled only if it was posted on the loop that is still the main queue;
    // otherwise its id is just dropped.
    if (mTimer != 0 && mTimerLoop == &mainQueue()) mTimerLoop->cancelTimer(mTimer);
    mTimer = 0;
    mTimerLoop = nullptr;
}

void LongPressGestureRecognizer::touchesBegan(const std::vector<Touch*>& touches, const Event&) {
    if (state() != State::Possible) return;
    if (trackedTouches().size() > 1) {
        cancelTimer();
        setState(State::Failed);
        return;
    }
    mStart = touches.front()->locationInWindow();
    cancelTimer();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    mTimerLoop = &mainQueue();
    // The callback holds only a weak pointer, so a pending timer never keeps the recogniser alive.
    // It clears the timer id before setState, so a later cancelTimer does not cancel a timer that
    // has already fired.
    mTimer = mTimerLoop->postAfter(mDuration, [weak] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self) return;
        self->mTimer = 0;
        self->mTimerLoop = nullptr;
        if (self->state() == State::Possible && !self->trackedTouches().empty() && self->view())
            self->setState(State::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const std::vector<Touch*>& touches, const Event&) {
    if (state() == State::Possible) {
        if (distance(touches.front()->locationInWindow(), mStart) > mMovement) {
            cancelTimer();
            setState(State::Failed);
        }
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const std::vector<Touch*>&, const Event&) {
    cancelTimer();
    // A lift before the timer fires means the press was too short, so it fails.
    if (state() == State::Began || state() == State::Changed) setState(State::Ended);
    else if (state() == State::Possible) setState(State::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const std::vector<Touch*>& t, const Event& e) {
    cancelTimer();
    GestureRecognizer::touchesCancelled(t, e);
}

void LongPressGestureRecognizer::reset() {
    cancelTimer();
    GestureRecognizer::reset();
}

// ---- pan ----

void PanGestureRecognizer::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    // Only the first touch sets the start point; touches added later do not move it.
    if (state() != State::Possible || trackedTouches().size() > 1) return;
    mStartWindow = mLastWindow = touches.front()->locationInWindow();
    mVelocityWindow = {};
    mLastTime = event.timestamp();
}

void PanGestureRecognizer::touchesMoved(const std::vector<Touch*>& touches, const Event& event) {
    const Point p = touches.front()->locationInWindow();
    const double dt = event.timestamp() - mLastTime;
    // Velocity is the last step's displacement over its time: (0,0) to (5,0) in 0.01 s gives 500
    // points per second. Events with equal time stamps keep the previous velocity.
    if (dt > 0) mVelocityWindow = {(p.x - mLastWindow.x) / dt, (p.y - mLastWindow.y) / dt};
    mLastWindow = p;
    mLastTime = event.timestamp();
    if (state() == State::Possible) {
        // With a threshold of 10, a move to (6,8) is exactly 10 away and stays Possible; (6,9)
        // begins the pan.
        if (distance(p, mStartWindow) > mThreshold) setState(State::Began);
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const std::vector<Touch*>&, const Event&) {
    if (state() == State::Began || state() == State::Changed) setState(State::Ended);
    else if (state() == State::Possible) setState(State::Failed);
}

void PanGestureRecognizer::touchesCancelled(const std::vector<Touch*>& t, const Event& e) {
    GestureRecognizer::touchesCancelled(t, e);
}

void PanGestureRecognizer::reset() { GestureRecognizer::reset(); }

Point PanGestureRecognizer::translationInView(const View* view) const {
    if (!view) return mLastWindow - mStartWindow;
    return view->convertPointFromView(mLastWindow, nullptr) - view->convertPointFromView(mStartWindow, nullptr);
}

// Moves the start point so the translation now reads t: with the last point at (30,0) in the view
// and t = (10,0), the start becomes (20,0).
void PanGestureRecognizer::setTranslation(Point t, const View* view) {
    const Point last = view ? view->convertPointFromView(mLastWindow, nullptr) : mLastWindow;
    const Point start = last - t;
    mStartWindow = view ? view->convertPointToView(start, nullptr) : start;
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    if (!view) return mVelocityWindow;
    // Only the linear part of the inverse transform is applied, because a velocity is a direction
    // and has no position to translate.
    const AffineTransform m = view->transformToRoot().inverted();
    return {m.a * mVelocityWindow.x + m.c * mVelocityWindow.y, m.b * mVelocityWindow.x + m.d * mVelocityWindow.y};
}

}  // namespace platform::ui
