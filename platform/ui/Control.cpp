/*
 * Keeps target-action entries in a vector and follows one touch at a time through the four touch
 * handlers. Each handler updates the highlight and inside flag, calls the matching tracking hook,
 * then sends control events. State setters call stateChanged() only on a real change, and state()
 * ors the flags, so highlighted and selected give 1 | 4 = 5.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Touch.h"

#include <algorithm>

namespace platform::ui {

// The target's address at registration is the key removeTarget matches; target-less actions have a
// null key, so only removeTarget(nullptr, ...) reaches them.
void Control::addTarget(std::weak_ptr<void> target, Action action, uint32_t events) {
    const void* key = target.lock().get();
    mActions.push_back({true, std::move(target), key, std::move(action), events});
}

void Control::addAction(Action action, uint32_t events) {
    mActions.push_back({false, {}, nullptr, std::move(action), events});
}

// Only event bits are cleared, and an entry is dropped once none remain: removing TouchDown from a
// TouchDown | TouchUpInside entry leaves it firing on TouchUpInside.
void Control::removeTarget(const void* target, uint32_t events) {
    for (auto& e : mActions)
        if (!target || e.targetKey == target) e.events &= ~events;
    mActions.erase(std::remove_if(mActions.begin(), mActions.end(), [](const Entry& e) { return e.events == 0; }),
                   mActions.end());
}

// Locking weak_from_this keeps a shared-owned control alive, and the copy lets actions change the
// list. Each target is locked for its call, so it cannot vanish mid-action.
void Control::sendActionsForControlEvents(uint32_t events, const Event* event) {
    auto keep = weak_from_this().lock();
    const auto actions = mActions;  // an action may add or remove actions
    for (const auto& e : actions) {
        if ((e.events & events) == 0) continue;
        if (e.hasTarget) {
            auto target = e.target.lock();
            if (!target) continue;
            e.action(*this, event);
        } else {
            e.action(*this, event);
        }
    }
    // Entries whose target is gone are dropped.
    mActions.erase(std::remove_if(mActions.begin(), mActions.end(),
                                  [](const Entry& e) { return e.hasTarget && e.target.expired(); }),
                   mActions.end());
}

std::size_t Control::actionCount(uint32_t events) const {
    return std::size_t(std::count_if(mActions.begin(), mActions.end(), [&](const Entry& e) {
        return (e.events & events) != 0 && (!e.hasTarget || !e.target.expired());
    }));
}

// Disabling also clears the highlight directly, so one stateChanged() covers both changes.
void Control::setEnabled(bool enabled) {
    if (enabled == mEnabled) return;
    mEnabled = enabled;
    if (!enabled) mHighlighted = false;
    stateChanged();
}

void Control::setSelected(bool selected) {
    if (selected == mSelected) return;
    mSelected = selected;
    stateChanged();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == mHighlighted) return;
    mHighlighted = highlighted;
    stateChanged();
}

uint32_t Control::state() const {
    uint32_t s = ControlState::Normal;
    if (mHighlighted) s |= ControlState::Highlighted;
    if (!mEnabled) s |= ControlState::Disabled;
    if (mSelected) s |= ControlState::Selected;
    return s;
}

View* Control::hitTest(Point p, const Event* event) {
    // A disabled control still swallows touches on itself, as a plain view would.
    return View::hitTest(p, event);
}

// Only the first touch of the set is followed, and none while another is tracked or the control is
// disabled. A tap count above 1 adds TouchDownRepeat.
void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!mEnabled || mTouch) return;
    Touch* t = touches.front();
    mTouch = t;
    mTouchInside = true;
    setHighlighted(true);
    mTrackingActive = beginTracking(*t, event);
    sendActionsForControlEvents(ControlEvent::TouchDown | (t->tapCount() > 1 ? ControlEvent::TouchDownRepeat : 0), &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    Touch* t = touches.front();
    if (t != mTouch) return;
    // Leaving sends TouchDragOutside | TouchDragExit. Once continueTracking returns false, it is
    // not called again for this touch.
    const bool inside = pointInside(t->locationInView(this), &event);
    const bool wasInside = mTouchInside;
    mTouchInside = inside;
    setHighlighted(inside);
    if (mTrackingActive) mTrackingActive = continueTracking(*t, event);
    uint32_t ev = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    if (inside && !wasInside) ev |= ControlEvent::TouchDragEnter;
    if (!inside && wasInside) ev |= ControlEvent::TouchDragExit;
    sendActionsForControlEvents(ev, &event);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    Touch* t = touches.front();
    if (t != mTouch) return;
    // The touch is cleared before the actions run, so trackedTouch and isTracking already read as
    // idle inside them.
    mTouch = nullptr;
    const bool inside = pointInside(t->locationInView(this), &event);
    mTouchInside = false;
    if (mTrackingActive) endTracking(t, event);
    mTrackingActive = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside, &event);
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    Touch* t = touches.front();
    if (t != mTouch) return;
    mTouch = nullptr;
    mTouchInside = false;
    if (mTrackingActive) cancelTracking(event);
    mTrackingActive = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
}

bool Control::beginTracking(Touch&, const Event&) { return true; }
bool Control::continueTracking(Touch&, const Event&) { return true; }
void Control::endTracking(Touch*, const Event&) {}
void Control::cancelTracking(const Event&) {}

}  // namespace platform::ui
