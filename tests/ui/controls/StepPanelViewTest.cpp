// The step panel's multi-finger view: fingers held, tapped, flicked and drawn across a row of
// step faders, several at once; hand-over between faders with their own events; cancel.
#include "tests/support/UiTestSupport.h"

#include "ui/controls/JRVFader.h"
#include "ui/controls/KnobCell.h"
#include "ui/controls/arpParametersBaseView.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace ui_test;
// Events are logged as (step, code) pairs in one list for all eight faders, so tests can check
// which fader heard what and the order across faders.
constexpr uint32_t kDown = ControlEvent::TouchDown, kUp = ControlEvent::TouchUpInside,
                   kChanged = ControlEvent::ValueChanged, kCancel = ControlEvent::TouchCancel;
using Log = std::vector<std::pair<int, uint32_t>>;  // (step, event)

// A panel cell in miniature: a frame holding one step fader.
class TestCell : public View, public KnobCell {
public:
    // Interaction is off on the cell, as on each fader in SetUp, so neither takes touches itself;
    // the tests expect the panel to drive the fader it reaches through knob().
    TestCell(const Rect& frame, std::shared_ptr<partsBase> control) : View(frame), mControl(std::move(control)) {
        setUserInteractionEnabled(false);
        // A null control is allowed and gives a cell with no fader, which the panel must skip.
        if (mControl)
            addSubview(mControl);
    }
    std::shared_ptr<partsBase> knob() const override { return mControl; }

private:
    std::shared_ptr<partsBase> mControl;
};

// Eight cells 26 points wide, 30 apart (4-point gaps), in a view at (20, 50). Each fader's travel
// is 100 points with a 12-point thumb: in view coordinates y = 6 is the maximum, y = 106 the
// minimum, and y gives trunc(127 - (y - 6) * 1.27).
class StepPanelViewTest : public UiTest {
protected:
    static constexpr int kSteps = 8;
    void SetUp() override {
        // 240 points wide, exactly eight cells 30 apart.
        panel = std::make_shared<arpParametersBaseView>(Rect{20, 50, 240, 112});
        // The gear ratio scales travel under the relative rule: 50 points give trunc(50 × 0.65 ×
        // 1.27) = 41.
        panel->setGearRatio(0.65f);
        for (int i = 0; i < kSteps; ++i) {
            auto fader = std::make_shared<JRVFader>(Rect{2, 0, 22, 100}, std::vector<std::string>{"Kit_Switch_Thumb"});
            // 128 positions, 0 to 127, matching valueAt's range.
            fader->setKnobResolution(128);
            fader->setMinValue(0);
            // Every fader starts at 64, the value tests expect on faders no finger has set.
            fader->setValue(64);
            fader->setUserInteractionEnabled(false);
            // Each action records its fader's index with the code, in sending order.
            for (uint32_t code : {kDown, kUp, kChanged, kCancel})
                fader->addAction([this, i, code](Control&, const Event*) { log.push_back({i, code}); }, code);
            faders.push_back(fader);
            // Cell i spans x = 30i to 30i + 26, so x from 26 to 30 within a slot falls in the gap
            // before the next cell.
            panel->addSubview(std::make_shared<TestCell>(Rect{30.0 * i, 0, 26, 112}, fader));
        }
        rootView().addSubview(panel);
    }
    // Window point over step i (x from the cell's left edge) at view height y.
    static Point over(int step, double y, double x = 13) { return {20 + 30.0 * step + x, 50 + y}; }
    // y = 56 gives trunc(127 − 63.5) = 63; y = 30 gives 96; y = 100 gives 7.
    static int valueAt(double y) { return int(std::trunc(127 - (y - 6) * 127.0 / 100.0)); }
    // Keeps the log's order, dropping other steps' entries.
    Log eventsOf(int step) const {
        Log out;
        for (auto e : log)
            if (e.first == step)
                out.push_back(e);
        return out;
    }

    std::shared_ptr<arpParametersBaseView> panel;
    std::vector<std::shared_ptr<JRVFader>> faders;
    Log log;
};

