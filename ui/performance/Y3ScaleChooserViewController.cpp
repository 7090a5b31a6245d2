/*
 * Edits a ScaleHost through five narrow tables (scale type, key, octave position, octave range,
 * step count). viewDidLoad creates the tables with this controller as the data source and delegate
 * of each, and kindOf tells every callback which table it serves. selectedRow, rowText and
 * didSelectRow convert between row indices and ScaleHost values. While the view is on screen,
 * ScaleHost notifications reload the tables, and ChooserView calls layoutTableViews whenever it is
 * laid out. When the view disappears with a scale type different from the one it appeared with,
 * the process-wide reporter is called.
 */
#include "ui/performance/Y3ScaleChooserViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/Navigation.h"
#include "scale/ScaleHost.h"
#include "scale/ScaleHostEventListener.h"
#include "services/Y3Parse.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace platform::ui;
namespace scalenote = tesk::y3app::scale;

namespace {

// A function-local static shared by every controller; it defaults to forwarding to
// Y3Parse::sharedInstance(). Returning it by reference lets setScaleReporter replace it in place,
// and an empty function turns reporting off, because viewDidDisappear tests it before calling.
Y3ScaleChooserViewController::ScaleReporter& reporter() {
    static Y3ScaleChooserViewController::ScaleReporter r = [](const std::string& name, int32_t index) {
        Y3Parse::sharedInstance().reportScaleSelected(name, index);
    };
    return r;
}

const Color kOrange = Color::fromRgb255(255, 72, 0);

// The chooser's view: lays its tables out whenever it is laid out.
class ChooserView : public View {
public:
    // mOwner is a raw back pointer. The controller's destructor sets it to null, so a view that
    // outlives its controller stops calling layoutTableViews.
    explicit ChooserView(Y3ScaleChooserViewController* owner) : mOwner(owner) {}
    void layoutSubviews() override {
        if (mOwner) mOwner->layoutTableViews();
    }
    Y3ScaleChooserViewController* mOwner;
};

}  // namespace

void Y3ScaleChooserViewController::setScaleReporter(ScaleReporter r) { reporter() = std::move(r); }

// The preferred size is 114 + 4 × 69 + 4 × 1 = 394 wide by 400 high: the type table, four
// key-width tables and a one-point gap after each.
Y3ScaleChooserViewController::Y3ScaleChooserViewController() {
    auto title = std::make_shared<Label>();
    title->setText("Scale");
    title->setFont(Font::boldSystemFont(18));
    title->setTextColor(Color::white());
    title->sizeToFit();
    navigationItem().setTitleView(title);
    setPreferredContentSize(preferredSize());
}

Y3ScaleChooserViewController::~Y3ScaleChooserViewController() {
    // The observer lambdas capture this, so they must go before the object does, even when
    // viewDidDisappear never ran.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (isViewLoaded())
        if (auto* v = dynamic_cast<ChooserView*>(view().get())) v->mOwner = nullptr;
    for (auto* t : {&mType, &mKey, &mOctRange, &mNumSteps, &mOctPosition})
        if (*t) (*t)->removeFromSuperview();
}

// Setting the same host again does nothing. Before the view is loaded, only the pointer is stored,
// and the tables read it when they are created.
void Y3ScaleChooserViewController::setScale(ScaleHost* scale) {
    if (scale == mScale) return;
    mScale = scale;
    if (isViewLoaded()) reloadAllTables();
}

void Y3ScaleChooserViewController::loadView() {
    auto v = std::make_shared<ChooserView>(this);
    v->setFrame(Rect::ofSize(preferredSize()));
    setView(v);
}

void Y3ScaleChooserViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::clear());
    // shared_from_this requires the controller to be owned by a shared_ptr by the time its view
    // loads.
    auto self = std::static_pointer_cast<Y3ScaleChooserViewController>(shared_from_this());
    for (auto* t : {&mType, &mKey, &mOctPosition, &mOctRange, &mNumSteps}) {
        auto table = std::make_shared<TableView>();
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        table->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
        table->setRowHeight(kRowHeight);
        table->setSectionHeaderHeight(kHeaderHeight);
        table->setBackgroundColor(Color::clear());
        table->setSeparatorColor(Color::clear());
        table->setHeaderTextColor(Color::white());
        *t = table;
        view()->addSubview(table);
    }
    view()->setBackgroundColor(Color::grey(33.0 / 255.0));
    // Lays the tables out right away. Because mLaidOutSize still differs from the bounds at this
    // point, this also gives the first reload with centred selections.
    layoutTableViews();
}

double Y3ScaleChooserViewController::wholeRowsHeight(double height) {
    // Counts the whole rows that fit under the header. The 1e-9 keeps a height that is exactly
    // whole rows from flooring one short through rounding. For 400: (400 − 20) / 28 = 13.57, so 13
    // rows and 20 + 13 × 28 = 384. For 40: 0.71 gives 0 rows, so 40 comes back unchanged.
    const double rows = std::floor((height - kHeaderHeight) / kRowHeight + 1e-9);
    return rows >= 1 ? kHeaderHeight + rows * kRowHeight : height;
}

