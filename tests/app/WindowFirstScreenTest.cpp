// The first screen: the master-level fader writes the parameter and follows it, in both device
// classes; every image the screen asks for is one the generator draws.
#include <gtest/gtest.h>

#include "app/WindowFirstScreen.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"

#include <memory>

namespace {

using namespace platform::ui;
using window::FirstScreenController;
using window::MasterFader;

// Each test runs once per device in the suite below; the Screen parameter sets the main screen,
// the image scale and the headless window's size and scale.
class FirstScreenTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        Screen::setMain(GetParam());
        platform::gfx::setPreferredImageScale(GetParam().scale);
        headless = std::make_unique<HeadlessWindow>(GetParam().size, GetParam().scale);
        host.setMessageQueue(notifier.getEventQueue());
        screen = std::make_shared<FirstScreenController>(&host, [] { return std::string("Velvet Poly"); },
                                                         [] { return std::string("Factory"); });
        // The level is set before the controller is attached and rendered; the first test expects
        // the fader to read 0.8 and the label "8.0" from that first render.
        host.setParameter(window::kMasterLevelParameter, 0.8f);
        headless->setRootViewController(screen);
        headless->render(true);
    }
    // Puts the main screen back to a scale-1 tablet, so no later test inherits this run's device.
    void TearDown() override { Screen::setMain(Screen::tablet(1)); }

    // Members are destroyed in reverse order, so the controller and window go first, before the
    // host, the notifier and the run loop that were set up for them.
    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    QZEventNotifier notifier{loop};
    SynthHost host{44100.0f};
    std::unique_ptr<HeadlessWindow> headless;
    std::shared_ptr<FirstScreenController> screen;
};

TEST_P(FirstScreenTest, TheFaderDrivesAndFollowsMasterLevel) {
    MasterFader* fader = screen->fader();
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(headless->viewWithTag(FirstScreenController::kFaderTag), fader);
    EXPECT_NEAR(fader->value(), 0.8, 1e-6);
    EXPECT_TRUE(headless->labelWithText("8.0"));
    EXPECT_TRUE(headless->labelWithText("Velvet Poly"));
    EXPECT_TRUE(fader->window()->bounds().contains(fader->convertRectToView(fader->bounds(), nullptr)))
        << "the fader is on the screen";

    // Drag the thumb down by a quarter of its travel (in the fader's own points).
    const Rect thumb = fader->thumbFrame();
    // Travel is the distance the thumb's top can move within the fader. A quarter of it moves the
    // level by 0.25, as the expected 0.8 to 0.55 shows.
    const double travel = fader->bounds().height() - thumb.height();
    // Both points are converted to window coordinates, since the touch script is played on the
    // window.
    const Point from = fader->convertPointToView(thumb.centre(), nullptr);
    const Point to = fader->convertPointToView({thumb.midX(), thumb.midY() + travel / 4}, nullptr);
    TouchScript s;
    // Finger 0 goes down at 0 s, drags from 0 to 0.2 s, and lifts at 0.25 s.
    s.down(0, from, 0).drag(0, from, to, 0, 0.2).up(0, to, 0.25);
    headless->play(s);
    EXPECT_NEAR(host.getParameter(window::kMasterLevelParameter), 0.55, 0.01);
    // The label shows ten times the level, so 0.55 reads "5.5".
    EXPECT_TRUE(headless->labelWithText("5.5"));

    // A change from elsewhere (MIDI, a program) moves the fader.
    host.setParameter(window::kMasterLevelParameter, 0.25f);
    EXPECT_NEAR(fader->value(), 0.25, 1e-6);
    EXPECT_TRUE(headless->labelWithText("2.5"));
}

TEST_P(FirstScreenTest, EveryImageItAsksForIsInTheManifest) {
    const platform::gfx::AssetManifest manifest = platform::gfx::assetManifest();
    ASSERT_FALSE(manifest.empty()) << "the image generator's manifest is missing from " << platform::gfx::imageFolder();
    std::size_t asked = 0;
    forEachView(headless->window(), [&](View& v) {
        // Image views with an empty name ask for no image and are not counted.
        if (auto* image = dynamic_cast<ImageView*>(&v); image && !image->imageName().empty()) {
            ++asked;
            EXPECT_TRUE(manifest.contains(image->imageName())) << image->imageName();
        }
    });
    // The fader's thumb and track names are checked directly, whether or not the view walk reached
    // them.
    for (const char* name : {MasterFader::kThumbImage, MasterFader::kTrackImage})
        EXPECT_TRUE(manifest.contains(name)) << name;
    // Requires at least one named image, so the manifest checks in the walk actually ran.
    EXPECT_GT(asked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, FirstScreenTest,
                         ::testing::Values(Screen::tablet(1), Screen::tablet(2), Screen::phone(2)),
                         [](const auto& info) {
                             // Builds names such as "TabletScale1" and "PhoneScale2"; the scale is
                             // cut to an int.
                             return std::string(info.param.idiom == Idiom::Phone ? "Phone" : "Tablet") + "Scale" +
                                    std::to_string(int(info.param.scale));
                         });

}  // namespace