TEST_F(StepPanelViewTest, FingerHeldStillSetsItsStepAfterTheHold) {
    // TouchDown goes out as soon as the finger lands; the value waits for the hold, which ends
    // between 0.11 s and 0.13 s.
    headless.play(TouchScript().down(1, over(2, 56), 0));
    EXPECT_EQ(log, (Log{{2, kDown}})) << "taken over at once";
    headless.advance(0.11);
    EXPECT_EQ(faders[2]->value(), 64) << "nothing before the hold is over";
    headless.advance(0.02);
    EXPECT_EQ(faders[2]->value(), valueAt(56));
    EXPECT_TRUE(faders[2]->isTtracking()) << "the thumb follows the finger without lag";
    headless.play(TouchScript().up(1, over(2, 56), 0.4));
    EXPECT_EQ(log, (Log{{2, kDown}, {2, kChanged}, {2, kUp}}));
    EXPECT_FALSE(faders[2]->isTtracking());
    EXPECT_TRUE(panel->trackingTouches().empty());
}

TEST_F(StepPanelViewTest, QuickTapsAndFlicks) {
    struct Case {
        const char* what;
        Point from, to;  // view coordinates over step 3
        int start;
        bool inverted;
        int value;
    };
    // The release at 0.08 s is inside the hold. A near-still release (2 across, 4 down) applies
    // its point once, giving 58; a 20-point stroke instead steps by one: up and right add, down
    // and left take, and inverting flips the vertical sense.
    const Case cases[] = {
        {"tap: the release point is applied once", {13, 56}, {15, 60}, 64, false, valueAt(60)},
        {"flick up", {13, 56}, {13, 36}, 5, false, 6},
        {"flick down", {13, 56}, {13, 76}, 5, false, 4},
        {"flick left", {13, 56}, {-2, 58}, 5, false, 4},
        {"flick right", {13, 56}, {33, 58}, 5, false, 6},
        {"flick up, inverted", {13, 56}, {13, 36}, 5, true, 4},
        {"flick down at the minimum stays", {13, 56}, {13, 76}, 0, false, 0},
    };
    for (const Case& c : cases) {
        // The same fader serves every case, so inversion and start value are reset each time.
        faders[3]->setInverted(c.inverted);
        faders[3]->setValue(c.start);
        log.clear();
        TouchScript s;
        s.down(1, over(3, c.from.y, c.from.x), 0).up(1, over(3, c.to.y, c.to.x), 0.08);
        headless.play(s);
        headless.advance(0.3);  // no check fires after the release
        EXPECT_EQ(faders[3]->value(), c.value) << c.what;
        // At the minimum the downward flick changes nothing, so only TouchDown and TouchUpInside
        // are expected there.
        const bool changed = c.value != c.start;
        EXPECT_EQ(eventsOf(3), changed ? (Log{{3, kDown}, {3, kChanged}, {3, kUp}}) : (Log{{3, kDown}, {3, kUp}}))
            << c.what;
        EXPECT_EQ(log.size(), eventsOf(3).size()) << c.what << ": no other step hears it";
    }
}

TEST_F(StepPanelViewTest, TwoFingersSetTwoStepsIndependently) {
    TouchScript s;
    // Finger 1 on step 1 and finger 2 on step 5 move separately after the hold; each fader ends at
    // its own finger's last height, 71 and 45.
    s.down(1, over(1, 30), 0).down(2, over(5, 90), 0.01);
    s.move(1, over(1, 40), 0.3).move(2, over(5, 70), 0.31);
    s.move(1, over(1, 50), 0.35);
    s.up(2, over(5, 70), 0.4).up(1, over(1, 50), 0.45);
    headless.play(s);
    EXPECT_EQ(faders[1]->value(), valueAt(50));
    EXPECT_EQ(faders[5]->value(), valueAt(70));
    // Each driven fader hears TouchDown once, at the start, and ends with TouchUpInside.
    for (int step : {1, 5}) {
        Log e = eventsOf(step);
        ASSERT_GE(e.size(), 3u) << step;
        EXPECT_EQ(e.front(), (std::pair<int, uint32_t>{step, kDown})) << step;
        EXPECT_EQ(e.back(), (std::pair<int, uint32_t>{step, kUp})) << step;
        EXPECT_EQ(std::count(e.begin(), e.end(), std::pair<int, uint32_t>{step, kDown}), 1) << step;
    }
    // Faders no finger touched stay at 64.
    for (int step : {0, 2, 3, 4, 6, 7})
        EXPECT_EQ(faders[step]->value(), 64) << step;
}

