#pragma once
// A repeating timer that drives what a view shows (a lamp following the engine, a step LED): it
// runs only while the view can be seen, that is while it is in a window that is shown and on
// screen (not minimised) and neither it nor any view above it is hidden. Whether each timer
// should run is worked out again soon after (one main-queue task for all of them) whenever a
// view is hidden or shown or enters or leaves a window, and at once when a window goes off or on
// screen; a timer that starts fires at once, so what it shows is current on the first frame.
//
// Main thread only.

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>

namespace platform::ui {

class View;

class ViewTimer {
public:
    ViewTimer(const std::shared_ptr<View>& view, double intervalSeconds, std::function<void()> tick);
    ~ViewTimer();
    ViewTimer(const ViewTimer&) = delete;
    ViewTimer& operator=(const ViewTimer&) = delete;

    bool isRunning() const { return mTimer != 0; }
    // Starts or stops the timer as the view's visibility asks.
    void update();

    // Whether a view can be seen, in the sense above.
    static bool isViewOnScreen(const View& view);
    // Every timer's update, now.
    static void updateAll();
    // Every timer's update, in one main-queue task posted now (none while there are no timers).
    static void scheduleUpdate();

private:
    void start();
    void stop();

    std::weak_ptr<View> mView;
    double mInterval;
    std::function<void()> mTick;
    RunLoop* mLoop = nullptr;
    RunLoop::TimerId mTimer = 0;
};

}  // namespace platform::ui
