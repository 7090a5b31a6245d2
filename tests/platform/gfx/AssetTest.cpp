#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"

#include "tests/platform/gfx/PixelTesting.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace platform::gfx;
using gfxtest::colorNear;

TEST(AssetManifestTest, ParsesFormatsAndFindsSkinnedNames) {
    int bad = -1;
    AssetManifest m = AssetManifest::parse(
        "# name\twidth\theight\tpatterns\tskinned\r\n"
        "Knob\t56\t3584\t64\t0\n"
        "Panel_Slider\t36\t46\t1\t1\n"
        "\n"
        "Broken\t10\n"
        "Zero\t0\t5\t1\t0\n"
        "NoFrames\t5\t5\t0\t0\n"
        "Maybe\t5\t5\t1\t2\n"
        "Last\t1.5\t2\t1\t0",
        &bad);
    EXPECT_EQ(bad, 4);
    ASSERT_EQ(m.entries().size(), 3u);
    EXPECT_EQ(m.entries()[0].frameSize(), (Size{56, 56}));
    EXPECT_EQ(m.entries()[2].size, (Size{1.5, 2}));
    EXPECT_TRUE(m.contains("Panel_Slider_Rev1"));
    EXPECT_TRUE(m.contains("Panel_Slider_Rev2"));
    EXPECT_FALSE(m.contains("Knob_Rev1"));  // not skinned
    EXPECT_FALSE(m.contains("Panel_Slider_Rev3"));
    EXPECT_EQ(m.imageNames(), (std::vector<std::string>{"Knob", "Panel_Slider", "Panel_Slider_Rev1", "Panel_Slider_Rev2", "Last"}));

    AssetManifest again = AssetManifest::parse(m.format(), &bad);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(again.format(), m.format());
    EXPECT_TRUE(AssetManifest::load("/nonexistent/manifest.tsv").empty());
}

// Some opaque pixel on a sparse grid (a blank image has none).
bool hasInk(const Image& img) {
    for (int y = 0; y < img.pixelHeight(); y += 3)
        for (int x = 0; x < img.pixelWidth(); x += 3)
            if (img.pixel(x, y).alpha > 0.5)
                return true;
    return false;
}

// The generated images, as the build drew them.
class GeneratedAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = imageFolder();
        setImageFolder(VELDRIN_IMAGE_DIR);
        manifest_ = assetManifest();
        ASSERT_FALSE(manifest_.empty()) << "no manifest in " << VELDRIN_IMAGE_DIR;
    }
    void TearDown() override { setImageFolder(previous_); }

    std::string previous_;
    AssetManifest manifest_;
};

TEST_F(GeneratedAssetTest, EveryNameExistsAtOneAndTwoTimesWithItsStatedSize) {
    resetMissingImages();
    for (const AssetEntry& e : manifest_.entries()) {
        EXPECT_GE(e.patterns, 1);
        std::vector<std::string> names{e.name};
        if (e.skinned)
            names = {e.name, e.name + std::string(skinSuffix(1)), e.name + std::string(skinSuffix(2))};
        for (const std::string& name : names) {
            for (int scale : {1, 2}) {
                Image img = Image::readPng(imageFolder() + "/" + name + (scale == 2 ? "@2x.png" : ".png"), scale);
                ASSERT_FALSE(img.isEmpty()) << name << " at " << scale << "x";
                EXPECT_EQ(img.size(), e.size) << name << " at " << scale << "x";
                EXPECT_EQ(img.pixelHeight() % e.patterns, 0) << name;
                EXPECT_TRUE(hasInk(img)) << name << " is blank";
            }
        }
    }
    EXPECT_TRUE(missingImageNames().empty());
}

// The names the window's first screen and this layer's own tests use.
TEST_F(GeneratedAssetTest, ManifestHoldsTheNamesTheInterfaceAsksFor) {
    const char* const names[] = {
        "Veldrin_Main_Body_Background", "Veldrin_Main_Body_Background_Rev1", "Veldrin_Main_Body_Background_Rev2",
        "Veldrin_Master_Slider", "Veldrin_Master_Slider_Rev2", "Veldrin_Fader_Track", "Veldrin_Knob",
        "Veldrin_Button_Off", "Veldrin_Button_On", "Veldrin_Button_Pressed", "Veldrin_Power_LED_On",
        "Veldrin_LED_Off", "SmallLEDOn", "SmallLEDOff", "LampOn", "gfx_test_quadrants", "gfx_test_strip",
    };
    for (const char* name : names) {
        EXPECT_TRUE(manifest_.contains(name)) << name;
        EXPECT_FALSE(imageNamed(name, 2.0).isEmpty()) << name;
    }
    EXPECT_EQ(manifest_.find("Veldrin_Knob")->patterns, 64);
    EXPECT_EQ(manifest_.find("Veldrin_Knob")->frameSize(), (Size{56, 56}));
    // Images whose name says they follow the skin are skinned in the manifest.
    for (const AssetEntry& e : manifest_.entries())
        if (e.name.find("_Slider") != std::string::npos && e.name.find("_Slider_Switch") == std::string::npos) {
            EXPECT_TRUE(e.skinned) << e.name;
        }
}

