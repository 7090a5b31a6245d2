#pragma once
// Navigation and tab bar controllers, with their bar items.
//
// A navigation controller shows a bar (title, bar button items, a back button) over the top
// controller of its stack; push and pop slide the new view in over 0.3 s when animated. A tab bar
// controller shows one of its controllers above a bar of buttons.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class BarButtonItem {
public:
    enum class SystemItem { None, Done, Cancel, Edit, Save, Add };
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(std::string imageName, Action action = {});
    static std::shared_ptr<BarButtonItem> system(SystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    const std::string& title() const { return mTitle; }
    void setTitle(std::string title);
    const std::string& imageName() const { return mImage; }
    SystemItem systemItem() const { return mSystem; }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled);
    // An action that runs while `target` lives.
    void setAction(Action action) { mAction = std::move(action); }
    void setTarget(std::weak_ptr<void> target, Action action);
    const std::shared_ptr<View>& customView() const { return mCustom; }
    void setTintColor(std::optional<Color> color);
    // Runs the action as a tap would.
    void trigger();
    // The button that stands for the item in a bar (made on first use).
    std::shared_ptr<View> barView();

private:
    std::string mTitle;
    std::string mImage;
    SystemItem mSystem = SystemItem::None;
    bool mEnabled = true;
    Action mAction;
    bool mHasTarget = false;
    std::weak_ptr<void> mTarget;
    std::shared_ptr<View> mCustom;
    std::shared_ptr<Button> mButton;
    std::optional<Color> mTint;
};

class NavigationItem {
public:
    explicit NavigationItem(ViewController* owner) : mOwner(owner) {}
    // The item's title, or its controller's when it has none of its own.
    std::string title() const;
    void setTitle(std::string title);
    const std::shared_ptr<View>& titleView() const { return mTitleView; }
    void setTitleView(std::shared_ptr<View> view);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftItems() const { return mLeft; }
    const std::vector<std::shared_ptr<BarButtonItem>>& rightItems() const { return mRight; }
    void setLeftItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    void setRightItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    void setLeftItem(std::shared_ptr<BarButtonItem> item) { setLeftItems(item ? std::vector{item} : std::vector<std::shared_ptr<BarButtonItem>>{}); }
    void setRightItem(std::shared_ptr<BarButtonItem> item) { setRightItems(item ? std::vector{item} : std::vector<std::shared_ptr<BarButtonItem>>{}); }
    bool hidesBackButton() const { return mHidesBack; }
    void setHidesBackButton(bool hides);
    // Tells the bar showing the item to rebuild.
    void changed();

private:
    friend class NavigationController;
    ViewController* mOwner;
    std::string mTitle;
    std::shared_ptr<View> mTitleView;
    std::vector<std::shared_ptr<BarButtonItem>> mLeft, mRight;
    bool mHidesBack = false;
};

class NavigationBar : public View {
public:
    using View::View;
    PLATFORM_UI_CLASS(NavigationBar, View)
    static constexpr double kHeight = 44.0;

    void setBarTintColor(const Color& color) { setBackgroundColor(color); }
    void setTitleStyle(const Font& font, const Color& color);
    Label* titleLabel() const { return mTitle.get(); }
    Button* backButton() const { return mBack.get(); }
    // Shows the item, with a back button titled `backTitle` unless empty or hidden.
    void show(NavigationItem& item, const std::string& backTitle, std::function<void()> back);
    void layoutSubviews() override;

private:
    std::shared_ptr<Label> mTitle;
    std::shared_ptr<View> mTitleView;
    std::shared_ptr<Button> mBack;
    std::vector<std::shared_ptr<View>> mLeft, mRight;
    Font mTitleFont = Font::boldSystemFont(17);
    Color mTitleColor = Color::black();
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Returns the controller taken off (null at the root).
    std::shared_ptr<ViewController> popViewController(bool animated);
    void popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return mStack; }
    ViewController* topViewController() const { return mStack.empty() ? nullptr : mStack.back().get(); }
    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return mBarHidden; }
    void setNavigationBarHidden(bool hidden);
    // True while a push or pop slides.
    bool isTransitioning() const { return mTransitioning; }
    static constexpr double kSlideDuration = 0.3;

    void loadView() override;
    // Refreshes the bar for the top controller.
    void updateBar();

private:
    void layoutContent();
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool forward, bool animated,
                    std::vector<std::shared_ptr<ViewController>> removed);
    Rect contentFrameFor(const Rect& bounds) const;

    std::vector<std::shared_ptr<ViewController>> mStack;
    std::shared_ptr<NavigationBar> mBar;
    std::shared_ptr<View> mContent;
    bool mBarHidden = false;
    bool mTransitioning = false;
};

// What a tab's button shows: an image (drawn as it is, above the title) and a title.
struct TabBarItem {
    std::string title;
    std::string image;          // normal
    std::string selectedImage;  // selected; empty: the normal image
    int tag = 0;
};

class TabBarController : public ViewController {
public:
    TabBarController();
    // One item per controller, in order; a tab without an item shows its controller's title only.
    void setTabBarItems(std::vector<TabBarItem> items);
    const std::vector<TabBarItem>& tabBarItems() const { return mItems; }
    // Title font and colours of the tab buttons (normal and selected) and the bar's colour.
    void setTabTitleStyle(const Font& font, const Color& normal, const Color& selected);
    void setBarTintColor(const Color& color);
    // Height the tab images are drawn at (0: their own size).
    void setTabImageHeight(double height);
    // The button of a tab, or null before the view is loaded.
    Button* tabButton(std::size_t index) const;
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return mControllers; }
    std::size_t selectedIndex() const { return mSelected; }
    void setSelectedIndex(std::size_t index);
    ViewController* selectedViewController() const;
    View& tabBar() { return *mBar; }
    // Asked before a tab's button switches to it; told after.
    std::function<bool(std::size_t)> shouldSelect;
    std::function<void(std::size_t)> didSelect;
    static constexpr double kBarHeight = 49.0;

    void loadView() override;

private:
    void rebuildBar();
    std::vector<std::shared_ptr<ViewController>> mControllers;
    std::vector<TabBarItem> mItems;
    std::optional<Font> mTabFont;
    std::optional<Color> mTabNormal, mTabSelected;
    double mTabImageHeight = 0;
    std::size_t mSelected = 0;
    std::shared_ptr<View> mBar;
    std::shared_ptr<View> mContent;
};

}  // namespace platform::ui
