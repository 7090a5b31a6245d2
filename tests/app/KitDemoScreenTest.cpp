// The control-kit demonstration: its controls drive real parameters through the synth host and
// follow changes made elsewhere; a fader shows its pop-up while held; every image it asks for
// is drawn by the generator.
#include <gtest/gtest.h>

#include "app/KitDemoScreen.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "ui/controls/AnimeButton.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/PopUpWithDirection.h"
#include "ui/controls/StringView.h"

#include <memory>

namespace {

using namespace platform::ui;
using window::KitDemoScreen;

constexpr int kVcfFrequency = 41;
constexpr int kVoiceMode = 64;
constexpr int kDistortion = 77;

// Each test runs once per screen in the instantiation below: tablet at scale 1 and 2, and phone at
// scale 2.
class KitDemoScreenTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        Screen::setMain(GetParam());
        platform::gfx::setPreferredImageScale(GetParam().scale);
        // The window is made in SetUp because its size and scale come from the test's parameter.
        headless = std::make_unique<HeadlessWindow>(GetParam().size, GetParam().scale);
        host.setMessageQueue(notifier.getEventQueue());
        // A parameter of 0.5 shows as a fader value of 500 and the label "5.00".
        host.setParameter(kVcfFrequency, 0.5f);
        screen = std::make_shared<KitDemoScreen>(&host);
        headless->setRootViewController(screen);
        headless->render(true);
    }
    // The tablet at scale 1 is restored for the tests that run after this one in the same process.
    void TearDown() override { Screen::setMain(Screen::tablet(1)); }
    Point centre(View& v) const { return v.convertPointToView(v.bounds().centre(), nullptr); }

    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    QZEventNotifier notifier{loop};
    SynthHost host{44100.0f};
    std::unique_ptr<HeadlessWindow> headless;
    std::shared_ptr<KitDemoScreen> screen;
};

TEST_P(KitDemoScreenTest, ControlsDriveAndFollowTheirParameters) {
    auto* cutoff = dynamic_cast<JRVFader*>(headless->viewWithTag(kVcfFrequency));
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->value(), 500);
    EXPECT_TRUE(headless->labelWithText("5.00"));
    // Drag the cutoff up: the parameter rises, and a pop-up shows while the finger is down.
    const Point from = centre(*cutoff);
    // A quarter of the fader's height, measured in window points.
    const double up = cutoff->convertRectToView(cutoff->bounds(), nullptr).height() / 4;
    TouchScript s;
    s.down(0, from, 0).drag(0, from, {from.x, from.y - up}, 0.1, 0.3);
    headless->play(s);
    EXPECT_GT(host.getParameter(kVcfFrequency), 0.55f);
    EXPECT_EQ(headless->viewsOfClass("PopUpWithDirection").size(), 5u) << "four examples and the live one";
    // The touch ends in a separate step, so the live pop-up can be counted while the finger is
    // still down.
    headless->touch(0, TouchPhase::Ended, {from.x, from.y - up});
    EXPECT_EQ(headless->viewsOfClass("PopUpWithDirection").size(), 4u);
    // The fader's value runs in thousandths of the parameter.
    EXPECT_NEAR(host.getParameter(kVcfFrequency), cutoff->value() / 1000.0f, 1e-6);

    // A tap on the distortion button switches the effect on.
    auto* distortion = dynamic_cast<AnimeButton*>(headless->viewWithTag(kDistortion));
    ASSERT_NE(distortion, nullptr);
    headless->tap(centre(*distortion));
    EXPECT_EQ(host.getParameter(kDistortion), 1.0f);

    // Changes made elsewhere come back to the controls.
    host.setParameter(kVoiceMode, 1.0f);
    // Advancing the loop lets the voice-mode change reach the view through the notifier's queue.
    headless->advance(0.05);
    auto* mode = dynamic_cast<StringView*>(headless->viewWithTag(kVoiceMode));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->value(), 3);
    EXPECT_EQ(mode->textLabel()->text(), "Poly");
}

TEST_P(KitDemoScreenTest, EveryImageItAsksForIsInTheManifest) {
    const platform::gfx::AssetManifest manifest = platform::gfx::assetManifest();
    ASSERT_FALSE(manifest.empty());
    std::size_t asked = 0;
    // Every image view with a non-empty image name is checked against the generator's manifest.
    forEachView(headless->window(), [&](View& v) {
        if (auto* image = dynamic_cast<ImageView*>(&v); image && !image->imageName().empty()) {
            ++asked;
            EXPECT_TRUE(manifest.contains(image->imageName())) << image->imageName();
        }
    });
    // More than eight names asked for shows that the walk actually reached the screen's images.
    EXPECT_GT(asked, 8u);
}

INSTANTIATE_TEST_SUITE_P(Devices, KitDemoScreenTest, ::testing::Values(Screen::tablet(1), Screen::tablet(2), Screen::phone(2)),
                         [](const auto& info) {
                             return std::string(info.param.idiom == Idiom::Phone ? "Phone" : "Tablet") + "Scale" +
                                    std::to_string(int(info.param.scale));
                         });

}  // namespace
