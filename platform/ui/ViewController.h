#pragma once
// View controllers: a lazily made view, appearance notices, child controllers and presentation
// (full screen, popover, alert).
//
// Appearance: a controller's view appears when it enters a visible window and disappears when it
// leaves it; viewWillAppear runs before the view's subtree hears of the move (so a parent's comes
// before its children's) and viewDidAppear after (children's first), likewise for disappearing.
// Child controllers whose views lie inside their parent's view are told as part of the same move.
//
// Presentation: present() shows a controller over this one's window (in the window's
// presentation layer, whose coordinates are the fitted design canvas: sizes are in design points
// and everything presented is drawn at the canvas's scale); when this controller already presents one, that one is dismissed first
// without a report, so dismiss-then-present is one call. Dismissal by the program never calls the
// popover delegate's didDismiss; a touch outside a popover does (and the touch goes no further).

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class NavigationController;
class NavigationItem;
class PopoverPresentationController;
class TabBarController;
class Window;

enum class ModalPresentationStyle { FullScreen, OverFullScreen, Popover, Alert };

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // ---- the view ----
    // Made on first use by loadView, then viewDidLoad runs.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return mView != nullptr; }
    void setView(std::shared_ptr<View> view);
    // The default makes a plain view of the screen's size.
    virtual void loadView();
    virtual void viewDidLoad() {}

    // ---- appearance ----
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    bool isAppeared() const { return mAppearance == Appearance::Appeared; }

    // ---- children ----
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return mChildren; }
    ViewController* parentViewController() const { return mParent; }

    // ---- content ----
    const std::string& title() const { return mTitle; }
    virtual void setTitle(const std::string& title);
    Size preferredContentSize() const { return mPreferredSize; }
    // A presented popover follows its content's new size.
    void setPreferredContentSize(Size size);
    NavigationItem& navigationItem();
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    Window* window() const;

    // ---- presentation ----
    ModalPresentationStyle modalPresentationStyle() const { return mStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style);
    // Exists while the style is Popover; set its source and options before present().
    PopoverPresentationController* popoverPresentationController() const { return mPopover.get(); }
    void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing, this controller
    // itself from its presenter.
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return mPresented.get(); }
    ViewController* presentingViewController() const { return mPresenting; }
    // Duration of animated presentation and dismissal.
    static constexpr double kTransitionDuration = 0.3;

protected:
    // Called when the preferred content size changed.
    virtual void preferredContentSizeDidChange() {}

private:
    friend class View;
    friend class Window;
    friend class NavigationController;
    friend class TabBarController;
    friend class PopoverPresentationController;
    friend class PresentationLayerView;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    void viewWillMoveToWindow(Window* from, Window* to);
    void viewDidMoveToWindow(Window* from, Window* to);
    void dismissPresented(bool animated, bool reported, std::function<void()> completion);
    // Places what this controller presents in the presentation layer: a screen fills it, an
    // alert is centred in it, a popover is placed at its source. The one place that decides a
    // presentation's frame; run at presentation and whenever the layer is laid out.
    void layoutPresentation();
    // Lays out every presentation in a window's presentation layer.
    static void layoutPresentations(View& layer);

    std::shared_ptr<View> mView;
    std::vector<std::shared_ptr<ViewController>> mChildren;
    ViewController* mParent = nullptr;
    Window* mWindowOwner = nullptr;
    std::string mTitle;
    Size mPreferredSize;
    Appearance mAppearance = Appearance::Disappeared;
    std::unique_ptr<NavigationItem> mNavigationItem;
    ModalPresentationStyle mStyle = ModalPresentationStyle::FullScreen;
    std::shared_ptr<PopoverPresentationController> mPopover;
    std::shared_ptr<ViewController> mPresented;
    ViewController* mPresenting = nullptr;
    std::shared_ptr<View> mPresentationContainer;  // what present() put in the window for mPresented
};

enum ArrowDirection : unsigned {
    ArrowUp = 1,
    ArrowDown = 2,
    ArrowLeft = 4,
    ArrowRight = 8,
    ArrowAny = 15,
    ArrowUnknown = 0,
};

// What a popover's owner hears. Held weakly.
class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    // A touch outside asks first; false keeps the popover (the touch is still swallowed).
    virtual bool popoverShouldDismiss(PopoverPresentationController&) { return true; }
    // Only after a dismissal by a touch outside.
    virtual void popoverDidDismiss(PopoverPresentationController&) {}
};

class PopoverPresentationController {
public:
    explicit PopoverPresentationController(ViewController& presented) : mPresented(&presented) {}

