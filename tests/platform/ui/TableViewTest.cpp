// Table views: layout from the data source, scrolling with cell reuse, selection and row edits.
#include "tests/support/UiTestSupport.h"

#include "platform/ui/ScrollView.h"

#include <string>
#include <vector>

namespace {

using namespace ui_test;

// Serves as both data source and delegate. Selections and committed edits are only recorded and
// never applied to sections, so a test that wants a row gone changes sections itself before it
// tells the table.
struct Rows : TableViewDataSource, TableViewDelegate {
    // Starts with two empty sections; the fixture fills section 0 with 50 rows and section 1 with
    // 10. numberOfRows indexes this vector unchecked, so the table may only ask for sections below
    // its size.
    std::vector<std::vector<std::string>> sections{{}, {}};
    std::vector<IndexPath> selected;
    std::vector<std::pair<TableViewCellEditingStyle, IndexPath>> edits;
    int numberOfSections(TableView&) override { return int(sections.size()); }
    int numberOfRows(TableView&, int s) override { return int(sections[std::size_t(s)].size()); }
    std::string titleForHeader(TableView&, int s) override { return "Bank " + std::to_string(s); }
    // Takes a cell back from the table's pool under "row" and creates one only when the pool gives
    // none; ScrollingReusesCells counts those creations through cellsCreated. The text is set on
    // every call so that a reused cell shows this row's text.
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "row");
        cell->textLabel().setText(sections[std::size_t(ip.section)][std::size_t(ip.row)]);
        return cell;
    }
    // A negative height leaves section 0 at the table's default, which
    // LaysOutSectionsAndRowHeights expects to be 44; section 1 rows are 60.
    double heightForRow(TableView&, IndexPath ip) override { return ip.section == 1 ? 60 : -1; }
    void didSelectRow(TableView&, IndexPath ip) override { selected.push_back(ip); }
    // Only section 0 is editable; the editing test relies on section 1 rows getting no edit
    // control.
    bool canEditRow(TableView&, IndexPath ip) override { return ip.section == 0; }
    void commitEditingStyle(TableView&, TableViewCellEditingStyle style, IndexPath ip) override { edits.emplace_back(style, ip); }
};

class TableViewTest : public UiTest {
protected:
    // render lays the 300 by 220 table out, so its first cells exist before any test reads them.
    TableViewTest() {
        rows = std::make_shared<Rows>();
        for (int i = 0; i < 50; ++i) rows->sections[0].push_back("A" + std::to_string(i));
        for (int i = 0; i < 10; ++i) rows->sections[1].push_back("B" + std::to_string(i));
        table = std::make_shared<TableView>(Rect{0, 0, 300, 220});
        rootView().addSubview(table);
        table->setDataSource(rows);
        table->setTableDelegate(rows);
        headless.render();
    }
    // Texts in the order visibleCells gives them, which LaysOutSectionsAndRowHeights expects to
    // run top to bottom.
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> out;
        for (auto* c : table->visibleCells()) out.push_back(c->textLabel().text());
        return out;
    }
    std::shared_ptr<Rows> rows;
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, LaysOutSectionsAndRowHeights) {
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRows(0), 50);
    // Header 28, then rows of 44; the second section's rows are 60 high.
    EXPECT_EQ(table->rectForRow({0, 0}), (Rect{0, 28, 300, 44}));
    // Section 1's first row follows header 0, 50 rows of 44 and header 1: 28 + 2200 + 28 = 2256.
    EXPECT_EQ(table->rectForRow({1, 0}), (Rect{0, 28 + 50 * 44 + 28, 300, 60}));
    EXPECT_DOUBLE_EQ(table->contentSize().height, 28 + 50 * 44 + 28 + 10 * 60);
    // Rows start at 28, 72, 116, 160 and 204, all above 220, so five show; the sixth would start
    // at 248.
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"A0", "A1", "A2", "A3", "A4"}));
    // y 161 lies in row 3, which spans 160 to 204.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 28 + 44 * 3 + 1}), (IndexPath{0, 3}));
    EXPECT_FALSE(table->indexPathForRowAtPoint({10, 5})) << "a header is no row";
}

