#pragma once
// The program browser: one tab per bank (Factory, Rev1, Rev2, User), each a list of its programs,
// with Save (over the current User program) and Save As (under a new name) in the navigation bar.
// The top bar wraps it in a navigation controller and shows it as a popover; it closes when
// "NotificationOfRequestCloseProgramList" is posted. Main thread only.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Navigation.h"
#include "ui/programs/MakeNameViewController.h"
#include "ui/programs/QZProgramListViewController.h"

#include <functional>
#include <memory>
#include <vector>

class ProgramListViewModel;

inline constexpr const char* kNotificationOfRequestCloseProgramList = "NotificationOfRequestCloseProgramList";

class QZProgramTabViewController final : public platform::ui::ViewController, public MakeNameViewControllerDelegate {
public:
    static constexpr int kNumTabs = 4;
    static constexpr double kSavedCloseDelay = 0.6;
    static constexpr double kNamePopDelay = 0.2;
    static constexpr const char* kNotSavedTitle = "Not Saved";
    static constexpr const char* kNotSavedMessage = "The program could not be saved.";

    QZProgramTabViewController();
    ~QZProgramTabViewController() override;

    // The browser in the navigation controller it is shown in: dark bar, white titles, the
    // accent colour for the bar's buttons.
    static std::shared_ptr<platform::ui::NavigationController> makeNavigationController(
        const std::shared_ptr<QZProgramTabViewController>& browser);

    void setViewModel(std::shared_ptr<ProgramListViewModel> viewModel);
    const std::shared_ptr<ProgramListViewModel>& viewModel() const { return mViewModel; }
    void setCloseHandler(std::function<void()> handler) { mCloseHandler = std::move(handler); }
    const std::function<void()>& closeHandler() const { return mCloseHandler; }
    platform::ui::TabBarController& tabBarController();
    const std::vector<std::shared_ptr<QZProgramListViewController>>& listControllerAr() const { return mLists; }
    int64_t uiIdiom() const { return mIdiom; }

    void saveAsButtonPushed();
    void saveButtonPushed();
    // True when a User program that exists is current.
    bool possibleToSave() const;
    QZProgramListViewController* getVcByBank(int64_t bank) const;
    // Position of the bank's list among the tabs (0 when none shows it).
    std::size_t getVcOrder(int64_t bank) const;
    void updateHeaderButtons();
    // Shows the tab of the current bank.
    void updatePageByBankChange();
    void addObserver();
    void removeObserver();
    // Editing mode of the User list (delete and move); the left bar button toggles it.
    void setUserListEditing(bool editing);

    // Edge that defers system gestures: the bottom.
    static constexpr int kPreferredScreenEdgesDeferringSystemGestures = 4;

    void makeNameView(MakeNameViewController& view, const std::string& name) override;
    void makeNameViewCancelButtonPushed(MakeNameViewController& view) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void popNameView();
    void showTabOfCurrentBank();
    void updateLeftButton();
    void showNotSaved();
    void requestClose();

    std::shared_ptr<ProgramListViewModel> mViewModel;
    std::function<void()> mCloseHandler;
    std::shared_ptr<platform::ui::TabBarController> mTabBar;
    std::vector<std::shared_ptr<QZProgramListViewController>> mLists;
    int64_t mIdiom = 0;
    double mScale = 1;
    platform::ui::Size mBrowserSize;  // the pop-over's size over the lists, while the name entry shows
    bool mObserving = false;
    std::vector<platform::RunLoop::TimerId> mTimers;
};
