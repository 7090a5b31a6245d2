// The kit demonstration's knob, toggle, wheel and step-panel section drives real parameters: a
// stroke across the step panel sets every velocity step it crosses, a knob turns the envelope, a
// toggle switches an effect, the bend wheel springs back to the centre and the mod wheel stays.
#include <gtest/gtest.h>

#include "app/KitDemoScreen.h"
#include "engine/ParameterCatalogue.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "ui/controls/ModWheelControl.h"
#include "ui/controls/RotaryKnob.h"
#include "ui/controls/ToggleButton.h"
#include "ui/controls/arpParametersBaseView.h"

#include <memory>

namespace {

using namespace platform::ui;
using window::KitDemoScreen;

constexpr int kEg1Attack = 55;
constexpr int kPitchBend = 74;
constexpr int kVibrato = 4;
constexpr int kPhaser = 78;
constexpr int kFirstVelocityStep = vex::kFirstArpeggiatorParameter + vex::kArpVelocityLaneSubIndex;

class KitDemoKnobsTest : public ::testing::Test {
protected:
    // The main screen, image scale and knob gesture mode are set before the screen is built, and
    // the host gets its message queue before any parameter is set, so that later changes reach the
    // controls.
    void SetUp() override {
        Screen::setMain(Screen::tablet(1));
        platform::gfx::setPreferredImageScale(1);
        RotaryKnob::setKnobGestureMode(0);
        host.setMessageQueue(notifier.getEventQueue());
        // Every velocity step starts at zero, so any step above zero after the stroke was written
        // by it.
        for (int i = 0; i < vex::kNumArpSteps; ++i) host.setParameter(kFirstVelocityStep + i, 0.0f);
        // 8192 / 16383 is about 0.50003; the spring-back check compares against this same value.
        host.setParameter(kPitchBend, 8192.0f / 16383.0f);  // the bend wheel at rest
        // The screen is built after the parameters are set, so its controls start from these
        // values.
        screen = std::make_shared<KitDemoScreen>(&host);
        headless.setRootViewController(screen);
        headless.render(true);
    }
    // A view's centre in window coordinates (a null target view), which is where touches are
    // placed.
    Point centre(View& v) const { return v.convertPointToView(v.bounds().centre(), nullptr); }
    template <typename T>
    T* first() {
        return findView<T>(headless.window());
    }

    // The {true} option gives the loop a virtual clock, so advance() and play() move time without
    // waiting.
    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    QZEventNotifier notifier{loop};
    SynthHost host{44100.0f};
    HeadlessWindow headless{Screen::tablet(1).size, 1};
    std::shared_ptr<KitDemoScreen> screen;
};

TEST_F(KitDemoKnobsTest, StrokeAcrossTheStepPanelSetsEveryStep) {
    auto* steps = first<arpParametersBaseView>();
    ASSERT_NE(steps, nullptr);
    const Rect row = steps->convertRectToView(steps->bounds(), nullptr);
    // Rest on step 1 near the top, then one sweep to step 16 near the bottom.
    TouchScript s;
    // Three points in from each end keeps the first and last steps under the finger; 0.15 of the
    // height is higher on screen than 0.6.
    const Point from{row.x() + 3, row.y() + row.height() * 0.15}, to{row.maxX() - 3, row.y() + row.height() * 0.6};
    s.down(1, from, 0).move(1, to, 0.2).up(1, to, 0.3);
    headless.play(s);
    for (int i = 0; i < vex::kNumArpSteps; ++i) {
        EXPECT_GT(host.getParameter(kFirstVelocityStep + i), 0.0f) << "step " << i + 1;
        if (i > 0) {
            // The stroke falls from near the top to lower down, so each step may be no higher than
            // the one to its left.
            EXPECT_LE(host.getParameter(kFirstVelocityStep + i), host.getParameter(kFirstVelocityStep + i - 1)) << i + 1;
        }
    }
}

TEST_F(KitDemoKnobsTest, KnobToggleAndWheelsDriveTheirParameters) {
    auto* attack = dynamic_cast<RotaryKnob*>(headless.viewWithTag(kEg1Attack));
    ASSERT_NE(attack, nullptr);
    const Point k = centre(*attack);
    TouchScript drag;
    // The finger rests at the centre until 0.2 s, then moves 10 points up one 60 Hz frame later.
    drag.down(1, k, 0).move(1, k, 0.2).move(1, {k.x, k.y - 10}, 0.2 + 1.0 / 60).up(1, {k.x, k.y - 10}, 0.3);
    headless.play(drag);
    EXPECT_GT(host.getParameter(kEg1Attack), 0.0f);
    // The knob's value runs in thousandths of the parameter: a value of 250 is a parameter of
    // 0.25.
    EXPECT_NEAR(host.getParameter(kEg1Attack), attack->value() / 1000.0f, 1e-6);

    auto* phaser = findView<ToggleButton>(headless.window(), [](const ToggleButton& t) {
        return t.textLabel() && t.textLabel()->text() == "PHASER";
    });
    ASSERT_NE(phaser, nullptr);
    headless.tap(centre(*phaser));
    EXPECT_EQ(host.getParameter(kPhaser), 1.0f);
    host.setParameter(kPhaser, 0.0f);  // switched off elsewhere: the toggle follows
    // Advancing the loop lets the change come back through the notifier's queue to the toggle.
    headless.advance(0.05);
    EXPECT_FALSE(phaser->isOn());

    std::vector<ModWheelControl*> wheels;
    forEachView(headless.window(), [&](View& v) {
        if (auto* w = dynamic_cast<ModWheelControl*>(&v)) wheels.push_back(w);
    });
    ASSERT_EQ(wheels.size(), 2u);
    for (ModWheelControl* w : wheels) {
        const Point c = centre(*w);
        // The finger goes down and moves 30 points up without lifting, so the value is read while
        // held.
        headless.play(TouchScript().down(1, c, 0).move(1, {c.x, c.y - 30}, 0.1));
        // Only the wheel that reverts when the touch ends is taken as the bend wheel; the other
        // drives vibrato.
        const bool bend = w->revertValueWhenTouchEnded();
        const int id = bend ? kPitchBend : kVibrato;
        // The bend wheel rests near 0.5, so it must rise past 0.6; the mod wheel only has to rise
        // past 0.1.
        EXPECT_GT(host.getParameter(id), bend ? 0.6f : 0.1f) << id;
        headless.play(TouchScript().up(1, {c.x, c.y - 30}, 0.1));
        if (bend)
            EXPECT_NEAR(host.getParameter(id), 8192.0f / 16383.0f, 1e-4) << "springs back to the centre";
        else
            EXPECT_GT(host.getParameter(id), 0.1f) << "stays";
    }
}

}  // namespace
