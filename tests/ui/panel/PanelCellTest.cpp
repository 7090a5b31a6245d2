// Panel cells: the control each record kind builds, its size, formatter and steps, the
// tempo-sync rule, the widened touch area, the chooser's write and the step-row long press.
#include "PanelTestSupport.h"

#include "ui/panel/PartsPoss.h"

#include "platform/foundation/NotificationCenter.h"
#include "ui/controls/AnimeButton.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/KnobValueFormatter.h"
#include "ui/controls/StringView.h"

namespace {

using namespace panel_test;

// Returns the first record getScreenParts gives for this screen and id; an empty result is
// reported with both numbers.
const PartsPoss& record(int screen, int id) {
    const auto records = PartsPoss::getScreenParts(screen, id);
    EXPECT_FALSE(records.empty()) << "screen " << screen << " id " << id;
    return *records.front();
}

class PanelCellTest : public ::testing::Test {
protected:
    // Every test runs on a tablet-class harness.
    PanelHarness h{true};
};

TEST_F(PanelCellTest, TempoSyncRuleChoosesIdAndInversionBySwitch) {
    struct Case {
        int screen, recordId;
        float switchValue;
        int wantId;
        bool wantInverted;
    };
    // Switch values of 0.5 and above pick the alternate id: record 25 becomes 27 and is inverted,
    // 87 at 0.49 stays 87, 256 becomes 258 without inversion, and 257 becomes 259 also without
    // inversion.
    const Case cases[] = {
        {0, 25, 0.0f, 25, false},   {0, 25, 0.5f, 27, true},    {0, 25, 1.0f, 27, true},
        {1, 87, 0.49f, 87, false},  {1, 87, 1.0f, 89, true},    {1, 256, 1.0f, 258, false},
        {1, 257, 0.0f, 257, false}, {1, 257, 1.0f, 259, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recordId) + " at " + std::to_string(c.switchValue));
        const PartsPoss& r = record(c.screen, c.recordId);
        // The id of the switch parameter is the record's second image entry.
        const int switchId = r.images()[1].intValue();
        // The switch is set before the cell is built, so the choice of id is made at init.
        h.host().setParameter(switchId, c.switchValue);
        auto cell = ParameterDisplay::init(r);
        EXPECT_EQ(cell->tag(), c.wantId);
        ASSERT_NE(cell->knob(), nullptr);
        EXPECT_EQ(cell->knob()->tag(), c.wantId);
        EXPECT_EQ(static_cast<JRVFader&>(*cell->knob()).inverted(), c.wantInverted);
        // The step count follows the catalogue entry of the chosen id, not the record's own id.
        EXPECT_EQ(cell->knob()->knobResolution(), vex::GetParameterDescription(c.wantId)->numSteps);
    }
}

TEST_F(PanelCellTest, PanelOnlyIdsGetTheirRanges) {
    struct Case {
        int screen, id, steps;
    };
    // These ids get fixed step counts (65 or 2), and every one starts at a minimum of 0.
    for (const Case& c : {Case{0, 1010, 65}, Case{0, 1011, 65}, Case{1, 1003, 2}, Case{1, 1009, 2}}) {
        SCOPED_TRACE(c.id);
        auto cell = ParameterDisplay::init(record(c.screen, c.id));
        ASSERT_NE(cell->knob(), nullptr);
        EXPECT_EQ(cell->knob()->knobResolution(), c.steps);
        EXPECT_EQ(cell->knob()->minValue(), 0);
    }
    // The wheel of the big keyboard: 0..128, starting at the centre.
    PartsPoss wheel = PartsPoss::initParts(1012, 19, {"Veldrin_Wheel", 40, 120}, 0, 0, 11);
    auto cell = ParameterDisplay::init(wheel);
    ASSERT_NE(cell->knob(), nullptr);
    EXPECT_EQ(cell->knob()->knobResolution(), 129);
    // 129 steps span 0 to 128, and the wheel starts at the centre, 64.
    EXPECT_EQ(cell->knob()->value(), 64);
    EXPECT_EQ(cell->bounds().size, (Size{40, 120}));
}

TEST_F(PanelCellTest, IncompleteRecordsBuildNothing) {
    // Each record lacks something a control needs, so the cell has no knob and a zero size.
    const PartsPoss cases[] = {
        PartsPoss::initParts(90, 18, {"80", "11", "9.0"}, 10, 10, 11),    // text with 3 elements
        PartsPoss::initParts(1012, 19, {"Veldrin_Wheel", 0, 120}, 10, 10, 11),  // wheel without width
        PartsPoss::initParts(41, 21, {"Veldrin_VCF_Freq_Slider"}, 10, 10, 11),  // no such kind
        PartsPoss::initParts(41),                                          // bare
    };
    for (const PartsPoss& r : cases) {
        auto cell = ParameterDisplay::init(r);
        EXPECT_EQ(cell->knob(), nullptr);
        EXPECT_EQ(cell->bounds().size, (Size{0, 0}));
    }
}

