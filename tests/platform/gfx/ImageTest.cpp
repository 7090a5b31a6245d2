/*
 * Exercises the image layer end to end. Images are drawn through an ImageContext, whose context()
 * takes fill calls and whose finish() hands out the result, and are then checked through PNG
 * writing and reading, cropping, scale changes and pixel reads. Named lookups go through a
 * process-wide image folder, preferred scale, cache and missing-name record. NamedImageTest
 * therefore points each test at a fresh folder and resets that record in SetUp, before any file is
 * put, and restores the folder and a preferred scale of 1.0 in TearDown.
 */
#include "platform/gfx/Image.h"

#include "tests/platform/gfx/PixelTesting.h"

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <filesystem>
#include <fstream>

namespace {

using namespace platform::gfx;
using gfxtest::colorNear;
using gfxtest::TempFolder;

// Fully opaque colours, so colorNear compares all four channels here rather than alpha alone.
const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};

// Left half one colour, right half another; `w` x `h` points at `scale`.
Image halves(double w, double h, double scale, Color left, Color right) {
    // The context holds w*scale by h*scale pixels, while the fills below are given in points.
    ImageContext ic(Size{w, h}, scale);
    ic.context().setFillColor(left);
    ic.context().fillRect(Rect{0, 0, w / 2, h});
    ic.context().setFillColor(right);
    ic.context().fillRect(Rect{w / 2, 0, w / 2, h});
    // finish() ends drawing; a second call gives the empty image, as the ImageContext test below
    // shows.
    return ic.finish();
}

TEST(ImageTest, PngRoundTripThroughFileAndMemoryKeepsPixelsAndTranslucency) {
    TempFolder dir;
    // The right half's alpha of 0.4 checks that translucency survives the round trip as a
    // straight-alpha colour.
    Image img = halves(6, 4, 1.0, kRed, Color{0, 0, 1, 0.4});
    std::string path = dir.file("halves.png");
    ASSERT_TRUE(img.writePng(path));
    // No file may be left at the name path.tmp<pid> once the write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp" + std::to_string(::getpid())));

    // Both read paths are given scale 2.0: the 6x4 pixels are kept and the size in points halves
    // to 3x2, so the scale only reinterprets the pixels.
    for (const Image& back : {Image::readPng(path, 2.0), Image::readPngData(img.pngData().data(), img.pngData().size(), 2.0)}) {
        ASSERT_FALSE(back.isEmpty());
        EXPECT_EQ(back.pixelWidth(), 6);
        EXPECT_EQ(back.scale(), 2.0);
        EXPECT_EQ(back.size(), (Size{3, 2}));
        // Pixel (0,0) lies in the red left half and (5,3) is the bottom-right pixel of the
        // translucent right half.
        EXPECT_TRUE(colorNear(back.pixel(0, 0), kRed));
        EXPECT_TRUE(colorNear(back.pixel(5, 3), Color{0, 0, 1, 0.4}));
    }
}

TEST(ImageTest, UnreadableOrMissingPngGivesTheEmptyImage) {
    TempFolder dir;
    // The file exists but holds plain text, so it cannot decode.
    std::ofstream(dir.file("junk.png")) << "not a png at all";
    const char truncatedHeader[] = "\x89PNG\r\n\x1a\n\0\0";
    // Four failing sources: an undecodable file, a missing file, a short byte buffer and a null
    // pointer with length 0. Each must give the same empty image.
    for (const Image& img : {Image::readPng(dir.file("junk.png")), Image::readPng(dir.file("absent.png")),
                             Image::readPngData(truncatedHeader, sizeof truncatedHeader),
                             Image::readPngData(nullptr, 0)}) {
        EXPECT_TRUE(img.isEmpty());
        EXPECT_EQ(img.size(), (Size{0, 0}));
        // Reading a pixel of an empty image is defined and gives Color::clear().
        EXPECT_EQ(img.pixel(0, 0), Color::clear());
    }
    // Writing fails for an empty image and for a path whose folders do not exist.
    EXPECT_FALSE(Image{}.writePng(dir.file("empty.png")));
    EXPECT_FALSE(halves(2, 2, 1, kRed, kRed).writePng(dir.file("no/such/folder/x.png")));
}

