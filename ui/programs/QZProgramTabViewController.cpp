/*
 * Builds the program browser: a tab bar holding one list controller per bank, a view sized to the
 * design canvas, and navigation-bar buttons (Save, Save As, Edit/Done) that follow the current
 * program and the selected tab. While visible it observes the bank-change notification and jumps
 * to the current bank's tab. Save overwrites the current User program; Save As pushes a name entry
 * whose delegate callbacks save under the new name and pop it after a short delay. Closures
 * capture weak references, and delayed work is kept as timer ids that the destructor cancels. The
 * controller must be owned by a shared_ptr, because several methods call shared_from_this.
 */
#include "ui/programs/QZProgramTabViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "programs/ProgramListViewModel.h"
#include "ui/programs/FillingView.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace {
const Color kDark = Color::grey(33.0 / 255.0);
const Color kAccent = Color(1.0, 72.0 / 255.0, 0.0);
// Observed only between addObserver and removeObserver; each post re-selects the tab of the
// current bank.
constexpr const char* kBankChange = "NotificationOfRequestUpdateScreenByBankChange";

struct TabInfo {
    const char* title;
    const char* image;
};
std::shared_ptr<BarButtonItem> accented(std::shared_ptr<BarButtonItem> item) {
    item->setTintColor(kAccent);
    return item;
}

// Indexed by bank number, so bank 3 is User, the bank that canMove and possibleToSave test for;
// each image name gets "_Tab_Off" or "_Tab_On" appended.
constexpr TabInfo kTabs[] = {{"Factory", "Veldrin_Factory"}, {"Rev1", "Veldrin_Rev1"}, {"Rev2", "Veldrin_Rev2"}, {"User", "Veldrin_User"}};
}  // namespace

QZProgramTabViewController::QZProgramTabViewController() {
    const Idiom idiom = Screen::main().idiom;
    // 1 on Pad, 0 otherwise; viewDidLoad shrinks the tab images only when this is 0.
    mIdiom = idiom == Idiom::Pad ? 1 : 0;
}

QZProgramTabViewController::~QZProgramTabViewController() {
    removeObserver();
    // Cancelling keeps a pending Saved-close or name-pop timer from firing after the browser is
    // gone.
    for (auto id : mTimers) platform::mainQueue().cancelTimer(id);
}

std::shared_ptr<NavigationController> QZProgramTabViewController::makeNavigationController(
    const std::shared_ptr<QZProgramTabViewController>& browser) {
    auto nav = std::make_shared<NavigationController>(browser);
    nav->navigationBar().setBarTintColor(kDark);
    nav->navigationBar().setTitleStyle(Font::boldSystemFont(17), Color::white());
    nav->navigationBar().setTintColor(kAccent);
    nav->view()->setBackgroundColor(kDark);
    // Loads the browser's view so loadView has set its preferred size before the size is copied to
    // the navigation controller.
    browser->view();
    nav->setPreferredContentSize(browser->preferredContentSize());
    return nav;
}

void QZProgramTabViewController::setViewModel(std::shared_ptr<ProgramListViewModel> viewModel) {
    mViewModel = std::move(viewModel);
    // Lists made later in viewDidLoad take mViewModel when they are constructed.
    for (auto& l : mLists) l->setViewModel(mViewModel);
}

TabBarController& QZProgramTabViewController::tabBarController() {
    // Loading the view runs viewDidLoad, which creates mTabBar, so the returned reference is not
    // to a null pointer.
    view();
    return *mTabBar;
}