TEST_F(TableViewTest, ScrollingReusesCells) {
    const std::size_t made = table->cellsCreated();
    EXPECT_EQ(made, 5u);
    // Drag up by 300 points in steps: the pan scrolls the table.
    TouchScript s;
    s.down(0, {150, 200}, 0).drag(0, {150, 200}, {150, 20}, 0, 0.3, 10).up(0, {150, 20}, 0.35);
    headless.play(s);
    // The finger moves 180 points, but the first 10 only start the pan, so the offset ends near
    // 170. The tolerance allows for where the threshold falls within one of the ten 18-point
    // steps.
    EXPECT_NEAR(table->contentOffset().y, 180 - 10, 10.5) << "the first 10 points only start the pan";
    for (int i = 0; i < 40; ++i) table->setContentOffset({0, table->contentOffset().y + 50});
    // Forty jumps of 50 points pass over most rows, yet at most two cells beyond the first five
    // are created.
    EXPECT_LE(table->cellsCreated(), made + 2) << "scrolled-out cells come back from the pool";
    // Scrolled to the end the offset stops at the last row.
    table->setContentOffset({0, 1e6});
    // The offset clamps to content height minus view height: 2856 − 220 = 2636.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->contentSize().height - 220);
    EXPECT_EQ(visibleTexts().back(), "B9");
    // Scroll to a row, in the middle of the rows below the pinned header; to the top, just
    // below the header.
    table->scrollToRow({0, 20}, TableView::ScrollPosition::Middle, false);
    // Row 20 spans 908 to 952, so its midY is 930. The rows area is the 192 points below the
    // 28-point header, and its middle lies 124 = (220 + 28) / 2 below the view top, so the offset
    // becomes 930 − 124 = 806.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForRow({0, 20}).midY() - (220 + 28) / 2);
    EXPECT_TRUE(table->cellForRow({0, 20}));
    EXPECT_FALSE(table->cellForRow({0, 0}));
    table->scrollToRow({0, 30}, TableView::ScrollPosition::Top, false);
    // rowsArea is in content coordinates and starts below the pinned header, so Top puts row 30's
    // top edge at the header's bottom.
    EXPECT_DOUBLE_EQ(table->rowsArea().minY(), table->rectForRow({0, 30}).minY());
}

