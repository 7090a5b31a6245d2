// The Arp page's step panel: the six rows and their stored choice, step values written through
// the synth host (several fingers at once), the step LEDs following a real arpeggiator run on the
// virtual clock, and the row pop-over's reset and randomize with a seeded source.
#include "tests/ui/panel/PanelTestSupport.h"

#include "engine/SynthEvent.h"
#include "ui/controls/arpParametersBaseView.h"
#include "ui/panel/ArpStepPanel.h"

#include <random>
#include <set>
#include <vector>

namespace {

using namespace panel_test;

// Fixture that removes the stored row choice before and after each test, so each one starts as a
// fresh install.
class StepPanelTest : public ::testing::Test {
protected:
    void SetUp() override { platform::UserDefaults::standard().removeObjectForKey(ArpStepPanel::kRowKey); }
    void TearDown() override { platform::UserDefaults::standard().removeObjectForKey(ArpStepPanel::kRowKey); }

    // Shows page 11, the arpeggiator page, and lets 0.5 s pass before returning; pad false gives
    // the phone layout, as the relaunch case below uses it.
    static std::unique_ptr<PanelHarness> openArpPage(bool pad = true) {
        auto h = std::make_unique<PanelHarness>(pad);
        h->showPage(11);
        h->headless->advance(0.5);
        return h;
    }
    // Returns the knob tags of the step view's cells in subview order, or nothing when the page
    // has no step view.
    static std::vector<int> stepTags(PanelHarness& h) {
        std::vector<int> tags;
        auto view = h.page().arpParamsView();
        if (!view) return tags;
        for (const auto& sub : view->subviews())
            if (auto* cell = dynamic_cast<ParameterDisplay*>(sub.get()); cell && cell->knob()) tags.push_back(cell->knob()->tag());
        return tags;
    }
    // Sixteen consecutive parameter ids from first, one per step.
    static std::vector<int> range(int first) {
        std::vector<int> v;
        for (int i = 0; i < 16; ++i) v.push_back(first + i);
        return v;
    }
    // The panel comes from the shared step panel builder, not from the harness, so every harness
    // sees the same panel.
    static ArpStepPanel& panel(PanelHarness& h) {
        (void)h;
        return static_cast<ArpStepPanel&>(*bodyInnerView::stepPanelBuilder());
    }
};

// With nothing stored, row button 1003 is the only one on, the steps are 94..109, and glide cell
// 226 is shown at alpha 0.3 and takes no touches.
TEST_F(StepPanelTest, FreshInstallShowsTheNoteRowWithTheGlideGreyed) {
    auto h = openArpPage();
    EXPECT_TRUE(bodyInnerView::isArpScreen(h->page().screenNo()));
    EXPECT_EQ(h->page().stepPanelMode(), 0);
    for (int id = 1003; id <= 1008; ++id) EXPECT_EQ(h->knob(id)->value(), id == 1003 ? 1 : 0) << id;
    EXPECT_NE(dynamic_cast<arpParametersBaseView*>(h->page().arpParamsView().get()), nullptr);
    EXPECT_EQ(stepTags(*h), range(94));
    ParameterDisplay* glide = h->cell(226);
    ASSERT_NE(glide, nullptr);
    EXPECT_DOUBLE_EQ(glide->alpha(), 0.3);
    EXPECT_FALSE(glide->isUserInteractionEnabled());
}

TEST_F(StepPanelTest, RowButtonsChooseTheLaneAndTheChoiceSurvivesARelaunch) {
    struct Case {
        int button, first, glide;
        bool glideLive;
    };
    // Each case gives the button, its first step id and its glide cell; the last case, 1007,
    // leaves stored row 4, which is 1007 - 1003.
    const Case cases[] = {{1004, 110, 226, false}, {1005, 126, 226, false}, {1006, 158, 226, true},
                          {1008, 190, 228, true},  {1007, 174, 227, true}};
    auto h = openArpPage();
    for (const Case& c : cases) {
        h->move(*h->knob(c.button), 1);
        EXPECT_EQ(stepTags(*h), range(c.first)) << c.button;
        for (int id = 1003; id <= 1008; ++id) EXPECT_EQ(h->knob(id)->value(), id == c.button ? 1 : 0);
        ParameterDisplay* glide = h->cell(c.glide);
        ASSERT_NE(glide, nullptr) << c.button;
        EXPECT_DOUBLE_EQ(glide->alpha(), c.glideLive ? 1.0 : 0.3);
        int glides = 0;
        // Exactly one of the glide cells 226..229 is on the page.
        for (int id = 226; id <= 229; ++id) glides += h->cell(id) != nullptr;
        EXPECT_EQ(glides, 1);
    }
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(ArpStepPanel::kRowKey), 4);
    // Destroying the harness before opening another makes the second one read the row only from
    // the stored integer.
    h.reset();
    auto again = openArpPage(false);  // a relaunch, on the phone this time
    EXPECT_EQ(again->page().stepPanelMode(), 4);
    EXPECT_EQ(stepTags(*again), range(174));
}