void QZProgramTabViewController::loadView() {
    // The browser is presented over the fitted design canvas: its size is in design points, taken
    // from the device class's own screen (667 x 375 or 1024 x 768), whatever size the window has.
    const Screen& screen = Screen::main();
    const double canvasHeight = (screen.idiom == Idiom::Phone ? Screen::phone(1) : Screen::tablet(1)).size.height;
    double height;
    if (screen.idiom == Idiom::Phone) {
        // Phone example: a 375-point canvas gives a scale of min(1, 375/480) = 0.78125, a width of
        // trunc(0.78125 * 350) = 273, and a height of trunc(375 * 0.55) = 206.
        mScale = std::min(1.0, canvasHeight / 480.0);
        height = canvasHeight * double(0.55f);
    } else if (screen.idiom == Idiom::Pad) {
        mScale = 1;
        // Pad example: a 768-point canvas gives a height of 384 and a width of 350.
        height = canvasHeight / 2;
    } else {
        mScale = 1;
        height = canvasHeight;
    }
    const Rect frame{0, 0, std::trunc(mScale * 350), std::trunc(height)};
    auto v = std::make_shared<FillingView>(frame);
    v->setBackgroundColor(kDark);
    setView(v);
    setPreferredContentSize(frame.size);
}

void QZProgramTabViewController::viewDidLoad() {
    mTabBar = std::make_shared<TabBarController>();
    std::vector<std::shared_ptr<ViewController>> controllers;
    std::vector<TabBarItem> items;
    // Tabs are built in bank order, so a bank's tab index equals its bank number; the bank number
    // is also the item's tag.
    for (int bank = 0; bank < kNumTabs; ++bank) {
        auto list = std::make_shared<QZProgramListViewController>(mViewModel, bank);
        list->setTitle(kTabs[bank].title);
        mLists.push_back(list);
        controllers.push_back(list);
        items.push_back({kTabs[bank].title, std::string(kTabs[bank].image) + "_Tab_Off",
                         std::string(kTabs[bank].image) + "_Tab_On", bank});
    }
    mTabBar->setViewControllers(controllers);
    mTabBar->setTabBarItems(items);
    mTabBar->setTabTitleStyle(Font::systemFont(13), Color::white(), kAccent);
    mTabBar->setBarTintColor(Color::grey(53.0 / 255.0));
    if (mIdiom == 0) mTabBar->setTabImageHeight(TabBarController::kBarHeight * double(0.6122449f));
    addChildViewController(mTabBar);
    // Fills the browser's view; viewWillAppear sets the frame again in case the bounds have
    // changed since.
    mTabBar->view()->setFrame(view()->bounds());
    view()->addSubview(mTabBar->view());
    std::weak_ptr<QZProgramTabViewController> self =
        std::static_pointer_cast<QZProgramTabViewController>(shared_from_this());
    // Any tab change rebuilds the left button, which also ends User editing when the User tab is
    // left.
    mTabBar->didSelect = [self](std::size_t) {
        if (auto s = self.lock()) s->updateLeftButton();
    };
}

void QZProgramTabViewController::viewWillAppear(bool) {
    mTabBar->view()->setFrame(view()->bounds());
    updateHeaderButtons();
    addObserver();
    showTabOfCurrentBank();
}

void QZProgramTabViewController::viewWillDisappear(bool) { removeObserver(); }

void QZProgramTabViewController::addObserver() {
    // viewWillAppear can run many times, and the guard keeps the handler from being registered
    // twice.
    if (mObserving) return;
    mObserving = true;
    std::weak_ptr<QZProgramTabViewController> self =
        std::static_pointer_cast<QZProgramTabViewController>(shared_from_this());
    // A weak capture, so the notification center's handler does not keep the controller alive.
    platform::NotificationCenter::defaultCenter().addObserver(this, kBankChange, [self](const platform::Notification&) {
        if (auto s = self.lock()) s->updatePageByBankChange();
    });
}

void QZProgramTabViewController::removeObserver() {
    if (!mObserving) return;
    mObserving = false;
    platform::NotificationCenter::defaultCenter().removeObserver(this, kBankChange);
}

void QZProgramTabViewController::updatePageByBankChange() { showTabOfCurrentBank(); }

