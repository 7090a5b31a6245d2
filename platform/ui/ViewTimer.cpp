#include "platform/ui/ViewTimer.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <vector>

namespace platform::ui {

namespace {

std::vector<ViewTimer*>& registry() {
    static std::vector<ViewTimer*> timers;
    return timers;
}

// Alive while an update task is queued (it goes with its loop, should the loop go first).
std::weak_ptr<int> gPendingUpdate;

}  // namespace

ViewTimer::ViewTimer(const std::shared_ptr<View>& view, double intervalSeconds, std::function<void()> tick)
    : mView(view), mInterval(intervalSeconds), mTick(std::move(tick)) {
    registry().push_back(this);
    update();
    // A view being built is not in its window yet: look again once it is.
    if (!isRunning()) scheduleUpdate();
}

ViewTimer::~ViewTimer() {
    stop();
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

bool ViewTimer::isViewOnScreen(const View& view) {
    Window* w = view.window();
    if (!w || !w->isOnScreen() || !w->isVisible()) return false;
    for (const View* v = &view; v; v = v->superview())
        if (v->isHidden()) return false;
    return true;
}

void ViewTimer::update() {
    auto view = mView.lock();
    if (view && isViewOnScreen(*view))
        start();
    else
        stop();
}

void ViewTimer::start() {
    if (mTimer != 0) return;
    mLoop = &mainQueue();
    mTimer = mLoop->addTimer(mInterval, true, [this] {
        if (mTick) mTick();
    });
    // Indicator timers may wait a little, so that several of them share one wake-up.
    mLoop->setTimerTolerance(mTimer, mInterval / 2);
    if (mTick) mTick();
}

void ViewTimer::stop() {
    if (mTimer != 0 && mLoop) mLoop->cancelTimer(mTimer);
    mTimer = 0;
    mLoop = nullptr;
}

void ViewTimer::updateAll() {
    // A copy: a tick may make or drop timers.
    const std::vector<ViewTimer*> timers = registry();
    for (ViewTimer* t : timers)
        if (std::find(registry().begin(), registry().end(), t) != registry().end()) t->update();
}

void ViewTimer::scheduleUpdate() {
    if (registry().empty()) return;
    if (!gPendingUpdate.expired()) return;
    auto token = std::make_shared<int>(0);
    gPendingUpdate = token;
    mainQueue().post([token]() mutable {
        token.reset();
        ViewTimer::updateAll();
    });
}

}  // namespace platform::ui
