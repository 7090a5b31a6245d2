/*
 * Manages view controllers: lazy view loading, appearance callbacks driven by window moves, parent
 * and child links, and modal presentation in the window's presentation layer. present() links
 * presenter and presented through mPresented and mPresenting, wraps the presented view in a
 * container shaped by its style, and adds that container to the layer. A full-screen view is its
 * own container, a popover sits in a drawn arrow box over a touch-catching backdrop, and an alert
 * sits on a dimming backdrop. layoutPresentation and placeIn place that container again whenever
 * its size or source changes, and dismissPresented clears the links at once and removes the views
 * when its animation ends.
 */
#include "platform/ui/ViewController.h"

#include "platform/gfx/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace platform::ui {

// ---- popover views ----

// Covers the window while a popover is up: a touch on it (outside the popover and the
// pass-through views) dismisses the popover and goes no further.
class PopoverBackdrop : public View {
public:
    // The controller is held weakly: its popover controller keeps this backdrop in mContainer, so
    // a strong pointer back would form a cycle.
    PopoverBackdrop(const Rect& frame, std::weak_ptr<ViewController> presented)
        : View(frame), mPresented(std::move(presented)) {}
    PLATFORM_UI_CLASS(PopoverBackdrop, View)

    View* hitTest(Point p, const Event* event) override {
        // Keeps the base rule for hidden or non-interactive views, since this override replaces
        // View::hitTest.
        if (isHidden() || !isUserInteractionEnabled()) return nullptr;
        auto vc = mPresented.lock();
        // Once the controller is gone or is no longer in popover style (its mPopover is reset),
        // the backdrop stops taking touches.
        if (!vc || !vc->popoverPresentationController()) return nullptr;
        View* hit = View::hitTest(p, event);
        // A point that lands on the backdrop itself but over a pass-through view returns null, so
        // the touch reaches the views under the layer; isPassthrough expects window coordinates,
        // hence the conversion with null.
        if (hit == this && vc->popoverPresentationController()->isPassthrough(convertPointToView(p, nullptr))) return nullptr;
        return hit;
    }
    void touchesBegan(const TouchSet& touches, const Event&) override {
        // Only a touch on the backdrop itself is outside; touches inside the popover that its
        // views pass up the chain end here.
        if (touches.front()->view() != this) return;
        // The delegate may still veto; otherwise touchedOutside dismisses with animation.
        if (auto vc = mPresented.lock(); vc && vc->popoverPresentationController())
            vc->popoverPresentationController()->touchedOutside();
    }
    // These overrides swallow the rest of the touch, so it never reaches the next responder as the
    // default handlers would pass it.
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    // Null once the controller is gone; layoutPresentations and presentedIn read the controller
    // through this.
    std::shared_ptr<ViewController> presented() const { return mPresented.lock(); }

private:
    std::weak_ptr<ViewController> mPresented;
};

// The popover's box with its arrow; the content sits inside, clear of the arrow.
class PopoverContainerView : public View {
public:
    // Keeps a reference to the popover controller and does not own it.
    explicit PopoverContainerView(PopoverPresentationController& ppc) : mPpc(ppc) {}
    PLATFORM_UI_CLASS(PopoverContainerView, View)

