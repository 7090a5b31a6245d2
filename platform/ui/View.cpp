/*
 * Implements the view tree. Each view owns its subviews through shared pointers and keeps raw
 * pointers to its superview and window. Geometry is kept as bounds, center and transform, and
 * frame and root transforms are derived from these. Geometry and look setters record old and new
 * values with Animator, mark screen areas dirty through the window and flag layout, which
 * layoutIfNeeded later runs parent-first. Tree edits go through attach and removeFromSuperview,
 * which call will/did hooks in a fixed order and pass window changes down the subtree.
 * Hit-testing, coordinate conversion, focus, gesture recognizer ownership and tree searches build
 * on these.
 */
#include "platform/ui/View.h"

#include "platform/ui/Animator.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewTimer.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
// Used when no view up the superview chain sets its own tint.
const Color kDefaultTint = Color(0.0, 122.0 / 255.0, 1.0);

// Moves the bounds centre to the origin, applies the transform, then moves to center. With bounds
// (0,0,100,50), identity and center (200,100), point (0,0) goes to (-50,-25) and then to (150,75).
AffineTransform toSuperview(Point center, const Rect& bounds, const AffineTransform& t) {
    const Point bc{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    return AffineTransform::translation(-bc.x, -bc.y).concat(t).concat(AffineTransform::translation(center.x, center.y));
}
}  // namespace

View::View() = default;

View::View(const Rect& frame) { setFrame(frame); }

// Recognizers and subviews that outlive this view are left with null instead of a pointer to it.
View::~View() {
    for (auto& g : mGestures) g->mView = nullptr;
    for (auto& child : mSubviews) child->mSuperview = nullptr;
}

// ---- geometry ----

AffineTransform View::transformToSuperview() const { return toSuperview(mCenter, mBounds, mTransform); }

// Built from the presentation getters; the dirty-area code below uses this rather than the model
// transform.
AffineTransform View::presentationTransformToSuperview() const {
    return toSuperview(presentationCenter(), presentationBounds(), presentationTransform());
}

// Concatenates transforms from this view up to, but not including, the view with no superview. The
// result maps bounds coordinates to root coordinates, and a root view gets identity.
AffineTransform View::transformToRoot() const {
    AffineTransform m;
    for (const View* v = this; v && v->mSuperview; v = v->mSuperview) m = m.concat(v->transformToSuperview());
    return m;
}

Rect View::frame() const { return transformToSuperview().apply(Rect{mBounds.origin, mBounds.size}); }

void View::setFrame(const Rect& f) {
    Rect b = mBounds;
    // When the transform only scales along the axes, the scale is divided out so the frame keeps
    // the requested size, e.g. a = 2 and frame width 100 give bounds width 50. Otherwise the frame
    // size is used as the bounds size.
    if (mTransform.isIdentity() || (mTransform.b == 0 && mTransform.c == 0 && mTransform.a != 0 && mTransform.d != 0)) {
        b.size = {f.size.width / std::fabs(mTransform.a), f.size.height / std::fabs(mTransform.d)};
    } else {
        b.size = f.size;
    }
    // The bounds origin is kept; only size and center come from the frame.
    const Point c = f.centre();
    // Returning early when nothing changed avoids animation records, invalidation and relayout.
    if (b == mBounds && c == mCenter) return;
    // The old area is dirtied before the change; geometryChanged dirties the new one.
    invalidateFrame();
    Animator::record(*this, AnimatedProperty::Bounds, mBounds, b);
    Animator::record(*this, AnimatedProperty::Center, mCenter, c);
    const bool resized = b.size != mBounds.size;
    mBounds = b;
    mCenter = c;
    // Only a size change relays out this view's children; moving alone only asks the superview,
    // through geometryChanged.
    if (resized) setNeedsLayout();
    geometryChanged();
}

void View::setBounds(const Rect& b) {
    if (b == mBounds) return;
    invalidateFrame();
    Animator::record(*this, AnimatedProperty::Bounds, mBounds, b);
    const bool resized = b.size != mBounds.size;
    mBounds = b;
    if (resized) setNeedsLayout();
    geometryChanged();
}