// A plain table's section header stays at the top while its rows scroll under it, and gives way
// to the next section's; a bar at the right edge tells where the view stands in the content.
TEST_F(TableViewTest, HeadersStayInViewAndAnIndicatorShowsTheScroll) {
    View* first = headless.labelWithText("Bank 0");
    View* second = headless.labelWithText("Bank 1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The indicator frame is in content coordinates, inset 2.5 from the visible area's right and
    // top edges.
    const Rect atTop = table->verticalScrollIndicatorFrame();
    ASSERT_FALSE(atTop.isEmpty());
    EXPECT_NEAR(atTop.maxX(), 300 - 2.5, 1e-9);
    EXPECT_NEAR(atTop.y(), 2.5, 1e-9);
    EXPECT_DOUBLE_EQ(atTop.height(), 24) << "long content: the shortest bar";

    table->setContentOffset({0, 500});
    EXPECT_DOUBLE_EQ(first->frame().y(), 500) << "pinned to the top of the view";
    const Rect mid = table->verticalScrollIndicatorFrame();
    // The bar travels the 215-point track (220 less 2.5 at each end) minus its own length, in
    // proportion to the offset over the 2636 scrollable points. For a bar of 24 that is 2.5 + 191
    // × 500 / 2636 ≈ 38.7 below the view top.
    EXPECT_NEAR(mid.y() - 500, 2.5 + (215 - mid.height()) * 500 / (table->contentSize().height - 220), 1e-6);

    const double sectionEnd = table->rectForHeader(1).y();
    // sectionEnd is 2228. At offset 2218 a pinned header 0 would span 2218 to 2246 and overlap
    // header 1, so it is pushed up to end at 2228.
    table->setContentOffset({0, sectionEnd - 10});
    EXPECT_DOUBLE_EQ(first->frame().maxY(), sectionEnd) << "pushed up by the next section";
    table->setContentOffset({0, sectionEnd + 30});
    EXPECT_DOUBLE_EQ(second->frame().y(), sectionEnd + 30);
    table->setContentOffset({0, 0});
    EXPECT_DOUBLE_EQ(first->frame().y(), 0);
    EXPECT_DOUBLE_EQ(second->frame().y(), sectionEnd);

    // Content that fits shows no bar; one switched off neither.
    auto small = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
    small->setContentSize({100, 100});
    EXPECT_TRUE(small->verticalScrollIndicatorFrame().isEmpty());
    table->setShowsVerticalScrollIndicator(false);
    EXPECT_TRUE(table->verticalScrollIndicatorFrame().isEmpty());
}

TEST_F(TableViewTest, TapSelectsButADragDoesNot) {
    // The point is given in the table's content coordinates and converted to window coordinates
    // for the tap.
    const Point onRow2 = table->convertPointToView({100, table->rectForRow({0, 2}).midY()}, nullptr);
    headless.tap(onRow2);
    EXPECT_EQ(rows->selected, std::vector<IndexPath>{(IndexPath{0, 2})});
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    TouchScript s;
    // A 60-point drag passes the 10-point pan threshold, so the pan takes the touch before the row
    // can select.
    s.down(0, onRow2, 0).drag(0, onRow2, {onRow2.x, onRow2.y - 60}, 0, 0.2).up(0, {onRow2.x, onRow2.y - 60}, 0.25);
    headless.play(s);
    EXPECT_EQ(rows->selected.size(), 1u) << "the pan cancelled the row's touch";
    for (auto* c : table->visibleCells()) EXPECT_FALSE(c->isHighlighted());
}

TEST_F(TableViewTest, RowEditsKeepTheSelectionOnItsRow) {
    // Each edit below changes rows->sections first and only then calls the table, so the data
    // source already matches when the table is told.
    table->selectRow(IndexPath{0, 3}, false);
    rows->sections[0].insert(rows->sections[0].begin(), "new");
    table->insertRows({{0, 0}}, false);
    // Inserting above moves the selected "A3" from row 3 to row 4.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    EXPECT_EQ(visibleTexts().front(), "new");
    // Removes "A0" at row 1, so "A3" returns to row 3.
    rows->sections[0].erase(rows->sections[0].begin() + 1);
    table->deleteRows({{0, 1}}, false);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    // Removes "A3" itself: the selection is dropped, not moved.
    rows->sections[0].erase(rows->sections[0].begin() + 3);
    table->deleteRows({{0, 3}}, false);
    EXPECT_FALSE(table->indexPathForSelectedRow()) << "the selected row itself went";
    // Row 1 now holds "A1". Moving it to row 3 gives new, A2, A4, A1, and the selection follows
    // it.
    table->selectRow(IndexPath{0, 1}, false);
    auto moved = rows->sections[0][1];
    rows->sections[0].erase(rows->sections[0].begin() + 1);
    rows->sections[0].insert(rows->sections[0].begin() + 3, moved);
    table->moveRow({0, 1}, {0, 3});
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
}

// Editing mode deletes in two steps: the row's round control reveals its Delete button, and only
// that button commits. Any other touch in the table, or leaving editing, hides the button.
TEST_F(TableViewTest, EditingDeletesThroughARevealedDeleteButton) {
    table->setEditing(true);
    headless.render();
    TableViewCell* cell = table->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->isEditing());
    ASSERT_NE(cell->editControl(), nullptr);
    // The control at the leading edge, the labels moved past it, no Delete button yet.
    EXPECT_FALSE(cell->editControl()->isHidden());
    // The control fills the row's 44-point height at the leading edge, and the content view starts
    // right after it.
    EXPECT_EQ(cell->editControl()->frame(), (Rect{0, 0, TableViewCell::kEditControlWidth, 44}));
    EXPECT_DOUBLE_EQ(cell->contentView().frame().x(), TableViewCell::kEditControlWidth);
    EXPECT_TRUE(cell->deleteConfirmationButton()->isHidden());
    const auto control = [&](int row) { return headless.centreOf(*table->cellForRow({0, row})->editControl()); };
    const auto revealed = [&] { return table->indexPathForDeleteConfirmation(); };
    const auto tapDelete = [&] { headless.tap(headless.centreOf(*table->cellForRow(*revealed())->deleteConfirmationButton())); };

    headless.tap(control(0));
    headless.render();
    EXPECT_TRUE(rows->edits.empty()) << "the control only reveals the button";
    EXPECT_EQ(revealed(), (IndexPath{0, 0}));
    EXPECT_TRUE(cell->isShowingDeleteConfirmation());
    EXPECT_TRUE(cell->editControl()->isOpen());
    const Button* del = cell->deleteConfirmationButton();
    ASSERT_FALSE(del->isHidden());
    EXPECT_EQ(del->currentTitle(), "Delete");
    EXPECT_DOUBLE_EQ(del->frame().maxX(), 300) << "at the trailing edge";
    EXPECT_LE(cell->contentView().frame().maxX(), del->frame().minX());

    // Touches elsewhere hide it and do nothing else: the same control, another row's control, a
    // row's body (which selects nothing).
    const std::vector<IndexPath> selectedBefore = rows->selected;
    // The points are taken once. Each pass checks that row 0's button shows, taps one point to
    // hide it, then taps row 0's control to reveal it again. The first point is row 0's own
    // control, so tapping it a second time hides the button rather than committing.
    const Point others[] = {control(0), control(1), table->convertPointToView({150, table->rectForRow({0, 2}).midY()}, nullptr)};
    for (const Point p : others) {
        ASSERT_EQ(revealed(), (IndexPath{0, 0}));
        headless.tap(p);
        EXPECT_FALSE(revealed());
        EXPECT_FALSE(cell->isShowingDeleteConfirmation());
        EXPECT_TRUE(cell->deleteConfirmationButton()->isHidden());
        headless.tap(control(0));
    }
    EXPECT_TRUE(rows->edits.empty());
    EXPECT_EQ(rows->selected, selectedBefore);

    // One row at a time.
    table->showDeleteConfirmation({0, 2});
    // Revealing row 1 hides row 2's button, so only one row shows Delete.
    table->showDeleteConfirmation({0, 1});
    EXPECT_EQ(revealed(), (IndexPath{0, 1}));
    EXPECT_FALSE(table->cellForRow({0, 2})->isShowingDeleteConfirmation());
    headless.render();
    // tapDelete finds the revealed row through indexPathForDeleteConfirmation, here row 1. Rows
    // only records the edit and removes nothing from sections.
    tapDelete();
    ASSERT_EQ(rows->edits.size(), 1u);
    EXPECT_EQ(rows->edits[0].first, TableViewCellEditingStyle::Delete);
    EXPECT_EQ(rows->edits[0].second, (IndexPath{0, 1}));
    EXPECT_FALSE(revealed());

    // Leaving editing hides it; coming back shows none revealed.
    headless.tap(control(3));
    ASSERT_EQ(revealed(), (IndexPath{0, 3}));
    TableViewCell* third = table->cellForRow({0, 3});
    // Leaving editing clears the reveal and hides row 3's control; turning editing back on must
    // not restore the old reveal.
    table->setEditing(false);
    EXPECT_FALSE(revealed());
    EXPECT_FALSE(third->isShowingDeleteConfirmation());
    EXPECT_TRUE(third->editControl()->isHidden());
    table->setEditing(true);
    headless.render();
    EXPECT_FALSE(third->isShowingDeleteConfirmation());
    EXPECT_TRUE(third->deleteConfirmationButton()->isHidden());

    // Rows the data source does not let edit have no control and reveal nothing.
    table->scrollToRow({1, 0}, TableView::ScrollPosition::Top, false);
    headless.render();
    EXPECT_FALSE(table->cellForRow({1, 0})->isEditing());
    // canEditRow is false for section 1, so the request reveals nothing, just as outside editing
    // mode below.
    table->showDeleteConfirmation({1, 0});
    EXPECT_FALSE(revealed());
    // Out of editing mode nothing is revealed either.
    table->setEditing(false);
    table->showDeleteConfirmation({0, 0});
    EXPECT_FALSE(revealed());
}