    Rect contentRect() const {
        // Cuts an arrow-sized strip from the side the arrow leaves by; for bounds 300×200 and
        // ArrowUp the content is {0, a, 300, 200−a}, where a is kArrowSize. An unknown direction
        // keeps the whole bounds.
        const double a = PopoverPresentationController::kArrowSize;
        Rect b = bounds();
        switch (mPpc.arrowDirection()) {
            case ArrowUp: return {b.x(), b.y() + a, b.width(), b.height() - a};
            case ArrowDown: return {b.x(), b.y(), b.width(), b.height() - a};
            case ArrowLeft: return {b.x() + a, b.y(), b.width() - a, b.height()};
            case ArrowRight: return {b.x(), b.y(), b.width() - a, b.height()};
            default: return b;
        }
    }
    void layoutSubviews() override {
        // Each subview, the content view, fills the content rect; placeIn calls this when the
        // placement changes.
        for (auto& v : subviews()) v->setFrame(contentRect());
    }
    void draw(Canvas& canvas, const Rect&) override {
        const Rect box = contentRect();
        const double a = PopoverPresentationController::kArrowSize;
        gfx::Context& g = canvas.gfx();
        // The order is shadow, then the rounded box in the popover's background colour, then the
        // arrow triangle on top.
        canvas.drawShadow(box, PopoverPresentationController::kCornerRadius, Color::black(), 0.45, {0, 4}, 8);
        g.setFillColor(mPpc.backgroundColor());
        g.beginPath();
        g.addRoundedRect(box, PopoverPresentationController::kCornerRadius);
        g.fillPath();
        // The arrow points at the source rectangle's middle (kept clear of the corners).
        const Point tip = arrowTip();
        g.beginPath();
        switch (mPpc.arrowDirection()) {
            case ArrowUp:
                // The triangle's base lies half a point inside the box edge, so it overlaps the
                // box fill and joins it.
                g.moveTo({tip.x - a, box.minY() + 0.5});
                g.lineTo(tip);
                g.lineTo({tip.x + a, box.minY() + 0.5});
                break;
            case ArrowDown:
                g.moveTo({tip.x - a, box.maxY() - 0.5});
                g.lineTo(tip);
                g.lineTo({tip.x + a, box.maxY() - 0.5});
                break;
            case ArrowLeft:
                g.moveTo({box.minX() + 0.5, tip.y - a});
                g.lineTo(tip);
                g.lineTo({box.minX() + 0.5, tip.y + a});
                break;
            case ArrowRight:
                g.moveTo({box.maxX() - 0.5, tip.y - a});
                g.lineTo(tip);
                g.lineTo({box.maxX() - 0.5, tip.y + a});
                break;
            default: break;
        }
        g.closePath();
        g.fillPath();
    }
    // The arrow's tip in this view's coordinates.
    Point arrowTip() const {
        // The tip sits a beyond the content edge, which is the outer edge of the bounds. Along the
        // edge it follows the source's middle but is clamped to stay r = corner radius + a away
        // from each corner. With ArrowUp, a box spanning x 0 to 300 and a source middle at x 5,
        // the tip goes to x = r.
        const Rect box = contentRect();
        const double a = PopoverPresentationController::kArrowSize;
        const Rect src = mArrowTarget;
        const double r = PopoverPresentationController::kCornerRadius + a;
        switch (mPpc.arrowDirection()) {
            case ArrowUp: return {std::clamp(src.midX(), box.minX() + r, box.maxX() - r), box.minY() - a};
            case ArrowDown: return {std::clamp(src.midX(), box.minX() + r, box.maxX() - r), box.maxY() + a};
            case ArrowLeft: return {box.minX() - a, std::clamp(src.midY(), box.minY() + r, box.maxY() - r)};
            case ArrowRight: return {box.maxX() + a, std::clamp(src.midY(), box.minY() + r, box.maxY() - r)};
            default: return src.centre();
        }
    }
    // Written by placeIn on every placement; arrowTip and sourceInWindow read it.
    Rect mArrowTarget;  // the source rectangle in this view's coordinates

private:
    PopoverPresentationController& mPpc;
};

// Dims the window behind an alert and takes every touch.
class AlertBackdrop : public View {
public:
    // Holds the controller weakly, as the popover backdrop does; layoutPresentations uses
    // presented() to find it.
    AlertBackdrop(const Rect& frame, std::weak_ptr<ViewController> presented)
        : View(frame), mPresented(std::move(presented)) {}
    PLATFORM_UI_CLASS(AlertBackdrop, View)
    std::shared_ptr<ViewController> presented() const { return mPresented.lock(); }
    // The default hitTest lets the backdrop answer any point off the alert box, and these empty
    // handlers then swallow the touch, so nothing behind the alert receives it.
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

private:
    std::weak_ptr<ViewController> mPresented;
};

// ---- ViewController ----

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // Clears the back pointers others hold to this controller. The view's link is cleared only if
    // it still names this controller, since setView may have moved the view elsewhere.
    if (mView && mView->mController == this) mView->mController = nullptr;
    for (auto& c : mChildren) c->mParent = nullptr;
    if (mPresented) mPresented->mPresenting = nullptr;
}

