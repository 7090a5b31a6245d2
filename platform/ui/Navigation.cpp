/*
 * Implements a stack-based navigation controller, a tab bar controller, and the bar button items
 * and navigation bar they display. A NavigationController changes mStack first. Once its view is
 * loaded, it calls transition to swap the top controller's view inside the content area, then
 * updateBar to rebuild the NavigationBar from the top controller's NavigationItem. Each
 * NavigationItem setter calls changed(), which rebuilds the bar only while the item's owner is on
 * top. A BarButtonItem builds its Button lazily in barView and routes that button's taps back to
 * trigger. A TabBarController keeps one controller's view in its content area and rebuilds one bar
 * button per controller whenever the controllers, items or styles change.
 */
#include "platform/ui/Navigation.h"

#include "platform/ui/Application.h"
#include "platform/ui/ContainerView.h"

#include <algorithm>

namespace platform::ui {

// ---- BarButtonItem ----

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->mTitle = std::move(title);
    item->mAction = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::string imageName, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->mImage = std::move(imageName);
    item->mAction = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::system(SystemItem which, Action action) {
    // Indexed by the enum's integer value, so this list must stay in SystemItem's order: None gets
    // an empty title and Add, at index 5, gets "+".
    static const char* const kTitles[] = {"", "Done", "Cancel", "Edit", "Save", "+"};
    auto item = withTitle(kTitles[int(which)], std::move(action));
    // A system item is an ordinary titled item that also remembers which system item it is;
    // barView uses this to give Done a bold font.
    item->mSystem = which;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->mCustom = std::move(view);
    return item;
}

void BarButtonItem::setTitle(std::string title) {
    mTitle = std::move(title);
    // Only a button already built by barView is updated here; before that, the new title is simply
    // read when the button is made.
    if (mButton) {
        mButton->setTitle(mTitle);
        mButton->sizeToFit();
    }
}

void BarButtonItem::setEnabled(bool enabled) {
    mEnabled = enabled;
    if (mButton) mButton->setEnabled(enabled);
}

void BarButtonItem::setTarget(std::weak_ptr<void> target, Action action) {
    // mHasTarget ties the action to the target's lifetime: once the weak pointer expires, trigger
    // skips the action even though mAction is still stored.
    mHasTarget = true;
    mTarget = std::move(target);
    mAction = std::move(action);
}

void BarButtonItem::setTintColor(std::optional<Color> color) {
    mTint = color;
    if (mButton) mButton->setTintColor(color);
}

void BarButtonItem::trigger() {
    // Disabled items and items without an action do nothing; taps on the bar button also arrive
    // here, so these checks apply to taps as well.
    if (!mEnabled || !mAction) return;
    if (mHasTarget && mTarget.expired()) return;
    // The action is copied before it is called, so an action that calls setAction or setTarget on
    // its own item does not destroy the function that is running.
    auto action = mAction;
    action(*this);
}

std::shared_ptr<View> BarButtonItem::barView() {
    // A custom view is returned as it is; no Button is made and trigger is never wired to it.
    if (mCustom) return mCustom;
    // The button is made once and cached, so later setTitle, setEnabled and setTintColor calls
    // reach it, and each rebuild of the bar reuses the same view.
    if (!mButton) {
        mButton = std::make_shared<Button>(Button::Type::System);
        mButton->setTintColor(mTint);  // before the title, whose colour follows the tint
        if (!mImage.empty()) mButton->setImage(mImage);
        if (!mTitle.empty()) mButton->setTitle(mTitle);
        // Done items get a bold 17-point font; every other item gets a regular 17-point font.
        mButton->titleLabel().setFont(mSystem == SystemItem::Done ? Font::boldSystemFont(17) : Font::systemFont(17));
        mButton->setEnabled(mEnabled);
        mButton->setTintColor(mTint);
        mButton->setContentEdgeInsets({0, 6, 0, 6});
        mButton->sizeToFit();
        BarButtonItem* self = this;  // the item owns the button
        // Taps go through trigger, so the enabled flag and the expired-target check decide whether
        // the action runs.
        mButton->addAction([self](Control&, const Event*) { self->trigger(); }, ControlEvent::TouchUpInside);
    }
    return mButton;
}

// ---- NavigationItem ----

std::string NavigationItem::title() const { return mTitle.empty() && mOwner ? mOwner->title() : mTitle; }

void NavigationItem::setTitle(std::string title) {
    mTitle = std::move(title);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    mTitleView = std::move(view);
    changed();
}

void NavigationItem::setLeftItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    mLeft = std::move(items);
    changed();
}

