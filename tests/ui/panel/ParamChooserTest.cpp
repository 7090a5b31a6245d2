// The parameter chooser: its two levels of rows, the marks of the current value, the reports in
// value mode and pad-assign mode, and what happens without a delegate or after the popover went.
#include "tests/support/UiTestSupport.h"
#include "tests/support/WheelSupport.h"

#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/ui/Application.h"
#include "ui/panel/PopUpForParamSelect.h"

#include <string>
#include <vector>

namespace {

using namespace platform::ui;

// One delegate call; the defaulted == lets whole vectors of reports be compared in one EXPECT_EQ.
struct Report {
    int32_t parameter;
    float value;
    bool operator==(const Report&) const = default;
};

// Logs each selection in call order and counts close calls; the fixture holds it through a
// shared_ptr so one test can release it while a chooser is still open.
class Recorder : public PopUpForParamSelectDelegate {
public:
    std::vector<Report> reports;
    int closes = 0;
    void selectedPopUp(PopUpForParamSelect&, int32_t parameter, float value) override {
        reports.push_back({parameter, value});
    }
    void closePopUp() override { ++closes; }
};

class ParamChooserTest : public ::testing::Test {
protected:
    // Members start in declaration order: the loop, the scope that makes it the main loop, the
    // screen saved before setMain replaces it, then a 1024x768 window. The global environment is
    // swapped here and restored in the destructor; anchor is the 40x40 view at (500, 100) that
    // each popover opens from.
    ParamChooserTest() : loop({true}), scope(loop), savedScreen(Screen::main()), headless(Size{1024, 768}) {
        Screen::setMain(Screen::tablet(1.0));
        saved = gAppEnvironment;
        gAppEnvironment = &env;
        root = std::make_shared<ViewController>();
        headless.setRootViewController(root);
        anchor = std::make_shared<View>(Rect{500, 100, 40, 40});
        root->view()->addSubview(anchor);
        recorder = std::make_shared<Recorder>();
    }
    // Puts back the global environment and main screen saved in the constructor; the members are
    // destroyed after this body, in reverse order.
    ~ParamChooserTest() override {
        gAppEnvironment = saved;
        Screen::setMain(savedScreen);
    }
    // Builds a chooser for a parameter and mode, attaches the recorder, and advances the clock 0.5
    // s so the presentation has finished before the test touches it.
    std::shared_ptr<PopUpForParamSelect> open(int32_t param, bool pad) {
        auto c = PopUpForParamSelect::init(anchor, root, param, pad);
        c->setDelegate(recorder);
        headless.advance(0.5);
        return c;
    }
    // Taps a row of a list the way a finger would.
    void tapRow(TableView& table, int row) {
        // Scrolling without animation and then laying out makes the cell for a far-down row exist,
        // so cellForRow does not return null for rows off screen.
        table.scrollToRow(IndexPath{0, row}, TableView::ScrollPosition::Middle, false);
        table.layoutIfNeeded();
        TableViewCell* cell = table.cellForRow(IndexPath{0, row});
        ASSERT_NE(cell, nullptr) << row;
        // The tap goes through the window at the cell's centre, so hit-testing and selection run
        // as for a real touch.
        headless.tap(headless.centreOf(*cell));
        headless.advance(0.5);
    }
    // Collects the text of every Label in a cell's content view in traversal order; a category
    // cell gives its name followed by its marker text.
    static std::vector<std::string> cellTexts(TableViewCell& cell) {
        std::vector<std::string> texts;
        forEachView(cell.contentView(), [&](View& v) {
            if (auto* l = dynamic_cast<Label*>(&v)) texts.push_back(l->text());
        });
        return texts;
    }