// Loads the view once: loadView may set it, an override that sets nothing gets a plain
// screen-sized view, and viewDidLoad runs after the view exists.
std::shared_ptr<View> ViewController::view() {
    if (!mView) {
        loadView();
        if (!mView) setView(std::make_shared<View>(Rect::ofSize(Screen::main().size)));
        viewDidLoad();
    }
    return mView;
}

void ViewController::setView(std::shared_ptr<View> view) {
    // Unlinks the old view only if it still points back here, then links the new one; passing null
    // just drops the view.
    if (mView && mView->mController == this) mView->mController = nullptr;
    mView = std::move(view);
    if (mView) mView->mController = this;
}

void ViewController::loadView() {
    // The default view is white and screen-sized; AlertController replaces this with its own box.
    auto v = std::make_shared<View>(Rect::ofSize(Screen::main().size));
    v->setBackgroundColor(Color::white());
    setView(v);
}

void ViewController::viewWillMoveToWindow(Window*, Window* to) {
    // Visible means the target window exists and is visible. A move that does not change
    // visibility starts no transition, and a move to a hidden or absent window starts a
    // disappearance. viewDidMoveToWindow completes whichever transition was started; the animated
    // flag is always false here.
    const bool visible = to && to->isVisible();
    if (visible && (mAppearance == Appearance::Disappeared || mAppearance == Appearance::Disappearing)) {
        mAppearance = Appearance::Appearing;
        viewWillAppear(false);
    } else if (!visible && (mAppearance == Appearance::Appeared || mAppearance == Appearance::Appearing)) {
        mAppearance = Appearance::Disappearing;
        viewWillDisappear(false);
    }
}

void ViewController::viewDidMoveToWindow(Window*, Window*) {
    // Finishes only a transition begun in viewWillMoveToWindow; for Appeared or Disappeared it
    // does nothing.
    if (mAppearance == Appearance::Appearing) {
        mAppearance = Appearance::Appeared;
        viewDidAppear(false);
    } else if (mAppearance == Appearance::Disappearing) {
        mAppearance = Appearance::Disappeared;
        viewDidDisappear(false);
    }
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    // Null, self and an existing child are ignored. A child of another parent is removed from it
    // first, so it gets didMoveToParentViewController(nullptr) before
    // willMoveToParentViewController(this). Only controller links change here; views are not
    // touched.
    if (!child || child.get() == this || child->mParent == this) return;
    if (child->mParent) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->mParent = this;
    mChildren.push_back(child);
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = mParent;
    if (!parent) return;
    // `self` keeps the controller alive while it is erased from the parent's list, which may hold
    // its last strong reference; shared_from_this works because the parent stores children as
    // shared_ptr.
    auto self = shared_from_this();
    auto& kids = parent->mChildren;
    kids.erase(std::remove(kids.begin(), kids.end(), self), kids.end());
    mParent = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::setTitle(const std::string& title) {
    mTitle = title;
    // The navigation item is told of the change only when its own title is empty; an item with a
    // title of its own is left as is.
    if (mNavigationItem && mNavigationItem->title().empty()) mNavigationItem->changed();
}

void ViewController::setPreferredContentSize(Size size) {
    // An equal size is a no-op, so nothing is re-placed.
    if (size == mPreferredSize) return;
    mPreferredSize = size;
    preferredContentSizeDidChange();
    // A presented popover is placed again for its new size.
    if (mPopover && mPresenting && mPopover->mContainer) mPresenting->layoutPresentation();
}

NavigationItem& ViewController::navigationItem() {
    // Created on first use and owned by the controller; the item gets a pointer back to it.
    if (!mNavigationItem) mNavigationItem = std::make_unique<NavigationItem>(this);
    return *mNavigationItem;
}

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller never finds itself; the nearest ancestor of
    // that type wins.
    for (ViewController* c = mParent; c; c = c->mParent)
        if (auto* nav = dynamic_cast<NavigationController*>(c)) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* c = mParent; c; c = c->mParent)
        if (auto* tab = dynamic_cast<TabBarController*>(c)) return tab;
    return nullptr;
}