TEST_F(TableViewTest, GroupedStyleAndReload) {
    auto grouped = std::make_shared<TableView>(Rect{0, 0, 300, 200}, TableView::Style::Grouped);
    rootView().addSubview(grouped);
    grouped->setDataSource(rows);
    // Grouped headers are 44 high, against 28 in the plain table.
    EXPECT_EQ(grouped->rectForHeader(0).height(), 44);
    rows->sections[1].clear();
    // Section 1 is now empty but keeps its header and title after the reload.
    grouped->reloadData();
    EXPECT_EQ(grouped->numberOfRows(1), 0);
    EXPECT_TRUE(headless.labelWithText("Bank 1"));
}

TEST_F(TableViewTest, DelegateHeaderViewsFillTheHeaderWidth) {
    struct Headed : Rows {
        std::shared_ptr<View> viewForHeader(TableView&, int s) override {
            if (s != 1) return nullptr;
            // The 10 by 10 frame does not last: the table lays the view out 300 wide and 28 high
            // where section 1's header starts.
            auto v = View::make(Rect{0, 0, 10, 10});
            v->setTag(77);
            return v;
        }
    };
    auto headed = std::make_shared<Headed>();
    headed->sections = rows->sections;
    table->setDataSource(headed);
    table->setTableDelegate(headed);
    table->reloadData();
    headless.render();
    View* header = table->viewWithTag(77);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->frame(), (Rect{0, table->rectForHeader(1).y(), 300, 28}));
    EXPECT_TRUE(headless.labelWithText("Bank 0")) << "a section without a view keeps its title";
    // Section 1's view takes the place of its title label.
    EXPECT_FALSE(headless.labelWithText("Bank 1"));
}

