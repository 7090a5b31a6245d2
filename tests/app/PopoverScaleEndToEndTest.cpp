// Pop-overs of the real program grow with the fitted panel: under a private Xvfb display with
// openbox, veldrin opened at scales 1, 1.5, 2 and 2.8 shows the settings pop-over and the program
// browser at their scale-1 frames times the scale, inside the window, their arrows on the buttons
// they came from; a resize while the browser is open fits it again to the new scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ui/panel/headerViewController.h"

// After the program's headers: Xlib's macros would clash with their names.
#include "tests/support/PopoverWindow.h"

namespace {

using Box = vex_test::Box;
using Fit = vex_test::CanvasFit;
using Found = vex_test::FoundPopover;
using vex_test::Picture;

// A top-bar button's rectangle in design points.
Box barButton(int tag) {
    for (const HeaderButtonRecord& r : headerViewController::buttonTable(true))
        if (r.tag == tag) return {r.x, r.y, r.width, r.height};
    return {};
}
// The program box of the tablet's top bar, which opens the browser.
constexpr Box kProgramBox{218, 8, 320, 28};

class PopoverScaleEndToEndTest : public vex_test::PopoverWindowTest {
protected:
    void SetUp() override {
#ifndef VELDRIN_HAVE_X11
        GTEST_SKIP() << "built without Xlib";
#endif
        prepare("popover-scale", {"Xvfb", "openbox", "xdotool", "xprop"});
        if (IsSkipped()) return;
        // Room for a window at 2.8 times the tablet canvas with its frame.
        ASSERT_TRUE(startXvfb("3000x2300x24")) << "Xvfb did not start";
        ASSERT_TRUE(startOpenbox()) << "openbox did not start";
    }

    std::string start(const std::string& scale) { return PopoverWindowTest::start("tablet", scale); }

    // The pop-over at this scale is the scale-1 one times the scale (2 % of its size), inside the
    // window, its arrow's tip on the control's bottom edge within the control's width.
    static void expectScaled(const Found& got, const Box& designAtOne, const Fit& fit, double windowW, double windowH,
                             const Box& control, const std::string& what) {
        ASSERT_FALSE(got.box.empty()) << what << ": no pop-over found";
        const Box want = fit.toWindow(designAtOne);
        const double tx = 0.02 * want.width, ty = 0.02 * want.height;
        EXPECT_NEAR(got.box.x, want.x, tx) << what;
        EXPECT_NEAR(got.box.y, want.y, ty) << what;
        EXPECT_NEAR(got.box.width, want.width, tx) << what;
        EXPECT_NEAR(got.box.height, want.height, ty) << what;
        EXPECT_GE(got.box.x, 0) << what;
        EXPECT_GE(got.box.y, 0) << what;
        EXPECT_LE(got.box.maxX(), windowW) << what;
        EXPECT_LE(got.box.maxY(), windowH) << what;
        const Box source = fit.toWindow(control);
        EXPECT_NEAR(got.box.y, source.maxY(), std::max(2.0, ty)) << what << ": the arrow's tip is off the control's edge";
        EXPECT_GE(got.tipX, source.x) << what;
        EXPECT_LE(got.tipX, source.maxX()) << what;
    }

};

TEST_F(PopoverScaleEndToEndTest, SettingsAndBrowserGrowWithTheWindowAndARefitFollowsAResize) {
    const Box settings = barButton(headerViewController::kTagSettings);
    ASSERT_FALSE(settings.empty());
    Box settingsAtOne, browserAtOne;  // design points, from the scale-1 window
    for (const char* scale : {"1", "1.5", "2", "2.8"}) {
        const std::string what = std::string("scale ") + scale;
        const bool first = std::string(scale) == "1";
        const std::string id = start(scale);
        ASSERT_FALSE(id.empty()) << what << ": no window";
        // The first frames are drawn.
        const Picture panel = firstFrames(id);
        ASSERT_FALSE(panel.pixels.empty()) << what;
        const double w = panel.width, h = panel.height;
        EXPECT_NEAR(w, 1024 * std::atof(scale), 2) << what << ": the window's width";
        const Fit fit(w, h);

        const Found pop = open(id, fit, settings, panel);
        if (first) settingsAtOne = fit.toDesign(pop.box);
        expectScaled(pop, settingsAtOne, fit, w, h, settings, what + ", settings");
        closePopover(id, fit, panel);

        const Found browser = open(id, fit, kProgramBox, panel);
        if (first) browserAtOne = fit.toDesign(browser.box);
        expectScaled(browser, browserAtOne, fit, w, h, kProgramBox, what + ", program browser");

        if (first) {
            // The browser stays open while the window is made twice as large: it is fitted again.
            const Picture resized = resize(id, 2048, 1536);
            ASSERT_EQ(resized.width, 2048) << "the window was not resized";
            // What the browser covers in the new size: its grey against the panel drawn without it.
            const Found refit = closeAndFind(id, Fit(2048, 1536));
            expectScaled(refit, browserAtOne, Fit(2048, 1536), 2048, 1536, kProgramBox, "browser after the resize");
        }
        quit();
    }
}

}  // namespace