void NavigationItem::setRightItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    mRight = std::move(items);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    mHidesBack = hides;
    changed();
}

void NavigationItem::changed() {
    // The bar is rebuilt only while the owner is the top controller of its navigation controller;
    // an item lower in the stack is picked up later, when a pop makes it the top and updateBar
    // runs.
    if (!mOwner) return;
    if (NavigationController* nav = mOwner->navigationController(); nav && nav->topViewController() == mOwner)
        nav->updateBar();
}

// ---- NavigationBar ----

void NavigationBar::setTitleStyle(const Font& font, const Color& color) {
    // The style is stored so that show applies it when it first makes the title label, and it is
    // applied at once if the label already exists.
    mTitleFont = font;
    mTitleColor = color;
    if (mTitle) {
        mTitle->setFont(font);
        mTitle->setTextColor(color);
    }
}

// Every view from the previously shown item is taken out first; the title label is made once and
// kept, the back button is made fresh on each call, and item views are re-added in order into
// mLeft and mRight for layoutSubviews.
void NavigationBar::show(NavigationItem& item, const std::string& backTitle, std::function<void()> back) {
    for (auto& v : mLeft) v->removeFromSuperview();
    for (auto& v : mRight) v->removeFromSuperview();
    mLeft.clear();
    mRight.clear();
    if (mTitleView) mTitleView->removeFromSuperview();
    if (mBack) mBack->removeFromSuperview();
    mBack.reset();
    if (!mTitle) {
        mTitle = std::make_shared<Label>();
        mTitle->setTextAlignment(TextAlignment::Centre);
        mTitle->setFont(mTitleFont);
        mTitle->setTextColor(mTitleColor);
        addSubview(mTitle);
    }
    mTitleView = item.titleView();
    // A title view hides the label, but the label's text is still set, so titleLabel() keeps
    // reporting the item's title.
    mTitle->setHidden(mTitleView != nullptr);
    mTitle->setText(item.title());
    if (mTitleView) addSubview(mTitleView);
    // A back button appears only when a controller lies beneath the top (a non-empty backTitle),
    // the item does not hide it, and the item has no left items of its own, which would take its
    // place.
    if (!backTitle.empty() && !item.hidesBackButton() && item.leftItems().empty()) {
        mBack = std::make_shared<Button>(Button::Type::System);
        mBack->setTitle("\u2039 " + backTitle);
        mBack->titleLabel().setFont(Font::systemFont(17));
        mBack->setContentEdgeInsets({0, 6, 0, 6});
        mBack->sizeToFit();
        // back is captured by value; updateBar passes a closure that pops the top controller with
        // animation.
        mBack->addAction([back](Control&, const Event*) { back(); }, ControlEvent::TouchUpInside);
        addSubview(mBack);
        // Stored in mLeft so that layoutSubviews places it at the left edge like any left item.
        mLeft.push_back(mBack);
    }
    for (auto& i : item.leftItems()) {
        auto v = i->barView();
        addSubview(v);
        mLeft.push_back(v);
    }
    for (auto& i : item.rightItems()) {
        auto v = i->barView();
        addSubview(v);
        mRight.push_back(v);
    }
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    const Rect b = bounds();
    // Left views are placed left to right from an 8-point margin with 4-point gaps, and right
    // views right to left from width minus 8; each keeps its size and is centred vertically.
    double left = 8, right = b.width() - 8;
    for (auto& v : mLeft) {
        const Size s = v->bounds().size;
        v->setFrame({left, (b.height() - s.height) / 2, s.width, s.height});
        left += s.width + 4;
    }
    for (auto& v : mRight) {
        const Size s = v->bounds().size;
        right -= s.width;
        v->setFrame({right, (b.height() - s.height) / 2, s.width, s.height});
        right -= 4;
    }
    // The title band is symmetric about the bar's centre and uses the wider side: on a 320-wide
    // bar with a 50-wide left view and a 40-wide right view, left = 62 and right = 268, so side =
    // max(62, 52) = 62 and the band is x 62, width 196.
    const double side = std::max(left, b.width() - right);
    const Rect titleRect{side, 0, std::max(0.0, b.width() - 2 * side), b.height()};
    if (mTitle) mTitle->setFrame(titleRect);
    if (mTitleView) {
        const Size s = mTitleView->bounds().size;
        // A title view keeps its own size and is centred on the whole bar, not on the title band.
        mTitleView->setFrame({b.midX() - s.width / 2, (b.height() - s.height) / 2, s.width, s.height});
    }
}