void QZProgramTabViewController::showTabOfCurrentBank() {
    if (!mViewModel) return;
    const std::size_t target = getVcOrder(mViewModel->currentProgramBank());
    // getVcOrder returns 0 for a bank that no list shows, so such a bank selects the Factory tab
    // and marks no row; this return is taken only when mLists is empty.
    if (target >= mLists.size()) return;
    // Through another tab, so the target list appears afresh and marks the current row.
    mTabBar->setSelectedIndex(target == 0 ? 1 : 0);
    mTabBar->setSelectedIndex(target);
    if (auto* list = getVcByBank(mViewModel->currentProgramBank())) list->showCurrentSelection();
    updateLeftButton();
}

QZProgramListViewController* QZProgramTabViewController::getVcByBank(int64_t bank) const {
    for (auto& l : mLists)
        if (l->bank() == bank) return l.get();
    return nullptr;
}

std::size_t QZProgramTabViewController::getVcOrder(int64_t bank) const {
    for (std::size_t i = 0; i < mLists.size(); ++i)
        if (mLists[i]->bank() == bank) return i;
    return 0;
}

bool QZProgramTabViewController::possibleToSave() const {
    if (!mViewModel) return false;
    // The index must lie within the User bank, e.g. index 5 when it holds 5 programs gives false,
    // which leaves only Save As.
    return mViewModel->currentProgramBank() == 3 && mViewModel->currentProgramIndex() >= 0 &&
           mViewModel->currentProgramIndex() < mViewModel->numProgramsInBank(3);
}

void QZProgramTabViewController::updateHeaderButtons() {
    std::weak_ptr<QZProgramTabViewController> self =
        std::static_pointer_cast<QZProgramTabViewController>(shared_from_this());
    auto saveAs = accented(BarButtonItem::withTitle("Save As", [self](BarButtonItem&) {
        if (auto s = self.lock()) s->saveAsButtonPushed();
    }));
    // Save As is always offered; Save goes in front of it only when a User program can be
    // overwritten.
    if (possibleToSave()) {
        auto save = accented(BarButtonItem::withTitle("Save", [self](BarButtonItem&) {
            if (auto s = self.lock()) s->saveButtonPushed();
        }));
        navigationItem().setRightItems({save, saveAs});
    } else {
        navigationItem().setRightItems({saveAs});
    }
    updateLeftButton();
}

void QZProgramTabViewController::updateLeftButton() {
    if (!mTabBar) return;
    QZProgramListViewController* user = getVcByBank(3);
    const bool onUser = mTabBar->selectedIndex() == getVcOrder(3) && user != nullptr;
    // The Edit button appears only on the User tab when that bank has at least one program;
    // otherwise editing is switched off and the left side is cleared.
    if (!onUser || !mViewModel || mViewModel->numProgramsInBank(3) == 0) {
        if (user && user->isEditing()) user->setEditing(false);
        navigationItem().setLeftItems({});
        return;
    }
    std::weak_ptr<QZProgramTabViewController> self =
        std::static_pointer_cast<QZProgramTabViewController>(shared_from_this());
    const bool editing = user->isEditing();
    // The title and the action use the editing state at build time; a tap flips it, and
    // setUserListEditing then rebuilds the button with the other title.
    navigationItem().setLeftItem(accented(BarButtonItem::withTitle(editing ? "Done" : "Edit", [self, editing](BarButtonItem&) {
        if (auto s = self.lock()) s->setUserListEditing(!editing);
    })));
}

void QZProgramTabViewController::setUserListEditing(bool editing) {
    if (auto* user = getVcByBank(3)) user->setEditing(editing);
    updateLeftButton();
}

void QZProgramTabViewController::requestClose() {
    platform::NotificationCenter::defaultCenter().post(kNotificationOfRequestCloseProgramList);
}

void QZProgramTabViewController::showNotSaved() {
    auto alert = std::make_shared<AlertController>(kNotSavedTitle, kNotSavedMessage);
    alert->addAction({"OK", AlertController::ActionStyle::Cancel, {}});
    // Presents from the navigation controller when there is one, otherwise from the browser
    // itself.
    ViewController* presenter = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    presenter->present(alert, true);
}

