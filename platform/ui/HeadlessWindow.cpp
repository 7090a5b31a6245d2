/*
 * Drives a Window with no display: it draws into a Cairo ARGB image surface scaled by the window's
 * scale, and sends touches stamped with the main run loop's time. Touch scripts are sorted by time
 * and played against that loop. With a virtual clock, the clock is advanced to each step and
 * pending work runs after each touch.
 */
#include "platform/ui/HeadlessWindow.h"

#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Context.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

TouchScript& TouchScript::add(int64_t finger, TouchPhase phase, Point p, double t) {
    mSteps.push_back({finger, phase, p, t, mSource});
    return *this;
}

// Sends only the moves at i/steps of the way (none at a itself), so the last lands on b: four
// steps over 0.2 s from t = 1 move at 1.05, 1.1, 1.15 and 1.2. Fewer than one step counts as one.
TouchScript& TouchScript::drag(int64_t finger, Point a, Point b, double t, double duration, int steps) {
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const double k = double(i) / double(steps);
        move(finger, lerp(a, b, k), t + duration * k);
    }
    return *this;
}

// A scale of zero or less falls back to 1.
HeadlessWindow::HeadlessWindow(Size size, double scale) : mScale(scale > 0 ? scale : 1.0) {
    // A headless window starts a fresh interface: animations left by an earlier run loop (whose
    // timer may be gone with it) are dropped.
    Animator::reset();
    mWindow = std::make_shared<Window>(size);
    makeSurface(size);
}

// The context draws into the surface, so it goes before the surface is destroyed. Pixel sizes
// round up: 100.3 points at scale 2 give 201 pixels.
void HeadlessWindow::makeSurface(Size size) {
    mContext.reset();
    if (mSurface) cairo_surface_destroy(mSurface);
    mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(size.width * mScale)),
                                          int(std::ceil(size.height * mScale)));
    mContext = std::make_unique<gfx::Context>(mSurface);
    mContext->scale(mScale, mScale);
}

void HeadlessWindow::resize(Size size) {
    makeSurface(size);
    mWindow->setSize(size);
}

HeadlessWindow::~HeadlessWindow() {
    mContext.reset();
    cairo_surface_destroy(mSurface);
}

void HeadlessWindow::setRootViewController(std::shared_ptr<ViewController> controller) {
    mWindow->setRootViewController(std::move(controller));
    mWindow->makeKeyAndVisible();
}

Rect HeadlessWindow::render(bool all) {
    Canvas canvas(*mContext);
    const Rect r = mWindow->render(canvas, all);
    // Flushes so snapshots and pixel reads see what was just drawn.
    cairo_surface_flush(mSurface);
    return r;
}

gfx::Image HeadlessWindow::snapshot() { return gfx::Image::fromSurface(mSurface, mScale); }

bool HeadlessWindow::writePng(const std::string& path) { return snapshot().writePng(path); }

Color HeadlessWindow::pixelAt(Point p) {
    // Points map to pixels by scaling and flooring: (10.7, 3.2) at scale 2 reads pixel (21, 6).
    return snapshot().pixel(int(std::floor(p.x * mScale)), int(std::floor(p.y * mScale)));
}

double HeadlessWindow::now() const { return double(mainQueue().nowNanos()) / 1e9; }

void HeadlessWindow::touch(int64_t finger, TouchPhase phase, Point p, TouchSource source) {
    mWindow->sendTouch(finger, phase, p, now(), source);
}

void HeadlessWindow::tap(Point p, int64_t finger) {
    touch(finger, TouchPhase::Began, p);
    touch(finger, TouchPhase::Ended, p);
}

void HeadlessWindow::play(const TouchScript& script) {
    std::vector<TouchStep> steps = script.steps();
    // The sort is stable, so steps with equal times keep their script order, such as an up before
    // a down of the same finger.
    std::stable_sort(steps.begin(), steps.end(), [](const TouchStep& a, const TouchStep& b) { return a.time < b.time; });
    RunLoop& loop = mainQueue();
    const double start = now();
    for (const TouchStep& s : steps) {
        if (loop.hasVirtualClock()) {
            // The wait is measured from the current clock, so if earlier steps' work already moved
            // time past a step, that step is sent at once.
            const double wait = start + s.time - now();
            if (wait > 0) loop.advance(wait);
        }
        mWindow->sendTouch(s.finger, s.phase, s.point, now(), s.source);
        if (loop.hasVirtualClock()) loop.runUntilIdle();
    }
}

void HeadlessWindow::advance(double seconds) {
    RunLoop& loop = mainQueue();
    // On a real clock this only runs pending work; no time passes.
    if (loop.hasVirtualClock()) loop.advance(seconds);
    loop.runUntilIdle();
}

View* HeadlessWindow::labelWithText(const std::string& text) {
    return findView<Label>(*mWindow, [&](const Label& l) { return l.text() == text; });
}

Point HeadlessWindow::centreOf(const View& view) const {
    return view.convertPointToView(view.bounds().centre(), nullptr);
}

}  // namespace platform::ui
