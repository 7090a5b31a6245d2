/*
 * Shows one bank of a ProgramListViewModel in a table whose rows come from numProgramsInBank and
 * getProgramName. Tapping a row loads that program. Moves and deletes go to the view model first
 * and are then redrawn, and are refused unless canMove() is true. The table is created on the
 * first viewWillAppear. In editing mode each QZProgramListViewCell shows a ReorderHandle, which
 * drags its cell and, on release, walks up the view tree to the controller and calls moveRow. A
 * row is selected only when the view model's current program lies in this bank.
 */
#include "ui/programs/QZProgramListViewController.h"

#include "platform/gfx/Context.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Touch.h"
#include "programs/ProgramListViewModel.h"
#include "ui/programs/FillingView.h"

#include <algorithm>
#include <cstdio>

using namespace platform::ui;

namespace {
const Color kBackground = Color::grey(33.0 / 255.0);
const Color kSelected = Color(1.0, 72.0 / 255.0, 0.0);
constexpr double kHandleWidth = 36;
}  // namespace

// The drag handle of a row in editing mode: the row follows the finger; where it is let go, the
// program moves to.
class ReorderHandle final : public View {
public:
    ReorderHandle() { setBackgroundColor(Color::clear()); }
    PLATFORM_UI_CLASS(ReorderHandle, View)

    void draw(Canvas& canvas, const Rect&) override {
        const Rect b = bounds();
        for (int i = -1; i <= 1; ++i)
            canvas.fillRect({b.midX() - 9, b.midY() + i * 5 - 1, 18, 2}, Color::grey(0.75));
    }
    void touchesBegan(const TouchSet& touches, const Event&) override {
        mTable = table();
        // The handle sits in the cell's content view, so the cell is two superviews up. The row is
        // found at the cell's centre.
        auto* cell = dynamic_cast<TableViewCell*>(superview() ? superview()->superview() : nullptr);
        if (!mTable || !cell) return;
        const auto ip = mTable->indexPathForRowAtPoint(cell->center());
        if (!ip) return;
        mFrom = ip->row;
        mCell = cell;
        mStartY = touches.front()->locationInView(mTable).y;
        mCellStartY = cell->center().y;
        // Scrolling is turned off for the duration of the drag, so finger movement moves the cell
        // and not the table. finish turns it back on.
        mTable->setScrollEnabled(false);
        mTable->bringSubviewToFront(cell);
        cell->setAlpha(0.85);
    }
    void touchesMoved(const TouchSet& touches, const Event&) override {
        if (!mCell || !mTable) return;
        const double y = touches.front()->locationInView(mTable).y;
        // The cell moves by the finger's offset from where it started. A touch at y 100 on a cell
        // centred at 110, moved to 160, centres the cell at 170.
        mCell->setCenter({mCell->center().x, mCellStartY + (y - mStartY)});
    }
    void touchesEnded(const TouchSet& touches, const Event&) override {
        if (!mCell || !mTable) return;
        const double y = touches.front()->locationInView(mTable).y;
        finish(mCellStartY + (y - mStartY));
    }
    void touchesCancelled(const TouchSet&, const Event&) override {
        // A cancelled drag ends at the starting centre. That centre maps back to the original row,
        // so the table just reloads.
        if (mCell && mTable) finish(mCellStartY);
    }

private:
    TableView* table() const {
        for (View* v = superview(); v; v = v->superview())
            if (auto* t = dynamic_cast<TableView*>(v)) return t;
        return nullptr;
    }
    void finish(double centreY) {
        TableView* t = mTable;
        mCell->setAlpha(1);
        // The drag state is cleared before calling out, so any further touches are ignored until a
        // new touchesBegan.
        mTable = nullptr;
        mCell = nullptr;
        t->setScrollEnabled(true);
        const int count = t->numberOfRows(0);
        // Finds the drop row by dividing the cell's centre by the row height. A centre of 170 with
        // 44-point rows gives int(3.86) = 3. The result is clamped to 0 through count − 1, and an
        // empty table gives row 0.
        int to = count > 0 ? int(centreY / t->rowHeight()) : 0;
        to = std::clamp(to, 0, std::max(0, count - 1));
        for (View* v = t->superview(); v; v = v->superview()) {
            if (auto* c = dynamic_cast<QZProgramListViewController*>(v->viewController())) {
                if (to != mFrom) c->moveRow(mFrom, to);
                else t->reloadData();
                return;
            }
        }
        // If no QZProgramListViewController is found up the tree, reloading puts the dragged cell
        // back in its row.
        t->reloadData();
    }

    TableView* mTable = nullptr;
    TableViewCell* mCell = nullptr;
    int mFrom = 0;
    double mStartY = 0, mCellStartY = 0;
};

QZProgramListViewCell::QZProgramListViewCell() : TableViewCell(Style::Default, kIdentifier) {
    setBackgroundColor(kBackground);
    setSelectedBackgroundColor(kSelected);
    setClipsToBounds(true);
    textLabel().setFont(Font::systemFont(18));
    textLabel().setTextColor(Color::white());
    mHandle = std::make_shared<ReorderHandle>();
    // The handle starts hidden; setShowsReorderHandle and layoutSubviews decide when it shows.
    mHandle->setHidden(true);
    contentView().addSubview(mHandle);
}

void QZProgramListViewCell::setShowsReorderHandle(bool shows) {
    mShowsHandle = shows;
    // While a delete confirmation is showing, the handle stays hidden even in editing mode.
    mHandle->setHidden(!shows || isShowingDeleteConfirmation());
    setNeedsLayout();
}

void QZProgramListViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect c = contentView().bounds();
    mHandle->setFrame({c.width() - kHandleWidth, 0, kHandleWidth, c.height()});
    // The Delete button takes the handle's place at the trailing edge while it shows.
    const bool handle = mShowsHandle && !isShowingDeleteConfirmation();
    mHandle->setHidden(!handle);
    if (handle) {
        Rect t = textLabel().frame();
        // Narrows the label so its text stops at the handle. With a content width of 350 and a
        // label at x 15 and width 320, the width becomes min(320, 350 − 36 − 15) = 299.
        t.size.width = std::max(0.0, std::min(t.width(), c.width() - kHandleWidth - t.x()));
        textLabel().setFrame(t);
    }
}

void QZProgramListViewCell::drawOverSubviews(Canvas& canvas, const Rect&) {
    // Over the subviews, so that a revealed Delete button does not cut the line.
    const Rect b = bounds();
    // A one-point white line along the cell's bottom edge, drawn over the subviews.
    canvas.fillRect({0, b.height() - 1, b.width(), 1}, Color::white());
}

QZProgramListViewController::QZProgramListViewController(std::shared_ptr<ProgramListViewModel> viewModel, int64_t bank)
    : mViewModel(std::move(viewModel)), mBank(bank) {}

std::string QZProgramListViewController::rowText(int64_t bank, int64_t row, const std::string& name) {
    char number[32];
    // Bank 3 numbers its rows from 1, other banks from 0. Row 4 named "Pad" reads "005 : Pad" in
    // bank 3 and "004 : Pad" elsewhere.
    std::snprintf(number, sizeof number, "%03lld", static_cast<long long>(bank == 3 ? row + 1 : row));
    return std::string(number) + " : " + name;
}

void QZProgramListViewController::loadView() {
    // FillingView resizes the table to the view's bounds at every layout.
    auto v = std::make_shared<FillingView>(Rect{0, 0, 350, 384});
    v->setBackgroundColor(kBackground);
    setView(v);
}

void QZProgramListViewController::buildTable() {
    mTable = std::make_shared<TableView>(view()->bounds(), TableView::Style::Plain);
    mTable->setRowHeight(44);
    mTable->setBackgroundColor(Color::clear());
    mTable->setSeparatorColor(Color::clear());
    auto self = std::static_pointer_cast<QZProgramListViewController>(shared_from_this());
    mTable->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    mTable->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    view()->addSubview(mTable);
}

void QZProgramListViewController::viewWillAppear(bool) {
    // The table is built on the first appearance. Later appearances refit it to the current bounds
    // and reload it, picking up changes made while it was hidden.
    if (!mTable) {
        buildTable();
    } else {
        mTable->setFrame(view()->bounds());
        mTable->reloadData();
    }
    showCurrentSelection();
}

void QZProgramListViewController::showCurrentSelection() {
    if (!mTable) return;
    if (mViewModel->currentProgramBank() != mBank) {
        mTable->selectRow(std::nullopt, false);
        return;
    }
    const int64_t row = mViewModel->currentProgramIndex();
    if (row >= 0 && row < mTable->numberOfRows(0)) {
        mTable->selectRow(IndexPath{0, int(row)}, false, TableView::ScrollPosition::Middle);
    } else {
        mTable->selectRow(std::nullopt, false);
    }
}

int QZProgramListViewController::numberOfRows(TableView&, int) {
    // A negative count from the view model is shown as an empty table.
    return int(std::max<int64_t>(0, mViewModel->numProgramsInBank(mBank)));
}

std::shared_ptr<TableViewCell> QZProgramListViewController::cellForRow(TableView& table, IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<QZProgramListViewCell>(table.dequeueReusableCell(QZProgramListViewCell::kIdentifier));
    if (!cell) cell = std::make_shared<QZProgramListViewCell>();
    cell->textLabel().setText(rowText(mBank, ip.row, mViewModel->getProgramName(ip.row, mBank)));
    cell->setShowsReorderHandle(table.isEditing() && canMove());
    return cell;
}

void QZProgramListViewController::didSelectRow(TableView&, IndexPath ip) {
    // Tapping the program that is already current does nothing, so it is not loaded again.
    if (mViewModel->currentProgramBank() == mBank && mViewModel->currentProgramIndex() == ip.row) return;
    mViewModel->loadProgramAt(ip.row, mBank);
}

void QZProgramListViewController::setEditing(bool editing) {
    if (!mTable || !canMove()) return;
    mTable->setEditing(editing);
    // cellForRow applies the handle setting only to cells it configures, so cells already on
    // screen are updated here.
    for (auto* c : mTable->visibleCells())
        if (auto* cell = dynamic_cast<QZProgramListViewCell*>(c)) cell->setShowsReorderHandle(editing);
}

bool QZProgramListViewController::isEditing() const { return mTable && mTable->isEditing(); }

void QZProgramListViewController::moveRow(int fromRow, int toRow) {
    if (!canMove()) return;
    // The view model is changed first. Reloading and reselecting then follow the current program
    // to its new row.
    mViewModel->moveItemRow(fromRow, toRow, mBank);
    if (!mTable) return;
    mTable->reloadData();
    showCurrentSelection();
}

void QZProgramListViewController::commitEditingStyle(TableView&, TableViewCellEditingStyle style, IndexPath ip) {
    if (style == TableViewCellEditingStyle::Delete) deleteRow(ip.row);
}

void QZProgramListViewController::deleteRow(int row) {
    if (!canMove()) return;
    const bool removed = mViewModel->removeProgramAt(row, mBank);
    if (!mTable) return;
    // The row is removed with animation only when the view model reports a removal. Otherwise a
    // reload restores the table to the model's contents.
    if (removed) mTable->deleteRows({IndexPath{0, row}}, true);
    else mTable->reloadData();
    showCurrentSelection();
}