// The PNG goes only where nothing or a regular file is: a FIFO or a folder at the path stays as
// it is. The temporary file is made afresh under a name of its own: a link left at a name
// another writer could guess leads nowhere it is written.
TEST(ImageTest, WritePngReplacesOnlyARegularFileAndWritesThroughNoLink) {
    TempFolder dir;
    const Image img = halves(2, 2, 1, kRed, kRed);
    // Makes a named pipe with mode 0600; the ASSERT stops the test where one cannot be made.
    ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("folder.png/inside"));
    // Both writes must fail, and the checks after them prove the FIFO, and the folder with its
    // content, are still there.
    EXPECT_FALSE(img.writePng(dir.file("fifo.png")));
    EXPECT_FALSE(img.writePng(dir.file("folder.png")));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo.png")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.png/inside")));

    std::ofstream(dir.file("victim")) << "keep";
    // The link sits at path.tmp<pid>, and writing shot.png must still succeed.
    std::filesystem::create_symlink(dir.file("victim"), dir.file("shot.png.tmp") + std::to_string(::getpid()));
    ASSERT_TRUE(img.writePng(dir.file("shot.png")));
    std::ifstream in(dir.file("victim"));
    // The link's target still reads "keep", so nothing was written through the link.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    EXPECT_FALSE(Image::readPng(dir.file("shot.png")).isEmpty());
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file(""))) {
        ++entries;
        // rfind(".#", 0) returns 0 only when the name starts with ".#", and no entry in the folder
        // may.
        EXPECT_NE(e.path().filename().string().rfind(".#", 0), 0u) << e.path();
    }
    // The link is left in place, so it is one of the five entries.
    EXPECT_EQ(entries, 5);  // fifo.png, folder.png, victim, the link, shot.png
    // The finished PNG must carry the others-read permission bit.
    EXPECT_EQ(std::filesystem::status(dir.file("shot.png")).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);
}

TEST(ImageTest, CropIsInPointsRoundsOutToPixelsAndClipsToTheImage) {
    // At scale 2 every point is two pixels, and red covers pixels 0 to 9 of each row.
    Image img = halves(10, 4, 2.0, kRed, kGreen);  // 20 x 8 pixels
    struct Case {
        Rect rect;
        Size points;
        Color first;
    } cases[] = {
        {{5, 0, 5, 4}, {5, 4}, kGreen},         // the right half
        {{4.75, 1, 0.5, 1}, {1, 1}, kRed},      // 9.5..10.5 px rounds out to 9..11
        {{8, 2, 10, 10}, {2, 2}, kGreen},       // clipped at the image's edge
        {{-3, -3, 4, 4}, {1, 1}, kRed},
    };
    // Traces: {4.75,1,0.5,1} is 9.5..10.5 px, rounded out to 9..11, which is 1x1 point starting in
    // red. {8,2,10,10} spans 8..18 points, clipped to 8..10 by 2..4, giving 2x2. {-3,-3,4,4} is
    // clipped to 0..1, giving 1x1.
    for (const Case& c : cases) {
        Image part = img.cropped(c.rect);
        ASSERT_FALSE(part.isEmpty()) << c.rect.x();
        // A crop keeps the source scale, so its size in points is its pixel count divided by 2.
        EXPECT_EQ(part.scale(), 2.0);
        EXPECT_EQ(part.size(), c.points) << c.rect.x();
        EXPECT_TRUE(colorNear(part.pixel(0, 0), c.first)) << c.rect.x();
    }
    // A rectangle starting at x 10 (pixel 20) has nothing left after clipping, and a zero-width
    // one has no pixels to round out to.
    EXPECT_TRUE(img.cropped(Rect{10, 0, 5, 5}).isEmpty());
    EXPECT_TRUE(img.cropped(Rect{1, 1, 0, 3}).isEmpty());
    EXPECT_TRUE(Image{}.cropped(Rect{0, 0, 1, 1}).isEmpty());
    // A crop is a copy: the original keeps its pixels.
    EXPECT_FALSE(img.cropped(Rect{0, 0, 5, 4}).samePixels(img));
    // withScale(1.0) keeps the 20x8 pixels and reads them as 20x8 points.
    EXPECT_EQ(img.withScale(1.0).size(), (Size{20, 8}));
}

