// Where the first window opens and how large: the whole window, its frame included, lies in the
// display's usable area; a --scale that fits is kept, a larger one gives the largest window of the
// layout's proportions that fits; a stored window is moved and shrunk into the area.
#include <gtest/gtest.h>

#include "app/WindowPlacement.h"

#include <cmath>
#include <ostream>
#include <string>

namespace {

using platform::ui::sdl::FrameExtents;
using Geometry = platform::ui::sdl::SdlWindow::Geometry;
using window::Area;

// Title bar and borders as openbox draws them (left, right, top, bottom).
constexpr FrameExtents kFramed{1, 1, 23, 5};
constexpr FrameExtents kNoFrame{};

struct FirstCase {
    const char* name;
    double layoutWidth, layoutHeight, scale;
    FrameExtents frame;
    Area area;
    Geometry expected;  // maximised stays false
};

std::ostream& operator<<(std::ostream& os, const FirstCase& c) { return os << c.name; }

class FirstWindowTest : public ::testing::TestWithParam<FirstCase> {};

TEST_P(FirstWindowTest, LiesWhollyInTheUsableAreaAtTheScaleAsFarAsItFits) {
    const FirstCase& c = GetParam();
    const Geometry g = window::firstWindowIn(c.layoutWidth, c.layoutHeight, c.scale, c.frame, c.area);
    EXPECT_EQ(g.x, c.expected.x);
    EXPECT_EQ(g.y, c.expected.y);
    EXPECT_EQ(g.width, c.expected.width);
    EXPECT_EQ(g.height, c.expected.height);
    EXPECT_FALSE(g.maximised);
    // The frame's top-left corner is in the area whatever the sizes; the whole frame is when the
    // area has room for the smallest window.
    EXPECT_GE(g.x, c.area.x);
    EXPECT_GE(g.y, c.area.y);
    if (c.area.width - c.frame.width() >= window::kMinimumWidth &&
        c.area.height - c.frame.height() >= window::kMinimumHeight) {
        EXPECT_LE(g.x + g.width + c.frame.width(), c.area.x + c.area.width);
        EXPECT_LE(g.y + g.height + c.frame.height(), c.area.y + c.area.height);
        // The layout's proportions, to a pixel's rounding.
        EXPECT_NEAR(g.width / c.layoutWidth, g.height / c.layoutHeight, 1.0 / c.layoutHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstWindowTest,
    ::testing::Values(
        // --scale 2.8 on 2400 x 1800 asked for 2867 x 2150 (it opened at -233,-175): the height
        // decides, 1772 / 768 of the canvas.
        FirstCase{"TabletScale2_8On2400x1800", 1024, 768, 2.8, kFramed, {0, 0, 2400, 1800}, {18, 0, 2362, 1772}},
        // --scale 1.5 on 1920 x 1080 asked for 1536 x 1152 (it opened at 192,-36).
        FirstCase{"TabletScale1_5On1920x1080", 1024, 768, 1.5, kFramed, {0, 0, 1920, 1080}, {258, 0, 1402, 1052}},
        // A scale that fits is kept, centred with its frame.
        FirstCase{"TabletScale1_25On1920x1080", 1024, 768, 1.25, kFramed, {0, 0, 1920, 1080}, {319, 46, 1280, 960}},
        FirstCase{"TabletScale2On2400x1800", 1024, 768, 2, kFramed, {0, 0, 2400, 1800}, {175, 118, 2048, 1536}},
        // A scale that takes the area exactly.
        FirstCase{"TabletScale1OnItsOwnSize", 1024, 768, 1, kFramed, {0, 0, 1026, 796}, {0, 0, 1024, 768}},
        // The phone layout is wider: --scale 4 (2668 x 1500) on 1920 x 1080.
        FirstCase{"PhoneScale4On1920x1080", 667, 375, 4, kFramed, {0, 0, 1920, 1080}, {23, 0, 1871, 1052}},
        FirstCase{"PhoneScale2On1920x1080", 667, 375, 2, kFramed, {0, 0, 1920, 1080}, {292, 151, 1334, 750}},
        // A portrait display: the width decides.
        FirstCase{"TabletScale3OnPortrait", 1024, 768, 3, kFramed, {0, 0, 1080, 1920}, {0, 542, 1078, 808}},
        // A desktop panel along the top (and the second display to the right): the window stays
        // below the panel, inside its own display's area.
        FirstCase{"TabletScale1_5BelowAPanel", 1024, 768, 1.5, kNoFrame, {1920, 32, 1920, 1048}, {2181, 32, 1397, 1048}},
        // Without --scale: the largest that fits.
        FirstCase{"TabletLargestOn1920x1080", 1024, 768, 0, kFramed, {0, 0, 1920, 1080}, {258, 0, 1402, 1052}},
        FirstCase{"PhoneLargestOn1280x900", 667, 375, 0, kNoFrame, {0, 0, 1280, 900}, {0, 90, 1280, 719}},
        // A display smaller than the smallest window: the smallest, its corner at the area's.
        FirstCase{"TinyDisplay", 1024, 768, 2, kFramed, {10, 20, 300, 200}, {10, 20, 320, 240}}),
    [](const ::testing::TestParamInfo<FirstCase>& info) { return std::string(info.param.name); });

// A stored window is shrunk to the area and moved the least way into it.
TEST(StoredWindowFitTest, IsShrunkAndMovedIntoTheArea) {
    struct Case {
        const char* name;
        Geometry stored;
        Area area;
        Geometry expected;
    } cases[] = {
        {"InsideStaysPut", {100, 50, 900, 675}, {0, 0, 1920, 1080}, {100, 50, 900, 675}},
        {"OffTheTopLeft", {-300, -40, 900, 675}, {0, 0, 1920, 1080}, {0, 0, 900, 675}},
        {"OffTheBottomRight", {1500, 900, 900, 675}, {0, 0, 1920, 1080}, {1018, 377, 900, 675}},
        {"LargerThanTheArea", {-233, -175, 2867, 2150}, {0, 0, 2400, 1800}, {0, 0, 2398, 1772}},
        {"TinyArea", {50, 50, 900, 675}, {10, 20, 300, 200}, {10, 20, 320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g = c.stored;
        window::fitInto(g, kFramed, c.area);
        EXPECT_EQ(g.x, c.expected.x);
        EXPECT_EQ(g.y, c.expected.y);
        EXPECT_EQ(g.width, c.expected.width);
        EXPECT_EQ(g.height, c.expected.height);
    }
}

}  // namespace