TEST_F(PanelCellTest, FormattersByCatalogueEntry) {
    // Value names win even for the dry/wet ids; the mixes read dry/wet; others are linear.
    auto type = ParameterDisplay::init(record(1, 243));
    EXPECT_EQ(type->knob()->formatter()->getValueDisplay(2), vex::GetParameterDescription(243)->valueNames[2]);
    auto mix = ParameterDisplay::init(record(1, 234));
    // rfind with position 0 checks only the prefix, so this asserts that the text starts with
    // "Dry".
    EXPECT_EQ(mix->knob()->formatter()->getValueDisplay(0).rfind("Dry", 0), 0u);
    auto cutoff = ParameterDisplay::init(record(0, 41));
    EXPECT_FALSE(cutoff->knob()->formatter()->getValueDisplay(0).empty());
    EXPECT_EQ(cutoff->title()->text(), vex::GetParameterDescription(41)->name);
    // The title holds the parameter name but is hidden.
    EXPECT_TRUE(cutoff->title()->isHidden());
}

TEST_F(PanelCellTest, TouchAreaWidensAroundStepRowButtons) {
    h.showPage(11);
    ParameterDisplay* cell = h.cell(1004);
    ASSERT_NE(cell, nullptr);
    // An inset of -5 widens the touch area. A point 4 beyond the right edge still hits the knob;
    // one 6 beyond does not.
    EXPECT_EQ(cell->tappableInsets().left, -5);
    const Rect f = cell->convertRectToView(cell->bounds(), nullptr);
    const Point inside{f.maxX() + 4, f.midY()};
    const Point outside{f.maxX() + 6, f.midY()};
    EXPECT_EQ(h.headless->window().hitTest(inside, nullptr), cell->knob().get());
    EXPECT_NE(h.headless->window().hitTest(outside, nullptr), cell->knob().get());
    // The portamento-mode button takes its widening from its record.
    h.showPage(8);
    EXPECT_EQ(h.cell(2)->tappableInsets().top, -10);
}

TEST_F(PanelCellTest, PushButtonsAndTheirCentre) {
    auto middle = ParameterDisplay::init(record(0, 4));
    auto up = ParameterDisplay::init(record(0, 1010));
    EXPECT_FALSE(static_cast<PushAnimeButton&>(*middle->knob()).noMinus());
    EXPECT_TRUE(static_cast<PushAnimeButton&>(*up->knob()).noMinus());
}

TEST_F(PanelCellTest, ChooserChoiceWritesTheParameter) {
    h.showPage(11);
    ParameterDisplay* cell = h.cell(90);
    ASSERT_NE(cell, nullptr);
    const int steps = vex::GetParameterDescription(90)->numSteps;
    PopUpForParamSelect chooser;
    cell->selectedPopUp(chooser, 90, 21.0f);
    // The choice index is normalized over the steps: with 43 steps, choice 21 writes 0.5.
    EXPECT_FLOAT_EQ(h.host().getParameter(90), 21.0f / float(steps - 1));
    EXPECT_EQ(h.knob(90)->value(), 21) << "the text cell follows";
}

TEST_F(PanelCellTest, LongPressOnARowButtonSelectsTheRowAndPosts) {
    h.showPage(11);
    int posts = 0;
    partsBase* posted = nullptr;
    // The observer is keyed by &posts so it can be removed before the locals it captures go out of
    // scope.
    platform::NotificationCenter::defaultCenter().addObserver(&posts, "NotificationOfLongpressedArpSelectBtn",
                                                             [&](const platform::Notification& n) {
                                                                 ++posts;
                                                                 posted = n.userInfo.object<partsBase>("view");
                                                             });
    partsBase* octave = h.knob(1004);
    ASSERT_NE(octave, nullptr);
    const Point at = h.headless->centreOf(*octave);
    h.headless->touch(1, TouchPhase::Began, at);
    // Holding for 0.8 seconds before release makes the press a long press.
    h.headless->advance(0.8);
    h.headless->touch(1, TouchPhase::Ended, at);
    platform::NotificationCenter::defaultCenter().removeObserver(&posts);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(posted, octave);
    // The long press also selects the Octave row, clears the other row button, and swaps the
    // arpeggiator parts: 110 is present and 94 is gone.
    EXPECT_EQ(octave->value(), 1);
    EXPECT_EQ(h.page().stepPanelMode(), 1) << "the Octave row is selected";
    EXPECT_EQ(h.knob(1003)->value(), 0);
    ASSERT_NE(h.page().arpParamsView(), nullptr);
    EXPECT_NE(h.page().getParts(110), nullptr);
    EXPECT_EQ(h.page().getParts(94), nullptr);
}

}  // namespace