TEST_F(StepPanelTest, StoredRowOutsideTheTableIsClamped) {
    // Stored rows are clamped to 0..5: 9 and 2^40 give 5, and -3 gives 0.
    const std::pair<int64_t, int> cases[] = {{9, 5}, {-3, 0}, {1LL << 40, 5}};
    for (auto [stored, row] : cases) {
        platform::UserDefaults::standard().setInteger(ArpStepPanel::kRowKey, stored);
        auto h = openArpPage();
        EXPECT_EQ(h->page().stepPanelMode(), row) << stored;
        EXPECT_EQ(stepTags(*h), range(ArpStepPanel::firstParameterOfRow(row))) << stored;
    }
}

TEST_F(StepPanelTest, SeveralFingersSetSeveralStepsThroughTheHost) {
    auto h = openArpPage();
    h->move(*h->knob(1006), 1);  // motion lane 1: 158..173
    auto view = h->page().arpParamsView();
    ASSERT_TRUE(view);
    ParameterDisplay* a = h->cell(160);
    ParameterDisplay* b = h->cell(167);
    ASSERT_TRUE(a && b);
    const float beforeA = h->host().getParameter(160), beforeB = h->host().getParameter(167);
    const float untouched = h->host().getParameter(163);
    const Point pa = h->headless->centreOf(*a), pb = h->headless->centreOf(*b);
    TouchScript script;
    // Both fingers go down at time 0, then move ten times, 4 points every 0.03 s, one up and one
    // down, and lift together 40 points from where they started.
    script.down(1, pa, 0.0).down(2, pb, 0.0);
    for (int i = 1; i <= 10; ++i) {
        script.move(1, Point{pa.x, pa.y - 4.0 * i}, 0.03 * i);
        script.move(2, Point{pb.x, pb.y + 4.0 * i}, 0.03 * i);
    }
    script.up(1, Point{pa.x, pa.y - 40}, 0.4).up(2, Point{pb.x, pb.y + 40}, 0.4);
    h->headless->play(script);
    EXPECT_GT(h->host().getParameter(160), beforeA);
    EXPECT_LT(h->host().getParameter(167), beforeB);
    EXPECT_EQ(h->host().getParameter(163), untouched);
    // What the controls show is what the host holds.
    EXPECT_EQ(h->knob(160)->value(), position(h->host(), 160));
    EXPECT_EQ(h->knob(167)->value(), position(h->host(), 167));
}

TEST_F(StepPanelTest, AStepsValuePopUpClosesWhenItsTouchIsCancelledOrItsViewRebuilt) {
    auto h = openArpPage();
    const std::vector<int> tags = stepTags(*h);
    ASSERT_FALSE(tags.empty());
    ParameterDisplay* step = h->cell(tags.front());
    ASSERT_TRUE(step);
    const Point at = h->headless->centreOf(*step);
    // The window loses focus while a step is held.
    h->headless->play(TouchScript().down(1, at, 0.0));
    // descPopDic holds the open value pop-ups; a held step has exactly one.
    ASSERT_EQ(h->page().descPopDic().size(), 1u);
    h->headless->play(TouchScript().cancel(1, at, 0.0));
    EXPECT_TRUE(h->page().descPopDic().empty());
    // The lane changes under a held finger: the step view is rebuilt.
    h->headless->play(TouchScript().down(2, at, 0.0));
    ASSERT_EQ(h->page().descPopDic().size(), 1u);
    // Changing the lane rebuilds the step view while finger 2 is still down; its later release
    // must find no pop-up to close.
    h->move(*h->knob(1006), 1);
    EXPECT_TRUE(h->page().descPopDic().empty());
    h->headless->advance(0.5);
    h->headless->play(TouchScript().up(2, at, 0.0));
}