void Y3ScaleChooserViewController::layoutTableViews() {
    // Until viewDidLoad has created the tables, there is nothing to lay out.
    if (!mType) return;
    const Rect b = view()->bounds();
    const double h = 0;  // the navigation bar lies above this view, not over it
    // Every table ends on a whole row; what a smaller pop-over leaves below is background.
    const double height = wholeRowsHeight(b.height() - h);
    mType->setFrame({b.x(), b.y(), kScaleTableWidth, wholeRowsHeight(b.height())});
    // The x positions step by a table's width plus the one-point gap: 114 + 1 = 115, then 115 + 69
    // + 1 = 185, 255 and 325.
    mKey->setFrame({b.x() + 115, b.y() + h, kKeyTableWidth, height});
    mOctPosition->setFrame({b.x() + 185, b.y() + h, kKeyTableWidth, height});
    mOctRange->setFrame({b.x() + 255, b.y() + h, kKeyTableWidth, height});
    mNumSteps->setFrame({b.x() + 325, b.y() + h, kKeyTableWidth, height});
    // A new size (the pop-over made it smaller than asked, say) brings every selected row back
    // into the middle of its table.
    if (b.size != mLaidOutSize) {
        mLaidOutSize = b.size;
        reloadTablesWithScrollPosition(TableView::ScrollPosition::Middle);
    }
}

void Y3ScaleChooserViewController::viewWillAppear(bool) {
    // The flag keeps a second appearance without a disappearance from adding each observer twice,
    // which would reload twice per notice.
    if (!mObserving) {
        auto& centre = platform::NotificationCenter::defaultCenter();
        for (const char* name : {scalenote::ScaleScaleChangedNotification, scalenote::ScaleKeyChangedNotification,
                                 scalenote::ScaleScaleStepChangedNotification, scalenote::ScaleOctRangeChangedNotification,
                                 scalenote::ScaleOctPositionChangedNotification})
            centre.addObserver(this, name, [this](const platform::Notification&) { reloadAllTables(); });
        mObserving = true;
    }
    reloadTablesWithScrollPosition(TableView::ScrollPosition::Middle);
    // Remembers the scale type shown on appearance, so viewDidDisappear reports only a real
    // change. With no host, 0 is stored.
    mLastScale = mScale ? mScale->scale() : 0;
}

void Y3ScaleChooserViewController::viewDidDisappear(bool) {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    mObserving = false;
    // Reports the current type's name and index only when a host is set, its type differs from
    // mLastScale and a reporter is installed.
    if (mScale && mScale->scale() != mLastScale && reporter())
        reporter()(ScaleHost::scaleName(mScale->scale()), mScale->scale());
}

// Notification reloads pass None, so a change made elsewhere updates the selections without
// scrolling the tables under the user.
void Y3ScaleChooserViewController::reloadAllTables() { reloadTablesWithScrollPosition(TableView::ScrollPosition::None); }

void Y3ScaleChooserViewController::reloadTablesWithScrollPosition(TableView::ScrollPosition position) {
    if (!mType) return;
    const std::pair<TableView*, Kind> order[] = {{mType.get(), Kind::Type},
                                                 {mKey.get(), Kind::Key},
                                                 {mOctRange.get(), Kind::OctRange},
                                                 {mNumSteps.get(), Kind::NumSteps},
                                                 {mOctPosition.get(), Kind::OctPosition}};
    // Every table is reloaded before any selection is set, so each selection is checked against
    // the fresh row counts.
    for (const auto& [table, kind] : order) table->reloadData();
    for (const auto& [table, kind] : order) {
        const int row = selectedRow(kind);
        // A row outside the table, including the −1 returned without a host, clears the selection
        // instead of selecting a missing row.
        if (row >= 0 && row < table->numberOfRows(0))
            table->selectRow(IndexPath{0, row}, false, position);
        else
            table->selectRow(std::nullopt, false);
        // After scrolling a selection to the middle, the offset is snapped so that no row is cut
        // off under the header.
        if (position != TableView::ScrollPosition::None) restOnWholeRows(*table, false);
    }
}

void Y3ScaleChooserViewController::restOnWholeRows(ScrollView& table, bool animated) {
    // The rows start below the header: at an offset of whole rows the first one shown starts at
    // the header's lower edge, and a table of whole rows' height ends on a whole one.
    const Point o = table.contentOffset();
    // Rounds the offset to the nearest multiple of the row height. An offset of 50 gives 50 / 28 =
    // 1.79, which rounds to 2, so the offset becomes 56.
    table.setContentOffset({o.x, std::round(o.y / kRowHeight) * kRowHeight}, animated);
}

void Y3ScaleChooserViewController::scrollViewDidEndDragging(ScrollView& scrollView) { restOnWholeRows(scrollView, true); }