Window* ViewController::window() const {
    // Order of lookup: the view's window, then the window this controller is attached to as owner,
    // then the parent's window, recursively; null when none has one.
    if (mView && mView->window()) return mView->window();
    if (mWindowOwner) return mWindowOwner;
    return mParent ? mParent->window() : nullptr;
}

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    mStyle = style;
    // The popover controller is made once and kept across repeated Popover settings; any other
    // style drops it, so mPopover exists only while the style is Popover.
    if (style == ModalPresentationStyle::Popover) {
        if (!mPopover) mPopover = std::make_shared<PopoverPresentationController>(*this);
    } else {
        mPopover.reset();
    }
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion) {
    // Null, self or no window returns without presenting, and the completion is not called.
    if (!controller || controller.get() == this) return;
    Window* w = window();
    if (!w) return;
    // This controller keeps one presentation: an earlier one is dismissed at once. A controller
    // already presented elsewhere is first taken from its presenter.
    if (mPresented) dismissPresented(false, false, {});
    if (controller->mPresenting) controller->mPresenting->dismissPresented(false, false, {});
    mPresented = controller;
    controller->mPresenting = this;
    // Every presentation lives in the window's presentation layer, sized from its bounds lb.
    View& layer = w->presentationLayer();
    const Rect lb = layer.bounds();
    std::shared_ptr<View> container;
    View* animatedView = nullptr;
    bool slide = false;
    switch (controller->mStyle) {
        case ModalPresentationStyle::FullScreen:
        case ModalPresentationStyle::OverFullScreen: {
            // Both full-screen styles use the presented view itself as the container and slide it
            // in.
            container = controller->view();
            animatedView = container.get();
            slide = true;
            break;
        }
        case ModalPresentationStyle::Popover: {
            PopoverPresentationController& ppc = *controller->mPopover;
            auto backdrop = std::make_shared<PopoverBackdrop>(lb, controller);
            auto box = std::make_shared<PopoverContainerView>(ppc);
            auto content_view = controller->view();
            // The content is clipped to the same corner radius as the box, so its corners stay
            // inside the drawn shape.
            content_view->setClipsToBounds(true);
            content_view->updateLayer([](LayerStyle& l) { l.cornerRadius = PopoverPresentationController::kCornerRadius; });
            box->addSubview(content_view);
            backdrop->addSubview(box);
            // placeIn and the window queries find the box as the first subview of this container.
            ppc.mContainer = backdrop;
            container = backdrop;
            animatedView = box.get();
            break;
        }
        case ModalPresentationStyle::Alert: {
            auto backdrop = std::make_shared<AlertBackdrop>(lb, controller);
            // The alert box sits on a black backdrop at 40% alpha; the whole backdrop fades in.
            backdrop->setBackgroundColor(Color::black().withAlpha(0.4));
            backdrop->addSubview(controller->view());
            container = backdrop;
            animatedView = backdrop.get();
            break;
        }
    }
    mPresentationContainer = container;
    layer.addSubview(container);
    // Placement happens before any animation, so the animation starts from final model values.
    layoutPresentation();
    if (!animated) {
        if (completion) completion();
        return;
    }
    if (slide) {
        // The final centre is read first; the view is moved one layer height lower without
        // animation, then animated back up over kTransitionDuration.
        const Point end = animatedView->center();
        View::performWithoutAnimation([&] { animatedView->setCenter({end.x, end.y + lb.height()}); });
        View::animate(kTransitionDuration, [&] { animatedView->setCenter(end); },
                      [completion](bool) {
                          if (completion) completion();
                      });
    } else {
        // Other styles fade over 0.2 s: the popover's box or the alert's backdrop goes from alpha
        // 0 to 1.
        View::performWithoutAnimation([&] { animatedView->setAlpha(0); });
        View::animate(0.2, [&] { animatedView->setAlpha(1); },
                      [completion](bool) {
                          if (completion) completion();
                      });
    }
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    // Works from either side: a presenter dismisses what it presents, and a presented controller
    // asks its presenter. With neither, only the completion runs. Passing reported=false keeps the
    // popover delegate from being told.
    if (mPresented) {
        dismissPresented(animated, false, std::move(completion));
    } else if (mPresenting) {
        mPresenting->dismissPresented(animated, false, std::move(completion));
    } else if (completion) {
        completion();
    }
}

