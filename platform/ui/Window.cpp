/*
 * Hosts the root of the view tree: the root controller's view sits below a presentation layer,
 * which is scaled and shifted to the canvas fit. Touches are hit-tested once when they begin, and
 * each touch then goes to the gesture recognizers collected along that view's superview chain,
 * then to the view unless a recognizer cancelled it. Text and keys go to the first responder.
 * Invalidation gathers a few disjoint dirty rectangles and asks for a frame once. render() runs
 * layout first, then redraws the tree into each dirty rectangle.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewTimer.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

// Returns null when only the view itself is hit, so touches on its empty parts reach views below,
// while its subviews still take hits.
View* PassThroughView::hitTest(Point p, const Event* event) {
    View* hit = View::hitTest(p, event);
    return hit == this ? nullptr : hit;
}

// The presentation layer: each time it is laid out (a new size or canvas fit, a presentation
// added) every presented controller is placed again in its coordinates.
class PresentationLayerView : public PassThroughView {
public:
    using PassThroughView::PassThroughView;
    PLATFORM_UI_CLASS(PresentationLayerView, PassThroughView)
    void layoutSubviews() override { ViewController::layoutPresentations(*this); }
};

Window::Window(Size size) {
    setFrame({0, 0, size.width, size.height});
    // The window is its own window, so views added to it find it by walking up their superviews.
    mWindow = this;
    mPresentationLayer = std::make_shared<PresentationLayerView>(bounds());
    // Added first, and the root view is later inserted below it, so presentations stay above the
    // content in both drawing and hit-testing.
    addSubview(mPresentationLayer);
    invalidateAll();
}

Window::~Window() {
    // Touches and the responder are dropped first, so nothing handed out by the window still
    // refers to it while it is torn down.
    mTouches.clear();
    mFirstResponder.reset();
    if (mRoot) mRoot->mWindowOwner = nullptr;
    // Views that outlive the window (a controller keeps its view) must not point at it.
    for (auto& child : subviews()) forEachView(*child, [](View& v) { v.mWindow = nullptr; });
}

// ---- root controller ----

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    // Setting the same controller again does nothing. The old root's view is only removed if
    // loaded, because view() would otherwise make it just to remove it.
    if (controller == mRoot) return;
    if (mRoot) {
        if (mRoot->isViewLoaded()) mRoot->view()->removeFromSuperview();
        mRoot->mWindowOwner = nullptr;
    }
    mRoot = std::move(controller);
    if (!mRoot) return;
    mRoot->mWindowOwner = this;
    // view() may make the view through loadView and viewDidLoad. It is sized to the whole window.
    auto view = mRoot->view();
    view->setFrame(bounds());
    insertSubviewBelow(view, mPresentationLayer.get());
}

void Window::makeKeyAndVisible() {
    // The window becomes key on every call, but the appearance sweep runs only the first time.
    Application::shared().setKeyWindow(this);
    if (mVisible) return;
    mVisible = true;
    // Every controller whose view is in the window appears: parents' will before children's,
    // children's did before parents'.
    std::function<void(View&)> sweep = [&](View& v) {
        if (v.mController) v.mController->viewWillMoveToWindow(nullptr, this);
        // Iterates a copy of the subviews, because appearance callbacks may add or remove views
        // during the sweep.
        for (auto& child : std::vector<std::shared_ptr<View>>(v.subviews())) sweep(*child);
        if (v.mController) v.mController->viewDidMoveToWindow(nullptr, this);
    };
    sweep(*this);
    invalidateAll();
    // Posted rather than run at once, so every timer sees the window as visible after all
    // callbacks are done.
    ViewTimer::scheduleUpdate();
}

void Window::setSize(Size size) {
    const Rect old = bounds();
    if (size == old.size) return;
    const Rect now{0, 0, size.width, size.height};
    // On a desktop the key window is the screen.
    if (Application::shared().keyWindow() == this) {
        Screen screen = Screen::main();
        screen.size = size;
        Screen::setMain(screen);
    }
    setFrame(now);
    fitPresentationLayer();
    if (mRoot && mRoot->isViewLoaded()) mRoot->view()->setFrame(now);
    invalidateAll();
}

void Window::setCanvasFit(double scale, Point origin) {
    // Rejects zero, negative, NaN and infinite scales and non-finite origins. `!(scale > 0)` is
    // what catches NaN.
    if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
    if (scale == mCanvasScale && origin == mCanvasOrigin) return;
    mCanvasScale = scale;
    mCanvasOrigin = origin;
    fitPresentationLayer();
    invalidateAll();
}

void Window::fitPresentationLayer() {
    const double s = mCanvasScale;
    const Size size = bounds().size;
    View& layer = *mPresentationLayer;
    layer.setTransform(AffineTransform::scaling(s, s));
    // For a window of 1000×800 with scale 2 and origin (100, 0), the bounds are {-50, 0, 500, 400}
    // centred at (500, 400). The layer's left edge is then at window x 0, and design point 0 lands
    // at window x 100, the origin.
    layer.setBounds({-mCanvasOrigin.x / s, -mCanvasOrigin.y / s, size.width / s, size.height / s});
    layer.setCenter({size.width / 2, size.height / 2});
    // The layer's own size may stay while the canvas moves: its presentations are placed anew.
    layer.setNeedsLayout();
}

// ---- touches ----

void Window::sendTouch(int64_t finger, TouchPhase phase, Point location, double time, TouchSource source) {
    if (phase == TouchPhase::Began) {
        // A finger that begins again before ending first cancels its old touch.
        if (mTouches.count(finger)) sendTouch(finger, TouchPhase::Cancelled, location, time);
        View* hit = hitTest(location, nullptr);
        // A view that is not multiple-touch enabled and is already under another finger gets no
        // view and no gestures for this touch.
        if (hit && !hit->isMultipleTouchEnabled()) {
            for (auto& [id, other] : mTouches)
                if (other->mView.get() == hit) hit = nullptr;
        }
        auto t = std::make_shared<Touch>();
        t->mFinger = finger;
        t->mPhase = TouchPhase::Began;
        t->mSource = source;
        t->mTime = time;
        t->mWindow = this;
        t->mLocation = t->mPrevious = location;
        if (hit) {
            t->mView = hit->shared_from_this();
            // Recognizers are gathered nearest first, from the hit view up to the window, and only
            // enabled ones; the list is fixed for the touch's life.
            for (View* v = hit; v; v = v->superview())
                for (auto& g : v->gestureRecognizers())
                    if (g->isEnabled()) t->mGestures.push_back(g);
        }
        mTouches[finger] = t;
        deliver(*t, TouchPhase::Began);
        return;
    }
    auto it = mTouches.find(finger);
    if (it == mTouches.end()) return;
    std::shared_ptr<Touch> t = it->second;  // alive until delivered, whatever the callbacks do
    t->mPrevious = t->mLocation;
    t->mLocation = location;
    t->mTime = time;
    t->mPhase = phase;
    deliver(*t, phase);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        auto again = mTouches.find(finger);
        // Erased only if still the same touch, since a callback may have begun a new touch on this
        // finger.
        if (again != mTouches.end() && again->second == t) mTouches.erase(again);
    }
}

void Window::cancelAllTouches(double time) {
    std::vector<int64_t> fingers;
    // The fingers are copied first, because each cancellation erases its entry from mTouches.
    for (auto& [id, t] : mTouches) fingers.push_back(id);
    for (int64_t f : fingers) {
        auto it = mTouches.find(f);
        if (it != mTouches.end()) sendTouch(f, TouchPhase::Cancelled, it->second->mLocation, time);
    }
}

bool Window::sendWheel(Point location, Point notches) {
    if (!std::isfinite(location.x) || !std::isfinite(location.y)) return false;
    // The first scroll view from the hit view upwards that can scroll by these notches takes them.
    // Returns false if none does or the location is not finite.
    for (View* v = hitTest(location, nullptr); v && v != this; v = v->superview())
        if (auto* scroll = dynamic_cast<ScrollView*>(v); scroll && scroll->canScrollByWheel(notches))
            return scroll->scrollByWheel(notches);
    return false;
}

void Window::deliver(Touch& touch, TouchPhase phase) {
    Event event;
    event.mTime = touch.mTime;
    for (auto& [id, t] : mTouches) event.mTouches.push_back(t.get());
    const TouchSet one{&touch};
    // Copied, because a recognizer may change the touch's list while handling it.
    auto gestures = touch.mGestures;
    for (auto& g : gestures) {
        if (!g->mView) continue;
        switch (phase) {
            case TouchPhase::Began:
                if (!g->isEnabled()) break;
                if (g->isFinished()) g->reset();
                g->mTouches.push_back(&touch);
                g->touchesBegan(one, event);
                break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary:
                if (g->tracks(&touch)) g->touchesMoved(one, event);
                break;
            case TouchPhase::Ended:
                if (g->tracks(&touch)) g->touchesEnded(one, event);
                // Called for every recognizer on ending or cancelling, even one that no longer
                // tracks the touch.
                g->touchGone(&touch);
                break;
            case TouchPhase::Cancelled:
                if (g->tracks(&touch)) g->touchesCancelled(one, event);
                g->touchGone(&touch);
                break;
        }
    }
    // A touch cancelled for its view by a recognizer reaches the view no more. mDeliveredToView
    // records that the view saw Began, so gestureRecognized knows a cancel is owed.
    if (!touch.mView || touch.mViewCancelled) return;
    auto view = touch.mView;
    switch (phase) {
        case TouchPhase::Began:
            touch.mDeliveredToView = true;
            view->touchesBegan(one, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            view->touchesMoved(one, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(one, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(one, event);
            break;
    }
}

void Window::gestureRecognized(GestureRecognizer& recognizer) {
    const auto touches = recognizer.mTouches;
    for (Touch* t : touches) {
        // Each touch is cancelled for its view at most once. The phase is set to Cancelled only
        // while the view hears of it, then restored for the recognizers still tracking it.
        if (recognizer.cancelsTouchesInView() && !t->mViewCancelled) {
            t->mViewCancelled = true;
            if (t->mDeliveredToView && t->mView) {
                Event event;
                event.mTime = t->mTime;
                event.mTouches = {t};
                auto view = t->mView;
                const TouchPhase phase = t->mPhase;
                t->mPhase = TouchPhase::Cancelled;
                view->touchesCancelled({t}, event);
                t->mPhase = phase;
            }
        }
        // Unless the recognizer works alongside others, every other recognizer still Possible on
        // these touches fails, except those that themselves recognize simultaneously.
        if (recognizer.recognizesSimultaneously()) continue;
        for (auto& other : t->mGestures) {
            if (other.get() == &recognizer || other->recognizesSimultaneously()) continue;
            if (other->state() == GestureRecognizer::State::Possible) other->setState(GestureRecognizer::State::Failed);
        }
    }
}

// ---- focus and text ----

void Window::setFirstResponder(View* view) {
    std::shared_ptr<View> next = view ? view->shared_from_this() : nullptr;
    if (next == mFirstResponder) return;
    auto old = mFirstResponder;
    mFirstResponder = next;
    // The old responder resigns before the new one becomes first responder.
    if (old) old->didResignFirstResponder();
    if (next) next->didBecomeFirstResponder();
    if (mTextInputHandler && (bool(old) != bool(next) || next)) {
        // The handler gets whether there is a responder, plus the responder's bounds as
        // convertRectToView gives them for no target view (empty when there is none).
        mTextInputHandler(next != nullptr, next ? next->convertRectToView(next->bounds(), nullptr) : Rect{});
    }
}

void Window::viewLeftWindow(View* view) {
    // Focus is dropped if the leaving view held it, so keys and text never go to a view outside
    // the window.
    if (mFirstResponder.get() == view) setFirstResponder(nullptr);
}

void Window::insertText(const std::string& utf8) {
    if (auto r = mFirstResponder) r->insertText(utf8);
}

void Window::sendKey(Key key) {
    if (auto r = mFirstResponder) r->handleKey(key);
}

// ---- frames ----

namespace {

double area(const Rect& r) { return r.isEmpty() ? 0.0 : r.width() * r.height(); }

// Adds r to a list of disjoint rectangles: any it overlaps (or that join it at no extra cost)
// are merged into it; on a full list it joins the one it costs the fewest extra pixels to join.
void addDirtyRect(std::vector<Rect>& rects, Rect r) {
    // The scan starts over after each merge, because the grown rectangle may now overlap ones
    // already passed. For example, {0,0,10,10} and {10,0,10,10} join: the union's area 200 is no
    // more than 100 + 100.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const Rect u = rects[i].unionWith(r);
            if (rects[i].intersects(r) || area(u) <= area(rects[i]) + area(r)) {
                r = u;
                rects.erase(rects.begin() + std::ptrdiff_t(i));
                merged = true;
                break;
            }
        }
    }
    // On a full list, the cheapest join is made and the result added again, since it may now
    // overlap others. This keeps the list below kMaxDirtyRects.
    if (rects.size() >= Window::kMaxDirtyRects) {
        std::size_t best = 0;
        double cost = -1;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const double c = area(rects[i].unionWith(r)) - area(rects[i]) - area(r);
            if (cost < 0 || c < cost) {
                cost = c;
                best = i;
            }
        }
        r = rects[best].unionWith(r);
        rects.erase(rects.begin() + std::ptrdiff_t(best));
        addDirtyRect(rects, r);
        return;
    }
    rects.push_back(r);
}

}  // namespace

void Window::invalidate(const Rect& windowRect) {
    const bool had = needsDisplay() || mLayoutRequested;
    // An empty rectangle asks only for layout. Any part outside the window is ignored.
    if (windowRect.isEmpty()) {
        mLayoutRequested = true;
    } else {
        const Rect r = windowRect.intersection(bounds());
        if (r.isEmpty()) return;
        mDirty = mDirty.unionWith(r);
        addDirtyRect(mDirtyRects, r);
    }
    // A frame is requested only on the change from nothing pending to something pending.
    if (!had && mFrameRequest) mFrameRequest();
}

void Window::setOnScreen(bool onScreen) {
    if (onScreen == mOnScreen) return;
    mOnScreen = onScreen;
    if (onScreen) invalidateAll();
    // Timers are updated at once rather than in a posted task. Coming back on screen also redraws
    // everything.
    ViewTimer::updateAll();
}

namespace {

Rect shadowed(const View& v, const Rect& b) {
    const LayerStyle& l = v.layer();
    if (l.shadowOpacity <= 0) return b;
    // With bounds {0,0,100,50}, shadow radius 4 and offset (0,2): s is 9, the shifted rectangle
    // grows to {-9,-7,118,68}, and that is the union.
    const double s = l.shadowRadius * 2 + 1;
    return b.unionWith(b.offset(l.shadowOffset.width, l.shadowOffset.height).inset(-s, -s));
}

void drawTree(View& v, Canvas& c, const Rect& clip, const AffineTransform& toWindow) {
    const double alpha = v.presentationAlpha();
    if (v.isHidden() || alpha < 0.01) return;
    const Rect b = v.presentationBounds();
    // Only views that clip, or have no subviews, are culled, since a non-clipping view's subviews
    // can draw outside its bounds.
    const bool culls = v.clipsToBounds() || v.subviews().empty();
    if (culls && !toWindow.apply(shadowed(v, b)).intersects(clip)) return;
    c.save();
    c.setTransform(toWindow);
    const LayerStyle& l = v.layer();
    const Color bg = v.presentationBackground();
    // A layer without a background of its own casts the shadow of what it and its subviews draw
    // (a bubble with its tail); one with a background, that of its rounded rectangle.
    const bool shapedShadow = l.shadowOpacity > 0 && bg.isClear();
    // Translucency is applied to the whole subtree at once through a group, so overlapping
    // subviews do not show through each other.
    const bool group = alpha < 0.999 || shapedShadow;
    if (group) c.beginGroup();
    if (l.shadowOpacity > 0 && !shapedShadow)
        c.drawShadow(b, l.cornerRadius, l.shadowColor, l.shadowOpacity, l.shadowOffset, l.shadowRadius);
    if (!bg.isClear()) c.fillRoundedRect(b, l.cornerRadius, bg);
    if (l.gradient) c.fillLinearGradient(b, l.cornerRadius, l.gradientStart, l.gradientEnd, l.gradientStartPoint, l.gradientEndPoint);
    c.save();
    if (v.clipsToBounds()) c.clipRoundedRect(b, l.cornerRadius);
    // The dirty part in the view's own coordinates, with a margin of 2 points beyond its bounds.
    const Rect dirty = toWindow.inverted().apply(clip).intersection(b.inset(-2, -2));
    v.draw(c, dirty);
    c.restore();
    c.save();
    if (v.clipsToBounds()) c.clipRoundedRect(b, l.cornerRadius);
    for (auto& child : std::vector<std::shared_ptr<View>>(v.subviews())) {
        const AffineTransform childToWindow = child->presentationTransformToSuperview().concat(toWindow);
        const std::optional<Rect> part = v.clipRectForSubview(*child);
        if (!part) {
            drawTree(*child, c, clip, childToWindow);
            continue;
        }
        // A subview limited to a part of its parent is drawn with a clip narrowed to that part. If
        // the part lies outside the dirty rectangle, the subview is skipped.
        const Rect partClip = clip.intersection(toWindow.apply(*part));
        if (partClip.isEmpty()) continue;
        c.save();
        c.setTransform(toWindow);
        c.clipRect(*part);
        drawTree(*child, c, partClip, childToWindow);
        c.restore();
    }
    c.setTransform(toWindow);
    v.drawOverSubviews(c, dirty);
    c.restore();
    if (l.borderWidth > 0)
        c.strokeRoundedRect(b.inset(l.borderWidth / 2, l.borderWidth / 2), std::max(0.0, l.cornerRadius - l.borderWidth / 2),
                            l.borderWidth, l.borderColor);
    if (shapedShadow)
        c.endGroupCastingShadow(alpha, l.shadowColor, l.shadowOpacity, l.shadowOffset, l.shadowRadius);
    else if (group)
        c.endGroup(alpha);
    c.restore();
}

}  // namespace

Rect Window::render(Canvas& canvas, bool all) {
    // Layout may mark more of the window dirty, so it runs first.
    for (int pass = 0; pass < 4 && mLayoutRequested; ++pass) {
        mLayoutRequested = false;
        layoutIfNeeded();
    }
    mLayoutRequested = false;
    mRendered.clear();
    if (all) {
        mRendered.push_back(bounds());
    } else {
        // Whole points can make neighbours overlap again: merge once more.
        for (const Rect& r : mDirtyRects) addDirtyRect(mRendered, r.integral().intersection(bounds()));
    }
    mDirty = {};
    mDirtyRects.clear();
    Rect drawn;
    for (const Rect& r : mRendered) {
        if (r.isEmpty()) continue;
        canvas.save();
        canvas.setTransform({});
        canvas.clipRect(r);
        // Each rectangle is cleared to black before the tree is drawn into it.
        canvas.fillRect(r, Color::black());
        drawTree(*this, canvas, r, {});
        canvas.restore();
        drawn = drawn.unionWith(r);
    }
    // An empty union means nothing was drawn, so no frame is counted.
    if (drawn.isEmpty()) return {};
    ++mFrames;
    return drawn;
}

}  // namespace platform::ui
