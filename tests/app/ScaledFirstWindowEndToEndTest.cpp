// A first window opened with --scale, under a window manager on displays of several sizes: it
// lies wholly in the display's work area, title bar and borders included; a scale that fits opens
// at exactly that scale, a larger one as large as the work area takes a window of the layout's
// proportions (before, --scale 2.8 on 2400 x 1800 opened at -233,-175 and --scale 1.5 on
// 1920 x 1080 at 192,-36, their top bars out of reach).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/VeldrinWindow.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XvfbDisplay.h"

namespace {

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

class ScaledFirstWindowEndToEndTest : public vex_test::VeldrinDisplayTest {
protected:
    void SetUp() override { prepare("scaled-first-window", {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"}); }

    // The desktop's work area as the window manager announces it (_NET_WORKAREA of the first
    // desktop); the whole screen when it says nothing.
    Area workArea(int screenWidth, int screenHeight) {
        Area a{0, 0, screenWidth, screenHeight};
        const std::string line = vex_test::CommandOutput(mEnv + "xprop -root -notype _NET_WORKAREA 2>/dev/null");
        const std::size_t eq = line.find(" = ");
        if (eq != std::string::npos) std::sscanf(line.c_str() + eq + 3, "%d, %d, %d, %d", &a.x, &a.y, &a.width, &a.height);
        return a;
    }

    // Ends what one case started: the program, the window manager and the display.
    void endCase() {
        if (mVeldrin > 0) {
            int status = 0;
            EXPECT_TRUE(vex_test::QuitVeldrin(&mVeldrin, &mOutput, &status)) << "status " << status;
        }
        if (mOpenbox > 0) vex_test::Finish(mOpenbox);
        if (mXvfb > 0) vex_test::Finish(mXvfb);
        mOpenbox = mXvfb = -1;
    }
};

TEST_F(ScaledFirstWindowEndToEndTest, OpensWhollyOnTheScreenAtTheScaleAsFarAsTheDisplayAllows) {
    if (IsSkipped()) return;
    struct Case {
        int screenWidth, screenHeight;
        const char* layout;
        const char* scale;
        double layoutWidth, layoutHeight;
        bool fits;  // the layout times the scale fits the work area with its frame
    } cases[] = {
        {2400, 1800, "tablet", "2.8", 1024, 768, false},
        {1920, 1080, "tablet", "1.5", 1024, 768, false},
        {1920, 1080, "phone", "4", 667, 375, false},
        {1920, 1080, "tablet", "1.25", 1024, 768, true},
        {2400, 1800, "tablet", "2", 1024, 768, true},
    };
    for (const Case& c : cases) {
        const std::string screen = std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight);
        SCOPED_TRACE(screen + " " + c.layout + " --scale " + c.scale);
        ASSERT_TRUE(startXvfb(screen + "x24")) << "Xvfb did not start";
        ASSERT_TRUE(startOpenbox()) << "openbox did not start";
        // Settings of its own per case: no window kept from the case before.
        const std::string home = "home-" + std::to_string(&c - cases);
        mVeldrin = vex_test::SpawnVeldrinOnDisplay(
            mProgram, {"--backend", "null", "--no-midi", "--layout", c.layout, "--scale", c.scale}, mDisplay,
            mDir / home / "data", mDir / home / "config", &mOutput);
        ASSERT_GT(mVeldrin, 0);
        ASSERT_FALSE(vex_test::WaitForLine(mOutput, "veldrin: window open").empty()) << "no window reported";
        const std::string id = vex_test::FindVeldrinWindow(mDisplay, mVeldrin);
        ASSERT_FALSE(id.empty()) << "no window shown";
        const vex_test::FramedWindow w = vex_test::WaitUntilStill(mDisplay, id, true);
        ASSERT_TRUE(w.valid) << "the window did not settle with a frame";
        const Area area = workArea(c.screenWidth, c.screenHeight);

        // The frame's top-left corner in the work area, and the whole frame with it.
        EXPECT_GE(w.frameX(), area.x);
        EXPECT_GE(w.frameY(), area.y) << "the title bar is above the screen";
        EXPECT_LE(w.frameX() + w.frameWidth(), area.x + area.width);
        EXPECT_LE(w.frameY() + w.frameHeight(), area.y + area.height);
        const double scale = std::stod(c.scale);
        if (c.fits) {
            EXPECT_EQ(w.width, int(std::lround(c.layoutWidth * scale)));
            EXPECT_EQ(w.height, int(std::lround(c.layoutHeight * scale)));
        } else {
            // Smaller than asked, of the layout's proportions, and as large as fits: the frame
            // takes the work area's whole height or width, to a pixel's rounding.
            EXPECT_LT(w.width, c.layoutWidth * scale);
            EXPECT_NEAR(w.width / c.layoutWidth, w.height / c.layoutHeight, 1.0 / c.layoutHeight);
            EXPECT_TRUE(w.frameHeight() >= area.height - 1 || w.frameWidth() >= area.width - 1)
                << w.frameWidth() << " x " << w.frameHeight();
        }
        endCase();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
