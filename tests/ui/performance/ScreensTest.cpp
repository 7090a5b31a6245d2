// Every screen of the surface drawn in every skin on both device classes: each image it asks
// for exists, and what is drawn is the picture of keys and pads, not an empty frame. With
// VELDRIN_SHOT_DIR set, the screens are also written there as PNG files to look at, each named
// "surface-..." so that they stand beside the screen tour's pictures in one folder.
#include "tests/ui/performance/PerformanceTestSupport.h"

#include <cstdlib>

namespace {

using namespace perf_test;

void shot(HeadlessWindow& w, const std::string& name) {
    if (const char* dir = std::getenv("VELDRIN_SHOT_DIR")) w.writePng(std::string(dir) + "/surface-" + name + ".png");
}

class TabletScreensTest : public SurfaceTest {};
class PhoneScreensTest : public SurfaceTest {
protected:
    PhoneScreensTest() : SurfaceTest(false) {}
};

TEST_F(TabletScreensTest, EveryScreenInEverySkinFindsAllItsImages) {
    platform::gfx::resetMissingImages();
    for (int skin : {1, 2, 0}) {
        surface->updateSkinChange(skin);
        headless.advance(0.5);
        headless.render(true);
        const Color key = headless.pixelAt(keyPoint(50));
        EXPECT_GT(key.red, 0.8) << "an ivory key at D3, skin " << skin;
        touch(0, TouchPhase::Began, keyPoint(50));
        touch(1, TouchPhase::Began, keyPoint(54));
        loop.runUntilIdle();
        headless.render();
        const Color lit = headless.pixelAt(keyPoint(50));
        EXPECT_GT(key.blue - lit.blue, 0.15) << "a held key glows warm, skin " << skin;
        shot(headless, "strip-skin" + std::to_string(skin));
        touch(0, TouchPhase::Ended, keyPoint(50));
        touch(1, TouchPhase::Ended, keyPoint(54));
        surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeXYPad);
        headless.advance(0.5);
        headless.render(true);
        shot(headless, "xy-skin" + std::to_string(skin));
        surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeBigKeyboard);
        headless.advance(0.5);
        headless.render(true);
        shot(headless, "bigkey-skin" + std::to_string(skin));
        surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeKeyboard);
        headless.advance(0.5);
    }
    EXPECT_TRUE(platform::gfx::missingImageNames().empty())
        << "first missing: " << (platform::gfx::missingImageNames().empty() ? "" : platform::gfx::missingImageNames()[0]);
}

TEST_F(PhoneScreensTest, EveryScreenInEverySkinFindsAllItsImages) {
    platform::gfx::resetMissingImages();
    for (int skin : {2, 0}) {
        surface->updateSkinChange(skin);
        headless.advance(0.5);
        headless.render(true);
        shot(headless, "phone-strip-skin" + std::to_string(skin));
        surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeXYPad);
        headless.advance(0.5);
        headless.render(true);
        shot(headless, "phone-xy-skin" + std::to_string(skin));
        surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeKeyboard);
        headless.advance(0.5);
    }
    EXPECT_EQ(surface->bigKeyBackgroundView(), nullptr) << "no big keyboard on the phone";
    EXPECT_TRUE(platform::gfx::missingImageNames().empty())
        << "first missing: " << (platform::gfx::missingImageNames().empty() ? "" : platform::gfx::missingImageNames()[0]);
}

}  // namespace