void ViewController::dismissPresented(bool animated, bool reported, std::function<void()> completion) {
    auto vc = mPresented;
    if (!vc) {
        if (completion) completion();
        return;
    }
    // A nested presentation is dismissed first, without animation.
    if (vc->mPresented) vc->dismissPresented(false, false, {});
    auto container = mPresentationContainer;
    // The links are cleared at once, before any animation, so a new present can start right away;
    // `finish` keeps the container and controller alive through its captures.
    mPresented.reset();
    mPresentationContainer.reset();
    vc->mPresenting = nullptr;
    auto finish = [container, vc, reported, completion]() {
        if (container) container->removeFromSuperview();
        // For popovers and alerts the content view is also taken out of the box or backdrop it was
        // added to, so a later present can add it again.
        if (vc->mPopover) {
            vc->mPopover->mContainer.reset();
            if (vc->isViewLoaded()) vc->view()->removeFromSuperview();
        }
        if (vc->mStyle == ModalPresentationStyle::Alert && vc->isViewLoaded()) vc->view()->removeFromSuperview();
        // Only a dismissal reported by touchedOutside tells the delegate popoverDidDismiss.
        if (reported && vc->mPopover) {
            if (auto d = vc->mPopover->mDelegate.lock()) d->popoverDidDismiss(*vc->mPopover);
        }
        if (completion) completion();
    };
    if (!animated || !container) {
        finish();
        return;
    }
    // The container stops taking touches while it leaves. Full-screen styles slide down by the
    // container's height; others fade over 0.2 s, and finish runs in the completion.
    container->setUserInteractionEnabled(false);
    if (vc->mStyle == ModalPresentationStyle::FullScreen || vc->mStyle == ModalPresentationStyle::OverFullScreen) {
        const double h = container->bounds().height();
        View::animate(kTransitionDuration, [&] { container->setCenter({container->center().x, container->center().y + h}); },
                      [finish](bool) { finish(); });
    } else {
        View::animate(0.2, [&] { container->setAlpha(0); }, [finish](bool) { finish(); });
    }
}

// ---- placing presentations ----

void ViewController::layoutPresentation() {
    // Returns unless there is a presented controller, a container, a window, and the container is
    // still in that window's presentation layer.
    const auto vc = mPresented;
    const auto container = mPresentationContainer;
    Window* w = window();
    if (!vc || !container || !w || container->superview() != &w->presentationLayer()) return;
    View& layer = w->presentationLayer();
    const Rect lb = layer.bounds();
    container->setFrame(lb);
    // A backdrop counts in the layer's coordinates, so what it holds is placed in design points
    // of the canvas; a presented screen's view counts from its own corner.
    if (vc->mStyle == ModalPresentationStyle::Popover || vc->mStyle == ModalPresentationStyle::Alert)
        container->setBounds(lb);
    switch (vc->mStyle) {
        case ModalPresentationStyle::FullScreen:
        case ModalPresentationStyle::OverFullScreen: break;
        case ModalPresentationStyle::Popover:
            // The popover controller places the box from the source's position in the layer.
            if (vc->mPopover) vc->mPopover->placeIn(layer);
            break;
        case ModalPresentationStyle::Alert: {
            // The backdrop's bounds are the layer's: the box is centred in the window.
            View& box = *vc->view();
            const Size size = box.bounds().size;
            // Centres the box at its own size: in a 1024×768 layer a 270×200 box gets frame {377,
            // 284, 270, 200}.
            box.setFrame({lb.midX() - size.width / 2, lb.midY() - size.height / 2, size.width, size.height});
            break;
        }
    }
}

void ViewController::layoutPresentations(View& layer) {
    // Iterates a copy, so changes to the layer's subviews during layout do not disturb the loop.
    // Each container finds its controller through a backdrop or the view's own controller, and is
    // laid out only while its presenter still holds it as the current container.
    for (const auto& v : std::vector<std::shared_ptr<View>>(layer.subviews())) {
        std::shared_ptr<ViewController> presented;
        if (auto* popover = dynamic_cast<PopoverBackdrop*>(v.get())) presented = popover->presented();
        else if (auto* alert = dynamic_cast<AlertBackdrop*>(v.get())) presented = alert->presented();
        else if (v->mController) presented = v->mController->shared_from_this();
        if (presented && presented->mPresenting && presented->mPresenting->mPresentationContainer == v)
            presented->mPresenting->layoutPresentation();
    }
}