TEST_F(StepPanelViewTest, OneFastStrokeAcrossTheRowSetsEveryStepItCrosses) {
    // The finger rests on step 0, then one move event carries it 230 points to step 7.
    TouchScript s;
    // From x 5 in step 0 at y 20 to x 25 in step 7 at y 100, so every cell between lies on the
    // stroke.
    s.down(1, over(0, 20, 5), 0).move(1, over(7, 100, 25), 0.2);
    headless.play(s);
    for (int i = 0; i < kSteps; ++i) {
        Log e = eventsOf(i);
        ASSERT_GE(e.size(), 2u) << i;
        EXPECT_EQ(e[0].second, kDown) << i;
        EXPECT_EQ(e[1].second, kChanged) << i;
        // Steps 0 to 6 are let go as the finger passes, ending with TouchUpInside; step 7 is still
        // held, so its last event is ValueChanged.
        EXPECT_EQ(e.back().second, i < kSteps - 1 ? kUp : kChanged) << i << ": left behind, or still under the finger";
        if (i > 0) {
            EXPECT_LT(faders[i]->value(), faders[i - 1]->value()) << i << ": a falling stroke draws a falling curve";
        }
    }
    // Hand-over order: each step lets go before the next one is taken.
    int expected = 0;
    // TouchDown entries must name steps 0, 1, 2 and so on in turn.
    for (auto [step, code] : log)
        if (code == kDown) {
            EXPECT_EQ(step, expected++);
        }
    // The last fader takes the stroke's end point: valueAt(100) = 7.
    EXPECT_EQ(faders[7]->value(), valueAt(100));
    // Only now does step 7 get its TouchUpInside.
    headless.play(TouchScript().up(1, over(7, 100, 25), 0.1));
    EXPECT_EQ(log.back(), (std::pair<int, uint32_t>{7, kUp}));
}

TEST_F(StepPanelViewTest, EarlyMovesWaitUnlessTheFingerTravelsFar) {
    // Small early moves are deferred; the finger resting 0.12 s after the last one applies it.
    headless.play(TouchScript().down(1, over(4, 56), 0).move(1, over(4, 50), 0.05));
    EXPECT_EQ(faders[4]->value(), 64);
    // At 0.15 s a check scheduled 0.12 s after the down would have fired, yet the value is still
    // 64.
    headless.advance(0.1);
    EXPECT_EQ(faders[4]->value(), 64) << "the first check was replaced by the move's own";
    // At 0.25 s, past 0.05 + 0.12, the move's check has applied y = 50, giving 71.
    headless.advance(0.1);
    EXPECT_EQ(faders[4]->value(), valueAt(50));
    headless.play(TouchScript().up(1, over(4, 50), 0.01));

    // More than 30 points at once: applied at once even within the hold.
    faders[4]->setValue(64);
    // A 40-point move at 0.05 s is applied with no wait: valueAt(16) = 114.
    headless.play(TouchScript().down(1, over(4, 56), 0).move(1, over(4, 16), 0.05));
    EXPECT_EQ(faders[4]->value(), valueAt(16));
    headless.play(TouchScript().up(1, over(4, 16), 0.5));
}

TEST_F(StepPanelViewTest, FingerBetweenCellsDrivesNothingUntilItReachesOne) {
    // x = 28 is in the gap between steps 0 and 1, so even past the hold no fader hears anything.
    headless.play(TouchScript().down(1, over(0, 56, 28), 0));
    headless.advance(0.3);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(panel->trackingTouches().size(), 1u) << "the finger is followed all the same";
    // Moving into step 1 takes it over and sets it at once to 96, without a new hold.
    headless.play(TouchScript().move(1, over(1, 30, 8), 0.01));
    EXPECT_EQ(log, (Log{{1, kDown}, {1, kChanged}}));
    EXPECT_EQ(faders[1]->value(), valueAt(30));
    // Back into the gap: the fader is let go.
    headless.play(TouchScript().move(1, over(1, 30, 28), 0.02));
    EXPECT_EQ(log.back(), (std::pair<int, uint32_t>{1, kUp}));
    headless.play(TouchScript().up(1, over(1, 30, 28), 0.03));
    // The release in the gap sends nothing more: step 1 heard only TouchDown, ValueChanged and
    // TouchUpInside.
    EXPECT_EQ(eventsOf(1).size(), 3u) << "no second 64 at release";
}

