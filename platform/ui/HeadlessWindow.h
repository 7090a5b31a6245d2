#pragma once
// A window without a display, for tests, screenshots and benchmarks: it renders into a Cairo
// image surface of the window's size times its scale; touch scripts (finger id, phase, point in
// window coordinates, time stamp) are delivered at their time stamps on the main run loop's
// clock; advance() moves a virtual clock, firing timers and stepping animations.

#include "platform/gfx/Image.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::gfx {
class Context;
}

namespace platform::ui {

struct TouchStep {
    int64_t finger = 0;
    TouchPhase phase = TouchPhase::Began;
    Point point;
    double time = 0;  // seconds from the start of the script
    TouchSource source = TouchSource::Finger;
};

// Builder for touch scripts; times are seconds from the script's start. A script made with
// TouchSource::Mouse plays mouse touches.
class TouchScript {
public:
    explicit TouchScript(TouchSource source = TouchSource::Finger) : mSource(source) {}
    TouchScript& down(int64_t finger, Point p, double t) { return add(finger, TouchPhase::Began, p, t); }
    TouchScript& move(int64_t finger, Point p, double t) { return add(finger, TouchPhase::Moved, p, t); }
    TouchScript& up(int64_t finger, Point p, double t) { return add(finger, TouchPhase::Ended, p, t); }
    TouchScript& cancel(int64_t finger, Point p, double t) { return add(finger, TouchPhase::Cancelled, p, t); }
    // A drag from a to b in `steps` moves over `duration`, starting at t.
    TouchScript& drag(int64_t finger, Point a, Point b, double t, double duration, int steps = 8);
    TouchScript& add(int64_t finger, TouchPhase phase, Point p, double t);
    const std::vector<TouchStep>& steps() const { return mSteps; }

private:
    TouchSource mSource;
    std::vector<TouchStep> mSteps;
};

class HeadlessWindow {
public:
    explicit HeadlessWindow(Size size, double scale = 1.0);
    ~HeadlessWindow();
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    Window& window() { return *mWindow; }
    std::shared_ptr<Window> sharedWindow() { return mWindow; }
    double scale() const { return mScale; }
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // Resizes the window (in points), as a desktop window is resized; the surface follows.
    void resize(Size size);

    // ---- frames ----
    // Draws what is dirty (everything when `all`); returns the area drawn.
    Rect render(bool all = false);
    gfx::Image snapshot();
    bool writePng(const std::string& path);
    // Colour of the pixel under a point of the window.
    Color pixelAt(Point p);

    // ---- input at the main loop's current time ----
    void touch(int64_t finger, TouchPhase phase, Point p, TouchSource source = TouchSource::Finger);
    void tap(Point p, int64_t finger = 0);
    // A mouse-wheel turn with the pointer at p (see Window::sendWheel): positive notches turn it
    // away from the user.
    bool wheel(Point p, double notches, double notchesRight = 0) { return mWindow->sendWheel(p, {notchesRight, notches}); }
    // Plays a script: a virtual clock moves to each step's time (timers and animations run in
    // between); a real clock only orders the steps.
    void play(const TouchScript& script);
    void typeText(const std::string& utf8) { mWindow->insertText(utf8); }
    void pressKey(Key key) { mWindow->sendKey(key); }

    // ---- time (virtual clock only) ----
    void advance(double seconds);
    double now() const;

    // ---- queries ----
    View* viewWithTag(int tag) { return findViewWithTag(*mWindow, tag); }
    std::vector<View*> viewsOfClass(const std::string& className) { return findViewsOfClass(*mWindow, className); }
    // The first label (anywhere in the window) showing that text.
    View* labelWithText(const std::string& text);
    // Where a view's centre lies in window coordinates.
    Point centreOf(const View& view) const;

private:
    void makeSurface(Size size);

    std::shared_ptr<Window> mWindow;
    double mScale;
    cairo_surface_t* mSurface = nullptr;
    std::unique_ptr<gfx::Context> mContext;
};

}  // namespace platform::ui
