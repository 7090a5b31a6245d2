#pragma once
// The window: the root of a view tree, the touch dispatcher, the dirty region and the keyboard
// focus. A backend (the SDL window, the headless test window) feeds it touches, text and keys and
// asks it for frames.
//
// Touch delivery: a touch-down goes to the view that hit-testing finds (a view whose
// multipleTouchEnabled is off takes no second touch while it has one); the gesture recognisers
// of that view and its ancestors see every phase first; the view hears the touch unless a
// recogniser has taken it. Each touch keeps its view alive until it ends or is cancelled.

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform::ui {

class ViewController;

// A container that answers no touch itself: touches on its empty parts go to the views below it.
class PassThroughView : public View {
public:
    using View::View;
    PLATFORM_UI_CLASS(PassThroughView, View)
    View* hitTest(Point p, const Event* event) override;
};

class Window : public View {
public:
    explicit Window(Size size);
    ~Window() override;

    std::string className() const override { return "Window"; }
    bool isKindOf(const std::string& name) const override { return name == "Window" || View::isKindOf(name); }
    Window* window() const override { return const_cast<Window*>(this); }

    // ---- root controller and visibility ----
    // Its view fills the window, below everything presented over it.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    ViewController* rootViewController() const { return mRoot.get(); }
    std::shared_ptr<ViewController> rootViewControllerShared() const { return mRoot; }
    // Shows the window: the root controller's view appears.
    void makeKeyAndVisible();
    bool isVisible() const { return mVisible; }
    // The topmost layer for presented controllers (modal screens, popovers, alerts). It covers
    // the window in the fitted canvas's coordinates (see setCanvasFit): what is presented is laid
    // out in design points and drawn at the canvas's scale.
    View& presentationLayer() { return *mPresentationLayer; }
    // The fitted design canvas: one design point is `scale` window points and design point
    // (0, 0) lies at `origin` in window points. Scale 1 at the window's origin unless set. A
    // change lays out again everything presented (popovers keep to their sources).
    void setCanvasFit(double scale, Point origin);
    double canvasScale() const { return mCanvasScale; }
    Point canvasOrigin() const { return mCanvasOrigin; }
    // A new size in points (the desktop window was resized): the root controller's view and
    // the presentation layer follow it, and what is presented is laid out again; everything is
    // redrawn. The key window is the screen, so the main screen's size follows it too.
    void setSize(Size size);

    // ---- touches ----
    // One phase of one finger at a point in window coordinates; time in seconds of the main run
    // loop's clock. A Began for a finger that is down ends the old touch first; Moved, Ended or
    // Cancelled for an unknown finger is ignored. The source is taken at touch-down.
    void sendTouch(int64_t finger, TouchPhase phase, Point location, double time,
                   TouchSource source = TouchSource::Finger);
    // Cancels every live touch (the window lost focus, say).
    void cancelAllTouches(double time);

    // ---- the mouse wheel ----
    // A wheel turn with the pointer at a point in window coordinates, in notches as
    // ScrollView::scrollByWheel takes them. It scrolls the innermost scroll view under the
    // pointer (as hit-testing finds it) that can scroll along the turn, and nothing else: false
    // when none took it.
    bool sendWheel(Point location, Point notches);
    std::size_t activeTouchCount() const { return mTouches.size(); }
    // Called by a recogniser that has just recognised.
    void gestureRecognized(GestureRecognizer& recognizer);

    // ---- keyboard focus and text ----
    View* firstResponder() const { return mFirstResponder.get(); }
    void insertText(const std::string& utf8);
    void sendKey(Key key);
    // Told when text input should start (a text field took the focus) or stop.
    void setTextInputHandler(std::function<void(bool active, Rect fieldInWindow)> handler) {
        mTextInputHandler = std::move(handler);
    }

    // ---- frames ----
    // The dirty region is kept as a few separate rectangles (overlapping ones are merged; past
    // kMaxDirtyRects a new one joins its closest), so that a lamp in one corner and a fader in another
    // cost their own pixels, not the rectangle spanning both.
    static constexpr std::size_t kMaxDirtyRects = 8;
    void invalidate(const Rect& windowRect);
    void invalidateAll() { invalidate(bounds()); }
    bool needsDisplay() const { return !mDirty.isEmpty() || mLayoutRequested; }
    // The union of the dirty rectangles, and the rectangles themselves.
    Rect dirtyRect() const { return mDirty; }
    const std::vector<Rect>& dirtyRects() const { return mDirtyRects; }
    // Runs pending layout, then draws each dirty rectangle (everything when `all`) into the
    // canvas, whose user space is the window's coordinates; clears the dirty region. Returns the
    // union of the area drawn (empty when nothing was dirty); renderedRects() lists its parts
    // (on whole points, inside the window) until the next render.
    Rect render(Canvas& canvas, bool all = false);
    const std::vector<Rect>& renderedRects() const { return mRendered; }
    std::size_t framesRendered() const { return mFrames; }
    // Whether the window can be seen at all (false while it is minimised or hidden). The
    // backend says so; timers that drive what views show stop while it is false.
    void setOnScreen(bool onScreen);
    bool isOnScreen() const { return mOnScreen; }
    // Called after each change that needs a frame (the backend schedules one).
    void setFrameRequestHandler(std::function<void()> handler) { mFrameRequest = std::move(handler); }

private:
    friend class View;
    // Gives the presentation layer the window's bounds at the canvas fit.
    void fitPresentationLayer();
    void setFirstResponder(View* view);
    void deliver(Touch& touch, TouchPhase phase);
    void endTouch(int64_t finger);
    void viewLeftWindow(View* view);

    std::shared_ptr<ViewController> mRoot;
    std::shared_ptr<View> mPresentationLayer;
    double mCanvasScale = 1;
    Point mCanvasOrigin;
    bool mVisible = false;
    std::map<int64_t, std::shared_ptr<Touch>> mTouches;
    std::shared_ptr<View> mFirstResponder;
    std::function<void(bool, Rect)> mTextInputHandler;
    std::function<void()> mFrameRequest;
    Rect mDirty;
    std::vector<Rect> mDirtyRects;
    std::vector<Rect> mRendered;
    bool mOnScreen = true;
    bool mLayoutRequested = false;
    std::size_t mFrames = 0;
};

}  // namespace platform::ui
