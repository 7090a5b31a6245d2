/*
 * Builds and presents the two-level "Assign" popover and turns a row tap into a value for the
 * delegate. `init` fixes the mode and current value, `makeTableData` sorts every entry of
 * parameter 90's value list into 18 category rows, and `putPopup` presents the category table in a
 * navigation popover. A category tap pushes a second table of that row's entries in the same
 * popover. Both tables share this object as data source and delegate; each callback tells them
 * apart by comparing against `mTableView`. `mChildParamNo` says which row the second table shows.
 */
#include "ui/panel/PopUpForParamSelect.h"

#include "engine/ParameterCatalogue.h"
#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace {

// Its step count and value names are the target list: entry j names a target, and
// `GetMotionTargetParameterId(j)` gives that target's parameter id.
constexpr int32_t kLaneTargetParameter = 90;  // motion lanes 91-93 share its value names
const Color kPopoverGrey = Color::grey(33.0 / 255.0);
const Color kAccent = Color::fromRgb255(255, 72, 0);

// Category code of each row; row 0 stands for none.
constexpr int32_t kRowCategory[PopUpForParamSelect::kCategoryRows] = {-1, 1, 2, 3, 6, 7, 5, 8, 9, 10, 12, 13, 14, 15, 16, 17, 19, 18};

// A function-local static, set by `setDefaultPresenter`. It is held weakly, so a released root
// controller locks to null and `putPopup` moves on to the window's root.
std::weak_ptr<ViewController>& defaultPresenter() {
    static std::weak_ptr<ViewController> presenter;
    return presenter;
}

// Popover content: a plain controller whose view is the content's size.
class ChooserPageController : public ViewController {
public:
    explicit ChooserPageController(Size size) : mSize(size) {}
    // Each pushed page is its own controller. Its grey view is the content's size, so a shorter
    // table leaves grey below it.
    void loadView() override {
        auto v = std::make_shared<View>(Rect{0, 0, mSize.width, mSize.height});
        v->setBackgroundColor(kPopoverGrey);
        setView(v);
    }

private:
    Size mSize;
};

}  // namespace

PopUpForParamSelect::PopUpForParamSelect() = default;
PopUpForParamSelect::~PopUpForParamSelect() = default;

void PopUpForParamSelect::setDefaultPresenter(std::weak_ptr<ViewController> presenter) {
    defaultPresenter() = std::move(presenter);
}

std::shared_ptr<PopUpForParamSelect> PopUpForParamSelect::init(const std::shared_ptr<View>& view,
                                                               std::shared_ptr<ViewController> baseVc,
                                                               int32_t baseParam, bool padAssign) {
    // The mode fields must be set before `makeTableData`, which reads `mPadAssign` and
    // `mBaseValue` to mark the current entry.
    auto chooser = std::make_shared<PopUpForParamSelect>();
    chooser->mPadAssign = padAssign;
    chooser->mBaseParam = baseParam;
    chooser->mChildTableView.reset();
    chooser->mCatest.clear();
    if (padAssign) {
        chooser->mBaseValue = baseParam;
    } else {
        const SynthHost* host = gAppEnvironment ? gAppEnvironment->host() : nullptr;
        // The host value is normalised to 0..1. With no host or an out-of-range parameter it is 0,
        // which maps to step 0 ("Off").
        const float normalised = host && baseParam >= 0 && baseParam < vex::kNumParameters ? host->getParameter(baseParam) : 0.0f;
        const int32_t steps = vex::GetParameterDescription(baseParam)->numSteps;
        // Nearest position, ties to even, in single precision.
        chooser->mBaseValue = static_cast<int32_t>(std::nearbyint(normalised * static_cast<float>(steps - 1)));
    }
    chooser->makeTableData();

    auto content = std::make_shared<View>(Rect{0, 0, kWidth, kHeight});
    auto table = chooser->makeTable(Rect{0, 0, kWidth, kHeight});
    content->addSubview(table);
    chooser->mTableView = table;
    // The table is loaded before presentation so that `selectRow` below has rows to select.
    table->reloadData();
    chooser->putPopup(view, "Assign", Size{kWidth, kHeight}, content, std::move(baseVc));

    // `makeTableData` flags exactly one category row, so at most one row is highlighted, scrolled
    // to the middle, without animation.
    for (int row = 0; row < static_cast<int>(chooser->mCatest.size()); ++row) {
        if (chooser->mCatest[row].selected) {
            table->selectRow(IndexPath{0, row}, false, TableView::ScrollPosition::Middle);
            break;
        }
    }
    return chooser;
}

std::shared_ptr<TableView> PopUpForParamSelect::makeTable(const Rect& frame) {
    auto table = std::make_shared<TableView>(frame);
    table->setUserInteractionEnabled(true);
    // `weak_from_this` only works once the chooser is owned by a `shared_ptr`; `init` ensures
    // that. The table holds the chooser weakly, so it does not keep it alive.
    table->setDataSource(weak_from_this());
    table->setTableDelegate(weak_from_this());
    table->setAllowsSelection(true);
    table->setRowHeight(kRowHeight);
    table->setBackgroundColor(Color::clear());
    table->setSeparatorColor(Color::clear());
    return table;
}