// ---- NavigationController ----

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    // Without a loaded view, setViewControllers only records the stack and adopts the child;
    // loadView puts the top view on screen later.
    if (root) setViewControllers({root});
}

NavigationBar& NavigationController::navigationBar() {
    // view() is called first so that mBar, which only loadView creates, exists before it is
    // dereferenced.
    view();
    return *mBar;
}

void NavigationController::loadView() {
    auto v = std::make_shared<ContainerView>(Rect::ofSize(Screen::main().size));
    NavigationController* self = this;  // the controller owns its view
    // Each layout pass of the container refits the bar, the content area and the visible
    // controller's view.
    v->onLayout = [self] { self->layoutContent(); };
    v->setClipsToBounds(true);
    mBar = std::make_shared<NavigationBar>(Rect{0, 0, v->bounds().width(), NavigationBar::kHeight});
    mBar->setBackgroundColor(Color::grey(0.97));
    mContent = std::make_shared<View>(contentFrameFor(v->bounds()));
    mContent->setClipsToBounds(true);
    v->addSubview(mContent);
    // The bar is added after the content, so it is the later sibling and sits above the content.
    v->addSubview(mBar);
    setView(v);
    // Controllers pushed before the view existed only entered mStack; the top one's view is placed
    // now, filling the content area.
    if (!mStack.empty()) {
        auto top = mStack.back();
        top->view()->setFrame(mContent->bounds());
        mContent->addSubview(top->view());
    }
    updateBar();
}

Rect NavigationController::contentFrameFor(const Rect& b) const {
    // With the bar hidden the content fills the view; otherwise it starts 44 points down and its
    // height is clamped, so a view 30 points tall gets content height 0.
    return mBarHidden ? b : Rect{0, NavigationBar::kHeight, b.width(), std::max(0.0, b.height() - NavigationBar::kHeight)};
}

void NavigationController::layoutContent() {
    // Guards against calls from setNavigationBarHidden before the view has been loaded.
    if (!isViewLoaded()) return;
    const Rect b = view()->bounds();
    mBar->setFrame({0, 0, b.width(), NavigationBar::kHeight});
    mBar->setHidden(mBarHidden);
    mContent->setFrame(contentFrameFor(b));
    // During an animated slide the views are moved by their centres, and resetting their frames
    // would snap them into place; the completion in transition calls layoutContent again after
    // clearing mTransitioning.
    if (!mTransitioning)
        for (auto& v : mContent->subviews()) v->setFrame(mContent->bounds());
}

void NavigationController::setNavigationBarHidden(bool hidden) {
    mBarHidden = hidden;
    layoutContent();
}

void NavigationController::updateBar() {
    // Nothing to show before loading or with an empty stack; loadView calls this again once the
    // view exists.
    if (!isViewLoaded() || mStack.empty()) return;
    ViewController* top = mStack.back().get();
    // The back title is the title of the controller just beneath the top, or "Back" when that
    // title is empty; with a single controller it is empty, which show takes to mean no back
    // button.
    const std::string backTitle = mStack.size() > 1 ? [&] {
        std::string t = mStack[mStack.size() - 2]->navigationItem().title();
        return t.empty() ? std::string("Back") : t;
    }()
                                                    : std::string();
    NavigationController* self = this;
    mBar->show(top->navigationItem(), backTitle, [self] { self->popViewController(true); });
}

