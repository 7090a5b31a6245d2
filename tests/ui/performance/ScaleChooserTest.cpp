// The scale chooser's five tables: their rows and selections from the scale engine, taps that
// edit it at once (with its notices), and the one report of a changed scale when it closes.
#include "tests/ui/performance/PerformanceTestSupport.h"

#include "ui/performance/Y3ScaleChooserViewController.h"

namespace {

using namespace perf_test;
namespace sn = tesk::y3app::scale;

class ScaleChooserTest : public SurfaceTest {
protected:
    ScaleChooserTest() {
        // The reporter is a static hook and this lambda captures the fixture, so the destructor
        // clears it; otherwise a report from a later test would reach a destroyed fixture. Each
        // report is recorded as "name#index".
        Y3ScaleChooserViewController::setScaleReporter([this](const std::string& name, int32_t index) {
            reports.push_back(name + "#" + std::to_string(index));
        });
        // The chooser edits the fixture's scale engine directly. Its view is loaded and the appear
        // call made here, so every test starts with the chooser open and its tables filled.
        chooser = std::make_shared<Y3ScaleChooserViewController>();
        chooser->setScale(&scale);
        chooser->view();
        chooser->viewWillAppear(false);
    }
    ~ScaleChooserTest() override { Y3ScaleChooserViewController::setScaleReporter({}); }

    // Each table has one section, so a row number alone picks the cell.
    void tap(TableView* table, int row) { chooser->didSelectRow(*table, IndexPath{0, row}); }
    // Returns -1 when the table has no selected row.
    int selected(TableView* table) {
        const auto row = table->indexPathForSelectedRow();
        return row ? row->row : -1;
    }
    // Reads the label from the cell the chooser builds for the selected row. The result is empty
    // when nothing is selected.
    std::string selectedText(TableView* table) {
        const int row = selected(table);
        return row < 0 ? "" : chooser->cellForRow(*table, IndexPath{0, row})->textLabel().text();
    }

    std::vector<std::string> reports;
    std::shared_ptr<Y3ScaleChooserViewController> chooser;
};

TEST_F(ScaleChooserTest, TablesShowTheScaleEnginesState) {
    EXPECT_EQ(chooser->typeTableView()->numberOfRows(0), 35);
    EXPECT_EQ(chooser->keyTableView()->numberOfRows(0), 12);
    EXPECT_EQ(chooser->octRangeTableView()->numberOfRows(0), 4);
    EXPECT_EQ(chooser->octPositionTableView()->numberOfRows(0), 9);
    EXPECT_EQ(selectedText(chooser->typeTableView()), "Chromatic");
    EXPECT_EQ(selectedText(chooser->keyTableView()), "C");
    EXPECT_EQ(selectedText(chooser->octRangeTableView()), "2");
    EXPECT_EQ(selectedText(chooser->numStepsTableView()), "12");
    // Octave-position labels are the position minus one. Position 4 reads "3", and row 0 below
    // sets position 0, which reads "-1".
    EXPECT_EQ(selectedText(chooser->octPositionTableView()), "3") << "position 4 reads 3";
    tap(chooser->octPositionTableView(), 0);
    EXPECT_EQ(scale.octavePosition(), 0);
    EXPECT_EQ(selectedText(chooser->octPositionTableView()), "-1");
    EXPECT_EQ(Y3ScaleChooserViewController::preferredSize(), (Size{394, 400}));
}

// The step table has one row per degree of the chosen scale type.
TEST_F(ScaleChooserTest, AScaleWithFewerDegreesShortensTheStepTable) {
    tap(chooser->typeTableView(), 28);  // Bass Line: 3 degrees
    EXPECT_EQ(scale.scale(), 28);
    EXPECT_EQ(chooser->numStepsTableView()->numberOfRows(0), 3);
    EXPECT_EQ(selectedText(chooser->numStepsTableView()), "3");
    tap(chooser->typeTableView(), 0);  // Chromatic
    EXPECT_EQ(chooser->numStepsTableView()->numberOfRows(0), 12);
    // Going back to Chromatic restores the 12 rows, but the step count stays at 3; it is not
    // reset.
    EXPECT_EQ(selectedText(chooser->numStepsTableView()), "3");
}

// Only these three notices are counted. Type and position changes are left out, so `posted` holds
// exactly the taps' notices, in order.
TEST_F(ScaleChooserTest, EveryTapEditsTheScaleEngineAndPostsItsNotice) {
    NoticeCounter notices({sn::ScaleKeyChangedNotification, sn::ScaleOctRangeChangedNotification,
                           sn::ScaleScaleStepChangedNotification});
    // Tapping the key already selected still writes it and posts a notice.
    tap(chooser->keyTableView(), 0);  // the key already selected
    EXPECT_EQ(notices.count(sn::ScaleKeyChangedNotification), 1);
    tap(chooser->keyTableView(), 7);
    EXPECT_EQ(scale.key(), 7);
    EXPECT_EQ(selectedText(chooser->keyTableView()), "G");
    // Range and step rows are zero-based, so row 3 gives range 4 and row 4 gives 5 steps.
    tap(chooser->octRangeTableView(), 3);
    EXPECT_EQ(scale.octaveRange(), 4);
    tap(chooser->numStepsTableView(), 4);
    EXPECT_EQ(scale.stepCount(), 5);
    EXPECT_EQ(notices.posted, (std::vector<std::string>{sn::ScaleKeyChangedNotification, sn::ScaleKeyChangedNotification,
                                                        sn::ScaleOctRangeChangedNotification,
                                                        sn::ScaleScaleStepChangedNotification}));
}

// Only the scale type counts toward a report. It is compared with the type when the chooser
// opened, so changing it and back between appear and disappear reports nothing.
TEST_F(ScaleChooserTest, OnlyAChangedScaleIsReportedWhenTheChooserCloses) {
    tap(chooser->keyTableView(), 3);
    tap(chooser->octRangeTableView(), 0);
    chooser->viewDidDisappear(false);
    EXPECT_TRUE(reports.empty()) << "key and range are not reported";
    chooser->viewWillAppear(false);
    tap(chooser->typeTableView(), 5);
    tap(chooser->typeTableView(), 0);
    chooser->viewDidDisappear(false);
    EXPECT_TRUE(reports.empty()) << "changed and changed back";
    chooser->viewWillAppear(false);
    tap(chooser->typeTableView(), 14);
    chooser->viewDidDisappear(false);
    EXPECT_EQ(reports, (std::vector<std::string>{"Major Penta#14"}));
    // Once closed, the chooser no longer follows notices, so its selection keeps the last chosen
    // type.
    scale.setScale(2);
    EXPECT_EQ(selectedText(chooser->typeTableView()), "Major Penta") << "closed: no longer following";
}

TEST_F(ScaleChooserTest, TheKeyboardsFollowWhileTheChooserIsOpen) {
    surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeBigKeyboard);
    // Lets the big keyboard finish sliding in before its frame is read.
    headless.advance(0.3);
    ScaledKeyboardPad& keys = *surface->keyboardViewBigKey();
    tap(chooser->octPositionTableView(), 3);  // octave position 3
    headless.advance(0.6);
    // The base view scrolls one 427-point octave per position: position 3 puts it at -1281, just
    // as position 4 gives -1708.
    EXPECT_EQ(keys.baseView()->frame().x(), -3 * 427.0);
}

}  // namespace