    void setSourceView(const std::shared_ptr<View>& view) { mSourceView = view; }
    View* sourceView() const { return mSourceView.lock().get(); }
    // In the source view's coordinates; empty: the source view's bounds.
    void setSourceRect(const Rect& rect) { mSourceRect = rect; }
    const Rect& sourceRect() const { return mSourceRect; }
    void setPermittedArrowDirections(unsigned directions) { mPermitted = directions ? directions : ArrowAny; }
    unsigned permittedArrowDirections() const { return mPermitted; }
    // Where the arrow points after presentation.
    ArrowDirection arrowDirection() const { return mArrow; }
    // Views that stay playable while the popover is up (held weakly).
    void setPassthroughViews(std::vector<std::weak_ptr<View>> views) { mPassthrough = std::move(views); }
    const std::vector<std::weak_ptr<View>>& passthroughViews() const { return mPassthrough; }
    void setDelegate(std::weak_ptr<PopoverDelegate> delegate) { mDelegate = std::move(delegate); }
    void setBackgroundColor(const Color& color) { mBackground = color; }
    const Color& backgroundColor() const { return mBackground; }
    ViewController& presentedViewController() const { return *mPresented; }
    // The popover's frame in window coordinates (its box, arrow included).
    Rect frameInWindow() const;
    // The same in the presentation layer's coordinates (design points of the fitted canvas).
    Rect frameInCanvas() const { return mFrame; }
    // The source rectangle in window coordinates, and the point of the arrow's tip there (on the
    // box's edge towards the source, at the source's middle kept clear of the box's corners).
    Rect sourceInWindow() const;
    Point arrowTipInWindow() const;
    // The popovers presented in a window, frontmost last.
    static std::vector<PopoverPresentationController*> presentedIn(Window& window);

    static constexpr double kArrowSize = 13.0;
    static constexpr double kMargin = 10.0;
    static constexpr double kCornerRadius = 13.0;

    // The room the popover keeps inside, as distances from the window's edges in design points
    // (kMargin on every side unless set): a bar that should stay in view is kept out of it.
    void setLayoutMargins(const EdgeInsets& margins) { mMargins = margins; }
    const EdgeInsets& layoutMargins() const { return mMargins; }
    // Where the window leaves less room than the content asks for, the box is made smaller; a
    // fitter picks the content height to use in the room there is (whole rows of a list, say),
    // every time the popover is placed. It gets the room's height and returns at most that.
    void setContentHeightFitter(std::function<double(double room)> fitter) { mHeightFitter = std::move(fitter); }

    // Placement for content of a size under the source rectangle: the first permitted direction
    // (up, down, left, right) whose popover fits the window, clamped to its margins; where none
    // fits, the one with the most room, the box made smaller to fit.
    static Rect place(const Rect& source, Size content, unsigned permitted, Size window, ArrowDirection* arrow,
                      const EdgeInsets& margins = EdgeInsets::all(kMargin));

private:
    friend class ViewController;
    friend class PopoverBackdrop;
    friend class PopoverContainerView;
    bool isPassthrough(Point windowPoint) const;
    void touchedOutside();
    // Places the box in the presentation layer from the source's place and the content's size.
    void placeIn(View& layer);

    ViewController* mPresented;
    std::weak_ptr<View> mSourceView;
    Rect mSourceRect;
    unsigned mPermitted = ArrowAny;
    ArrowDirection mArrow = ArrowUnknown;
    std::vector<std::weak_ptr<View>> mPassthrough;
    std::weak_ptr<PopoverDelegate> mDelegate;
    Color mBackground = Color::grey(33.0 / 255.0);
    EdgeInsets mMargins = EdgeInsets::all(kMargin);
    std::function<double(double)> mHeightFitter;
    Rect mFrame;
    std::shared_ptr<View> mContainer;
};

// An alert: a title, a message and buttons; presented with present(). A button runs its
// handler after the alert has gone.
class AlertController : public ViewController {
public:
    enum class ActionStyle { Default, Cancel, Destructive };
    struct Action {
        std::string title;
        ActionStyle style = ActionStyle::Default;
        std::function<void()> handler;
    };

    AlertController(std::string title, std::string message);
    void addAction(Action action);
    const std::vector<Action>& actions() const { return mActions; }
    const std::string& message() const { return mMessage; }
    // Presses a button as a tap would.
    void triggerAction(std::size_t index);
    void loadView() override;

private:
    std::string mMessage;
    std::vector<Action> mActions;
};

}  // namespace platform::ui