TEST_F(GeneratedAssetTest, TestImagesReadBackAtBothScales) {
    for (double scale : {1.0, 2.0}) {
        Image q = imageNamed("gfx_test_quadrants", scale);
        ASSERT_EQ(q.scale(), scale);
        EXPECT_EQ(q.pixelWidth(), int(8 * scale));
        int last = q.pixelWidth() - 1;
        EXPECT_TRUE(colorNear(q.pixel(0, 0), Color{1, 0, 0}));
        EXPECT_TRUE(colorNear(q.pixel(last, 0), Color{0, 1, 0}));
        EXPECT_TRUE(colorNear(q.pixel(0, last), Color{0, 0, 1}));
        EXPECT_TRUE(colorNear(q.pixel(last, last), Color{1, 1, 1}));

        // Frames of a film strip cut out by crop.
        Image strip = imageNamed("gfx_test_strip", scale);
        Size frame = manifest_.find("gfx_test_strip")->frameSize();
        const Color expected[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
        for (int p = 0; p < 4; ++p) {
            Image f = strip.cropped(Rect{0, frame.height * p, frame.width, frame.height});
            EXPECT_EQ(f.size(), frame);
            EXPECT_TRUE(colorNear(f.pixel(0, 0), expected[p])) << "frame " << p;
            EXPECT_TRUE(colorNear(f.pixel(f.pixelWidth() - 1, f.pixelHeight() - 1), expected[p])) << "frame " << p;
        }
    }
}

// Mean straight colour of the opaque pixels.
Color meanColour(const Image& img) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < img.pixelHeight(); y += 2)
        for (int x = 0; x < img.pixelWidth(); x += 2) {
            Color c = img.pixel(x, y);
            if (c.alpha > 0.5) {
                r += c.red;
                g += c.green;
                b += c.blue;
                ++n;
            }
        }
    return n ? Color{r / n, g / n, b / n} : Color::clear();
}

TEST_F(GeneratedAssetTest, SkinsDifferClearlyAndLampsReadLitOrUnlit) {
    Color skin0 = meanColour(imageNamed("Veldrin_Main_Body_Background", 1.0));
    Color skin1 = meanColour(imageNamed("Veldrin_Main_Body_Background_Rev1", 1.0));
    Color skin2 = meanColour(imageNamed("Veldrin_Main_Body_Background_Rev2", 1.0));
    auto distance = [](Color a, Color b) {
        return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
    };
    EXPECT_GT(distance(skin0, skin1), 0.3);
    EXPECT_GT(distance(skin0, skin2), 0.3);
    EXPECT_GT(distance(skin1, skin2), 0.15);

    auto brightest = [](const Image& img) {
        double best = 0;
        for (int y = 0; y < img.pixelHeight(); ++y)
            for (int x = 0; x < img.pixelWidth(); ++x) {
                Color c = img.pixel(x, y);
                best = std::max(best, (c.red + c.green + c.blue) / 3 * c.alpha);
            }
        return best;
    };
    EXPECT_GT(brightest(imageNamed("Veldrin_Power_LED_On", 2.0)), brightest(imageNamed("Veldrin_LED_Off", 2.0)) + 0.3);
    EXPECT_GT(brightest(imageNamed("SmallLEDOn", 2.0)), brightest(imageNamed("SmallLEDOff", 2.0)) + 0.3);
    // The knob strip's frames differ (the pointer turns).
    Image knob = imageNamed("Veldrin_Knob", 1.0);
    Image first = knob.cropped(Rect{0, 0, 56, 56}), last = knob.cropped(Rect{0, 56 * 63, 56, 56});
    EXPECT_NE(first.pngData(), last.pngData());
}

}  // namespace