void PopoverPresentationController::placeIn(View& layer) {
    // Needs the box as the backdrop's first subview; with no container nothing is placed.
    if (!mContainer || mContainer->subviews().empty()) return;
    auto* box = static_cast<PopoverContainerView*>(mContainer->subviews().front().get());
    const Rect lb = layer.bounds();
    View* src = sourceView();
    // The source where the canvas shows it, in the layer's coordinates; a source gone from the
    // window leaves the popover in the middle.
    const Rect source = src && src->window() == layer.window()
                            ? src->convertRectToView(mSourceRect.isEmpty() ? src->bounds() : mSourceRect, &layer)
                            : Rect{lb.midX(), lb.midY(), 0, 0};
    Size content = mPresented->preferredContentSize();
    // With no preferred size the content is 320 wide and min(480, layer height − 40) tall; a
    // 400-high layer gives 360.
    if (content.isEmpty()) content = {320, std::min(480.0, lb.height() - 40)};
    // Placement works from the layer's top-left corner.
    ArrowDirection arrow = ArrowUnknown;
    const Rect from = source.offset(-lb.x(), -lb.y());
    // place works with the layer's corner at zero, so the source is shifted in and the result
    // shifted back.
    Rect placed = place(from, content, mPermitted, lb.size, &arrow, mMargins);
    if (mHeightFitter) {
        // The fitter is asked only when the room left beside a vertical arrow is below the wanted
        // height; its answer is clamped to [0, room] and the box placed again.
        const double room = placed.height() - (arrow == ArrowUp || arrow == ArrowDown ? kArrowSize : 0);
        if (room < content.height) {
            content.height = std::clamp(mHeightFitter(room), 0.0, std::max(0.0, room));
            placed = place(from, content, mPermitted, lb.size, &arrow, mMargins);
        }
    }
    const Rect frame = placed.offset(lb.x(), lb.y());
    // The source relative to the box's corner, which is what arrowTip reads.
    const Rect target{source.x() - frame.x(), source.y() - frame.y(), source.width(), source.height()};
    // The frame is set every time, but the content is laid out and redrawn only when arrow, frame
    // or target changed.
    const bool moved = arrow != mArrow || frame != mFrame || target != box->mArrowTarget;
    mArrow = arrow;
    mFrame = frame;
    box->setFrame(frame);
    box->mArrowTarget = target;
    if (moved) {
        box->layoutSubviews();
        box->setNeedsDisplay();
    }
}

Rect PopoverPresentationController::frameInWindow() const {
    // Outside the window the last placed frame is returned, in layer coordinates.
    if (!mContainer || mContainer->subviews().empty()) return mFrame;
    const View& box = *mContainer->subviews().front();
    return box.convertRectToView(box.bounds(), nullptr);
}

// ---- popover placement ----

Rect PopoverPresentationController::place(const Rect& source, Size content, unsigned permitted, Size window,
                                          ArrowDirection* arrowOut, const EdgeInsets& margins) {
    // Sides are tried in order: Up (box below source), Down (above), Left (to its right), Right
    // (to its left). The first permitted side with room for size plus arrow wins. Otherwise the
    // permitted side with the smallest shortfall wins, ties keeping the earlier; with none
    // permitted, Up is used.
    const double a = kArrowSize;
    const double top = margins.top, left = margins.left, bottom = window.height - margins.bottom,
                 right = window.width - margins.right;
    // Width and height are clipped to the area inside the margins and never go negative.
    const double w = std::max(0.0, std::min(content.width, right - left));
    const double h = std::max(0.0, std::min(content.height, bottom - top));
    struct Option {
        ArrowDirection dir;
        double space;  // room on that side
        double need;
    };
    const Option options[] = {
        {ArrowUp, bottom - source.maxY(), h + a},
        {ArrowDown, source.minY() - top, h + a},
        {ArrowLeft, right - source.maxX(), w + a},
        {ArrowRight, source.minX() - left, w + a},
    };
    const Option* chosen = nullptr;
    for (const Option& o : options)
        if ((permitted & o.dir) && o.space >= o.need) {
            chosen = &o;
            break;
        }
    if (!chosen) {
        for (const Option& o : options)
            if ((permitted & o.dir) && (!chosen || o.space - o.need > chosen->space - chosen->need)) chosen = &o;
    }
    if (!chosen) chosen = &options[0];
    if (arrowOut) *arrowOut = chosen->dir;
    auto clampX = [&](double x, double width) { return std::clamp(x, left, std::max(left, right - width)); };
    auto clampY = [&](double y, double height) { return std::clamp(y, top, std::max(top, bottom - height)); };
    switch (chosen->dir) {
        case ArrowUp: {
            // Along the arrow axis the box shrinks to the room but keeps at least a + 1. Across
            // it, the box is centred on the source and clamped within the margins. With window
            // 1024×768, margins 10, source {100,100,40,40} and content 300×200, Up wins and gives
            // {10, 140, 300, 200 + a}.
            const double hh = std::min(h + a, std::max(a + 1, chosen->space));
            return {clampX(source.midX() - w / 2, w), source.maxY(), w, hh};
        }
        case ArrowDown: {
            const double hh = std::min(h + a, std::max(a + 1, chosen->space));
            return {clampX(source.midX() - w / 2, w), source.minY() - hh, w, hh};
        }
        case ArrowLeft: {
            const double ww = std::min(w + a, std::max(a + 1, chosen->space));
            return {source.maxX(), clampY(source.midY() - h / 2, h), ww, h};
        }
        default: {
            const double ww = std::min(w + a, std::max(a + 1, chosen->space));
            return {source.minX() - ww, clampY(source.midY() - h / 2, h), ww, h};
        }
    }
}