// Old controllers missing from the new list are detached at once, except the old top, whose view
// may still be on screen; that one is detached later by transition through its removed list.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    auto old = mStack;
    auto from = old.empty() ? nullptr : old.back();
    for (auto& c : old)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end() && c != from) c->removeFromParentViewController();
    mStack.clear();
    // Each controller in the new list is adopted in order, and the last one becomes the top.
    for (auto& c : controllers) {
        addChildViewController(c);
        mStack.push_back(c);
    }
    if (!isViewLoaded()) return;
    auto to = mStack.empty() ? nullptr : mStack.back();
    // Views are swapped, without animation, only when the top controller actually changes;
    // updateBar runs either way, because titles beneath the top may have changed.
    if (to != from) {
        std::vector<std::shared_ptr<ViewController>> removed;
        // The old top is detached only if it is not kept somewhere in the new stack.
        if (from && std::find(mStack.begin(), mStack.end(), from) == mStack.end()) removed.push_back(from);
        transition(from, to, true, false, removed);
    }
    updateBar();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    // Null controllers and controllers already on the stack are ignored, so no controller can
    // appear twice.
    if (!controller || std::find(mStack.begin(), mStack.end(), controller) != mStack.end()) return;
    auto from = mStack.empty() ? nullptr : mStack.back();
    addChildViewController(controller);
    mStack.push_back(controller);
    if (isViewLoaded()) {
        // Pending layout is applied first, so the content bounds that transition reads for the new
        // view's frame and the slide distance are current.
        view()->layoutIfNeeded();
        transition(from, controller, true, animated, {});
        updateBar();
    }
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped: with fewer than two controllers the stack is unchanged and null is
    // returned.
    if (mStack.size() < 2) return nullptr;
    auto from = mStack.back();
    mStack.pop_back();
    auto to = mStack.back();
    if (isViewLoaded()) {
        view()->layoutIfNeeded();
        transition(from, to, false, animated, {from});
        updateBar();
    } else {
        // Without a view there is nothing to slide, so the controller is only detached.
        from->removeFromParentViewController();
    }
    return from;
}

void NavigationController::popToRootViewController(bool animated) {
    if (mStack.size() < 2) return;
    auto from = mStack.back();
    // Every controller above the root is detached after the transition, but only the current top's
    // view slides out; the others' views are not in the content area.
    std::vector<std::shared_ptr<ViewController>> removed(mStack.begin() + 1, mStack.end());
    mStack.resize(1);
    if (isViewLoaded()) {
        transition(from, mStack.front(), false, animated, removed);
        updateBar();
    } else {
        for (auto& c : removed) c->removeFromParentViewController();
    }
}

void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      bool forward, bool animated, std::vector<std::shared_ptr<ViewController>> removed) {
    // removed is captured by copy so the list outlives this call and reaches the animation's
    // completion.
    auto finishRemoval = [removed] {
        for (auto& c : removed) c->removeFromParentViewController();
    };
    // An empty stack only clears the old view and detaches the removed controllers.
    if (!to) {
        if (from) from->view()->removeFromSuperview();
        finishRemoval();
        return;
    }
    const Rect area = mContent->bounds();
    auto toView = to->view();
    toView->setFrame(area);
    // When the old view is showing, a push puts the new view above it, while a pop puts it
    // beneath, so the leaving view slides off over it.
    if (from && from->isViewLoaded() && from->view()->superview() == mContent.get()) {
        if (forward)
            mContent->addSubview(toView);
        else
            mContent->insertSubviewBelow(toView, from->view().get());
    } else {
        mContent->addSubview(toView);
    }
    // The swap is immediate when no animation is asked for, when there is no old view to slide, or
    // when the content is not in a window.
    if (!animated || !from || !from->isViewLoaded() || !mContent->window()) {
        // If from and to are the same controller, its view has just been re-added and must stay.
        if (from && from->isViewLoaded() && from != to) from->view()->removeFromSuperview();
        finishRemoval();
        return;
    }
    auto fromView = from->view();
    const double w = area.width();
    const Point centre = area.centre();
    mTransitioning = true;
    // The new view starts off screen: on a 320-wide area centred at x 160, a push starts it at x
    // 480 and a pop starts it at about x 53, a third of the width to the left.
    View::performWithoutAnimation([&] { toView->setCenter({centre.x + (forward ? w : -w / 3), centre.y}); });
    // A weak pointer keeps the completion from holding the controller alive; if the controller is
    // gone, only the view clean-up and detaching run.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    View::animate(
        kSlideDuration,
        [&] {
            toView->setCenter(centre);
            // A push moves the old view a third of the width left, to about x 53; a pop moves it
            // fully off to the right, to x 480.
            fromView->setCenter({centre.x + (forward ? -w / 3 : w), centre.y});
        },
        [weakSelf, fromView, centre, finishRemoval](bool) {
            fromView->removeFromSuperview();
            // The leaving view's centre is restored without animation, so that view starts from
            // its normal place if it is shown again.
            View::performWithoutAnimation([&] { fromView->setCenter(centre); });
            finishRemoval();
            if (auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock())) {
                self->mTransitioning = false;
                // The content area may have changed size during the slide (a pop-over that took
                // its new preferred size): the view that stays fills it again.
                self->layoutContent();
            }
        });
}

