#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"

#include "tests/platform/gfx/PixelTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>
#include <vector>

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

// Width and height from a PNG file's header; (0, 0) when it is no PNG.
std::pair<int, int> pngPixelSize(const std::string& file) {
    unsigned char h[24] = {};
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) != 0 ||
        std::memcmp(h + 12, "IHDR", 4) != 0)
        return {0, 0};
    const auto be = [&](int at) { return int(h[at]) << 24 | int(h[at + 1]) << 16 | int(h[at + 2]) << 8 | int(h[at + 3]); };
    return {be(16), be(20)};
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

TEST_F(GeneratedAssetTest, EveryNameExistsAtEveryScaleWithItsStatedSize) {
    resetMissingImages();
    for (const AssetEntry& e : manifest_.entries()) {
        EXPECT_GE(e.patterns, 1);
        std::vector<std::string> names{e.name};
        if (e.skinned)
            names = {e.name, e.name + std::string(skinSuffix(1)), e.name + std::string(skinSuffix(2))};
        for (const std::string& name : names) {
            for (int scale : kImageScales) {
                const std::string file = imageFolder() + "/" + name + imageFileSuffix(scale) + ".png";
                if (!imageFitsAtScale(e.size, scale)) {
                    EXPECT_FALSE(std::filesystem::exists(file)) << file;
                    EXPECT_FALSE(imageNamed(name, scale).isEmpty()) << name << " from a smaller set";
                    continue;
                }
                if (scale > 2) {
                    // The larger sets are drawn by the same code: their pixel size is checked
                    // from the file's header, which is much quicker than decoding them all.
                    EXPECT_EQ(pngPixelSize(file), (std::pair{int(std::ceil(e.size.width * scale - 1e-9)),
                                                             int(std::ceil(e.size.height * scale - 1e-9))}))
                        << name << " at " << scale << "x";
                    continue;
                }
                Image img = Image::readPng(file, scale);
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

TEST_F(GeneratedAssetTest, TestImagesReadBackAtEveryScale) {
    for (double scale : {1.0, 2.0, 3.0}) {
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

// How far the steep steps of brightness along the rows of a picture are smeared: the mean
// width, in pixels, from 10 % to 90 % of every monotone step of more than half the range. Print
// drawn for the scale it is shown at steps within about a pixel; an image enlarged from a smaller
// set smears each step over as many more pixels as it was enlarged.
double meanEdgeWidth(const Image& img) {
    const auto brightness = [&](int x, int y) {
        const Color c = img.pixel(x, y);
        return (0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue) * c.alpha;
    };
    double total = 0;
    int edges = 0;
    std::vector<double> row(size_t(img.pixelWidth()));
    for (int y = 0; y < img.pixelHeight(); ++y) {
        for (int x = 0; x < img.pixelWidth(); ++x) row[size_t(x)] = brightness(x, y);
        size_t i = 0;
        while (i + 1 < row.size()) {
            const double dir = row[i + 1] - row[i];
            if (std::abs(dir) < 0.01) {
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j + 1 < row.size() && (row[j + 1] - row[j]) * dir > 0.002) ++j;
            const double a = row[i], b = row[j];
            if (std::abs(b - a) > 0.5) {
                // Where the step passes 10 % and 90 %, between pixels.
                const auto crossing = [&](double level) {
                    for (size_t k = i; k < j; ++k) {
                        const double u = (level - row[k]) / (row[k + 1] - row[k]);
                        if (u >= 0 && u <= 1) return double(k) + u;
                    }
                    return double(j);
                };
                total += std::abs(crossing(a + 0.9 * (b - a)) - crossing(a + 0.1 * (b - a)));
                ++edges;
            }
            i = j;
        }
    }
    return edges ? total / edges : 0.0;
}

// A part of a named picture, drawn as a window of `pixelsPerPoint` draws it: the image set the
// preferred scale chooses, placed in points.
Image drawnAt(std::string_view name, const Rect& part, double pixelsPerPoint, double setScale = 0) {
    setPreferredImageScale(pixelsPerPoint);
    const Image img = setScale > 0 ? imageNamed(name, setScale) : imageNamed(name);
    setPreferredImageScale(1.0);
    ImageContext ic(part.size, pixelsPerPoint, true);
    ic.context().drawImage(img, Rect{-part.x(), -part.y(), img.size().width, img.size().height});
    return ic.finish();
}

// The panel's print at 2.5 to 4 pixels a point steps as sharply as at 2: each scale draws from
// the set made for it, or the next larger one scaled down (which widens an edge by a quarter at
// most). A smaller set enlarged, as the 2x set was drawn at 3 before, widens it by half or more.
TEST_F(GeneratedAssetTest, PrintIsAsSharpAtLargerScalesAsAtTwo) {
    const char* const name = "Veldrin_Arp_Body_Background";
    const Rect legends{10, 40, 380, 180};  // the arpeggiator's and the lanes' legends
    const double two = meanEdgeWidth(drawnAt(name, legends, 2.0));
    ASSERT_GT(two, 0.0) << "no print in the crop";
    for (double scale : {2.5, 3.0, 3.5, 4.0}) {
        const double w = meanEdgeWidth(drawnAt(name, legends, scale));
        EXPECT_LE(w, two * 1.3) << "at " << scale << " an edge takes " << w << " pixels, at 2 " << two;
    }
    EXPECT_LE(meanEdgeWidth(drawnAt(name, legends, 3.0)), two * 1.1) << "3x: drawn for the scale";
    for (auto [scale, set] : {std::pair{3.0, 2.0}, {4.0, 3.0}})
        EXPECT_GT(meanEdgeWidth(drawnAt(name, legends, scale, set)), two * 1.5)
            << "the measure tells the " << set << "x set enlarged to " << scale;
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
