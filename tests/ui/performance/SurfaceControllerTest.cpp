// The surface controller: switching among keyboard, XY-pad screen and big keyboard with their
// slides on the virtual clock, the re-skin that slides new views in, octave notices, the XY-pad
// screen's buttons and display, and the scale chooser opening from the panel's scale button.
#include "tests/ui/performance/PerformanceTestSupport.h"

#include "tests/ui/performance/CanvasHarness.h"

#include "platform/ui/Navigation.h"
#include "ui/performance/Y3ScaleChooserViewController.h"

namespace {

using namespace perf_test;
using Mode = Y3KeyboardViewController::Mode;

class SurfaceControllerTest : public SurfaceTest {
protected:
    // Drives the controller through the mode notice, with the mode in the "mode" key of the user
    // info, rather than calling it directly.
    void postMode(int mode) {
        platform::UserInfo info;
        info.set("mode", mode);
        platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfChangeKeyOrPadMode, nullptr, info);
    }
    // Top of a screen as drawn now (its in-flight value while it slides).
    double drawnTop(const View& v) {
        // Uses presentation values, which lag the model frame during a slide. The top is the
        // centre minus half the height scaled by the transform's vertical factor. For example, the
        // settled XY screen is 310 high with its centre at 613, so its top is 458.
        return v.presentationCenter().y - v.presentationBounds().height() * v.presentationTransform().d / 2;
    }
    // Touch id 9 keeps these presses apart from the finger ids 0 to 3 that the tests use for
    // playing.
    void pressDown(Button& b) {
        touch(9, TouchPhase::Began, headless.centreOf(b));
        touch(9, TouchPhase::Ended, headless.centreOf(b));
    }
};

TEST_F(SurfaceControllerTest, TheXYScreenSlidesUpIn015SecondsAndDownAgain) {
    View& xy = *surface->plexoBackgroundView();
    EXPECT_TRUE(xy.isHidden());
    postMode(Mode::kModeXYPad);
    EXPECT_FALSE(xy.isHidden());
    // The model frame jumps at once to its final top, 768 - 310 = 458, while the drawn screen
    // starts at the bottom edge.
    EXPECT_EQ(xy.frame().y(), 768 - 310) << "the model value is the final place";
    EXPECT_EQ(drawnTop(xy), 768) << "drawn just below the bottom edge";
    headless.advance(0.075);
    EXPECT_GT(drawnTop(xy), 458);
    EXPECT_LT(drawnTop(xy), 768);
    // 0.175 s in total has passed, which is more than the 0.15 s slide, so the screen is drawn at
    // its final place.
    headless.advance(0.1);
    EXPECT_EQ(drawnTop(xy), 458);
    EXPECT_EQ(surface->getKeyOrPadViews().size(), 2u) << "the two pads are playable";
    postMode(Mode::kModeKeyboard);
    headless.advance(0.2);
    // Leaving XY mode slides the screen back below the edge but leaves it visible. In keyboard
    // mode the playable list starts with the surface's own view.
    EXPECT_EQ(drawnTop(xy), 768) << "slid out below the edge, not hidden";
    EXPECT_FALSE(xy.isHidden());
    EXPECT_EQ(surface->getKeyOrPadViews().front().get(), surface->view().get());
}

TEST_F(SurfaceControllerTest, FromTheXYScreenStraightToTheBigKeyboardAndClosedByItsButton) {
    NoticeCounter notices({performance::kNotificationOfClosedPadOrKey});
    postMode(Mode::kModeXYPad);
    headless.advance(0.2);
    postMode(Mode::kModeBigKeyboard);
    // The XY screen is hidden without sliding out, and the big keyboard then slides up in its
    // place.
    EXPECT_TRUE(surface->plexoBackgroundView()->isHidden()) << "gone at once";
    View& big = *surface->bigKeyBackgroundView();
    EXPECT_EQ(drawnTop(big), 768);
    headless.advance(0.2);
    EXPECT_EQ(drawnTop(big), 458);
    // The big keyboard's buttons act on release inside.
    Button& close = *surface->bigKeyCloseButton();
    // Touch down alone leaves the mode unchanged; only the release inside closes the keyboard and
    // posts the closed notice once.
    touch(3, TouchPhase::Began, headless.centreOf(close));
    EXPECT_EQ(surface->keyOrPadMode(), Mode::kModeBigKeyboard);
    touch(3, TouchPhase::Ended, headless.centreOf(close));
    EXPECT_EQ(surface->keyOrPadMode(), Mode::kModeKeyboard);
    EXPECT_EQ(notices.count(performance::kNotificationOfClosedPadOrKey), 1);
    headless.advance(0.2);
    EXPECT_EQ(drawnTop(big), 768);
}