TEST_F(StepPanelTest, StepLedsFollowARunningArpeggiator) {
    auto h = openArpPage();
    auto litSteps = [&] { return h->page().stepLEDs().size(); };
    // 735 samples per frame is 44100 / 60, one screen frame of audio.
    std::vector<float> left(735), right(735);
    vex::StereoBuffer buffer{left.data(), right.data()};
    SynthHost& host = h->host();
    uint64_t hostTime = 0;
    auto renderFrame = [&] {
        host.render(hostTime, &buffer, 735);  // one 1/60 s of audio
        // 16,666,667 ticks is 1/60 of 10^9, so host time advances as much as the audio rendered.
        hostTime += 16'666'667;
        h->headless->advance(1.0 / 60.0);
    };
    // Off: nothing lit.
    host.setParameter(SynthHost::kArpParameterId, 0.0f);
    for (int i = 0; i < 10; ++i) renderFrame();
    EXPECT_EQ(litSteps(), 0u);

    // Arpeggiator on at 240 BPM with one held note, so over 240 frames, four seconds, the step
    // moves often enough to light at least four different steps.
    host.setParameter(SynthHost::kArpParameterId, 1.0f);
    host.setTempo(240.0f);
    ASSERT_TRUE(host.queueMidiAtOffset(0, std::vector<uint8_t>{0x90, 60, 100}, true));
    std::set<int> seen;
    int changes = 0;
    int last = -2;
    for (int i = 0; i < 240; ++i) {
        renderFrame();
        const int step = host.arpStep();
        ASSERT_EQ(h->page().nowstep(), step) << i;  // within one tick of the timer
        if (step >= 0) {
            ASSERT_EQ(litSteps(), 1u);
            seen.insert(step);
        } else {
            ASSERT_EQ(litSteps(), 0u);
        }
        // changes counts the frames where the step differs from the frame before.
        if (step != last) ++changes;
        last = step;
    }
    EXPECT_GE(seen.size(), 4u);
    EXPECT_LT(changes, 240);  // the LED moves only when the step does

    host.setParameter(SynthHost::kArpParameterId, 0.0f);
    // Two frames after the arpeggiator is turned off are enough for every LED to go out.
    renderFrame();
    renderFrame();
    EXPECT_EQ(litSteps(), 0u);
}

// A 0.8 s press on the octave button selects row 1 and opens its popover with an upward arrow;
// tapping Reset closes it and sets each octave step to 0.5.
TEST_F(StepPanelTest, LongPressSelectsTheRowAndOpensItsPopover) {
    auto h = openArpPage();
    partsBase* octave = h->knob(1004);
    ASSERT_NE(octave, nullptr);
    // Steps are set to 1.0 first so that the reset to 0.5 can be seen.
    for (int id = 110; id < 126; ++id) h->host().setParameter(id, 1.0f);
    const Point p = h->headless->centreOf(*octave);
    h->headless->touch(3, TouchPhase::Began, p);
    h->headless->advance(0.8);
    h->headless->touch(3, TouchPhase::Ended, p);
    h->headless->advance(0.5);
    EXPECT_EQ(h->page().stepPanelMode(), 1);
    EXPECT_EQ(panel(*h).longpressParameterNo(), 1004);
    EXPECT_EQ(h->body().longpressParameterNo(), 1004);
    auto pop = panel(*h).popover();
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->popoverPresentationController()->arrowDirection(), ArrowUp);
    View* reset = h->headless->labelWithText("Reset");
    ASSERT_NE(reset, nullptr);
    h->headless->tap(h->headless->centreOf(*reset));
    EXPECT_EQ(pop->presentingViewController(), nullptr);  // closed at once
    for (int id = 110; id < 126; ++id) EXPECT_FLOAT_EQ(h->host().getParameter(id), 0.5f) << id;  // Octave 0
}

