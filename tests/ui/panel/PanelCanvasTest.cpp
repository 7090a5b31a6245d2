// The design canvas: one uniform scale and centring offsets for each device class and screen, and
// where the root controller puts its three areas.
#include "PanelTestSupport.h"

#include "ui/panel/PanelStandIns.h"

namespace {

using namespace panel_test;

struct CanvasCase {
    const char* name;
    bool pad;
    Size screen;
    double scale, offsetX, offsetY;
};

class CanvasFitTest : public ::testing::TestWithParam<CanvasCase> {};

TEST_P(CanvasFitTest, ScaleAndCentringOffsets) {
    const CanvasCase& c = GetParam();
    const CanvasFit f = panel_canvas::fit(c.screen, panel_canvas::canvasSize(c.pad));
    EXPECT_NEAR(f.scale, c.scale, 1e-9);
    EXPECT_NEAR(f.offsetX, c.offsetX, 1e-9);
    EXPECT_NEAR(f.offsetY, c.offsetY, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CanvasFitTest,
    ::testing::Values(CanvasCase{"TabletExact", true, {1024, 768}, 1.0, 0, 0},
                      CanvasCase{"PhoneExact", false, {736, 414}, 1.0, 0, 0},
                      CanvasCase{"LargeTablet", true, {1366, 1024}, 1024.0 / 768.0, (1366 - 1365.0 - 1.0 / 3.0) / 2, 0},
                      CanvasCase{"WidePhone", false, {812, 375}, 375.0 / 414.0, (812 - 736 * 375.0 / 414.0) / 2, 0},
                      CanvasCase{"SmallPhone", false, {667, 375}, 375.0 / 414.0, (667 - 736 * 375.0 / 414.0) / 2, 0},
                      CanvasCase{"EqualRatios", true, {2048, 1536}, 2.0, 0, 0},
                      CanvasCase{"TallTablet", true, {768, 1024}, 0.75, 0, (1024 - 576.0) / 2},
                      CanvasCase{"EmptyScreen", true, {0, 0}, 1.0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanvasRootTest, NoInstanceBeforeTheViewLoads) {
    EXPECT_EQ(::ViewController::getInstance(), nullptr);
    EXPECT_TRUE(::ViewController::getKeyViews().empty());
    EXPECT_EQ(::ViewController::getRootView(), nullptr);
}

// The three areas on a screen of another aspect: scaled by one factor, centred, tiling the
// canvas on a tablet and laid over the panel on a phone.
TEST(CanvasRootTest, AreasTileTheScaledCanvas) {
    {
        PanelHarness h(true, {1366, 1024});
        ASSERT_EQ(::ViewController::getInstance(), h.root.get());
        EXPECT_EQ(::ViewController::getKeyViews().size(), 1u);
        const double s = 1024.0 / 768.0, ox = (1366 - 1024 * s) / 2;
        const Rect body = h.body().view()->frame();
        EXPECT_NEAR(body.x(), ox, 1e-9);
        EXPECT_NEAR(body.y(), 44 * s, 1e-9);
        EXPECT_NEAR(body.width(), 1024 * s, 1e-9);
        EXPECT_NEAR(body.height(), 530 * s, 1e-9);
        EXPECT_EQ(h.body().view()->bounds().size, (Size{1024, 530})) << "the child keeps its design size";
        const Rect header = h.root->headerViewController()->view()->frame();
        EXPECT_NEAR(header.maxY(), body.minY(), 1e-9);
        const Rect keys = h.root->keyboardViewController()->view()->frame();
        EXPECT_NEAR(keys.y(), (768 - 194) * s, 1e-9);
        EXPECT_NEAR(keys.maxY(), 1024, 1e-9);
        // The point at the panel's design centre maps to the screen through the one scale.
        const Point p = h.body().view()->convertPointToView({512, 265}, nullptr);
        EXPECT_NEAR(p.x, ox + 512 * s, 1e-6);
        EXPECT_NEAR(p.y, (44 + 265) * s, 1e-6);
    }
    {
        PanelHarness h(false, {812, 375});
        const double s = 375.0 / 414.0, ox = (812 - 736 * s) / 2;
        const Rect body = h.body().view()->frame();
        EXPECT_NEAR(body.x(), ox, 1e-9);
        EXPECT_NEAR(body.y(), 0, 1e-9);
        EXPECT_NEAR(body.height(), 375, 1e-9);
        const Rect keys = h.root->keyboardViewController()->view()->frame();
        EXPECT_NEAR(keys.y(), (414 - 75) * s, 1e-9);
        // The side bars are black: the root view's own background.
        h.headless->render(true);
        const Color bar = h.headless->pixelAt({ox / 2, 200});
        EXPECT_LT(bar.red + bar.green + bar.blue, 0.01);
        // Frontmost is the performance surface, rearmost the panel.
        const auto& subs = h.root->view()->subviews();
        ASSERT_EQ(subs.size(), 3u);
        EXPECT_EQ(subs[0], h.body().view());
        EXPECT_EQ(subs[2], h.root->keyboardViewController()->view());
    }
}

// A desktop window resized: the canvas fits the new size with the centring offsets, the areas
// follow, the free space is black and the panel's corners are drawn where the fit puts them.
TEST(CanvasRootTest, AResizedWindowFitsTheCanvasAgain) {
    PanelHarness h(true);
    struct Case {
        Size window;
        double scale, ox, oy;
    };
    const Case cases[] = {{{1600, 900}, 900.0 / 768, (1600 - 1024 * 900.0 / 768) / 2, 0},
                          {{800, 1000}, 800.0 / 1024, 0, (1000 - 768 * 800.0 / 1024) / 2},
                          {{2048, 1536}, 2, 0, 0},
                          {{700, 525}, 700.0 / 1024, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.window.width)) + " x " + std::to_string(int(c.window.height)));
        h.headless->resize(c.window);
        h.headless->render(true);
        EXPECT_EQ(Screen::main().size, c.window) << "the window is the screen";
        EXPECT_NEAR(h.root->baseScreenScale(), c.scale, 1e-9);
        EXPECT_NEAR(h.root->baseScreenOfsX(), c.ox, 1e-9);
        EXPECT_NEAR(h.root->baseScreenOfsY(), c.oy, 1e-9);
        const Rect body = h.body().view()->frame();
        EXPECT_NEAR(body.x(), c.ox, 1e-9);
        EXPECT_NEAR(body.y(), c.oy + 44 * c.scale, 1e-9);
        EXPECT_NEAR(body.width(), 1024 * c.scale, 1e-9);
        const Rect header = h.root->headerViewController()->view()->frame();
        EXPECT_NEAR(header.y(), c.oy, 1e-9);
        const Rect keys = h.root->keyboardViewController()->view()->frame();
        EXPECT_NEAR(keys.maxY(), c.oy + 768 * c.scale, 1e-9);
        EXPECT_NEAR(keys.width(), 1024 * c.scale, 1e-9);
        // Just inside each corner of the panel is artwork; beside the canvas is black.
        const Rect canvas{c.ox, c.oy, 1024 * c.scale, 768 * c.scale};
        const auto lit = [](Color k) { return k.red + k.green + k.blue > 0.05; };
        for (Point p : {Point{body.minX() + 3, body.minY() + 3}, Point{body.maxX() - 3, body.minY() + 3},
                        Point{body.minX() + 3, body.maxY() - 3}, Point{body.maxX() - 3, body.maxY() - 3}})
            EXPECT_TRUE(lit(h.headless->pixelAt(p))) << p.x << ", " << p.y;
        if (c.ox > 4) {
            EXPECT_FALSE(lit(h.headless->pixelAt({c.ox / 2, c.window.height / 2})));
        }
        if (c.oy > 4) {
            EXPECT_FALSE(lit(h.headless->pixelAt({c.window.width / 2, c.oy / 2})));
        }
        EXPECT_LE(canvas.maxX(), c.window.width + 1e-9);
        EXPECT_LE(canvas.maxY(), c.window.height + 1e-9);
        if (const char* dir = std::getenv("VELDRIN_CANVAS_PNGS"))  // for looking at by eye
            h.headless->writePng(std::string(dir) + "/canvas-" + std::to_string(int(c.window.width)) + "x" +
                                 std::to_string(int(c.window.height)) + ".png");
    }
}

}  // namespace
