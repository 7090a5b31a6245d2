// The panel as the window's main screen, in both device classes and at two scales: the readouts
// show the current bank and program and follow a program change, a fader dragged with a finger
// plays its parameter and follows it when it changes elsewhere, and every image the screens ask
// for is one the generator draws.
#include "PanelTestSupport.h"

#include "ui/panel/PanelStandIns.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"
#include "ui/controls/KnobValueFormatter.h"

namespace {

using namespace panel_test;

// One parameterisation of the suite: name becomes the test-name suffix, pad picks the device class
// handed to the harness, and scale becomes the preferred image scale.
struct Device {
    const char* name;
    bool pad;
    double scale;
};

class PanelScreenTest : public ::testing::TestWithParam<Device> {
protected:
    // The name sources and the image scale are set before the harness is built, so the panel made
    // in its constructor already reads them; the lambdas capture this and read bank and program
    // live, so a test's later assignments are seen.
    void SetUp() override {
        PanelPageSwitcher::setNameSources([this] { return bank; }, [this] { return program; });
        platform::gfx::setPreferredImageScale(GetParam().scale);
        h = std::make_unique<PanelHarness>(GetParam().pad);
    }
    // The harness goes first, while the name sources still point at this fixture; then the sources
    // are cleared and the scale is put back to 1 so the next instance starts from defaults.
    void TearDown() override {
        h.reset();
        PanelPageSwitcher::setNameSources({}, {});
        platform::gfx::setPreferredImageScale(1);
    }
    std::unique_ptr<PanelHarness> h;
    // The readouts must show these two names right after construction.
    std::string bank = "Factory", program = "Velvet Poly";
};

TEST_P(PanelScreenTest, ReadoutsFollowTheProgram) {
    EXPECT_NE(h->headless->labelWithText("Factory"), nullptr);
    EXPECT_NE(h->headless->labelWithText("Velvet Poly"), nullptr);
    bank = "User";
    program = "Glass Bells";
    // The labels are checked right after posting, without running the loop, so the readouts must
    // re-read the name sources while the notification is delivered.
    platform::NotificationCenter::defaultCenter().post("NotificationOfChangedProgram");
    EXPECT_NE(h->headless->labelWithText("User"), nullptr);
    EXPECT_NE(h->headless->labelWithText("Glass Bells"), nullptr);
}

TEST_P(PanelScreenTest, MasterLevelFaderPlaysAndFollowsItsParameter) {
    // The page tag depends on the device class: 11 on the tablet, 10 on the phone.
    h->showPage(GetParam().pad ? 11 : 10);
    // Starting at mid-range leaves room for the upward drag to raise the fader's value.
    h->host().setParameter(271, 0.5f);
    partsBase* fader = h->knob(271);
    ASSERT_NE(fader, nullptr);
    const int before = fader->value();
    const Point from = h->headless->centreOf(*fader);
    TouchScript s;
    // Finger 0 goes down on the fader's centre, drags 30 points upward (y falls) timed from 0.02
    // to 0.3 with 8 as the step argument, and lifts at 0.4.
    s.down(0, from, 0).drag(0, from, {from.x, from.y - 30}, 0.02, 0.3, 8).up(0, {from.x, from.y - 30}, 0.4);
    h->headless->play(s);
    EXPECT_GT(fader->value(), before);
    // The host must hold the fader position mapped by normalised, position / (numSteps - 1); for
    // example, position 60 with 121 steps gives 0.5.
    EXPECT_FLOAT_EQ(h->host().getParameter(271), normalised(271, fader->value()));
    h->host().setParameter(271, 0.25f);
    // A change made on the host side must move the fader to the nearest step: with 121 steps, 0.25
    // * 120 rounds to position 30.
    EXPECT_EQ(fader->value(), position(h->host(), 271));
}

TEST_P(PanelScreenTest, EveryImageOfEveryPageIsDrawnByTheGenerator) {
    const platform::gfx::AssetManifest manifest = platform::gfx::assetManifest();
    // The message names the folder the manifest was looked for in.
    ASSERT_FALSE(manifest.empty()) << "no manifest in " << platform::gfx::imageFolder();
    std::size_t asked = 0;
    // The tablet has two pages to visit (8 and 11) and the phone four (8 to 11).
    const std::vector<int> pages = GetParam().pad ? std::vector<int>{8, 11} : std::vector<int>{8, 9, 10, 11};
    for (int tag : pages) {
        h->showPage(tag);
        forEachView(h->headless->window(), [&](View& v) {
            // Only image views with a non-empty name count as asked for; unnamed ones are not
            // looked up in the manifest.
            if (auto* image = dynamic_cast<ImageView*>(&v); image && !image->imageName().empty()) {
                ++asked;
                EXPECT_TRUE(manifest.contains(image->imageName())) << image->imageName() << " on page " << tag;
            }
        });
    }
    // The lower bound keeps the test from passing when the pages built no named images at all.
    EXPECT_GT(asked, 50u);
}

// Three instances; the name lambda turns Device::name into the test suffix, so each name must be
// unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Devices, PanelScreenTest,
                         ::testing::Values(Device{"TabletScale1", true, 1}, Device{"TabletScale2", true, 2},
                                           Device{"PhoneScale2", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