void View::setCenter(Point c) {
    if (c == mCenter) return;
    invalidateFrame();
    Animator::record(*this, AnimatedProperty::Center, mCenter, c);
    mCenter = c;
    geometryChanged();
}

void View::setTransform(const AffineTransform& t) {
    if (t == mTransform) return;
    invalidateFrame();
    Animator::record(*this, AnimatedProperty::Transform, mTransform, t);
    mTransform = t;
    geometryChanged();
}

void View::geometryChanged() {
    invalidateFrame();
    if (mSuperview) mSuperview->setNeedsLayout();
}

// ---- look ----

void View::setAlpha(double alpha) {
    // Clamps first, so 1.5 on a view already at 1.0 returns with no change.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == mAlpha) return;
    Animator::record(*this, AnimatedProperty::Alpha, mAlpha, alpha);
    mAlpha = alpha;
    invalidateFrame();
}

// invalidateFrame collects nothing for a hidden view, so of the two calls, the one made while the
// view is visible marks its area.
void View::setHidden(bool hidden) {
    if (hidden == mHidden) return;
    invalidateFrame();
    mHidden = hidden;
    invalidateFrame();
    ViewTimer::scheduleUpdate();
}

void View::setBackgroundColor(const Color& color) {
    if (color == mBackgroundColor) return;
    Animator::record(*this, AnimatedProperty::Background, mBackgroundColor, color);
    mBackgroundColor = color;
    // A background change only needs this view's bounds redrawn, not its descendants or shadow.
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips) {
    if (clips == mClipsToBounds) return;
    invalidateFrame();
    mClipsToBounds = clips;
}

// Both the old and the new area are dirtied, since the shadow may shrink or grow.
void View::setLayer(const LayerStyle& layer) {
    invalidateFrame();
    mLayer = layer;
    invalidateFrame();
}

// Edits a copy and then goes through setLayer, so both areas are dirtied.
void View::updateLayer(const std::function<void(LayerStyle&)>& edit) {
    LayerStyle l = mLayer;
    edit(l);
    setLayer(l);
}

// Walks up the superview chain, and the nearest view with its own tint wins.
const Color& View::tintColor() const {
    for (const View* v = this; v; v = v->mSuperview)
        if (v->mTintColor) return *v->mTintColor;
    return kDefaultTint;
}

void View::setTintColor(const std::optional<Color>& color) {
    mTintColor = color;
    // Redraws the whole subtree, since descendants without their own tint inherit this one.
    forEachView(*this, [](View& v) { v.setNeedsDisplay(); });
}

// ---- the tree ----

void View::addSubview(std::shared_ptr<View> view) {
    // Null is ignored; the view goes to the end of the list, which hitTest tests first.
    if (!view) return;
    const std::size_t n = mSubviews.size();
    attach(std::move(view), n);
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view) return;
    attach(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(mSubviews.begin(), mSubviews.end(), [&](auto& s) { return s.get() == sibling; });
    // An unknown sibling falls back to appending; insertSubviewBelow falls back to index 0.
    if (it == mSubviews.end()) return addSubview(std::move(view));
    attach(std::move(view), std::size_t(it - mSubviews.begin()) + 1);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(mSubviews.begin(), mSubviews.end(), [&](auto& s) { return s.get() == sibling; });
    if (it == mSubviews.end()) return insertSubview(std::move(view), 0);
    attach(std::move(view), std::size_t(it - mSubviews.begin()));
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(mSubviews.begin(), mSubviews.end(), [&](auto& s) { return s.get() == view; });
    if (it == mSubviews.end()) return;
    // Holds the view while it is out of the list.
    auto keep = *it;
    mSubviews.erase(it);
    mSubviews.push_back(keep);
    keep->invalidateFrame();
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(mSubviews.begin(), mSubviews.end(), [&](auto& s) { return s.get() == view; });
    if (it == mSubviews.end()) return;
    auto keep = *it;
    mSubviews.erase(it);
    mSubviews.insert(mSubviews.begin(), keep);
    keep->invalidateFrame();
}

