/*
 * Maps touches on one pad to x and y values in 0..127 and reports them to a weakly held delegate.
 * touchesBegan records a touch and calls track, which reports a start. touchesMoved re-tracks only
 * the newest touch, and touchesEnded either ends the gesture or re-tracks the finger now on top.
 * mIsTracking, mX and mY are shared by track, finishTracking and the highlight placement.
 */
#include "ui/performance/PlexoControlView.h"

#include "platform/ui/Touch.h"
#include "ui/performance/PerformanceShared.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

// The skin is fixed here; the highlight image is never changed afterwards.
PlexoControlView::PlexoControlView(const Rect& frame, int32_t skinNo) : View(frame), mSkinNo(skinNo) {
    setBackgroundColor(Color::clear());
    setMultipleTouchEnabled(true);
    setClipsToBounds(true);
    mHighlight = std::make_shared<ImageView>(Rect{});
    mHighlight->setImage(performance::imageNameBySkinNo(kHighlightImage, mSkinNo));
    // mIsTracking is still false at this point, so this frame is empty.
    mHighlight->setFrame(padHiliteImageRect());
    mHighlight->setHidden(true);
    mHighlight->setUserInteractionEnabled(false);
    addSubview(mHighlight);
}

PlexoControlView::~PlexoControlView() {
    // Ends a gesture that is still running, so the delegate receives its end call before the view
    // goes away.
    finishTracking();
    mHighlight->removeFromSuperview();
}

Rect PlexoControlView::padHiliteImageRect() const {
    // Gives an empty rect when no gesture is running or the values are still at their initial -1.
    if (!mIsTracking || mX < 0 || mX > 127 || mY < 0 || mY > 127) return {};
    const Rect a = activeArea();
    const double half = kHighlightSize / 2;
    // The y value is inverted, so 127 is at the top of the active area. Example: with an active
    // area at x 4, width 100 and mX 127, the centre is at 104, so the rect starts at 104 - 57 =
    // 47.
    return {a.minX() + a.width() * mX / 127.0 - half, a.maxY() - a.height() * mY / 127.0 - half, kHighlightSize,
            kHighlightSize};
}

void PlexoControlView::track(Point p, bool isFirstTouch) {
    const int32_t oldX = mX, oldY = mY;
    const Rect a = activeArea();
    // Truncates, then clamps, so a touch in the border or outside the view reports 0 or 127; for
    // example, -3.2 becomes 0.
    auto toValue = [](double v) {
        const double t = std::trunc(v);
        return static_cast<int32_t>(std::clamp(t, 0.0, 127.0));
    };
    mX = toValue((p.x - a.minX()) * 127.0 / a.width());
    mY = toValue((a.maxY() - p.y) * 127.0 / a.height());
    auto delegate = mDelegate.lock();
    if (isFirstTouch) {
        if (delegate) delegate->plexoControlViewStartTracking(*this, mX, mY);
    } else {
        // A move is reported, and the highlight moved, only when a value actually changed.
        if (mX == oldX && mY == oldY) return;
        if (delegate) delegate->plexoControlViewMoveTracking(*this, mX, mY);
    }
    mHighlight->setFrame(padHiliteImageRect());
}

void PlexoControlView::finishTracking() {
    // The guard means the delegate gets at most one end call per gesture.
    if (!mIsTracking) return;
    if (auto delegate = mDelegate.lock()) delegate->plexoControlViewEndTracking(*this, mX, mY);
    mIsTracking = false;
}

void PlexoControlView::cancelTracking() {
    finishTracking();
    mHighlight->setHidden(true);
    mTouches.clear();
}

void PlexoControlView::touchesBegan(const TouchSet& touches, const Event&) {
    for (Touch* touch : touches) {
        const Point p = touch->locationInView(this);
        // A touch that starts outside the bounds is never recorded and never drives the pad.
        if (!contentRect().contains(p)) continue;
        const bool first = mTouches.empty();
        if (first) {
            mIsTracking = true;
            // The frame is cleared first; the track call just below positions the highlight.
            mHighlight->setFrame({});
            mHighlight->setHidden(false);
        }
        mTouches.push_back(touch);
        track(p, first);
    }
}

void PlexoControlView::touchesMoved(const TouchSet& touches, const Event&) {
    if (mTouches.empty()) return;
    // Only the newest recorded touch drives the pad; moves of older fingers are ignored.
    Touch* driving = mTouches.back();
    for (Touch* touch : touches)
        if (touch == driving) track(touch->locationInView(this), false);
}

void PlexoControlView::touchesEnded(const TouchSet& touches, const Event&) {
    bool removed = false;
    for (Touch* touch : touches) {
        auto it = std::find(mTouches.begin(), mTouches.end(), touch);
        if (it == mTouches.end()) continue;
        mTouches.erase(it);
        removed = true;
    }
    // Lifting fingers that were never recorded changes nothing.
    if (!removed) return;
    if (mTouches.empty()) {
        finishTracking();
        mHighlight->setHidden(true);
    } else {
        // The pad returns to the previous finger. This is reported as a move, not a start, and
        // only if the values differ.
        track(mTouches.back()->locationInView(this), false);
    }
}

// Every touch is dropped, whichever touches were cancelled.
void PlexoControlView::touchesCancelled(const TouchSet&, const Event&) { cancelTracking(); }
