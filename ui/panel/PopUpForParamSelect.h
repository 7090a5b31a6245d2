#pragma once
// The parameter chooser: the "Assign" popover in which the player picks one motion target (the
// parameters an arpeggiator motion lane or the XY parameter pad may drive, plus "Off").
//
// Two levels in one popover: a list of 18 category rows, then, pushed in the same popover, the
// targets of the chosen category. Two modes:
//   value mode      reports the chosen entry's index in the target list (0 = "Off");
//   pad-assign mode reports the chosen target's parameter id (-1 = none).
// The chooser changes nothing itself: it reports to its delegate and stays open until the player
// touches outside it. The owner keeps the chooser while it is open; the chooser holds its owner
// (the delegate) weakly. Main thread only.

#include "platform/ui/Navigation.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PopUpForParamSelect;

class PopUpForParamSelectDelegate {
public:
    virtual ~PopUpForParamSelectDelegate() = default;
    // A choice: the chooser, the parameter it was opened for (`baseParam`) and the chosen value.
    virtual void selectedPopUp(PopUpForParamSelect& popUp, int32_t parameter, float value) = 0;
    // Asks the owner to close the chooser (owners answer with `close`).
    virtual void closePopUp() = 0;
};

// One category row of the chooser.
class Parameter123Cate {
public:
    struct Entry {
        std::string name;      // the target's value name in the target list
        int32_t value = 0;     // the entry's index in the target list, 1..74
        int32_t realNo = -1;   // the target's parameter id
        bool selected = false; // the entry is the current value
    };

    bool selected = false;
    std::string name;
    std::vector<Entry> paramar;  // display order
};

class PopUpForParamSelect : public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public platform::ui::PopoverDelegate,
                            public std::enable_shared_from_this<PopUpForParamSelect> {
public:
    static constexpr int kCategoryRows = 18;
    static constexpr double kWidth = 230.0;
    static constexpr double kRowHeight = 31.0;
    // Seven whole rows: a list that scrolls never shows its last visible row cut in half.
    static constexpr double kHeight = 7 * kRowHeight;

    // Opens a chooser over `view` (the view that was touched): presented from `baseVc`, or from
    // the root controller when none is given. The owner then sets `delegate` (and `popNo`) and
    // keeps the returned chooser while it is open.
    static std::shared_ptr<PopUpForParamSelect> init(const std::shared_ptr<platform::ui::View>& view,
                                                     std::shared_ptr<platform::ui::ViewController> baseVc,
                                                     int32_t baseParam, bool padAssign);

    // Where a chooser opened without a controller is presented from. The root view controller
    // installs itself here; until one does, the touched view's window root is used.
    static void setDefaultPresenter(std::weak_ptr<platform::ui::ViewController> presenter);

    PopUpForParamSelect();
    ~PopUpForParamSelect() override;

    bool padAssign() const { return mPadAssign; }
    void setPadAssign(bool padAssign) { mPadAssign = padAssign; }
    int32_t popNo() const { return mPopNo; }
    void setPopNo(int32_t popNo) { mPopNo = popNo; }
    int32_t baseParam() const { return mBaseParam; }
    void setBaseParam(int32_t baseParam) { mBaseParam = baseParam; }
    int32_t baseValue() const { return mBaseValue; }
    void setBaseValue(int32_t baseValue) { mBaseValue = baseValue; }
    int32_t childParamNo() const { return mChildParamNo; }
    void setChildParamNo(int32_t childParamNo) { mChildParamNo = childParamNo; }
    std::shared_ptr<PopUpForParamSelectDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(std::weak_ptr<PopUpForParamSelectDelegate> delegate) { mDelegate = std::move(delegate); }
    std::shared_ptr<platform::ui::TableView> tableView() const { return mTableView.lock(); }
    std::shared_ptr<platform::ui::TableView> childTableView() const { return mChildTableView.lock(); }
    const std::vector<Parameter123Cate>& catest() const { return mCatest; }
    const std::shared_ptr<platform::ui::ViewController>& vcPopbase() const { return mVcPopbase; }
    // The navigation controller the popover shows (null before presentation).
    const std::shared_ptr<platform::ui::NavigationController>& navigationController() const { return mNavigation; }
    platform::ui::Point popPoint() const { return mPopPoint; }
    void setPopPoint(platform::ui::Point point) { mPopPoint = point; }

    // Builds the 18 category rows from the target list.
    void makeTableData();
    // Category row of a category code times 256 (-1: row 0).
    static int32_t getTableNoByCate(int32_t categoryTimes256);
    // Presents `innerView` in a titled popover of `size` over `view`.
    void putPopup(const std::shared_ptr<platform::ui::View>& view, const std::string& title, platform::ui::Size size,
                  const std::shared_ptr<platform::ui::View>& innerView,
                  std::shared_ptr<platform::ui::ViewController> baseVc);
    // Shows the entries of category row `row` (nothing when it has none).
    void openChildParam(int32_t row);
    // Reports a value to the delegate (dropped when there is none).
    void paramValue(float value);
    // Dismisses the popover, animated.
    void close();
    // True while the popover is on screen.
    bool isOpen() const;

    // ---- table views ----
    int numberOfRows(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath indexPath) override;
    bool canEditRow(platform::ui::TableView&, platform::ui::IndexPath) override { return false; }
    double heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;

    // ---- popover ----
    bool popoverShouldDismiss(platform::ui::PopoverPresentationController&) override { return true; }
    void popoverDidDismiss(platform::ui::PopoverPresentationController&) override {}

private:
    std::shared_ptr<platform::ui::TableView> makeTable(const platform::ui::Rect& frame);

    bool mPadAssign = false;
    int32_t mPopNo = 0;
    int32_t mBaseParam = 0;
    int32_t mBaseValue = 0;
    int32_t mChildParamNo = 0;
    std::weak_ptr<PopUpForParamSelectDelegate> mDelegate;
    std::weak_ptr<platform::ui::TableView> mTableView;
    std::weak_ptr<platform::ui::TableView> mChildTableView;
    std::vector<Parameter123Cate> mCatest;
    std::shared_ptr<platform::ui::ViewController> mVcPopbase;
    std::shared_ptr<platform::ui::NavigationController> mNavigation;
    platform::ui::Point mPopPoint{};
};