// A row that scrolls under the header pinned at the top is drawn and touched only below the
// header: nothing of it shows through a see-through header, and a touch on the header selects
// nothing.
TEST_F(TableViewTest, RowsUnderAPinnedHeaderAreClippedBelowIt) {
    struct Clear : Rows {
        std::shared_ptr<View> viewForHeader(TableView&, int) override {
            auto v = View::make(Rect{0, 0, 10, 10});
            // The header is only 10% black, so a red row drawn beneath it would still read above
            // 0.5 in red. The snapshot therefore shows whether rows are clipped under the header.
            v->setBackgroundColor(Color::black().withAlpha(0.1));
            return v;
        }
        std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
            auto cell = Rows::cellForRow(t, ip);
            cell->setBackgroundColor(Color(1, 0, 0));
            return cell;
        }
    };
    auto clear = std::make_shared<Clear>();
    clear->sections = rows->sections;
    rootView().setBackgroundColor(Color::black());
    table->setDataSource(clear);
    table->setTableDelegate(clear);
    // At offset 30 the pinned header covers content 30 to 58, so row 0 shows only from 58 to 72.
    table->setContentOffset({0, 30});  // row 0 (content 28..72) lies under the header (30..58)
    headless.render(true);
    ASSERT_NE(table->cellForRow({0, 0}), nullptr) << "the row is still partly in view";
    // In content coordinates, rowsArea starts at 30 + 28 = 58 and spans the 192 points below the
    // header.
    EXPECT_EQ(table->rowsArea(), (Rect{0, 58, 300, 220 - 28}));
    const platform::gfx::Image picture = headless.snapshot();
    // The checks treat snapshot y as the table's view y: 1, 14 and 27 fall within the header, and
    // 30 is content 60, inside row 0.
    const auto red = [&](double y) { return picture.pixel(150, int(y)).red > 0.5; };
    for (double y : {1.0, 14.0, 27.0}) EXPECT_FALSE(red(y)) << "row drawn under the header at y " << y;
    EXPECT_TRUE(red(30)) << "the row below the header";
    // Content y 44 lies inside row 0 but under the header, so the tap selects nothing.
    headless.tap(table->convertPointToView({150, 44}, nullptr));
    EXPECT_TRUE(clear->selected.empty()) << "a touch on the header";
    // Content y 64 is below the header's bottom at 58 and still inside row 0, which ends at 72.
    headless.tap(table->convertPointToView({150, 64}, nullptr));
    EXPECT_EQ(clear->selected, std::vector<IndexPath>{(IndexPath{0, 0})});
}

}  // namespace