TEST_F(SurfaceControllerTest, RepeatedMissingOrUnknownModesChangeNothing) {
    postMode(Mode::kModeXYPad);
    headless.advance(0.2);
    // Posting the current mode again starts no new slide.
    postMode(Mode::kModeXYPad);
    EXPECT_FALSE(surface->plexoBackgroundView()->isAnimating());
    // A notice without a "mode" key is ignored.
    platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfChangeKeyOrPadMode);
    EXPECT_EQ(surface->keyOrPadMode(), Mode::kModeXYPad);
    // An unknown mode number is stored as the mode, but it moves no view.
    postMode(7);
    EXPECT_EQ(surface->keyOrPadMode(), 7) << "stored";
    EXPECT_FALSE(surface->plexoBackgroundView()->isAnimating()) << "without any change of the views";
    EXPECT_TRUE(midi.messages.empty()) << "switching sends no MIDI";
}

TEST_F(SurfaceControllerTest, ASkinChangeSlidesNewViewsInAndSaysSoOncePerView) {
    NoticeCounter notices({performance::kNotificationOfChangedKeyView});
    auto post = [](int skin) {
        platform::UserInfo info;
        info.set("skin", skin);
        platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfChangedSkinNo, nullptr, info);
    };
    auto* oldStrip = surface->keyboardBackgroundView();
    post(1);
    // The new strip replaces the old one at once. Its changed-view notice only comes after 0.2 s,
    // so there is none at 0.1 s and one by 0.25 s.
    EXPECT_NE(surface->keyboardBackgroundView(), oldStrip);
    EXPECT_EQ(surface->plexoBackgroundView()->imageName(), "Veldrin_Plexo_Pad_Background_Rev1");
    headless.advance(0.1);
    EXPECT_EQ(notices.count(performance::kNotificationOfChangedKeyView), 0);
    headless.advance(0.15);
    EXPECT_EQ(notices.count(performance::kNotificationOfChangedKeyView), 1) << "the strip, after 0.2 s";
    post(1);
    headless.advance(0.3);
    EXPECT_EQ(notices.count(performance::kNotificationOfChangedKeyView), 1) << "the same skin rebuilds nothing";
    postMode(Mode::kModeXYPad);
    headless.advance(0.2);
    // In XY mode a new skin rebuilds both the strip and the XY screen, so two more notices arrive,
    // bringing the count to 3. The rebuilt screen lands at its shown place, 458, and the pad logic
    // keeps Filter mode.
    post(2);
    headless.advance(0.3);
    EXPECT_EQ(notices.count(performance::kNotificationOfChangedKeyView), 3) << "strip and XY screen";
    EXPECT_EQ(surface->plexoBackgroundView()->frame().y(), 458);
    EXPECT_EQ(surface->plexo().paramPadMode(), Y3Plexo::kModeFilter) << "the pad logic keeps its state";
}

TEST_F(SurfaceControllerTest, ASkinChangeKeepsThePianoOnTheNotesItShowed) {
    // At the lowest and highest octave positions the rebuilt keyboard is asked for C0 or C8,
    // which it refuses; it still shows what the old one showed.
    int skin = 0;
    // The skin number goes up on every pass (1, then 2), because posting the current skin rebuilds
    // nothing and would test nothing.
    for (int octave : {0, 8}) {
        scale.setOctavePosition(octave);
        ASSERT_EQ(surface->keyboardView()->bottomNote(), 48);
        platform::UserInfo info;
        info.set("skin", ++skin);
        platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfChangedSkinNo, nullptr, info);
        headless.advance(0.3);
        EXPECT_EQ(surface->keyboardView()->bottomNote(), 48) << "octave position " << octave;
    }
}

TEST_F(SurfaceControllerTest, OctaveNoticesShiftTheScaleEnginesOctave) {
    auto& centre = platform::NotificationCenter::defaultCenter();
    // A notice without "minus" raises the octave position by one, from 4 to 5. Each "minus" notice
    // lowers it by one, so two of them give 3.
    centre.post(performance::kNotificationOfChangedOctave);
    EXPECT_EQ(scale.octavePosition(), 5);
    platform::UserInfo minus;
    minus.set("minus", "YES");
    centre.post(performance::kNotificationOfChangedOctave, nullptr, minus);
    centre.post(performance::kNotificationOfChangedOctave, nullptr, minus);
    EXPECT_EQ(scale.octavePosition(), 3);
    // The bottom key follows the position at 12 notes per octave, so position 3 gives 36, while
    // the tablet strip stays on 48.
    EXPECT_EQ(surface->calcBottomKey(), 36);
    EXPECT_EQ(surface->keyboardView()->bottomNote(), 48) << "the tablet's piano keyboard keeps C3 to C6";
}

