// Touch delivery, controls' target-action and gesture recognisers.
#include "tests/support/UiTestSupport.h"

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"

#include <string>
#include <vector>

namespace {

using namespace ui_test;

// Checks how touches reach views, how controls turn a touch into target-action events, and how
// gesture recognisers take touches from the view they are attached to. Recorder logs each
// touch-phase callback by name, so a test can compare the exact sequence a view saw. Each test
// builds views under the fixture's root view and feeds input through headless. Input arrives one
// phase at a time with a touch id, as a tap, or as a timed TouchScript played back in order.
class Recorder : public View {
public:
    using View::View;
    std::vector<std::string> log;
    void touchesBegan(const TouchSet&, const Event&) override { log.push_back("began"); }
    void touchesMoved(const TouchSet&, const Event&) override { log.push_back("moved"); }
    void touchesEnded(const TouchSet&, const Event&) override { log.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { log.push_back("cancelled"); }
};

class TouchTest : public UiTest {};

// Each checked mask is a distinct power of two, and the test pins these exact numbers.
TEST_F(TouchTest, EventMasksKeepTheirValues) {
    EXPECT_EQ(ControlEvent::TouchDown, 1u);
    EXPECT_EQ(ControlEvent::TouchUpInside, 64u);
    EXPECT_EQ(ControlEvent::TouchUpOutside, 128u);
    EXPECT_EQ(ControlEvent::TouchCancel, 256u);
    EXPECT_EQ(ControlEvent::ValueChanged, 4096u);
}

TEST_F(TouchTest, ALiveTouchKeepsItsViewAfterItLeftTheTree) {
    auto v = std::make_shared<Recorder>(Rect{10, 10, 50, 50});
    std::weak_ptr<Recorder> weak = v;
    rootView().addSubview(v);
    Recorder* raw = v.get();
    v.reset();
    headless.touch(1, TouchPhase::Began, {20, 20});
    raw->removeFromSuperview();
    ASSERT_FALSE(weak.expired()) << "the touch holds its view";
    headless.touch(1, TouchPhase::Moved, {25, 25});
    EXPECT_EQ(raw->log, (std::vector<std::string>{"began", "moved"}));
    headless.touch(1, TouchPhase::Ended, {25, 25});
    EXPECT_TRUE(weak.expired()) << "released at the end of the touch";
    EXPECT_EQ(window().activeTouchCount(), 0u);
}

TEST_F(TouchTest, ControlsSendTheirEvents) {
    auto button = std::make_shared<Button>(Button::Type::Custom, Rect{100, 100, 80, 40});
    rootView().addSubview(button);
    std::vector<uint32_t> seen;
    // Each lambda captures its own e by value, so the log records which mask fired, and an event
    // the test never triggers would show up as an extra entry.
    for (uint32_t e : {ControlEvent::TouchDown, ControlEvent::TouchUpInside, ControlEvent::TouchUpOutside,
                       ControlEvent::TouchCancel, ControlEvent::TouchDragExit})
        button->addAction([&seen, e](Control&, const Event*) { seen.push_back(e); }, e);

    headless.touch(0, TouchPhase::Began, {110, 110});
    EXPECT_TRUE(button->isHighlighted());
    headless.touch(0, TouchPhase::Ended, {115, 115});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(seen, (std::vector<uint32_t>{ControlEvent::TouchDown, ControlEvent::TouchUpInside}));

    seen.clear();
    headless.touch(0, TouchPhase::Began, {110, 110});
    // x 300 is past the button's right edge at 180, so the highlight drops, TouchDragExit fires,
    // and the later lift counts as outside.
    headless.touch(0, TouchPhase::Moved, {300, 110});
    EXPECT_FALSE(button->isHighlighted()) << "not highlighted while the finger is outside";
    headless.touch(0, TouchPhase::Ended, {300, 110});
    EXPECT_EQ(seen, (std::vector<uint32_t>{ControlEvent::TouchDown, ControlEvent::TouchDragExit, ControlEvent::TouchUpOutside}));

    seen.clear();
    headless.touch(0, TouchPhase::Began, {110, 110});
    // Cancelling mid-touch sends TouchCancel instead of either TouchUp event.
    window().cancelAllTouches(now());
    EXPECT_EQ(seen, (std::vector<uint32_t>{ControlEvent::TouchDown, ControlEvent::TouchCancel}));

    // A disabled control sends nothing.
    seen.clear();
    button->setEnabled(false);
    headless.tap({110, 110});
    EXPECT_TRUE(seen.empty());
}

TEST_F(TouchTest, ADestroyedTargetIsSkipped) {
    struct Target {
        int hits = 0;
        void onTap(Control&) { ++hits; }
    };
    auto control = std::make_shared<Control>(Rect{0, 0, 50, 50});
    rootView().addSubview(control);
    auto kept = std::make_shared<Target>();
    auto gone = std::make_shared<Target>();
    Target* goneRaw = gone.get();
    // Both targets register for the same event; after gone's last shared_ptr is reset, the next
    // tap reaches only kept, and that tap also removes gone's dead entry.
    control->addTarget(gone, &Target::onTap, ControlEvent::TouchUpInside);
    control->addTarget(kept, &Target::onTap, ControlEvent::TouchUpInside);
    headless.tap({10, 10});
    EXPECT_EQ(goneRaw->hits, 1);
    gone.reset();
    headless.tap({10, 10});
    EXPECT_EQ(kept->hits, 2);
    EXPECT_EQ(control->actionCount(ControlEvent::TouchUpInside), 1u) << "the dead entry is dropped";
    // removeTarget takes only that target's actions for the given events.
    control->removeTarget(kept.get(), ControlEvent::TouchUpInside);
    headless.tap({10, 10});
    EXPECT_EQ(kept->hits, 2);
}

TEST_F(TouchTest, TwoFingersDriveTwoControlsAtOnce) {
    auto left = std::make_shared<Control>(Rect{0, 0, 100, 100});
    auto right = std::make_shared<Control>(Rect{200, 0, 100, 100});
    rootView().addSubview(left);
    rootView().addSubview(right);
    std::vector<std::string> log;
    left->addAction([&](Control&, const Event*) { log.push_back("L down"); }, ControlEvent::TouchDown);
    left->addAction([&](Control&, const Event*) { log.push_back("L up"); }, ControlEvent::TouchUpInside);
    right->addAction([&](Control&, const Event*) { log.push_back("R down"); }, ControlEvent::TouchDown);
    right->addAction([&](Control&, const Event*) { log.push_back("R up"); }, ControlEvent::TouchUpInside);
    TouchScript s;
    // Times are in seconds. Finger 1 goes down on left and finger 2 on right; finger 1 moves but
    // stays inside left, then finger 2 lifts before finger 1. Each control follows its own finger,
    // so the log interleaves in time order.
    s.down(1, {50, 50}, 0).down(2, {250, 50}, 0.05).move(1, {55, 55}, 0.1).up(2, {250, 50}, 0.2).up(1, {55, 55}, 0.3);
    headless.play(s);
    EXPECT_EQ(log, (std::vector<std::string>{"L down", "R down", "R up", "L up"}));

    // A second finger on a control that takes one touch goes nowhere.
    log.clear();
    headless.touch(1, TouchPhase::Began, {20, 20});
    // Both points lie inside left (0 to 100), and left already tracks finger 1, so finger 2's down
    // and up send nothing.
    headless.touch(2, TouchPhase::Began, {80, 80});
    headless.touch(2, TouchPhase::Ended, {80, 80});
    EXPECT_TRUE(left->isHighlighted()) << "the first finger still holds the control";
    headless.touch(1, TouchPhase::Ended, {20, 20});
    EXPECT_EQ(log, (std::vector<std::string>{"L down", "L up"}));
}

TEST_F(TouchTest, LongPressBeginsAtItsDurationAndCancelsTheViewsTouch) {
    auto v = std::make_shared<Recorder>(Rect{0, 0, 100, 100});
    rootView().addSubview(v);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->setMinimumPressDuration(0.75);
    std::vector<GestureRecognizer::State> states;
    press->addAction([&](GestureRecognizer& g) { states.push_back(g.state()); });
    v->addGestureRecognizer(press);

    headless.touch(0, TouchPhase::Began, {50, 50});
    // 0.74 s is just under the 0.75 s minimum set above.
    headless.advance(0.74);
    EXPECT_TRUE(states.empty()) << "not yet at 0.74 s";
    // 0.74 + 0.02 = 0.76 s passes 0.75, so the recogniser begins on the clock alone, with no
    // further touch input.
    headless.advance(0.02);
    ASSERT_EQ(states, std::vector<GestureRecognizer::State>{GestureRecognizer::State::Began});
    // Recognition cancels the touch the view was already tracking, so the view logs "cancelled"
    // after its "began".
    EXPECT_EQ(v->log, (std::vector<std::string>{"began", "cancelled"}));
    // Once the press has begun, a move reports Changed and the lift reports Ended.
    headless.touch(0, TouchPhase::Moved, {60, 50});
    headless.touch(0, TouchPhase::Ended, {60, 50});
    EXPECT_EQ(states, (std::vector<GestureRecognizer::State>{GestureRecognizer::State::Began,
                                                             GestureRecognizer::State::Changed,
                                                             GestureRecognizer::State::Ended}));
    EXPECT_EQ(v->log.size(), 2u) << "the view hears nothing after the cancel";

    // Lifted early, or moved too far: no long press, and the view gets its touch as usual.
    states.clear();
    v->log.clear();
    headless.touch(0, TouchPhase::Began, {50, 50});
    // 0.5 s is below the 0.75 s minimum, so the lift comes first and the press never begins.
    headless.advance(0.5);
    headless.touch(0, TouchPhase::Ended, {50, 50});
    headless.advance(1.0);
    headless.touch(0, TouchPhase::Began, {50, 50});
    // The test expects a 30-point move to exceed the allowed movement, so the later full second of
    // holding still begins nothing.
    headless.touch(0, TouchPhase::Moved, {80, 50});
    headless.advance(1.0);
    headless.touch(0, TouchPhase::Ended, {80, 50});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(v->log, (std::vector<std::string>{"began", "ended", "began", "moved", "ended"}));
}

TEST_F(TouchTest, TapRecognisersCountTapsAndRespectMovement) {
    auto v = std::make_shared<Recorder>(Rect{0, 0, 100, 100});
    rootView().addSubview(v);
    auto single = std::make_shared<TapGestureRecognizer>();
    auto twice = std::make_shared<TapGestureRecognizer>();
    twice->setNumberOfTapsRequired(2);
    // Both recognisers may recognise simultaneously and single leaves the view's touches alone, so
    // both recognisers see every tap.
    twice->setRecognizesSimultaneously(true);
    int singles = 0, doubles = 0;
    single->addAction([&](GestureRecognizer&) { ++singles; });
    twice->addAction([&](GestureRecognizer&) { ++doubles; });
    single->setCancelsTouchesInView(false);
    single->setRecognizesSimultaneously(true);
    v->addGestureRecognizer(single);
    v->addGestureRecognizer(twice);
    TouchScript s;
    // Two taps 0.15 s apart: the first lifts 2 points from where it went down and still counts.
    // The single-tap recogniser fires twice and the double-tap recogniser once.
    s.down(0, {10, 10}, 0).up(0, {12, 10}, 0.05).down(0, {10, 10}, 0.2).up(0, {10, 10}, 0.25);
    headless.play(s);
    EXPECT_EQ(singles, 2);
    EXPECT_EQ(doubles, 1);
    // A moving finger is no tap.
    TouchScript drag;
    // The finger drags 50 points, from x 10 to x 60, between 0 and 0.2 s.
    drag.down(0, {10, 10}, 0).drag(0, {10, 10}, {60, 10}, 0, 0.2).up(0, {60, 10}, 0.3);
    // The extra second separates the drag in time from the taps played before it.
    headless.advance(1.0);
    headless.play(drag);
    EXPECT_EQ(singles, 2);
}

}  // namespace