// ---- TabBarController ----

TabBarController::TabBarController() = default;

void TabBarController::loadView() {
    // The content fills the view above a 49-point bar at the bottom; on each layout the bar's
    // subviews share its width equally, so a 375-wide bar with 3 buttons gives widths of 125 at x
    // 0, 125 and 250.
    auto v = std::make_shared<ContainerView>(Rect::ofSize(Screen::main().size));
    TabBarController* self = this;  // the controller owns its view
    v->onLayout = [self] {
        const Rect b = self->view()->bounds();
        self->mContent->setFrame({0, 0, b.width(), std::max(0.0, b.height() - kBarHeight)});
        self->mBar->setFrame({0, b.height() - kBarHeight, b.width(), kBarHeight});
        const std::size_t n = self->mBar->subviews().size();
        for (std::size_t i = 0; i < n; ++i)
            self->mBar->subviews()[i]->setFrame({b.width() / double(n) * double(i), 0, b.width() / double(n), kBarHeight});
        // Every content subview is refitted; normally this is only the selected controller's view.
        for (auto& c : self->mContent->subviews()) c->setFrame(self->mContent->bounds());
    };
    const Rect b = v->bounds();
    mContent = std::make_shared<View>(Rect{0, 0, b.width(), b.height() - kBarHeight});
    mBar = std::make_shared<View>(Rect{0, b.height() - kBarHeight, b.width(), kBarHeight});
    mBar->setBackgroundColor(Color::grey(0.97));
    v->addSubview(mContent);
    v->addSubview(mBar);
    setView(v);
    // The bar is built before the selected view is added, using the bar frame set just above.
    rebuildBar();
    if (auto* c = selectedViewController()) {
        c->view()->setFrame(mContent->bounds());
        mContent->addSubview(c->view());
    }
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    // The old selected view is taken off, every old controller is detached, and the selection
    // resets to the first tab.
    if (auto* old = selectedViewController(); old && old->isViewLoaded()) old->view()->removeFromSuperview();
    for (auto& c : mControllers) c->removeFromParentViewController();
    mControllers = std::move(controllers);
    for (auto& c : mControllers) addChildViewController(c);
    mSelected = 0;
    // Before loading, the new controllers are only recorded; loadView builds the bar and shows the
    // selection.
    if (!isViewLoaded()) return;
    rebuildBar();
    if (auto* c = selectedViewController()) {
        c->view()->setFrame(mContent->bounds());
        mContent->addSubview(c->view());
    }
}

ViewController* TabBarController::selectedViewController() const {
    // mSelected can point past the end, for example after an empty list is set; the result is then
    // null.
    return mSelected < mControllers.size() ? mControllers[mSelected].get() : nullptr;
}

void TabBarController::setSelectedIndex(std::size_t index) {
    // Out-of-range or unchanged indices are ignored, so no views are swapped and no buttons are
    // restyled.
    if (index >= mControllers.size() || index == mSelected) return;
    if (isViewLoaded()) {
        if (auto* old = selectedViewController(); old && old->isViewLoaded()) old->view()->removeFromSuperview();
    }
    mSelected = index;
    if (isViewLoaded()) {
        auto v = mControllers[index]->view();
        v->setFrame(mContent->bounds());
        mContent->addSubview(v);
        // Buttons line up with controllers by index because rebuildBar adds exactly one per
        // controller, in order.
        for (std::size_t i = 0; i < mBar->subviews().size(); ++i)
            if (auto* b = dynamic_cast<Button*>(mBar->subviews()[i].get())) b->setSelected(i == index);
    }
}

namespace {

// A tab's button: the image above the title, both centred.
class TabBarButton : public Button {
public:
    TabBarButton(const Rect& frame, double imageHeight) : Button(Type::Custom, frame), mImageHeight(imageHeight) {}
    PLATFORM_UI_CLASS(TabBarButton, Button)
    void layoutSubviews() override {
        const Rect b = bounds();
        Size img = currentImage().empty() ? Size{} : imageView().imageSize();
        // The image is scaled to mImageHeight, keeping its aspect ratio: a 48×32 image at height
        // 24 becomes 36×24; a height of 0 keeps its own size.
        if (mImageHeight > 0 && img.height > 0) img = {img.width * mImageHeight / img.height, mImageHeight};
        const double titleHeight = currentTitle().empty() ? 0.0 : 15.0;
        // The image and the 15-point title are centred together, with the top at least 2 points
        // down: in a 49-point bar with a 24-point image, top = 5.
        const double top = std::max(2.0, (b.height() - img.height - titleHeight) / 2);
        imageView().setFrame({b.midX() - img.width / 2, top, img.width, img.height});
        titleLabel().setFrame({0, top + img.height, b.width(), titleHeight});
        titleLabel().setTextAlignment(TextAlignment::Centre);
    }

private:
    double mImageHeight;
};

}  // namespace