void QZProgramTabViewController::saveButtonPushed() {
    if (!mViewModel) return;
    // The button may be left over from an earlier update, so a non-User current program is routed
    // to Save As.
    if (mViewModel->currentProgramBank() != 3) {
        saveAsButtonPushed();
        return;
    }
    if (!mViewModel->overwriteCurrentProgram()) {
        showNotSaved();
        return;
    }
    // On the User tab the right side becomes a disabled "Saved", the list is reloaded and
    // re-marked, and the close request is posted after kSavedCloseDelay; on other tabs it is
    // posted at once.
    if (mTabBar->selectedIndex() == getVcOrder(3)) {
        auto saved = accented(BarButtonItem::withTitle("Saved"));
        saved->setEnabled(false);
        navigationItem().setRightItems({saved});
        navigationItem().setLeftItems({});
        if (auto* user = getVcByBank(3); user && user->tableView()) {
            user->tableView()->reloadData();
            user->showCurrentSelection();
        }
        // The timer id is kept so the destructor can cancel the delayed close.
        mTimers.push_back(platform::mainQueue().postAfter(kSavedCloseDelay, [] {
            platform::NotificationCenter::defaultCenter().post(kNotificationOfRequestCloseProgramList);
        }));
    } else {
        requestClose();
    }
}

void QZProgramTabViewController::saveAsButtonPushed() {
    if (!mViewModel) return;
    auto nameView = std::make_shared<MakeNameViewController>(mViewModel->currentProgramName());
    nameView->setDelegate(std::static_pointer_cast<MakeNameViewControllerDelegate>(
        std::static_pointer_cast<QZProgramTabViewController>(shared_from_this())));
    nameView->setTitleString("Save As");
    nameView->setIgnorePathExtension(false);
    auto* nav = navigationController();
    // Without a navigation controller the name entry is dropped and nothing is shown.
    if (!nav) return;
    nav->pushViewController(nameView, true);
    // The pop-over keeps its width and shrinks to the name entry under the bar; popping the entry
    // gives the lists their height back.
    mBrowserSize = nav->preferredContentSize();
    // Loads the name entry's view before the pop-over is sized around it.
    nameView->view();
    if (mBrowserSize.width > 0)
        nav->setPreferredContentSize(
            {mBrowserSize.width, NavigationBar::kHeight + MakeNameViewController::contentHeight(mBrowserSize.width)});
}

void QZProgramTabViewController::popNameView() {
    auto* nav = navigationController();
    if (!nav) return;
    nav->popViewController(true);
    // A width of 0 means no size was recorded, and the navigation controller then keeps its
    // current size.
    if (mBrowserSize.width > 0) nav->setPreferredContentSize(mBrowserSize);
}

void QZProgramTabViewController::makeNameView(MakeNameViewController&, const std::string& name) {
    if (!mViewModel) return;
    if (!mViewModel->saveProgramAs(name)) {
        // The name view stays, so the person can try again or cancel.
        showNotSaved();
        return;
    }
    // Reloads the User list so the new program appears, then marks it as current.
    if (auto* user = getVcByBank(3); user && user->tableView()) {
        user->tableView()->reloadData();
        user->showCurrentSelection();
    }
    std::weak_ptr<QZProgramTabViewController> self =
        std::static_pointer_cast<QZProgramTabViewController>(shared_from_this());
    // The name entry pops after kNamePopDelay, only while the browser still exists.
    mTimers.push_back(platform::mainQueue().postAfter(kNamePopDelay, [self] {
        if (auto s = self.lock()) s->popNameView();
    }));
}

// Cancelling pops the entry at once without saving and restores the lists' size.
void QZProgramTabViewController::makeNameViewCancelButtonPushed(MakeNameViewController&) { popNameView(); }