Rect PopoverPresentationController::sourceInWindow() const {
    // Empty when the popover is not shown; otherwise the stored target goes from box to window
    // coordinates.
    if (!mContainer || mContainer->subviews().empty()) return {};
    const auto* box = static_cast<const PopoverContainerView*>(mContainer->subviews().front().get());
    return box->convertRectToView(box->mArrowTarget, nullptr);
}

Point PopoverPresentationController::arrowTipInWindow() const {
    // The origin when not shown; otherwise arrowTip goes from box to window coordinates.
    if (!mContainer || mContainer->subviews().empty()) return {};
    const auto* box = static_cast<const PopoverContainerView*>(mContainer->subviews().front().get());
    return box->convertPointToView(box->arrowTip(), nullptr);
}

std::vector<PopoverPresentationController*> PopoverPresentationController::presentedIn(Window& window) {
    // Collects the popover controllers in the layer in subview order, bottom to top, skipping
    // backdrops whose controller is gone.
    std::vector<PopoverPresentationController*> out;
    for (const auto& v : window.presentationLayer().subviews()) {
        auto* backdrop = dynamic_cast<PopoverBackdrop*>(v.get());
        if (!backdrop) continue;
        if (auto vc = backdrop->presented(); vc && vc->popoverPresentationController())
            out.push_back(vc->popoverPresentationController());
    }
    return out;
}

bool PopoverPresentationController::isPassthrough(Point windowPoint) const {
    // Views that are gone, out of a window or hidden by their own flag are skipped. The point must
    // fall in a view's own bounds, so subviews sticking out of it do not count.
    for (const auto& weak : mPassthrough) {
        auto v = weak.lock();
        if (!v || !v->window() || v->isHidden()) continue;
        if (v->bounds().contains(v->convertPointFromView(windowPoint, nullptr))) return true;
    }
    return false;
}

void PopoverPresentationController::touchedOutside() {
    // `keep` holds the controller alive while its presenter drops it. A delegate can veto;
    // otherwise the dismissal is animated and reported, so the delegate later gets
    // popoverDidDismiss.
    auto keep = mPresented->shared_from_this();
    if (auto d = mDelegate.lock(); d && !d->popoverShouldDismiss(*this)) return;
    if (ViewController* presenting = mPresented->mPresenting) presenting->dismissPresented(true, true, {});
}

// ---- alert ----

AlertController::AlertController(std::string title, std::string message) : mMessage(std::move(message)) {
    // The Alert style makes present wrap this view in an AlertBackdrop and also drops any popover
    // controller.
    setTitle(title);
    setModalPresentationStyle(ModalPresentationStyle::Alert);
}

// loadView reads the actions once, when the view first loads, so an action added after that does
// not appear.
void AlertController::addAction(Action action) { mActions.push_back(std::move(action)); }