TEST(ImageTest, ImageContextFinishesOnceAndKeepsTheImageItHandedOut) {
    // 3x3 points at scale 2 is 6x6 pixels, so pixel (5,5) checked below is the last one.
    ImageContext ic(Size{3, 3}, 2.0);
    ic.context().setFillColor(kRed);
    ic.context().fillAll();
    Image first = ic.finish();
    ic.context().setFillColor(kGreen);
    ic.context().fillAll();  // after finish: goes nowhere
    // The second finish is empty while the first image still shows red, so drawing after finish
    // does not reach the image already handed out.
    EXPECT_TRUE(ic.finish().isEmpty());
    EXPECT_TRUE(colorNear(first.pixel(5, 5), kRed));
    // A zero width gives the empty image; the scale argument is left to its default here.
    EXPECT_TRUE(ImageContext(Size{0, 5}).finish().isEmpty());
}

TEST(ImageTest, FromSurfaceRejectsSurfacesItCannotRead) {
    // cairo returns an error surface, not null, for a negative width, and fromSurface must reject
    // it just as it rejects null.
    cairo_surface_t* broken = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, 5);
    EXPECT_TRUE(Image::fromSurface(broken).isEmpty());
    cairo_surface_destroy(broken);
    EXPECT_TRUE(Image::fromSurface(nullptr).isEmpty());
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 2, 2);
    // A8 is cairo's single-channel alpha format; fromSurface accepts it, and the scale of 0 is
    // replaced by 1.
    Image mask = Image::fromSurface(a8, 0.0);  // a bad scale becomes 1
    // The surface is destroyed before mask is read, so the image must hold its pixels on its own.
    cairo_surface_destroy(a8);
    EXPECT_EQ(mask.scale(), 1.0);
    EXPECT_EQ(mask.pixelWidth(), 2);
}

// Gives each test an empty temporary image folder and an empty missing-image record, so lookups
// and miss counts start from nothing.
class NamedImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous folder is saved before it is replaced, so TearDown can restore it for later
        // tests.
        previous_ = imageFolder();
        setImageFolder(dir_.path());
        resetMissingImages();
    }
    void TearDown() override {
        setImageFolder(previous_);
        // Tests change the preferred scale; resetting it to 1.0 keeps one test's setting out of
        // the next.
        setPreferredImageScale(1.0);
        resetMissingImages();
    }
    // An ASSERT in a void helper returns only from put, so after a failed write the calling test
    // goes on, and its lookups then fail.
    void put(const std::string& file, const Image& img) { ASSERT_TRUE(img.writePng(dir_.file(file))); }

    TempFolder dir_;
    std::string previous_;
};