void View::exchangeSubviews(std::size_t a, std::size_t b) {
    // Out-of-range indices are ignored.
    if (a >= mSubviews.size() || b >= mSubviews.size()) return;
    std::swap(mSubviews[a], mSubviews[b]);
    mSubviews[a]->invalidateFrame();
    mSubviews[b]->invalidateFrame();
}

void View::attach(std::shared_ptr<View> view, std::size_t index) {
    // isDescendantOf(view) is true when view is this view or an ancestor, so either would make a
    // cycle.
    if (view.get() == this || isDescendantOf(view.get())) return;  // no cycles
    if (view->mSuperview == this) {
        auto it = std::find(mSubviews.begin(), mSubviews.end(), view);
        const std::size_t old = std::size_t(it - mSubviews.begin());
        mSubviews.erase(it);
        // Erasing shifts later entries down. A child at 1 moved to index 3 of four lands at 2 in
        // the three left, i.e. before the view that was at 3.
        if (index > old) --index;
        // The index is clamped, so an oversized one appends.
        mSubviews.insert(mSubviews.begin() + std::ptrdiff_t(std::min(index, mSubviews.size())), view);
        view->invalidateFrame();
        return;
    }
    // Captured before the hooks run, so the window comparison uses the state before the move.
    Window* oldWindow = view->mWindow;
    Window* newWindow = mWindow;
    // The hooks run in this order: willMoveToSuperview, the old parent's willRemoveSubview,
    // removal and insertion, window notifications, didMoveToSuperview, then didAddSubview on the
    // new parent.
    view->willMoveToSuperview(this);
    if (View* old = view->mSuperview) {
        old->willRemoveSubview(view.get());
        view->invalidateFrame();
        auto it = std::find(old->mSubviews.begin(), old->mSubviews.end(), view);
        if (it != old->mSubviews.end()) old->mSubviews.erase(it);
        old->setNeedsLayout();
    }
    mSubviews.insert(mSubviews.begin() + std::ptrdiff_t(std::min(index, mSubviews.size())), view);
    view->mSuperview = this;
    // Moves between parents in the same window skip the window notifications.
    if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
    view->invalidateFrame();
    setNeedsLayout();
}

void View::removeFromSuperview() {
    View* parent = mSuperview;
    if (!parent) return;
    auto self = shared_from_this();  // stays alive until the hooks have run
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    invalidateFrame();
    auto it = std::find(parent->mSubviews.begin(), parent->mSubviews.end(), self);
    if (it != parent->mSubviews.end()) parent->mSubviews.erase(it);
    mSuperview = nullptr;
    parent->setNeedsLayout();
    // A view leaving the tree while in a window is told its window is now null.
    if (mWindow) notifyWindowChange(mWindow, nullptr);
    didMoveToSuperview();
}

// The controller and the view hear will-move before their children, and did-move after the whole
// subtree has switched. The child list is copied so hooks may change it. When leaving a window,
// each view in the subtree is reported to the old window.
void View::notifyWindowChange(Window* from, Window* to) {
    if (mController) mController->viewWillMoveToWindow(from, to);
    willMoveToWindow(to);
    for (auto& child : std::vector<std::shared_ptr<View>>(mSubviews)) child->notifyWindowChange(from, to);
    if (from && !to) from->viewLeftWindow(this);
    mWindow = to;
    // Entering a window flags layout directly, so the first frame lays the view out.
    if (to) mNeedsLayout = true;
    ViewTimer::scheduleUpdate();
    didMoveToWindow();
    if (mController) mController->viewDidMoveToWindow(from, to);
}

bool View::isDescendantOf(const View* view) const {
    // The view itself counts, so a view is a descendant of itself.
    for (const View* v = this; v; v = v->mSuperview)
        if (v == view) return true;
    return false;
}