void AlertController::triggerAction(std::size_t index) {
    // An index out of range is ignored. The handler is copied and `keep` holds the alert alive;
    // the unanimated dismissal removes the alert before the handler runs in its completion.
    if (index >= mActions.size()) return;
    auto handler = mActions[index].handler;
    auto keep = shared_from_this();
    dismiss(false, [handler] {
        if (handler) handler();
    });
}

void AlertController::loadView() {
    const double width = 270, pad = 16;
    TextStyle titleStyle{Font::boldSystemFont(17), Color::white()};
    titleStyle.maxLines = 0;
    TextStyle messageStyle{Font::systemFont(13), Color::grey(0.85)};
    messageStyle.maxLines = 0;
    const double titleH = title().empty() ? 0 : measureText(title(), titleStyle, width - 2 * pad).height;
    const double messageH = mMessage.empty() ? 0 : measureText(mMessage, messageStyle, width - 2 * pad).height;
    // More than two actions stack as full-width rows of 44; one or two share a single row. With
    // titleH 22, messageH 32 and three actions, textH = 16+22+6+32+16 = 92 and the box is 270×224.
    const bool stacked = mActions.size() > 2;
    const double buttonsH = mActions.empty() ? 0 : 44.0 * (stacked ? double(mActions.size()) : 1.0);
    const double textH = pad + titleH + (messageH > 0 ? 6 + messageH : 0) + pad;
    auto box = std::make_shared<View>(Rect{0, 0, width, textH + buttonsH});
    box->setBackgroundColor(Color::grey(0.16));
    box->setClipsToBounds(true);
    box->updateLayer([](LayerStyle& l) {
        l.cornerRadius = 13;
        l.borderWidth = 1;
        l.borderColor = Color::grey(0.3);
    });
    auto t = std::make_shared<Label>(Rect{pad, pad, width - 2 * pad, titleH});
    t->setFont(titleStyle.font);
    t->setTextColor(titleStyle.color);
    t->setTextAlignment(TextAlignment::Centre);
    t->setNumberOfLines(0);
    t->setText(title());
    box->addSubview(t);
    // The message label is placed even when empty, with zero height.
    auto msg = std::make_shared<Label>(Rect{pad, pad + titleH + 6, width - 2 * pad, messageH});
    msg->setFont(messageStyle.font);
    msg->setTextColor(messageStyle.color);
    msg->setTextAlignment(TextAlignment::Centre);
    msg->setNumberOfLines(0);
    msg->setText(mMessage);
    box->addSubview(msg);
    // Two actions split the row into halves of 135; one action or stacked actions take the full
    // 270.
    const double bw = stacked || mActions.size() < 2 ? width : width / 2;
    for (std::size_t i = 0; i < mActions.size(); ++i) {
        const Rect f = stacked ? Rect{0, textH + 44.0 * double(i), width, 44}
                               : Rect{bw * double(i), textH, bw, 44};
        auto b = std::make_shared<Button>(Button::Type::System, f);
        b->setTitle(mActions[i].title);
        const Color accent = Color::fromRgb255(255, 72, 0);
        // Destructive actions use a red title, others the accent colour, and highlighted titles
        // turn grey; Cancel actions get a bold font.
        b->setTitleColor(mActions[i].style == ActionStyle::Destructive ? Color(1, 0.3, 0.3) : accent);
        b->setTitleColor(Color::grey(0.6), ControlState::Highlighted);
        if (mActions[i].style == ActionStyle::Cancel) b->titleLabel().setFont(Font::boldSystemFont(17));
        else b->titleLabel().setFont(Font::systemFont(17));
        // A thin grey border on each button draws the separators between the buttons and the text.
        b->updateLayer([](LayerStyle& l) {
            l.borderWidth = 0.5;
            l.borderColor = Color::grey(0.3);
        });
        // The button's action holds the alert weakly, because the alert owns the view that owns
        // the button; the static cast holds because the pointer came from this AlertController.
        std::weak_ptr<ViewController> weak = weak_from_this();
        b->addAction(
            [weak, i](Control&, const Event*) {
                if (auto self = std::static_pointer_cast<AlertController>(weak.lock())) self->triggerAction(i);
            },
            ControlEvent::TouchUpInside);
        box->addSubview(b);
    }
    setView(box);
}

}  // namespace platform::ui
