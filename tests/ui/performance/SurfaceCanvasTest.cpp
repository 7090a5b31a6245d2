// The big keyboard and XY-pad screens in the root controller's fitted canvas, as a desktop window
// is resized: the same scale and centring offsets as the panel, never outside the window, refitted
// at once while one is showing, and drawn at the size a window opened at that size draws them.
#include "tests/ui/performance/CanvasHarness.h"

#include <functional>
#include <optional>

namespace {

using namespace panel_test;
using perf_test::CanvasHarness;
using Mode = Y3KeyboardViewController::Mode;

// Where a canvas (the tablet's unless given) lies in a window: scale, left and top.
struct Fit {
    double s, ox, oy;
};
Fit fitOf(Size w, Size canvas = {1024, 768}) {
    const double s = std::min(w.width / canvas.width, w.height / canvas.height);
    return {s, (w.width - canvas.width * s) / 2, (w.height - canvas.height * s) / 2};
}

bool inside(const Rect& r, Size window) {
    return r.minX() >= -1e-6 && r.minY() >= -1e-6 && r.maxX() <= window.width + 1e-6 && r.maxY() <= window.height + 1e-6;
}

const Size kWindows[] = {{2048, 1536}, {1600, 900}, {1024, 768}, {600, 1000}, {1920, 1080}, {700, 525}};

TEST(SurfaceCanvasTest, TheBigKeyboardFollowsTheWindowAsThePanelDoes) {
    CanvasHarness h({1024, 768});
    h.show(Mode::kModeBigKeyboard);
    View& big = *h.surface->bigKeyBackgroundView();
    ASSERT_EQ(big.superview(), h.root().view().get()) << "the screen lies on the root view";
    for (const Size w : kWindows) {
        SCOPED_TRACE(std::to_string(int(w.width)) + " x " + std::to_string(int(w.height)));
        h.resize(w);
        const Fit f = fitOf(w);
        // At once: nothing is left to animate, and the screen is drawn where its frame says.
        EXPECT_FALSE(Animator::isAnimating(big));
        const Rect r = big.frame();
        EXPECT_NEAR(r.x(), f.ox, 1e-9) << "the panel's left edge";
        EXPECT_NEAR(r.width(), 1024 * f.s, 1e-9) << "the panel's width";
        EXPECT_NEAR(r.maxY(), f.oy + 768 * f.s, 1e-9) << "on the canvas's bottom edge";
        EXPECT_NEAR(r.height(), 310 * f.s, 1e-9);
        EXPECT_EQ(big.bounds().size, (Size{1024, 310})) << "the screen keeps its design size";
        const Rect body = CanvasHarness::inWindow(*h.root().synthViewController()->view());
        EXPECT_NEAR(r.minX(), body.minX(), 1e-9);
        EXPECT_NEAR(r.maxX(), body.maxX(), 1e-9);
        // Its buttons can be reached.
        for (View* b : {static_cast<View*>(h.surface->bigKeyCloseButton()), static_cast<View*>(h.surface->octaveDownButton()),
                        static_cast<View*>(h.surface->octaveUpButton())})
            EXPECT_TRUE(inside(CanvasHarness::inWindow(*b), w));
        EXPECT_TRUE(inside(CanvasHarness::inWindow(big), w));
        EXPECT_NEAR(h.firstWhiteKey().width(), 61 * f.s, 1e-6) << "a white key at the canvas scale";
        h.writePng("big-keyboard");
    }
    // The close button works where it is drawn at 600 x 1000.
    h.resize({600, 1000});
    h.headless().tap(h.headless().centreOf(*h.surface->bigKeyCloseButton()));
    EXPECT_EQ(h.surface->keyOrPadMode(), Mode::kModeKeyboard);
    h.headless().advance(0.3);
    EXPECT_GE(big.frame().minY(), 1000) << "slid out below the window";
    // A slid-out screen stays below the window's bottom edge when the window grows taller.
    h.resize({1024, 1400});
    EXPECT_GE(big.frame().minY(), 1400);
}

TEST(SurfaceCanvasTest, AWindowResizedToASizeShowsTheKeyboardAsOneOpenedAtThatSize) {
    struct Shown {
        Rect screen, key, close;
    };
    const auto shown = [](CanvasHarness& h) {
        return Shown{h.surface->bigKeyBackgroundView()->frame(), h.firstWhiteKey(),
                     CanvasHarness::inWindow(*h.surface->bigKeyCloseButton())};
    };
    for (const Size w : {Size{2048, 1536}, Size{600, 1000}, Size{1600, 900}}) {
        SCOPED_TRACE(std::to_string(int(w.width)) + " x " + std::to_string(int(w.height)));
        Shown resized, opened;
        {
            CanvasHarness h({1024, 768});
            h.show(Mode::kModeBigKeyboard);
            h.resize(w);
            resized = shown(h);
        }
        {
            CanvasHarness h(w);
            h.show(Mode::kModeBigKeyboard);
            opened = shown(h);
        }
        EXPECT_EQ(resized.screen, opened.screen);
        EXPECT_EQ(resized.key, opened.key);
        EXPECT_EQ(resized.close, opened.close);
        EXPECT_GT(opened.key.width(), 0);
    }
}

TEST(SurfaceCanvasTest, TheXYScreenFollowsTheWindowAndARefitDuringTheSlideIsAtOnce) {
    CanvasHarness h({1024, 768});
    View& xy = *h.surface->plexoBackgroundView();
    // Resized while it slides in: it stands at its new place at once.
    h.surface->changeKeyOrPadByMode(Mode::kModeXYPad);
    h.headless().advance(0.05);
    ASSERT_TRUE(Animator::isAnimating(xy));
    for (const Size w : kWindows) {
        SCOPED_TRACE(std::to_string(int(w.width)) + " x " + std::to_string(int(w.height)));
        h.resize(w);
        const Fit f = fitOf(w);
        EXPECT_FALSE(Animator::isAnimating(xy));
        EXPECT_EQ(xy.presentationCenter(), xy.center());
        EXPECT_NEAR(xy.frame().x(), f.ox, 1e-9);
        EXPECT_NEAR(xy.frame().width(), 1024 * f.s, 1e-9);
        EXPECT_NEAR(xy.frame().maxY(), f.oy + 768 * f.s, 1e-9);
        EXPECT_TRUE(inside(CanvasHarness::inWindow(*h.surface->closePlexoButton()), w));
        EXPECT_TRUE(inside(CanvasHarness::inWindow(*h.surface->plexo1()), w));
        if (w.width == 600) {
            h.headless().advance(0.3);
            h.writePng("xy-pads");
        }
    }
    // From the XY screen straight to the big keyboard, in a window of another shape: it slides up
    // to the canvas's bottom edge, not the window's.
    h.resize({600, 1000});
    h.show(Mode::kModeBigKeyboard);
    const Fit f = fitOf({600, 1000});
    EXPECT_NEAR(h.surface->bigKeyBackgroundView()->frame().maxY(), f.oy + 768 * f.s, 1e-9);
    EXPECT_TRUE(xy.isHidden());
}

// On the phone the XY-pad screen covers the canvas below the top bar: it follows the window the
// same way.
TEST(SurfaceCanvasTest, ThePhonesXYScreenFollowsTheWindow) {
    CanvasHarness h({736, 414}, false);
    h.show(Mode::kModeXYPad);
    View& xy = *h.surface->plexoBackgroundView();
    for (const Size w : {Size{1472, 828}, Size{600, 1000}, Size{1920, 1080}, Size{736, 414}}) {
        SCOPED_TRACE(std::to_string(int(w.width)) + " x " + std::to_string(int(w.height)));
        h.resize(w);
        const Fit f = fitOf(w, {736, 414});
        EXPECT_NEAR(xy.frame().x(), f.ox, 1e-9);
        EXPECT_NEAR(xy.frame().width(), 736 * f.s, 1e-9);
        EXPECT_NEAR(xy.frame().maxY(), f.oy + 414 * f.s, 1e-9);
        EXPECT_EQ(xy.bounds().size, (Size{736, 382}));
        for (View* v : {static_cast<View*>(h.surface->plexo0()), static_cast<View*>(h.surface->plexo1()),
                        static_cast<View*>(h.surface->scaleLcd())})
            EXPECT_TRUE(inside(CanvasHarness::inWindow(*v), w));
        h.writePng("phone-xy-pads");
    }
}

}  // namespace