// This inverts `kRowCategory`. Example: code 5 gives 1280, and 1280 / 256 = 5 gives row 6, where
// `kRowCategory[6]` is 5. Codes 4, 11 and 14 all fall to row 12.
int32_t PopUpForParamSelect::getTableNoByCate(int32_t categoryTimes256) {
    if (categoryTimes256 == -1) return 0;
    switch (categoryTimes256 / 256) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 5: return 6;
    case 6: return 4;
    case 7: return 5;
    case 8: return 7;
    case 9: return 8;
    case 10: return 9;
    case 12: return 10;
    case 13: return 11;
    case 15: return 13;
    case 16: return 14;
    case 17: return 15;
    case 18: return 17;
    case 19: return 16;
    default: return 12;  // CHORUS, and every code without a row of its own
    }
}

void PopUpForParamSelect::makeTableData() {
    const ParameterDescription& d = *vex::GetParameterDescription(kLaneTargetParameter);
    // `assign` resets every row, so a second call does not append entries twice.
    mCatest.assign(kCategoryRows, Parameter123Cate{});
    for (int row = 0; row < kCategoryRows; ++row) {
        if (row == 0) {
            // Row 0 takes the name of value 0 in the target list and has no entries; tapping it
            // reports "none".
            const char* off = vex::GetValueName(d, 0);
            mCatest[0].name = off ? off : "";
        } else {
            const int32_t code = kRowCategory[row];
            mCatest[row].name = code >= 1 && code <= 19 ? vex::GetParameterCategoryName(code) : "No category";
        }
    }

    int32_t selectedRow = 0;
    // j starts at 1, so value 0 is never an entry. In value mode a base value of 0 therefore keeps
    // row 0 selected.
    for (int32_t j = 1; j < d.numSteps; ++j) {
        const int32_t id = vex::GetMotionTargetParameterId(j);
        const int32_t row = getTableNoByCate(vex::GetParameterCategory(*vex::GetParameterDescription(id)) * 256);
        const char* name = vex::GetValueName(d, j);
        Parameter123Cate::Entry entry;
        entry.name = name ? name : "";
        entry.value = j;
        entry.realNo = id;
        // Pad mode matches the parameter id, because `init` set `mBaseValue` to `baseParam`; value
        // mode matches the list index. When several entries match, the last one's row wins.
        entry.selected = mPadAssign ? id == mBaseValue : j == mBaseValue;
        if (entry.selected && (mPadAssign || mBaseValue != 0)) selectedRow = row;
        auto& list = mCatest[row].paramar;
        // An entry named "Arp Sync" goes to the front of its row; every other entry keeps list
        // order.
        if (entry.name == "Arp Sync") {
            list.insert(list.begin(), std::move(entry));
        } else {
            list.push_back(std::move(entry));
        }
    }
    mCatest[selectedRow].selected = true;
}

void PopUpForParamSelect::putPopup(const std::shared_ptr<View>& view, const std::string& title, Size size,
                                   const std::shared_ptr<View>& innerView, std::shared_ptr<ViewController> baseVc) {
    // The presenter is tried in order: the given controller, then the default presenter, then the
    // touched view's window root. With none of them the popover is built but never shown.
    if (!baseVc) baseVc = defaultPresenter().lock();
    if (!baseVc && view && view->window()) baseVc = view->window()->rootViewControllerShared();

    mVcPopbase = std::make_shared<ChooserPageController>(size);
    // Reading `view()` here makes the page build its view at `size`.
    mVcPopbase->view()->setFrame(Rect{0, 0, size.width, size.height});
    mNavigation = std::make_shared<NavigationController>(mVcPopbase);

    auto titleLabel = std::make_shared<Label>();
    titleLabel->setFont(Font::systemFont(18));
    titleLabel->setTextColor(Color::white());
    titleLabel->setText(title);
    titleLabel->sizeToFit();
    mVcPopbase->navigationItem().setTitleView(titleLabel);

    NavigationBar& bar = mNavigation->navigationBar();
    bar.setBarTintColor(kPopoverGrey);
    bar.setTintColor(kAccent);
    // The popover holds the bar above the content.
    mNavigation->setPreferredContentSize(Size{size.width, size.height + NavigationBar::kHeight});

    mNavigation->setModalPresentationStyle(ModalPresentationStyle::Popover);
    if (PopoverPresentationController* popover = mNavigation->popoverPresentationController()) {
        popover->setDelegate(weak_from_this());
        popover->setBackgroundColor(kPopoverGrey);
        // The source is the superview with the view's frame, which is in the superview's
        // coordinates, so the arrow points at the touched view itself.
        if (view && view->superview()) {
            popover->setSourceView(view->superview()->sharedFromThis());
            popover->setSourceRect(view->frame());
        } else if (view) {
            popover->setSourceView(view);
        }
        popover->setPermittedArrowDirections(ArrowAny);
    }
    if (innerView) mVcPopbase->view()->addSubview(innerView);
    if (baseVc) baseVc->present(mNavigation, true);
}

