// Images made in code and given a name: found by name before the folder, at any scale, and kept
// when the cache is cleared.
#include "platform/gfx/Image.h"

#include "tests/platform/gfx/PixelTesting.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::gfx;
using gfxtest::colorNear;
using gfxtest::TempFolder;

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};

Image halves(double w, double h, double scale, Color left, Color right) {
    ImageContext ic(Size{w, h}, scale);
    ic.context().setFillColor(left);
    ic.context().fillRect(Rect{0, 0, w / 2, h});
    ic.context().setFillColor(right);
    ic.context().fillRect(Rect{w / 2, 0, w / 2, h});
    return ic.finish();
}

TEST(RegisteredImageTest, MadeImageIsFoundByNameBeforeTheFolderUntilForgotten) {
    TempFolder dir;
    // The image folder is process-wide, so it is saved here and restored at the end.
    const std::string previous = imageFolder();
    setImageFolder(dir.path());
    // The folder holds a red swatch, so the green registered one is seen to win.
    ASSERT_TRUE(halves(4, 4, 1.0, kRed, kRed).writePng(dir.file("swatch.png")));

    // The registered image is at scale 2 and answers both asked scales as it is.
    EXPECT_TRUE(registerImage("swatch", halves(4, 4, 2.0, kGreen, kGreen)));
    for (double scale : {1.0, 2.0}) {
        Image found = imageNamed("swatch", scale);
        EXPECT_EQ(found.name(), "swatch");
        EXPECT_EQ(found.scale(), 2.0) << "the made image keeps its own scale";
        EXPECT_TRUE(colorNear(found.pixel(0, 0), kGreen)) << "the made image wins over the folder's";
    }
    clearImageCache();
    EXPECT_TRUE(colorNear(imageNamed("swatch", 1.0).pixel(0, 0), kGreen)) << "clearing the cache keeps it";
    // Registering the name again replaces the image; pixel (3,0) lies in the green right half of
    // the new 4x4 image.
    EXPECT_TRUE(registerImage("swatch", halves(4, 4, 1.0, kRed, kGreen)));
    EXPECT_TRUE(colorNear(imageNamed("swatch", 1.0).pixel(3, 0), kGreen)) << "registered again: replaced";

    unregisterImage("swatch");
    clearImageCache();
    EXPECT_TRUE(colorNear(imageNamed("swatch", 1.0).pixel(3, 0), kRed)) << "forgotten: the folder's again";

    // Registering is refused for a name climbing out with "..", for an empty name and for an empty
    // image.
    EXPECT_FALSE(registerImage("../escape", halves(2, 2, 1.0, kRed, kRed)));
    EXPECT_FALSE(registerImage("", halves(2, 2, 1.0, kRed, kRed)));
    EXPECT_FALSE(registerImage("blank", Image{}));
    setImageFolder(previous);
}

}  // namespace