TEST_F(SurfaceControllerTest, TheXYScreenOpensInFilterModeWithTheScaleShown) {
    postMode(Mode::kModeXYPad);
    // The four assign-mode buttons are Hold, Assign, Osc and Filter. Filter is selected on opening
    // and the user X-assign button is disabled.
    const auto& modes = surface->assignModeSws();
    EXPECT_FALSE(modes[0]->isSelected()) << "Hold";
    EXPECT_FALSE(modes[1]->isSelected());
    EXPECT_FALSE(modes[2]->isSelected());
    EXPECT_TRUE(modes[3]->isSelected()) << "Filter";
    EXPECT_FALSE(surface->userAssignXButton()->isEnabled());
    EXPECT_EQ(surface->userAssignXButton()->currentBackgroundImage(), "Veldrin_AssignX_Button_On_Disabled");
    EXPECT_FALSE(surface->userAssignXLED()->isHighlighted());
    EXPECT_EQ(surface->pad0XAssign()->text(), "VCF FREQ");
    EXPECT_EQ(surface->pad0YAssign()->text(), "VCF RESONANCE");
    EXPECT_TRUE(surface->scaleModeSws()[0]->isSelected()) << "Mono for one voice";
    EXPECT_EQ(surface->scaleLcd()->text(), "Chromatic");
    scale.setScale(14);
    EXPECT_EQ(surface->scaleLcd()->text(), "Major Penta") << "follows the scale notice";
}

TEST_F(SurfaceControllerTest, ModeAndVoiceButtonsActOnTouchDown) {
    postMode(Mode::kModeXYPad);
    headless.advance(0.2);
    const auto& modes = surface->assignModeSws();
    // Hold takes effect on touch down, before the finger lifts.
    touch(0, TouchPhase::Began, headless.centreOf(*modes[0]));  // Hold
    EXPECT_TRUE(surface->plexo().isParameterHold());
    touch(0, TouchPhase::Ended, headless.centreOf(*modes[0]));
    // Choosing Osc leaves Hold selected, because Hold works alongside the pad mode. Pressing Hold
    // again turns it off.
    pressDown(*modes[2]);  // Osc while Hold is on
    EXPECT_EQ(surface->plexo().paramPadMode(), Y3Plexo::kModeOsc);
    EXPECT_TRUE(modes[0]->isSelected());
    EXPECT_EQ(surface->pad0XAssign()->text(), "VCO1 LEVEL");
    pressDown(*modes[0]);
    EXPECT_FALSE(surface->plexo().isParameterHold());
    // The third voice button sets the engine to 3 voices and moves the selection off the first
    // button.
    pressDown(*surface->scaleModeSws()[2]);  // 3Poly
    EXPECT_EQ(scale.voiceCount(), 3);
    EXPECT_TRUE(surface->scaleModeSws()[2]->isSelected());
    EXPECT_FALSE(surface->scaleModeSws()[0]->isSelected());
}

TEST_F(SurfaceControllerTest, AssignChoicesSetTheAxisLabelAndLamp) {
    postMode(Mode::kModeXYPad);
    headless.advance(0.2);
    pressDown(*surface->assignModeSws()[1]);  // Assign
    EXPECT_EQ(surface->pad0XAssign()->text(), "Off");
    EXPECT_EQ(surface->pad0YAssign()->text(), "Off");
    EXPECT_TRUE(surface->userAssignXButton()->isEnabled());
    pressDown(*surface->userAssignXButton());
    ASSERT_NE(surface->popView(), nullptr) << "the Assign chooser opened";
    EXPECT_TRUE(surface->userAssignXButton()->isSelected());
    // With 41 as the last argument, parameter 41 is assigned: the label shows its name, the lamp
    // lights and the button deselects. With -1 last, the label goes back to Off and the lamp goes
    // out.
    surface->selectedPopUp(*surface->popView(), -1, 41);
    EXPECT_EQ(surface->plexo().XAssignParameter(), 41);
    EXPECT_EQ(surface->pad0XAssign()->text(), Y3KeyboardViewController::getParameterName(41));
    EXPECT_TRUE(surface->userAssignXLED()->isHighlighted());
    EXPECT_FALSE(surface->userAssignXButton()->isSelected());
    surface->selectedPopUp(*surface->popView(), 41, -1);
    EXPECT_EQ(surface->pad0XAssign()->text(), "Off");
    EXPECT_FALSE(surface->userAssignXLED()->isHighlighted());
}

