#pragma once
// Controls: views that track touches and send target-action events.
//
// A control keeps, per event mask, a list of actions. An action added with a target runs only
// while the target lives (it is held weakly); a destroyed target is skipped, never called.
// Tracking: touch-down highlights the control and sends TouchDown; moves send drag events and
// keep the highlight while the touch is inside; the lift sends TouchUpInside or TouchUpOutside; a
// cancel sends TouchCancel. Subclasses hook beginTracking, continueTracking, endTracking and
// cancelTracking; a false from beginTracking or continueTracking stops tracking that touch.

#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

namespace ControlEvent {
constexpr uint32_t TouchDown = 1u << 0;
constexpr uint32_t TouchDownRepeat = 1u << 1;
constexpr uint32_t TouchDragInside = 1u << 2;
constexpr uint32_t TouchDragOutside = 1u << 3;
constexpr uint32_t TouchDragEnter = 1u << 4;
constexpr uint32_t TouchDragExit = 1u << 5;
constexpr uint32_t TouchUpInside = 1u << 6;
constexpr uint32_t TouchUpOutside = 1u << 7;
constexpr uint32_t TouchCancel = 1u << 8;
constexpr uint32_t ValueChanged = 1u << 12;
constexpr uint32_t EditingDidBegin = 1u << 16;
constexpr uint32_t EditingChanged = 1u << 17;
constexpr uint32_t EditingDidEnd = 1u << 18;
constexpr uint32_t EditingDidEndOnExit = 1u << 19;
constexpr uint32_t AllTouchEvents = 0x00000FFFu;
constexpr uint32_t AllEditingEvents = 0x000F0000u;
constexpr uint32_t AllEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

// State bits; Normal is 0 and combinations are bitwise ors.
namespace ControlState {
constexpr uint32_t Normal = 0;
constexpr uint32_t Highlighted = 1u << 0;
constexpr uint32_t Disabled = 1u << 1;
constexpr uint32_t Selected = 1u << 2;
}  // namespace ControlState

class Control : public View {
public:
    using Action = std::function<void(Control& sender, const Event* event)>;

    using View::View;
    PLATFORM_UI_CLASS(Control, View)

    // An action that runs while `target` lives.
    void addTarget(std::weak_ptr<void> target, Action action, uint32_t events);
    template <typename T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), uint32_t events) {
        std::weak_ptr<T> weak = target;
        addTarget(std::weak_ptr<void>(target),
                  [weak, method](Control& c, const Event*) {
                      if (auto t = weak.lock()) ((*t).*method)(c);
                  },
                  events);
    }
    // An action without a target: runs as long as it is registered.
    void addAction(Action action, uint32_t events);
    // Removes the target's actions for these events (every target's when target is null).
    void removeTarget(const void* target, uint32_t events = ControlEvent::AllEvents);
    // Runs the actions registered for any of the events, in the order they were added.
    void sendActionsForControlEvents(uint32_t events, const Event* event = nullptr);
    std::size_t actionCount(uint32_t events = ControlEvent::AllEvents) const;

    bool isEnabled() const { return mEnabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return mSelected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return mHighlighted; }
    virtual void setHighlighted(bool highlighted);
    uint32_t state() const;
    bool isTracking() const { return mTrackingActive; }
    // The touch the control follows, if any.
    Touch* trackedTouch() const { return mTouch; }
    bool isTouchInside() const { return mTouchInside; }

    View* hitTest(Point p, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    virtual bool beginTracking(Touch& touch, const Event& event);
    virtual bool continueTracking(Touch& touch, const Event& event);
    virtual void endTracking(Touch* touch, const Event& event);
    virtual void cancelTracking(const Event& event);
    // Called after a state bit changed.
    virtual void stateChanged() { setNeedsDisplay(); }

private:
    struct Entry {
        bool hasTarget;
        std::weak_ptr<void> target;
        const void* targetKey;
        Action action;
        uint32_t events;
    };
    std::vector<Entry> mActions;
    bool mEnabled = true;
    bool mSelected = false;
    bool mHighlighted = false;
    Touch* mTouch = nullptr;
    bool mTrackingActive = false;
    bool mTouchInside = false;
};

}  // namespace platform::ui