TEST_F(NamedImageTest, TwoTimesFileIsPreferredAtScaleTwoAndOneTimesAtScaleOne) {
    put("dial.png", halves(8, 4, 1.0, kRed, kRed));
    put("dial@2x.png", halves(8, 4, 2.0, kGreen, kGreen));
    put("only1x.png", halves(6, 6, 1.0, kRed, kRed));
    put("only2x@2x.png", halves(6, 6, 2.0, kGreen, kGreen));
    struct Case {
        const char* name;
        double ask;
        double scale;
        Color colour;
    } cases[] = {
        {"dial", 2.0, 2.0, kGreen}, {"dial", 1.0, 1.0, kRed},     {"only1x", 2.0, 1.0, kRed},
        {"only2x", 1.0, 2.0, kGreen}, {"only2x", 2.0, 2.0, kGreen},
    };
    for (const Case& c : cases) {
        Image img = imageNamed(c.name, c.ask);
        ASSERT_FALSE(img.isEmpty()) << c.name;
        EXPECT_EQ(img.scale(), c.scale) << c.name << " at " << c.ask;
        // name() is the name asked for, without suffix or extension.
        EXPECT_EQ(img.name(), c.name);
        EXPECT_TRUE(colorNear(img.pixel(0, 0), c.colour)) << c.name << " at " << c.ask;
    }
    EXPECT_EQ(imageNamed("dial", 2.0).size(), (Size{8, 4}));  // points, whatever the scale
    EXPECT_EQ(imageNamed("dial", 1.0).size(), (Size{8, 4}));
    // Lookups without a scale use the preferred scale, here 2.0.
    setPreferredImageScale(2.0);
    EXPECT_EQ(imageNamed("dial").scale(), 2.0);
    // Every lookup in this test found a file, so no name is recorded as missing.
    EXPECT_TRUE(missingImageNames().empty());
}

// A scale takes the smallest set at least as large (scaled down it stays sharp), then a larger
// one, then a smaller one.
TEST_F(NamedImageTest, EachScaleTakesTheSetMadeForItOrTheNextLarger) {
    // Traces of the rule above: 1.2 is over 1 and takes set 2, and 2.5 takes 3. 6.0 has no larger
    // set and takes 4, the largest. NaN takes set 1.
    const std::pair<double, int> sets[] = {{0.5, 1}, {1.0, 1}, {1.2, 2}, {2.0, 2}, {2.5, 3},
                                           {3.0, 3}, {3.5, 4}, {4.0, 4}, {6.0, 4}, {std::nan(""), 1}};
    for (auto [ask, set] : sets) EXPECT_EQ(imageScaleFor(ask), set) << ask;
    // Set 1 has no suffix, so its file is the plain name.png.
    EXPECT_EQ(imageFileSuffix(1), "");
    EXPECT_EQ(imageFileSuffix(3), "@3x");
    put("sign.png", halves(6, 6, 1.0, kRed, kRed));
    put("sign@3x.png", halves(6, 6, 3.0, kGreen, kGreen));
    // Only sets 1 and 3 exist. Asked at 2.0, set 2 is missing, so the next larger set, 3, is used.
    // At 4.0, set 4 is missing and has no larger set, so the smaller 3 is used. The size stays 6x6
    // points each time.
    const std::pair<double, double> found[] = {{1.0, 1.0}, {2.0, 3.0}, {2.5, 3.0}, {3.0, 3.0}, {4.0, 3.0}};
    for (auto [ask, scale] : found) {
        Image img = imageNamed("sign", ask);
        EXPECT_EQ(img.scale(), scale) << ask;
        EXPECT_EQ(img.size(), (Size{6, 6})) << ask;
    }
    // The preferred scale stores the set chosen for the value, so 2.6 becomes 3.0.
    setPreferredImageScale(2.6);
    EXPECT_EQ(preferredImageScale(), 3.0);
    EXPECT_EQ(imageNamed("sign").scale(), 3.0);
    // A film strip too tall for an image at a scale has no file there.
    EXPECT_TRUE(imageFitsAtScale(Size{40, 12800}, 2));
    EXPECT_FALSE(imageFitsAtScale(Size{40, 12800}, 3));
}