    platform::RunLoop loop;
    platform::ScopedMainRunLoop scope;
    Screen savedScreen;
    HeadlessWindow headless;
    AppEnvironment env{44100.0f, nullptr};
    AppEnvironment* saved = nullptr;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<View> anchor;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(ParamChooserTest, CategoriesAndTheirEntriesInDisplayOrder) {
    struct Row {
        const char* name;
        std::vector<std::string> entries;
    };
    // The expected categories in display order; other tests tap by these indexes (0 Off, 7 VCF, 9
    // EG, 14 DELAY, 16 ARPEGGIATOR, 17 MASTER).
    const Row rows[] = {
        {"Off", {}},
        {"VOICES", {"Portamento", "Unison Detune", "Unison Spread"}},
        {"VCO1", {"VCO1 Coarse", "VCO1 Fine", "VCO1 FM Depth 1", "VCO1 FM Depth 2", "VCO1 PW", "VCO1 PWM Depth"}},
        {"VCO2", {"VCO2 Coarse", "VCO2 Fine", "VCO2 FM Depth 1", "VCO2 FM Depth 2", "VCO2 PW", "VCO2 PWM Depth"}},
        {"LFO", {"LFO Freq", "LFO Synced Freq"}},
        {"S/H MIXER", {"S/H Source 1 Level", "S/H Source 2 Level"}},
        {"AUDIO MIXER", {"Noise/Ring Level", "VCO1 Level", "VCO2 Level"}},
        {"VCF", {"VCF Cutoff", "VCF Resonance", "VCF Mod 1 Level", "VCF Mod 2 Level", "VCF Mod 3 Level", "VCF HPF Cutoff"}},
        {"VCA", {"VCA EG Amount", "Velocity Dest", "Velocity Int", "Drive Gain"}},
        {"EG", {"EG 1(ADSR) Attack", "EG 1(ADSR) Decay", "EG 1(ADSR) Sustain", "EG 1(ADSR) Release", "EG 2(AR) Attack",
                "EG 2(AR) Release"}},
        {"DISTORTION", {"Distortion Switch", "Distortion Type", "Distortion Drive", "Distortion Tone", "Distortion Mix"}},
        {"PHASER", {"Phaser Switch", "Phaser Resonance", "Phaser Speed", "Phaser Depth", "Phaser Manual"}},
        {"CHORUS", {"Chorus Switch", "Chorus Type", "Chorus Speed", "Chorus Depth", "Chorus Mix"}},
        {"EQ", {"EQ Switch", "EQ Lo Gain", "EQ Mid Freq", "EQ Mid Gain", "EQ Hi Gain"}},
        {"DELAY", {"Delay Switch", "Delay Sync", "Delay Feedback", "Delay Time L", "Delay Time R", "Delay Synced Time L",
                   "Delay Synced Time R", "Delay Level"}},
        {"REVERB", {"Reverb Switch", "Reverb Time", "Reverb Tone", "Reverb Mix"}},
        {"ARPEGGIATOR", {"Arp Sync", "Arp Speed", "Arp Synced Speed"}},
        {"MASTER", {"Master Level"}},
    };
    // catest is the model the category list is drawn from; its names and entries are checked
    // before the drawn cells.
    auto c = open(90, false);
    ASSERT_EQ(c->catest().size(), 18u);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(c->catest()[i].name, rows[i].name);
        std::vector<std::string> names;
        for (const auto& e : c->catest()[i].paramar) names.push_back(e.name);
        EXPECT_EQ(names, rows[i].entries) << rows[i].name;
    }
    // The list as drawn: 18 rows, each but "Off" with a ">".
    auto table = c->tableView();
    ASSERT_EQ(table->numberOfRows(0), 18);
    for (int i = 0; i < 18; ++i) {
        table->scrollToRow(IndexPath{0, i}, TableView::ScrollPosition::Middle, false);
        table->layoutIfNeeded();
        TableViewCell* cell = table->cellForRow(IndexPath{0, i});
        ASSERT_NE(cell, nullptr);
        const auto texts = cellTexts(*cell);
        // "Off" still has a second label, with empty text, so every cell yields exactly two texts.
        EXPECT_EQ(texts, (std::vector<std::string>{rows[i].name, i == 0 ? "" : ">"})) << i;
    }
}

TEST_F(ParamChooserTest, FilingByCategoryCode) {
    // Each pair is a category code and the row it files under. Codes are not in row order (5 goes
    // to row 6, 6 to row 4, 18 to 17, 19 to 16), and codes 0, 4, 11 and 200 land on row 12 as code
    // 14 does.
    const std::pair<int, int> cases[] = {{-1, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 6}, {6, 4}, {7, 5}, {8, 7}, {9, 8}, {10, 9},
                                         {12, 10}, {13, 11}, {14, 12}, {15, 13}, {16, 14}, {17, 15}, {18, 17}, {19, 16},
                                         {0, 12}, {4, 12}, {11, 12}, {200, 12}};
    for (auto [code, row] : cases) {
        // Codes are passed shifted up by 8 bits (times 256); -1 is passed unchanged.
        EXPECT_EQ(PopUpForParamSelect::getTableNoByCate(code == -1 ? -1 : code * 256), row) << code;
    }
}

TEST_F(ParamChooserTest, ValueModeMarksTheCurrentTargetAndReportsItsIndex) {
    // 43/74 on a 0..74 scale reads back as 43 * 74 / 74 = 43, the index baseValue must report.
    env.host()->setParameter(90, 43.0f / 74.0f);  // "Arp Sync"
    auto c = open(90, false);
    EXPECT_EQ(c->baseValue(), 43);
    ASSERT_TRUE(c->tableView()->indexPathForSelectedRow().has_value());
    // Row 16, ARPEGGIATOR, holds the current target, so it is the selected row.
    EXPECT_EQ(c->tableView()->indexPathForSelectedRow()->row, 16);
    tapRow(*c->tableView(), 16);
    auto child = c->childTableView();
    ASSERT_NE(child, nullptr);
    // Three entries at 31 points a row give a child list 93 points high.
    EXPECT_EQ(child->frame().height(), 3 * 31);
    ASSERT_TRUE(child->indexPathForSelectedRow().has_value());
    EXPECT_EQ(child->indexPathForSelectedRow()->row, 0);
    // An entry cell has a single label, the entry's name.
    EXPECT_EQ(cellTexts(*child->cellForRow(IndexPath{0, 0})), std::vector<std::string>{"Arp Sync"});
    EXPECT_TRUE(recorder->reports.empty());  // opening a category reports nothing

    // Back, then VCF Cutoff: its index in the target list; "Off": 0.
    c->navigationController()->popViewController(false);
    // Row 7 is VCF; its first entry, VCF Cutoff, reports 21, its index in the target list, and
    // "Off" reports 0.
    tapRow(*c->tableView(), 7);
    tapRow(*c->childTableView(), 0);
    // A repeated choice is not filtered out: the same report arrives twice.
    tapRow(*c->childTableView(), 0);  // the popover stays open: a second choice reports again
    c->navigationController()->popViewController(false);
    tapRow(*c->tableView(), 0);
    // In value mode the parameter field of each report is the one the chooser was opened for.
    EXPECT_EQ(recorder->reports, (std::vector<Report>{{90, 21.0f}, {90, 21.0f}, {90, 0.0f}}));
    EXPECT_TRUE(c->isOpen());
}

TEST_F(ParamChooserTest, PadAssignModeReportsParameterIds) {
    // Opening with -1 means no assignment, so "Off" is the marked row.
    auto c = open(-1, true);
    EXPECT_EQ(c->tableView()->indexPathForSelectedRow()->row, 0);
    tapRow(*c->tableView(), 0);
    tapRow(*c->tableView(), 7);
    tapRow(*c->childTableView(), 0);
    // In pad-assign mode the value is a parameter id: "Off" gives -1 and VCF Cutoff gives 41,
    // while the parameter field carries the assignment held at opening, -1.
    EXPECT_EQ(recorder->reports, (std::vector<Report>{{-1, -1.0f}, {-1, 41.0f}}));

    // Opened again with that assignment: VCF and its cutoff are marked, and the previous
    // assignment is what each report names.
    recorder->reports.clear();
    // Opening with 41 marks VCF in the categories and VCF Cutoff, row 0, in its entries.
    auto again = open(41, true);
    EXPECT_EQ(again->tableView()->indexPathForSelectedRow()->row, 7);
    tapRow(*again->tableView(), 7);
    EXPECT_EQ(again->childTableView()->indexPathForSelectedRow()->row, 0);
    tapRow(*again->childTableView(), 1);
    ASSERT_EQ(recorder->reports.size(), 1u);
    // The report names 41, the assignment at opening, not the entry just tapped.
    EXPECT_EQ(recorder->reports[0].parameter, 41);
}

TEST_F(ParamChooserTest, ListHeightsFollowTheirEntries) {
    auto c = open(92, false);
    // DELAY's 8 entries are cut to seven whole rows (the list scrolls); MASTER has one; EG six.
    const std::pair<int, double> cases[] = {{14, 217.0}, {17, 31.0}, {9, 186.0}};
    for (auto [row, height] : cases) {
        // openChildParam pushes a category's entries without a tap; the advance lets the push
        // finish before the frame is read.
        c->openChildParam(row);
        headless.advance(0.5);
        EXPECT_EQ(c->childTableView()->frame().height(), height) << row;
        // Popping between cases makes every push start from the category list.
        c->navigationController()->popViewController(false);
    }
    // "Off" has no entries: nothing is pushed.
    const auto depth = c->navigationController()->viewControllers().size();
    c->openChildParam(0);
    EXPECT_EQ(c->navigationController()->viewControllers().size(), depth);
}

// On a desktop the mouse wheel scrolls both levels of rows as far as a drag of the same length
// does, and chooses nothing.
TEST_F(ParamChooserTest, TheWheelScrollsTheListsAsFarAsADragOfTheSameLength) {
    auto c = open(-1, true);
    TableView& categories = *c->tableView();
    categories.setContentOffset({0, 0});
    for (double notches : {-1.0, -5.0, 2.0}) {
        const ui_test::WheelAndDrag r = ui_test::wheelAndDrag(headless, categories, categories.bounds().centre(), notches);
        // Without this check, a wheel and a drag that both did nothing would still pass the
        // equality below.
        EXPECT_NE(r.byWheel, r.start) << notches << " notches: the list moved";
        EXPECT_NEAR(r.byWheel, r.byDrag, 1e-9) << notches << " notches";
    }
    // DELAY's eight entries in seven rows: one notch takes the list to its end.
    c->openChildParam(14);
    headless.advance(0.5);
    TableView& entries = *c->childTableView();
    const ui_test::WheelAndDrag r = ui_test::wheelAndDrag(headless, entries, entries.bounds().centre(), -1);
    EXPECT_DOUBLE_EQ(r.byWheel, PopUpForParamSelect::kRowHeight);
    EXPECT_DOUBLE_EQ(r.byDrag, r.byWheel);
    // Scrolling by wheel or drag chooses nothing and leaves the popover open.
    EXPECT_TRUE(recorder->reports.empty());
    EXPECT_TRUE(c->isOpen());
}

TEST_F(ParamChooserTest, OutOfRangeCurrentValuesMarkOff) {
    struct Case {
        bool pad;
        int32_t param;
        float stored;
    };
    // Pad-assign ids -5 and 999 and a value-mode stored value of 0: each case must mark "Off" and
    // flag no entry.
    const Case cases[] = {{true, -5, 0}, {true, 999, 0}, {false, 91, 0.0f}};
    for (const Case& k : cases) {
        // Parameter 91 is set for every case, but only the value-mode case opens on it.
        env.host()->setParameter(91, k.stored);
        auto c = open(k.param, k.pad);
        EXPECT_EQ(c->tableView()->indexPathForSelectedRow()->row, 0) << k.param;
        int marked = 0;
        // Sums the selected flags over every entry of every category, so any marked entry makes
        // the count non-zero.
        for (const auto& row : c->catest())
            for (const auto& e : row.paramar) marked += e.selected;
        EXPECT_EQ(marked, 0) << k.param;
        // Closing and advancing means each case opens with no popover already presented.
        c->close();
        headless.advance(0.5);
    }
}

TEST_F(ParamChooserTest, NoDelegateAndAfterTheOwnerLetGo) {
    // Built without setDelegate: tapping "Off" must complete with no one to report to.
    auto c = PopUpForParamSelect::init(anchor, root, 90, false);
    headless.advance(0.5);
    tapRow(*c->tableView(), 0);  // no delegate: dropped
    c->setDelegate(recorder);
    // A touch outside closes the popover and reports nothing.
    headless.tap(Point{20, 700});
    headless.advance(0.5);
    EXPECT_FALSE(c->isOpen());
    EXPECT_TRUE(recorder->reports.empty());
    EXPECT_EQ(recorder->closes, 0);

    // The owner drops an open chooser: its lists no longer answer and nothing is reported.
    auto d = open(90, false);
    // The table outlives the chooser; once the chooser is released, reloading gives no rows, so
    // its list no longer answers.
    std::weak_ptr<TableView> table = d->tableView();
    d.reset();
    ASSERT_FALSE(table.expired());
    table.lock()->reloadData();
    EXPECT_EQ(table.lock()->numberOfRows(0), 0);
    EXPECT_TRUE(recorder->reports.empty());

    // A delegate that went away is skipped.
    auto e = open(90, false);
    // The fixture's reference to the recorder is released; the tap on "Off" afterwards must
    // complete without a report reaching it.
    recorder.reset();
    tapRow(*e->tableView(), 0);
}

TEST_F(ParamChooserTest, OpensFromTheDefaultPresenterWhenGivenNone) {
    // init falls back on this presenter when given null; it is cleared at the end so no later test
    // sees it.
    PopUpForParamSelect::setDefaultPresenter(root);
    auto c = PopUpForParamSelect::init(anchor, nullptr, 90, false);
    headless.advance(0.5);
    EXPECT_TRUE(c->isOpen());
    // What is presented is the chooser's navigation controller, not the chooser itself.
    EXPECT_EQ(root->presentedViewController(), c->navigationController().get());
    // The "Assign" label being found in the window shows the popover's content is on screen.
    EXPECT_NE(headless.labelWithText("Assign"), nullptr);
    c->close();
    headless.advance(0.5);
    EXPECT_FALSE(c->isOpen());
    PopUpForParamSelect::setDefaultPresenter({});
}

}  // namespace