// Tables are matched by identity. A table that is not one of the five gives None, and every switch
// then falls back to 0, −1 or an empty value.
Y3ScaleChooserViewController::Kind Y3ScaleChooserViewController::kindOf(const TableView& t) const {
    if (&t == mType.get()) return Kind::Type;
    if (&t == mKey.get()) return Kind::Key;
    if (&t == mOctRange.get()) return Kind::OctRange;
    if (&t == mNumSteps.get()) return Kind::NumSteps;
    if (&t == mOctPosition.get()) return Kind::OctPosition;
    return Kind::None;
}

int Y3ScaleChooserViewController::selectedRow(Kind kind) const {
    if (!mScale) return -1;
    switch (kind) {
        case Kind::Type: return mScale->scale();
        case Kind::Key: return mScale->key();
        // Octave ranges 1 to 4 map to rows 0 to 3, matching the four rows and didSelectRow's r +
        // 1.
        case Kind::OctRange: return mScale->octaveRange() - 1;
        // The step row is capped at the last degree, because the step table has only degreeCount
        // rows.
        case Kind::NumSteps: return std::min(mScale->stepCount(), mScale->degreeCount()) - 1;
        case Kind::OctPosition: return mScale->octavePosition();
        case Kind::None: break;
    }
    return -1;
}

int Y3ScaleChooserViewController::numberOfRows(TableView& table, int) {
    switch (kindOf(table)) {
        case Kind::Type: return ScaleHost::kScaleCount;
        case Kind::Key: return 12;
        case Kind::OctRange: return 4;
        case Kind::NumSteps: return mScale ? mScale->degreeCount() : 0;
        // Rows 0 to 8 display −1 to 7 (rowText subtracts one), while didSelectRow stores the row
        // index itself.
        case Kind::OctPosition: return 9;
        case Kind::None: break;
    }
    return 0;
}

std::string Y3ScaleChooserViewController::rowText(Kind kind, int row) const {
    switch (kind) {
        case Kind::Type: return ScaleHost::scaleName(row);
        case Kind::Key: return ScaleHost::keyName(row);
        case Kind::OctRange:
        case Kind::NumSteps: return std::to_string(row + 1);
        case Kind::OctPosition: return std::to_string(row - 1);
        case Kind::None: break;
    }
    return {};
}

std::shared_ptr<TableViewCell> Y3ScaleChooserViewController::cellForRow(TableView& table, IndexPath indexPath) {
    // Every table shares one reuse identifier. Styling happens only when a cell is created; the
    // text is set on every call, because a reused cell may come from another table.
    auto cell = table.dequeueReusableCell("ScaleCell");
    if (!cell) {
        cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "ScaleCell");
        cell->setBackgroundColor(Color::clear());
        cell->textLabel().setFont(Font("HelveticaNeue-Bold", 13));
        cell->textLabel().setTextAlignment(TextAlignment::Centre);
        cell->textLabel().setTextColor(Color::white());
        cell->textLabel().setBackgroundColor(Color::clear());
        cell->setSelectedBackgroundColor(kOrange);
        cell->setLayoutMargins(0, 0);
    }
    cell->textLabel().setText(rowText(kindOf(table), indexPath.row));
    return cell;
}

std::string Y3ScaleChooserViewController::titleForHeader(TableView& table, int) {
    switch (kindOf(table)) {
        case Kind::Type: return "Scale Type";
        case Kind::Key: return "Key";
        case Kind::OctRange: return "Oct Range";
        case Kind::NumSteps: return "Scale Step";
        case Kind::OctPosition: return "Oct Position";
        case Kind::None: break;
    }
    return {};
}

std::shared_ptr<View> Y3ScaleChooserViewController::viewForHeader(TableView& table, int section) {
    // The header: its title centred on grey 91/255, slightly see-through; the table gives it
    // its full width.
    auto title = std::make_shared<Label>(Rect{0, 0, table.bounds().width(), kHeaderHeight});
    // A new label is built for each header request and sized to the table's current width.
    title->setAlpha(0.9);
    title->setFont(Font("HelveticaNeue-Bold", 11));
    title->setTextColor(Color::white());
    title->setBackgroundColor(Color::grey(91.0 / 255.0));
    title->setTextAlignment(TextAlignment::Centre);
    title->setText(titleForHeader(table, section));
    return title;
}

void Y3ScaleChooserViewController::didSelectRow(TableView& table, IndexPath indexPath) {
    // Writes go straight to the host. The host's change notifications then reload the tables
    // through the observers added in viewWillAppear.
    if (!mScale) return;
    const int r = indexPath.row;
    switch (kindOf(table)) {
        case Kind::Type: mScale->setScale(r); break;
        case Kind::Key: mScale->setKey(r); break;
        case Kind::OctRange: mScale->setOctaveRange(r + 1); break;
        case Kind::NumSteps: mScale->setScaleStep(r + 1); break;
        case Kind::OctPosition: mScale->setOctavePosition(r); break;
        case Kind::None: break;
    }
}