TEST_F(StepPanelTest, ResetAllAndRandomizeWithASeededSource) {
    auto h = openArpPage();
    SynthHost& host = h->host();
    ArpStepPanel& p = panel(*h);
    std::mt19937 engine(1234);
    // The mask keeps each drawn number non-negative as an int.
    p.setRandomSource([&engine] { return static_cast<int>(engine() & 0x7fffffff); });
    // 0.123 marks every step, so the steps an action leaves alone can be told apart.
    for (int id = 94; id <= 229; ++id) host.setParameter(id, 0.123f);

    // Reset all leaves velocity (142..157) and lane 4 (206..221) at the 0.123 mark.
    p.tapParamProc(2);  // Reset all
    for (int id = 94; id < 110; ++id) EXPECT_FLOAT_EQ(host.getParameter(id), 0.5f) << id;      // Note 0
    for (int id = 110; id < 126; ++id) EXPECT_FLOAT_EQ(host.getParameter(id), 0.5f) << id;     // Octave 0
    for (int id = 126; id < 142; ++id) EXPECT_FLOAT_EQ(host.getParameter(id), 0.8f) << id;     // Gate 100%
    for (int id = 158; id < 206; ++id) EXPECT_FLOAT_EQ(host.getParameter(id), 0.5f) << id;     // lanes 1-3: 5
    for (int id = 142; id < 158; ++id) EXPECT_FLOAT_EQ(host.getParameter(id), 0.123f) << id;   // Velocity
    for (int id = 206; id < 222; ++id) EXPECT_FLOAT_EQ(host.getParameter(id), 0.123f) << id;   // lane 4

    p.tapParamProc(3);  // Randomize all: whole units only
    std::set<float> laneValues;
    for (int id = 94; id < 206; ++id) {
        if (id >= 142 && id < 158) {
            EXPECT_FLOAT_EQ(host.getParameter(id), 0.123f);
            continue;
        }
        const ParameterDescription& d = *vex::GetParameterDescription(id);
        const float range = d.maxValue - d.minValue;
        // A value times its range must be a whole number of units within 0..range, checked to
        // 1e-4.
        const float units = host.getParameter(id) * range;
        EXPECT_NEAR(units, std::round(units), 1e-4) << id;
        EXPECT_GE(units, 0.0f);
        EXPECT_LE(units, range + 1e-4f);
        if (id >= 158) laneValues.insert(std::round(units));
    }
    EXPECT_GT(laneValues.size(), 5u);  // spread over the eleven values 0..10

    // The same seed gives the same row.
    std::vector<float> first, second;
    for (auto* out : {&first, &second}) {
        // The same seed, 99, before each of the two runs on the gate row 126..141 must give
        // identical values.
        engine.seed(99);
        ArpStepPanel::arpParametersSet(host, 126, 16, true, [&engine] { return static_cast<int>(engine() & 0x7fffffff); });
        for (int id = 126; id < 142; ++id) out->push_back(host.getParameter(id));
    }
    EXPECT_EQ(first, second);

    // Nothing for an unknown row or an empty run.
    host.setParameter(94, 0.25f);
    // Button 1009 has no row, so its first parameter is -1, and a count of 0 sets nothing; step 94
    // keeps 0.25 after both calls.
    ArpStepPanel::arpParametersSet(host, ArpStepPanel::getArpTopBy_longpressParameterNo(1009), 16, false, {});
    ArpStepPanel::arpParametersSet(host, 94, 0, false, {});
    EXPECT_FLOAT_EQ(host.getParameter(94), 0.25f);
}

TEST_F(StepPanelTest, RowFirstParameters) {
    const std::pair<int, int> cases[] = {{1003, 94}, {1004, 110}, {1005, 126}, {1006, 158},
                                         {1007, 174}, {1008, 190}, {1002, -1}, {1009, -1}};
    // Tags 1002 and 1009, outside 1003..1008, have no row and give -1.
    for (auto [tag, first] : cases) EXPECT_EQ(ArpStepPanel::getArpTopBy_longpressParameterNo(tag), first) << tag;
}

}  // namespace