TEST_F(SurfaceControllerTest, TheScaleButtonNoticeOpensTheChooserAtItsRectangle) {
    // Only text with two complete pairs of finite numbers opens the chooser. Short pairs,
    // unparsable text and NaN open nothing.
    const std::pair<const char*, bool> cases[] = {{"{{10, 20}, {30, 40}}", true}, {"{{1,2},{3}}", false},
                                                 {"garbage", false}, {"{{nan, 2}, {3, 4}}", false}};
    for (const auto& [text, opens] : cases) {
        platform::UserInfo info;
        info.set("viewRect", text);
        platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfPushedScaleButton, nullptr, info);
        headless.advance(0.5);
        auto* nav = dynamic_cast<NavigationController*>(surface->presentedViewController());
        EXPECT_EQ(nav != nullptr, opens) << text;
        if (nav) {
            EXPECT_NE(dynamic_cast<Y3ScaleChooserViewController*>(nav->topViewController()), nullptr);
            // Held on the canvas (the strip's design points), where the window showed it.
            EXPECT_EQ(nav->popoverPresentationController()->sourceView(), surface->view().get());
            EXPECT_EQ(nav->popoverPresentationController()->sourceInWindow(), (Rect{10, 20, 30, 40}));
            // Dismissing the chooser lets the next case start with nothing presented.
            surface->dismiss(false);
        }
    }
}

// The XY-pad screen's scale display opens the chooser pointing at the display where the fitted
// canvas draws it: the arrow's tip on the top edge of the display's "SCALE" legend, within the
// display's width, and the arrow clear of the legend; on both devices, in windows of several sizes.
TEST(ScaleChooserAnchor, TheChooserPointsAtTheXYScreensScaleDisplay) {
    struct Case {
        bool pad;
        Size window;
        // The legend is given in the XY screen's own points, so the same rectangle serves every
        // window size of a device.
        Rect legend;  // the legend on the screen's picture, in its points
    };
    const Case cases[] = {
        {true, {1024, 768}, {895, 64, 102, 12}},
        {true, {2048, 1536}, {895, 64, 102, 12}},
        {true, {1920, 1080}, {895, 64, 102, 12}},
        {false, {667, 375}, {593, 305, 118, 12}},
        {false, {736, 414}, {593, 305, 118, 12}},
        {false, {1334, 750}, {593, 305, 118, 12}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.pad ? "tablet " : "phone ") + std::to_string(int(c.window.width)) + " x " +
                                 std::to_string(int(c.window.height));
        CanvasHarness h(c.window, c.pad);
        h.show(Mode::kModeXYPad);
        // Calls the display's push handler directly, not by touching it.
        h.surface->scaleLabelPushed();
        h.headless().advance(0.5);
        auto* nav = h.surface->presentedViewController();
        ASSERT_NE(nav, nullptr) << what;
        PopoverPresentationController& pc = *nav->popoverPresentationController();
        EXPECT_EQ(pc.arrowDirection(), ArrowDown) << what;
        const View& screen = *h.surface->plexoBackgroundView();
        // Converting to the null view gives window coordinates, the space in which the arrow tip
        // is reported.
        const Rect legend = screen.convertRectToView(c.legend, nullptr);
        const Rect display = h.surface->scaleLcd()->convertRectToView(h.surface->scaleLcd()->bounds(), nullptr);
        // Tolerances and the arrow's length are in canvas points, so they are multiplied by the
        // canvas scale to hold in every window.
        const double scaleOfCanvas = h.root().baseScreenScale();
        const Point tip = pc.arrowTipInWindow();
        // The tip may sit at most one canvas point above the legend's top edge and never below it.
        // Its base, kArrowSize higher, must clear the legend as well.
        EXPECT_NEAR(tip.y, legend.minY(), 1.0 * scaleOfCanvas) << what << ": the tip is off the legend's top edge";
        EXPECT_LE(tip.y - PopoverPresentationController::kArrowSize * scaleOfCanvas, legend.minY()) << what;
        EXPECT_LE(tip.y, legend.minY() + 1e-6) << what << ": the arrow covers the legend";
        EXPECT_GE(tip.x, display.minX()) << what;
        EXPECT_LE(tip.x, display.maxX()) << what;
        const Rect f = pc.frameInWindow();
        // The popover frame must lie inside the window, give or take rounding.
        EXPECT_TRUE(h.headless().window().bounds().inset(-1e-6, -1e-6).contains(f)) << what;
        h.surface->dismiss(false);
    }
}

TEST_F(SurfaceControllerTest, WithoutAnEnvironmentKeysSendNothing) {
    // With both the output override and the app environment cleared, there is no MIDI output, so
    // key touches must produce no messages.
    performance::setMidiOutputOverride(nullptr);
    gAppEnvironment = nullptr;
    EXPECT_EQ(performance::midiOutput(), nullptr);
    touch(0, TouchPhase::Began, keyPoint(48));
    touch(0, TouchPhase::Ended, keyPoint(48));
    EXPECT_TRUE(midi.messages.empty());
}

}  // namespace