void TabBarController::setTabBarItems(std::vector<TabBarItem> items) {
    mItems = std::move(items);
    // Before loading, the items are only stored; loadView's rebuildBar uses them.
    if (isViewLoaded()) rebuildBar();
}

void TabBarController::setTabTitleStyle(const Font& font, const Color& normal, const Color& selected) {
    mTabFont = font;
    mTabNormal = normal;
    mTabSelected = selected;
    if (isViewLoaded()) rebuildBar();
}

void TabBarController::setBarTintColor(const Color& color) {
    // view() is called so that mBar, created by loadView, exists before use.
    view();
    mBar->setBackgroundColor(color);
}

void TabBarController::setTabImageHeight(double height) {
    mTabImageHeight = height;
    if (isViewLoaded()) rebuildBar();
}

Button* TabBarController::tabButton(std::size_t index) const {
    // Null before the bar exists or for indices past the last button.
    if (!mBar || index >= mBar->subviews().size()) return nullptr;
    return dynamic_cast<Button*>(mBar->subviews()[index].get());
}

void TabBarController::rebuildBar() {
    // The subview list is copied first, because removeFromSuperview changes mBar's subviews while
    // the loop runs.
    for (auto& v : std::vector<std::shared_ptr<View>>(mBar->subviews())) v->removeFromSuperview();
    if (mControllers.empty()) return;
    // Every tab gets the same width; the onLayout closure in loadView recomputes the widths when
    // the view resizes.
    const double w = mBar->bounds().width() / double(mControllers.size());
    for (std::size_t i = 0; i < mControllers.size(); ++i) {
        const Rect frame{w * double(i), 0, w, kBarHeight};
        std::shared_ptr<Button> b;
        // A tab with an item gets a custom image-and-title button; a tab past the end of mItems
        // gets a system button showing its controller's title.
        if (i < mItems.size()) {
            const TabBarItem& item = mItems[i];
            b = std::make_shared<TabBarButton>(frame, mTabImageHeight);
            b->setTitle(item.title.empty() ? mControllers[i]->title() : item.title);
            b->setAdjustsImageWhenHighlighted(false);
            if (!item.image.empty()) b->setImage(item.image);
            // The selected image falls back to the normal one, and it is also set for the
            // selected-and-highlighted state, so pressing the current tab keeps its image.
            const std::string& selected = item.selectedImage.empty() ? item.image : item.selectedImage;
            if (!selected.empty()) {
                b->setImage(selected, ControlState::Selected);
                b->setImage(selected, ControlState::Selected | ControlState::Highlighted);
            }
            b->setTag(item.tag);
        } else {
            b = std::make_shared<Button>(Button::Type::System, frame);
            b->setTitle(mControllers[i]->title());
        }
        if (mTabFont) b->titleLabel().setFont(*mTabFont);
        // Unset colours default to grey 0.55 for normal titles and the bar's tint for selected
        // ones.
        const Color normal = mTabNormal.value_or(Color::grey(0.55));
        const Color selected = mTabSelected.value_or(mBar->tintColor());
        b->setTitleColor(normal);
        b->setTitleColor(selected, ControlState::Selected);
        b->setTitleColor(selected, ControlState::Selected | ControlState::Highlighted);
        b->setSelected(i == mSelected);
        TabBarController* self = this;
        b->addAction(
            [self, i](Control&, const Event*) {
                // shouldSelect can veto a tap; didSelect is still called when the tapped tab was
                // already selected, even though setSelectedIndex then changes nothing.
                if (self->shouldSelect && !self->shouldSelect(i)) return;
                self->setSelectedIndex(i);
                if (self->didSelect) self->didSelect(i);
            },
            ControlEvent::TouchUpInside);
        mBar->addSubview(b);
    }
}

}  // namespace platform::ui
