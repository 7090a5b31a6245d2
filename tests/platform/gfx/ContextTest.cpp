#include "platform/gfx/Context.h"
#include "platform/gfx/Image.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace platform::gfx;

// Channels of a straight-alpha colour match within one 8-bit step (plus rounding).
::testing::AssertionResult near(const Color& got, const Color& want, double tol = 2.5 / 255.0) {
    auto off = [&](double a, double b) { return std::abs(a - b) > tol; };
    if (off(got.alpha, want.alpha) || (want.alpha > 0 && (off(got.red, want.red) || off(got.green, want.green) ||
                                                          off(got.blue, want.blue))))
        return ::testing::AssertionFailure() << "got (" << got.red << ", " << got.green << ", " << got.blue << ", "
                                             << got.alpha << ") want (" << want.red << ", " << want.green << ", "
                                             << want.blue << ", " << want.alpha << ")";
    return ::testing::AssertionSuccess();
}

TEST(ContextTest, FillsAndStrokesLandOnTheRightPixelsAtScaleTwo) {
    ImageContext ic(Size{20, 10}, 2.0);
    Context& ctx = ic.context();
    ctx.setFillColor(Color::fromRgb255(255, 0, 0));
    ctx.fillRect(Rect{0, 0, 10, 10});
    ctx.setStrokeColor(Color{0, 0, 1, 0.5});
    ctx.setLineWidth(2.0);
    ctx.strokeLine(Point{15, 0}, Point{15, 10});
    Image img = ic.finish();
    ASSERT_EQ(img.pixelWidth(), 40);
    ASSERT_EQ(img.pixelHeight(), 20);
    EXPECT_EQ(img.size(), (Size{20, 10}));
    EXPECT_TRUE(near(img.pixel(0, 0), Color{1, 0, 0, 1}));
    EXPECT_TRUE(near(img.pixel(19, 19), Color{1, 0, 0, 1}));
    EXPECT_TRUE(near(img.pixel(20, 5), Color::clear()));
    // The 2-point line at x 15 covers pixels 28..31 at half alpha.
    EXPECT_TRUE(near(img.pixel(29, 10), Color{0, 0, 1, 0.5}));
    EXPECT_TRUE(near(img.pixel(26, 10), Color::clear()));
}

}  // namespace