Window* View::window() const { return mWindow; }

View* View::viewWithTag(int tag) { return findViewWithTag(*this, tag); }

// ---- layout ----

void View::setNeedsLayout() {
    mNeedsLayout = true;
    if (mWindow) mWindow->invalidate({});  // asks for a frame, where layout runs
}

void View::layoutIfNeeded() {
    if (mNeedsLayout) {
        // Cleared before layoutSubviews, so a setNeedsLayout made inside it stays flagged. Parents
        // lay out before children, over a copy of the child list.
        mNeedsLayout = false;
        layoutSubviews();
    }
    for (auto& child : std::vector<std::shared_ptr<View>>(mSubviews)) child->layoutIfNeeded();
}

void View::sizeToFit() {
    // Keeps the current frame origin and takes the size from sizeThatFits of the current bounds
    // size.
    const Size s = sizeThatFits(mBounds.size);
    Rect f = frame();
    setFrame({f.origin, s});
}

// ---- drawing ----

void View::setNeedsDisplay() { setNeedsDisplayInRect(mBounds); }

void View::setNeedsDisplayInRect(const Rect& rect) {
    // Views not in a window and hidden views dirty nothing. The rect goes to root space through
    // presentation transforms and grows by 1 point on each side.
    if (!mWindow || mHidden) return;
    AffineTransform m;
    for (const View* v = this; v && v->mSuperview; v = v->mSuperview) m = m.concat(v->presentationTransformToSuperview());
    mWindow->invalidate(m.apply(rect).inset(-1, -1));
}

void View::invalidateFrame() {
    // A root view, or a view outside any window, dirties nothing here.
    if (!mWindow || !mSuperview) return;
    // The area drawn for this view and its unclipped descendants, with the layer's shadow.
    Rect area;
    std::function<void(const View&, const AffineTransform&)> collect = [&](const View& v, const AffineTransform& toRoot) {
        if (v.mHidden) return;
        Rect r = v.presentationBounds();
        // The shadow area is the bounds offset and grown by twice the radius plus 1. With bounds
        // 100x50, offset (0,2) and radius 3, s is 7 and the union is (-7,-5,114,64).
        if (v.mLayer.shadowOpacity > 0) {
            const double s = v.mLayer.shadowRadius * 2 + 1;
            r = r.unionWith(r.offset(v.mLayer.shadowOffset.width, v.mLayer.shadowOffset.height).inset(-s, -s));
        }
        area = area.unionWith(toRoot.apply(r));
        // A clipping view's descendants are not collected.
        if (v.mClipsToBounds) return;
        // The child's own transform comes before its parent's path to the root, matching the order
        // in transformToRoot.
        for (auto& child : v.mSubviews) collect(*child, child->presentationTransformToSuperview().concat(toRoot));
    };
    AffineTransform toRoot;
    for (const View* v = this; v && v->mSuperview; v = v->mSuperview) toRoot = toRoot.concat(v->presentationTransformToSuperview());
    collect(*this, toRoot);
    mWindow->invalidate(area.inset(-1, -1));
}

void View::draw(Canvas&, const Rect&) {}

// ---- conversions ----

Point View::convertPointToView(Point p, const View* to) const {
    const Point inRoot = transformToRoot().apply(p);
    // A null target means root coordinates.
    return to ? to->transformToRoot().inverted().apply(inRoot) : inRoot;
}

Point View::convertPointFromView(Point p, const View* from) const {
    const Point inRoot = from ? from->transformToRoot().apply(p) : p;
    return transformToRoot().inverted().apply(inRoot);
}

Rect View::convertRectToView(const Rect& r, const View* to) const {
    AffineTransform m = transformToRoot();
    if (to) m = m.concat(to->transformToRoot().inverted());
    return m.apply(r);
}

Rect View::convertRectFromView(const Rect& r, const View* from) const {
    AffineTransform m = from ? from->transformToRoot() : AffineTransform{};
    m = m.concat(transformToRoot().inverted());
    return m.apply(r);
}