TEST_F(NamedImageTest, CacheSharesPixelsUntilClearedOrTheFolderChanges) {
    put("cap.png", halves(4, 4, 1.0, kRed, kRed));
    // The first lookup reads the file; the second shares the same pixels.
    Image a = imageNamed("cap", 1.0);
    EXPECT_TRUE(a.samePixels(imageNamed("cap", 1.0)));
    // Overwriting the file does not reach the cached image.
    put("cap.png", halves(4, 4, 1.0, kGreen, kGreen));
    EXPECT_TRUE(colorNear(imageNamed("cap", 1.0).pixel(0, 0), kRed));  // still cached
    // After clearing, the next lookup reads the file again and sees green.
    clearImageCache();
    EXPECT_TRUE(colorNear(imageNamed("cap", 1.0).pixel(0, 0), kGreen));
    TempFolder other;
    // cap.png does not exist in the new folder, so the cached image from the old folder is not
    // returned.
    setImageFolder(other.path());
    EXPECT_TRUE(imageNamed("cap", 1.0).isEmpty());
}

// An image being read ahead (a prefetch) is waited for by everyone who asks for it meanwhile,
// not read again: they all get the same pixels.
TEST_F(NamedImageTest, APrefetchedImageIsReadOnceForEveryoneWhoAsks) {
    put("panel.png", halves(600, 400, 1.0, kRed, kGreen));
    // Once the prefetch has started, three threads and the main thread ask for the same name, and
    // all four must share one set of pixels.
    prefetchImages({"panel"});
    std::vector<Image> got(4);
    std::vector<std::thread> askers;
    // Each thread writes only its own slot got[i], and join below orders those writes before the
    // checks.
    for (std::size_t i = 1; i < got.size(); ++i) askers.emplace_back([&got, i] { got[i] = imageNamed("panel", 1.0); });
    got[0] = imageNamed("panel", 1.0);
    for (auto& t : askers) t.join();
    for (const Image& img : got) {
        ASSERT_FALSE(img.isEmpty());
        EXPECT_TRUE(img.samePixels(got[0]));
    }
}

TEST_F(NamedImageTest, MissingNamesGiveEmptyImagesAndAreCountedAndListedOnce) {
    // The same missing name asked three times counts three lookups but is listed once.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(imageNamed("Nowhere_Slider", 2.0).isEmpty());
    EXPECT_TRUE(imageNamed("", 1.0).isEmpty());
    // Names never reach outside the image folder.
    put("inside.png", halves(2, 2, 1.0, kRed, kRed));
    std::filesystem::create_directory(dir_.file("sub"));
    put("sub/deeper.png", halves(2, 2, 1.0, kRed, kRed));
    // A name with a folder part, or one climbing out with "..", misses even though a file exists
    // at the path it would form.
    EXPECT_TRUE(imageNamed("sub/deeper", 1.0).isEmpty());
    EXPECT_TRUE(imageNamed("../inside", 1.0).isEmpty());
    EXPECT_FALSE(imageNamed("inside", 1.0).isEmpty());

    // 3 + 1 + 2 = 6 missed lookups; the successful "inside" lookup is not counted.
    EXPECT_EQ(missingImageLookups(), 6u);
    // Names are listed once each, in the order they first missed.
    EXPECT_EQ(missingImageNames(), (std::vector<std::string>{"Nowhere_Slider", "", "sub/deeper", "../inside"}));
    // A missing image that appears later is found (misses are not cached).
    put("Nowhere_Slider.png", halves(2, 2, 1.0, kRed, kRed));
    EXPECT_FALSE(imageNamed("Nowhere_Slider", 2.0).isEmpty());
}

TEST(SkinSuffixTest, SkinNumbersMapOntoTheirSuffixes) {
    EXPECT_EQ(skinSuffix(0), "");
    EXPECT_EQ(skinSuffix(1), "_Rev1");
    EXPECT_EQ(skinSuffix(2), "_Rev2");
    // Any number other than 0 and 2, including 3 and negatives, gives _Rev1.
    EXPECT_EQ(skinSuffix(3), "_Rev1");
    EXPECT_EQ(skinSuffix(-1), "_Rev1");
}

}  // namespace
