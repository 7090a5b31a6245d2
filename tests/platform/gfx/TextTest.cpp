#include "platform/gfx/Image.h"
#include "platform/gfx/Text.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::gfx;

TEST(TextTest, LongerStringsAndLetterSpacingMeasureWider) {
    Font font("Futura", 12);
    Size shortSize = measureText("Cutoff", font);
    Size longSize = measureText("Cutoff Frequency", font);
    EXPECT_GT(shortSize.width, 10);
    EXPECT_GT(longSize.width, shortSize.width);
    EXPECT_NEAR(shortSize.height, longSize.height, 0.5);
    EXPECT_GT(measureText("Cutoff", font, 2.0).width, shortSize.width + 8);
}

TEST(TextTest, DrawnTextMarksPixelsInsideItsRect) {
    ImageContext ic(Size{80, 20}, 2.0);
    TextStyle style;
    style.font = Font::boldSystemFont(14);
    style.color = Color::white();
    style.alignment = TextAlignment::Centre;
    drawText(ic.context(), "VOLUME", Rect{0, 0, 80, 20}, style);
    Image img = ic.finish();
    int inked = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x)
            inked += img.pixel(x, y).alpha > 0.5;
    EXPECT_GT(inked, 100);
}

}  // namespace