// ---- hit-testing ----

View* View::hitTest(Point p, const Event* event) {
    // Hidden views, views with alpha below 0.01 and views that ignore interaction hide their whole
    // subtree from hits. A point outside the bounds also excludes children that stick out.
    // Children are tested last-first, with the point mapped through the inverse of each model
    // transform.
    if (mHidden || mAlpha < 0.01 || !mUserInteraction) return nullptr;
    if (!pointInside(p, event)) return nullptr;
    for (std::size_t i = mSubviews.size(); i-- > 0;) {
        View* child = mSubviews[i].get();
        const Point q = child->transformToSuperview().inverted().apply(p);
        if (View* hit = child->hitTest(q, event)) return hit;
    }
    return this;
}

bool View::pointInside(Point p, const Event*) const { return mBounds.contains(p); }

// ---- touches: passed up the responder chain ----

void View::touchesBegan(const TouchSet& t, const Event& e) {
    // Unhandled touches pass to the superview, ending at the root.
    if (mSuperview) mSuperview->touchesBegan(t, e);
}
void View::touchesMoved(const TouchSet& t, const Event& e) {
    if (mSuperview) mSuperview->touchesMoved(t, e);
}
void View::touchesEnded(const TouchSet& t, const Event& e) {
    if (mSuperview) mSuperview->touchesEnded(t, e);
}
void View::touchesCancelled(const TouchSet& t, const Event& e) {
    if (mSuperview) mSuperview->touchesCancelled(t, e);
}

// ---- gestures ----

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer on another view is moved here; one already attached here is not added twice.
    if (recognizer->mView && recognizer->mView != this) recognizer->mView->removeGestureRecognizer(recognizer.get());
    if (std::find(mGestures.begin(), mGestures.end(), recognizer) != mGestures.end()) return;
    recognizer->mView = this;
    mGestures.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(mGestures.begin(), mGestures.end(), [&](auto& g) { return g.get() == recognizer; });
    if (it == mGestures.end()) return;
    (*it)->mView = nullptr;
    mGestures.erase(it);
}

// ---- focus ----

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder() || !mWindow) return false;
    // A view that is already first responder returns true without calling setFirstResponder again.
    if (mWindow->firstResponder() == this) return true;
    mWindow->setFirstResponder(this);
    return true;
}

bool View::resignFirstResponder() {
    // Only the current first responder can resign.
    if (!mWindow || mWindow->firstResponder() != this) return false;
    mWindow->setFirstResponder(nullptr);
    return true;
}

bool View::isFirstResponder() const { return mWindow && mWindow->firstResponder() == this; }

// ---- animations ----

void View::animate(double duration, double delay, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    Animator::animate(duration, delay, animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) { Animator::withoutAnimation(changes); }

void View::removeAllAnimations() { Animator::removeAnimations(*this); }

bool View::isAnimating() const { return Animator::isAnimating(*this); }

// ---- queries ----

void forEachView(View& root, const std::function<void(View&)>& fn) {
    // Pre-order walk over a copy of each child list, so fn may change the tree.
    fn(root);
    for (auto& child : std::vector<std::shared_ptr<View>>(root.subviews())) forEachView(*child, fn);
}

std::vector<View*> findViews(View& root, const std::function<bool(const View&)>& match) {
    std::vector<View*> out;
    forEachView(root, [&](View& v) {
        if (match(v)) out.push_back(&v);
    });
    return out;
}

std::vector<View*> findViewsOfClass(View& root, const std::string& className) {
    return findViews(root, [&](const View& v) { return v.isKindOf(className); });
}

View* findViewWithTag(View& root, int tag) {
    // Pre-order, depth-first search that returns the first match.
    if (root.tag() == tag) return &root;
    for (auto& child : root.subviews())
        if (View* v = findViewWithTag(*child, tag)) return v;
    return nullptr;
}

}  // namespace platform::ui
