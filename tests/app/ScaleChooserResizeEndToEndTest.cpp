// The scale chooser of the real program follows a resize of its window: under a private Xvfb
// display with openbox, the chooser opened from the XY-pad screen's display (tablet, 1024 x 768)
// and from the phone keyboard bar's scale button (667 x 375), then the window resized to 1400 x
// 1050 and 1334 x 750, covers what a chooser opened in a window started at that size covers, its
// arrow on the control it came from, below the top bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "ui/panel/headerViewController.h"

// After the program's headers: Xlib's macros would clash with their names.
#include "tests/support/PopoverWindow.h"

namespace {

using vex_test::Box;
using vex_test::CanvasFit;
using vex_test::FoundPopover;
using vex_test::Picture;

struct Case {
    const char* layout;
    double canvasW, canvasH;  // design canvas
    double topBar;            // height of the top bar in design points
    int fromW, fromH;         // the window at scale 1
    int toW, toH;             // the size it is resized to
    const char* scaleOfTo;    // the scale a window starts with at that size
    Box source;               // the control that opens the chooser, in design points
    Box arrowRoom;            // where the arrow's tip may end, in design points
};

// The XY-pad screen's scale display (the screen's top at 458) and its "SCALE" legend above it.
constexpr Box kDisplay{900, 458 + 85, 92, 22};
constexpr Box kDisplayLegendTop{895, 458 + 64 - 3, 102, 3 + 21};
// The phone keyboard bar's scale button.
constexpr Box kBarButton{71.67, 320.33, 70, 16};

class ScaleChooserResizeEndToEndTest : public vex_test::PopoverWindowTest {
protected:
    void SetUp() override {
#ifndef VELDRIN_HAVE_X11
        GTEST_SKIP() << "built without Xlib";
#endif
        prepare("chooser-resize", {"Xvfb", "openbox", "xdotool", "xprop"});
        if (IsSkipped()) return;
        ASSERT_TRUE(startXvfb("1800x1300x24")) << "Xvfb did not start";
        ASSERT_TRUE(startOpenbox()) << "openbox did not start";
    }

    // Opens the chooser as a player does (on the tablet through the XY-pad screen); what it covers.
    FoundPopover openChooser(const std::string& id, const Case& c, const CanvasFit& fit) {
        if (std::string(c.layout) == "tablet") {
            for (const HeaderButtonRecord& r : headerViewController::buttonTable(true))
                if (r.tag == headerViewController::kTagXYPads) clickDesign(id, fit, {r.x, r.y, r.width, r.height});
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the screen slides in
        }
        const Picture panel = grab(id);
        return open(id, fit, c.source, panel);
    }

    // Starts the program at `scale`, opens the chooser, resizes the window to the case's size
    // when asked, and tells what the chooser covers at the end, in window pixels.
    FoundPopover chooserAt(const Case& c, const std::string& scale, bool resized, const std::string& what) {
        const std::string id = start(c.layout, scale);
        EXPECT_FALSE(id.empty()) << what << ": no window";
        if (id.empty()) return {};
        const Picture first = firstFrames(id);
        const CanvasFit fit(first.width, first.height, c.canvasW, c.canvasH);
        const FoundPopover opened = openChooser(id, c, fit);
        EXPECT_FALSE(opened.box.empty()) << what << ": the chooser did not open";
        if (resized) {
            const Picture now = resize(id, c.toW, c.toH);
            EXPECT_EQ(now.width, c.toW) << what << ": the window was not resized";
        }
        const FoundPopover found = closeAndFind(id, CanvasFit(c.toW, c.toH, c.canvasW, c.canvasH));
        quit();
        return found;
    }
};

TEST_F(ScaleChooserResizeEndToEndTest, AnOpenChooserIsPlacedAgainWhenTheWindowIsResized) {
    const Case cases[] = {
        {"tablet", 1024, 768, 44, 1024, 768, 1400, 1050, "1.3671875", kDisplay, kDisplayLegendTop},
        {"phone", 736, 414, 33, 667, 375, 1334, 750, "2", kBarButton, {kBarButton.x, kBarButton.y - 3, kBarButton.width, 5}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.layout) + ", " + std::to_string(c.fromW) + " x " + std::to_string(c.fromH) +
                                 " to " + std::to_string(c.toW) + " x " + std::to_string(c.toH);
        const FoundPopover refit = chooserAt(c, "1", true, what);
        const FoundPopover fresh = chooserAt(c, c.scaleOfTo, false, what + " (started at that size)");
        ASSERT_FALSE(refit.box.empty()) << what << ": no chooser after the resize";
        ASSERT_FALSE(fresh.box.empty()) << what << ": no chooser in the window started at the size";
        const double tx = std::max(3.0, 0.02 * fresh.box.width), ty = std::max(3.0, 0.02 * fresh.box.height);
        EXPECT_NEAR(refit.box.x, fresh.box.x, tx) << what;
        EXPECT_NEAR(refit.box.y, fresh.box.y, ty) << what;
        EXPECT_NEAR(refit.box.width, fresh.box.width, tx) << what;
        EXPECT_NEAR(refit.box.height, fresh.box.height, ty) << what;

        const CanvasFit fit(c.toW, c.toH, c.canvasW, c.canvasH);
        const Box source = fit.toWindow(c.source);
        const Box room = fit.toWindow(c.arrowRoom);
        EXPECT_GE(refit.bottomTipX, source.x) << what << ": the arrow is not over its control";
        EXPECT_LE(refit.bottomTipX, source.maxX()) << what << ": the arrow is not over its control";
        EXPECT_GE(refit.bottomY, room.y) << what << ": the arrow ends above its control";
        EXPECT_LE(refit.bottomY, room.maxY()) << what << ": the arrow covers its control";
        EXPECT_GE(refit.box.y, fit.oy + fit.scale * c.topBar) << what << ": over the top bar";
        EXPECT_LE(refit.box.maxX(), c.toW) << what;
    }
}

}  // namespace