int PopUpForParamSelect::numberOfRows(TableView& table, int /*section*/) {
    // The category table always has 18 rows. The child table reports 0 rows while `mChildParamNo`
    // names no row.
    if (&table == mTableView.lock().get()) return kCategoryRows;
    if (mChildParamNo < 0 || mChildParamNo >= static_cast<int32_t>(mCatest.size())) return 0;
    return static_cast<int>(mCatest[mChildParamNo].paramar.size());
}

std::shared_ptr<TableViewCell> PopUpForParamSelect::cellForRow(TableView& table, IndexPath indexPath) {
    const bool categories = &table == mTableView.lock().get();
    const std::string identifier = categories ? "paramCell" : "paramCellChild";
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, identifier);
        cell->setBackgroundColor(kPopoverGrey);
        cell->setSelectedBackgroundColor(kAccent);
    }
    View& content = cell->contentView();
    while (!content.subviews().empty()) content.subviews().back()->removeFromSuperview();
    cell->textLabel().setText("");

    // The table's separators are clear, so this 1-point white line at y 30 of a 31-point row draws
    // each row's separator.
    auto line = std::make_shared<View>(Rect{0, 30, kWidth, 1});
    line->setBackgroundColor(Color::white());
    content.addSubview(line);

    const double width = table.bounds().size.width;
    auto name = std::make_shared<Label>(Rect{23, 0, width - 40, kRowHeight});
    name->setTextColor(Color::white());
    name->setBackgroundColor(Color::clear());
    if (categories) {
        const int row = std::clamp(indexPath.row, 0, kCategoryRows - 1);
        name->setText(mCatest[row].name);
        content.addSubview(name);
        auto more = std::make_shared<Label>(Rect{width - 20, 0, 20, kRowHeight});
        more->setTextColor(Color::white());
        more->setBackgroundColor(Color::clear());
        // ">" marks only the rows that have entries to push.
        more->setText(mCatest[row].paramar.empty() ? "" : ">");
        content.addSubview(more);
    } else {
        const auto& list = mCatest[mChildParamNo].paramar;
        if (indexPath.row >= 0 && indexPath.row < static_cast<int>(list.size())) name->setText(list[indexPath.row].name);
        content.addSubview(name);
    }
    return cell;
}

void PopUpForParamSelect::didSelectRow(TableView& table, IndexPath indexPath) {
    if (&table == mTableView.lock().get()) {
        if (indexPath.row == 0) {
            // "None" is -1 in pad mode, because it would be read as a parameter id, and index 0
            // ("Off") in value mode.
            paramValue(mPadAssign ? -1.0f : 0.0f);
        } else {
            openChildParam(indexPath.row);
        }
        return;
    }
    if (mChildParamNo < 0 || mChildParamNo >= static_cast<int32_t>(mCatest.size())) return;
    const auto& list = mCatest[mChildParamNo].paramar;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(list.size())) return;
    const auto& entry = list[indexPath.row];
    // The chooser stays open after reporting, so the player may choose again.
    paramValue(static_cast<float>(mPadAssign ? entry.realNo : entry.value));
}

void PopUpForParamSelect::paramValue(float value) {
    if (auto d = mDelegate.lock()) d->selectedPopUp(*this, mBaseParam, value);
}

void PopUpForParamSelect::openChildParam(int32_t row) {
    // This is set before the checks so that the child table's data source reads the tapped row. An
    // empty row pushes nothing.
    mChildParamNo = row;
    if (row < 0 || row >= static_cast<int32_t>(mCatest.size())) return;
    const auto& list = mCatest[row].paramar;
    if (list.empty()) return;

    auto page = std::make_shared<ChooserPageController>(Size{kWidth, kHeight});
    // Example: 3 entries give a 93-point table; 10 entries are capped at 217 points, and the table
    // scrolls.
    const double height = std::min(static_cast<double>(list.size()) * kRowHeight, kHeight);
    auto table = makeTable(Rect{0, 0, kWidth, height});
    page->view()->addSubview(table);
    mChildTableView = table;
    table->reloadData();
    if (mNavigation) mNavigation->pushViewController(page, true);

    for (int r = 0; r < static_cast<int>(list.size()); ++r) {
        if (list[r].selected) {
            table->selectRow(IndexPath{0, r}, false, TableView::ScrollPosition::Middle);
            break;
        }
    }
}

void PopUpForParamSelect::close() {
    // Closing does nothing when the popover was never presented or is already gone.
    if (mNavigation && mNavigation->presentingViewController()) mNavigation->dismiss(true);
}

bool PopUpForParamSelect::isOpen() const { return mNavigation && mNavigation->presentingViewController() != nullptr; }