TEST_F(StepPanelViewTest, CancelDropsEveryFingerAndLeavesNothingPending) {
    faders[6]->setValue(20);
    // Finger 1's hold ends during the play and sets step 2; finger 2 lands on step 6 at 0.13 s.
    headless.play(TouchScript().down(1, over(2, 56), 0).down(2, over(6, 30), 0.13));
    headless.advance(0.05);  // step 2 has been set, step 6's check is still pending
    ASSERT_EQ(faders[2]->value(), valueAt(56));
    // Both fingers are cancelled at 0.18 s, before finger 2's check can fire.
    headless.play(TouchScript().cancel(1, over(2, 56), 0).cancel(2, over(6, 30), 0));
    EXPECT_TRUE(panel->trackingTouches().empty());
    headless.advance(0.5);
    EXPECT_EQ(faders[6]->value(), 20) << "a dropped finger sets nothing later";
    EXPECT_FALSE(faders[2]->isTtracking());
    EXPECT_EQ(log, (Log{{2, kDown}, {2, kChanged}, {6, kDown}, {2, kCancel}, {6, kCancel}}))
        << "each fader a finger had taken hears the cancel";
    // The panel takes new fingers as before.
    headless.play(TouchScript().down(3, over(6, 30), 0).up(3, over(6, 30), 0.3));
    // valueAt(30) = 96: the fresh finger, held 0.3 s, sets step 6 as usual.
    EXPECT_EQ(faders[6]->value(), valueAt(30));
}

TEST_F(StepPanelViewTest, RelativeRuleMovesByTheTravelSinceTakeOver) {
    // Under this rule a fader moves by the finger's travel since take-over, not to the finger's
    // height.
    panel->setValueAddByMove(true);
    faders[3]->setValue(10);
    TouchScript s;
    // The still move at 0.2 s, past the hold, is where the fader is taken over; the move to 40 is
    // 50 points up from there.
    s.down(1, over(3, 90), 0).move(1, over(3, 90), 0.2).move(1, over(3, 40), 0.25);
    headless.play(s);
    // 50 points up: trunc(50 * 0.65 * 127 / 100) = 41.
    EXPECT_EQ(faders[3]->value(), 10 + 41);
    headless.play(TouchScript().move(1, over(3, 110), 0.01));
    EXPECT_EQ(faders[3]->value(), 0) << "20 points below the start: clamped at the bottom";
    headless.play(TouchScript().up(1, over(3, 110), 0.3));
}

TEST_F(StepPanelViewTest, CellsWithoutAFaderAndLeavingTheTree) {
    auto empty = std::make_shared<TestCell>(Rect{0, 0, 26, 112}, nullptr);
    panel->insertSubview(empty, 0);  // covers step 0 and comes first
    // The finger lands where the empty cell lies, so the panel finds no fader and step 0 is never
    // driven.
    headless.play(TouchScript().down(1, over(0, 30), 0));
    headless.advance(0.3);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(faders[0]->value(), 64);
    headless.play(TouchScript().up(1, over(0, 30), 0.01));

    headless.play(TouchScript().down(2, over(5, 30), 0));
    // Removing the panel mid-touch drops the finger at once: step 5 hears TouchCancel right after
    // its TouchDown.
    panel->removeFromSuperview();
    EXPECT_TRUE(panel->trackingTouches().empty());
    EXPECT_EQ(log, (Log{{5, kDown}, {5, kCancel}})) << "the fader under the finger hears it go";
    headless.advance(0.3);
    EXPECT_EQ(faders[5]->value(), 64) << "a removed panel sets nothing";
    headless.play(TouchScript().up(2, over(5, 30), 0.01));
}

}  // namespace
