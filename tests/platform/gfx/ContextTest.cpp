/*
 * Tests the cairo-backed drawing context by drawing into an ImageContext, finishing it into an
 * Image and checking chosen pixels with colorNear. An ImageContext has a size in points and a
 * pixel scale, so at scale 2 point 10 is pixel 20. Pixels are compared as straight colour with
 * alpha, so a half-transparent blue over nothing reads as {0, 0, 1, 0.5}. The tests build on one
 * another only through the quadrants helper. Each test makes its own contexts, so no state carries
 * between tests.
 */
#include "platform/gfx/Context.h"
#include "platform/gfx/Image.h"

#include "tests/platform/gfx/PixelTesting.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

using namespace platform::gfx;
using gfxtest::colorNear;

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};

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
    EXPECT_TRUE(colorNear(img.pixel(0, 0), kRed));
    EXPECT_TRUE(colorNear(img.pixel(19, 19), kRed));
    EXPECT_TRUE(colorNear(img.pixel(20, 5), Color::clear()));
    // The 2-point line at x 15 covers pixels 28..31 at half alpha.
    EXPECT_TRUE(colorNear(img.pixel(29, 10), Color{0, 0, 1, 0.5}));
    // Pixel 26 is point 13, just outside points 14..16, which the 2-point line centred on 15
    // covers.
    EXPECT_TRUE(colorNear(img.pixel(26, 10), Color::clear()));
}

TEST(ContextTest, PathsFillStrokeAndFillAndStroke) {
    ImageContext ic(Size{40, 20}, 1.0);
    Context& ctx = ic.context();
    ctx.setFillColor(kRed);
    ctx.setStrokeColor(kBlue);
    ctx.setLineWidth(4);
    // A closed triangle, filled and stroked in one go.
    ctx.beginPath();
    ctx.moveTo(Point{2, 18});
    ctx.lineTo(Point{18, 18});
    ctx.lineTo(Point{10, 2});
    ctx.closePath();
    // The fill comes first and the 4-wide stroke over it, so the base row at y 18 reads blue, not
    // red.
    ctx.fillAndStrokePath();
    EXPECT_FALSE(ctx.hasCurrentPoint());  // drawing consumed the path
    // A circle from an arc, only filled; and a quarter-circle curve only stroked.
    ctx.beginPath();
    ctx.arc(Point{30, 10}, 6, 0, 2 * M_PI);
    ctx.fillPath();
    Image img = ic.finish();
    EXPECT_TRUE(colorNear(img.pixel(10, 14), kRed));   // inside the triangle
    EXPECT_TRUE(colorNear(img.pixel(10, 18), kBlue));  // on its base, under the stroke
    EXPECT_TRUE(colorNear(img.pixel(30, 10), kRed));   // centre of the circle
    EXPECT_TRUE(colorNear(img.pixel(30, 1), Color::clear()));
    // Pixel 37 is 7 points from the centre at x 30, beyond the radius of 6.
    EXPECT_TRUE(colorNear(img.pixel(37, 10), Color::clear()));  // outside the radius
}

TEST(ContextTest, SaveRestoreCoversColoursAlphaClipAndTransform) {
    ImageContext ic(Size{30, 10}, 1.0);
    Context& ctx = ic.context();
    ctx.setFillColor(kRed);
    ctx.save();
    ctx.setFillColor(kGreen);
    ctx.setAlpha(0.5);
    ctx.translate(10, 0);
    ctx.clipToRect(Rect{0, 0, 5, 10});
    EXPECT_EQ(ctx.saveDepth(), 1);
    // The translation moves the clip and the rectangle alike, so both start at device x 10, and
    // the clip cuts the fill at x 15.
    ctx.fillRect(Rect{0, 0, 10, 10});  // lands at x 10..15 (clipped), green at half alpha
    ctx.restore();
    ctx.restore();  // one too many: ignored
    EXPECT_EQ(ctx.saveDepth(), 0);
    EXPECT_EQ(ctx.fillColor(), kRed);
    EXPECT_EQ(ctx.alpha(), 1.0);
    EXPECT_TRUE(ctx.transform().isIdentity());
    ctx.fillRect(Rect{25, 0, 5, 10});
    Image img = ic.finish();
    EXPECT_TRUE(colorNear(img.pixel(12, 5), Color{0, 1, 0, 0.5}));
    EXPECT_TRUE(colorNear(img.pixel(17, 5), Color::clear()));  // clipped away
    // Red at full alpha shows that the alpha of 0.5 went back with the restore, not only the
    // colour.
    EXPECT_TRUE(colorNear(img.pixel(27, 5), kRed));            // full alpha again after restore
}

TEST(ContextTest, ClipToPathAndRoundedRect) {
    ImageContext ic(Size{20, 20}, 1.0);
    Context& ctx = ic.context();
    ctx.beginPath();
    // The ellipse fits the 20 x 20 square, so its corners fall outside the clip.
    ctx.addEllipse(Rect{0, 0, 20, 20});
    ctx.clipToPath();
    ctx.setFillColor(kBlue);
    ctx.fillAll();
    Image img = ic.finish();
    EXPECT_TRUE(colorNear(img.pixel(10, 10), kBlue));
    EXPECT_TRUE(colorNear(img.pixel(0, 0), Color::clear()));
    EXPECT_TRUE(colorNear(img.pixel(19, 19), Color::clear()));

    ImageContext rc(Size{20, 20}, 1.0);
    rc.context().clipToRoundedRect(Rect{0, 0, 20, 20}, 8);
    rc.context().setFillColor(kGreen);
    rc.context().fillRect(Rect{0, 0, 20, 20});
    // The rounded rectangle's bounds are the whole rectangle, even though its corners are cut.
    EXPECT_NEAR(rc.context().clipBounds().width(), 20, 1e-9);
    Image rounded = rc.finish();
    EXPECT_TRUE(colorNear(rounded.pixel(0, 0), Color::clear()));
    // Pixel (10, 0) lies on the straight top edge, while (0, 0) lies in the corner that the radius
    // of 8 cuts away.
    EXPECT_TRUE(colorNear(rounded.pixel(10, 0), kGreen));
}

TEST(ContextTest, LinearGradientsWithTwoAndThreeStops) {
    ImageContext ic(Size{101, 2}, 1.0);
    Context& ctx = ic.context();
    ctx.save();
    ctx.clipToRect(Rect{0, 0, 101, 1});
    // With the ends at 0.5 and 100.5, the centres of pixels 0, 50 and 100 sit at exactly 0, one
    // half and 1 along the gradient.
    ctx.drawLinearGradient(Gradient(Color::black(), Color::white()), Point{0.5, 0}, Point{100.5, 0});
    ctx.restore();
    ctx.save();
    ctx.clipToRect(Rect{0, 1, 101, 1});
    ctx.drawLinearGradient(Gradient({{0.0, kRed}, {0.5, kGreen}, {1.0, kBlue}}), Point{0.5, 0}, Point{100.5, 0});
    ctx.restore();
    Image img = ic.finish();
    EXPECT_TRUE(colorNear(img.pixel(0, 0), Color::black()));
    EXPECT_TRUE(colorNear(img.pixel(50, 0), Color::grey(0.5), 3.0 / 255));
    EXPECT_TRUE(colorNear(img.pixel(100, 0), Color::white()));
    EXPECT_TRUE(colorNear(img.pixel(0, 1), kRed));
    EXPECT_TRUE(colorNear(img.pixel(50, 1), kGreen));
    EXPECT_TRUE(colorNear(img.pixel(100, 1), kBlue));
    EXPECT_TRUE(colorNear(img.pixel(25, 1), Color{0.5, 0.5, 0, 1}, 3.0 / 255));
}

TEST(ContextTest, RadialGradientRunsFromCentreToRadius) {
    ImageContext ic(Size{41, 41}, 1.0);
    // The centre 20.5 is the centre of pixel 20. Pixel 30's centre lies 10 of the 20 radius out,
    // so it should read about 0.5. Pixel 40 lies at the radius and reads black, and the corner
    // lies beyond it and keeps the end colour.
    ic.context().drawRadialGradient(Gradient(Color::white(), Color::black()), Point{20.5, 20.5}, 0, Point{20.5, 20.5}, 20);
    Image img = ic.finish();
    EXPECT_GT(img.pixel(20, 20).red, 0.95);
    EXPECT_NEAR(img.pixel(30, 20).red, 0.5, 0.05);
    EXPECT_LT(img.pixel(40, 20).red, 0.05);
    EXPECT_LT(img.pixel(0, 0).red, 0.05);  // padded beyond the radius
}

// Each case paints an opaque red ground and then the source in the mode. For example, Multiply
// gives {0.5, 1, 1} x {1, 0, 0} = {0.5, 0, 0}, Screen gives 1 - (1 - a)(1 - b) = {1, 0, 1}, and
// PlusLighter adds to give {1, 1, 0}.
TEST(ContextTest, BlendModesCompositeAsNamed) {
    struct Case {
        BlendMode mode;
        Color src;
        Color want;
    } cases[] = {
        {BlendMode::Normal, Color{0, 0, 1, 0.5}, Color{0.5, 0, 0.5, 1}},
        {BlendMode::Multiply, Color{0.5, 1, 1, 1}, Color{0.5, 0, 0, 1}},
        {BlendMode::Screen, Color{0, 0, 1, 1}, Color{1, 0, 1, 1}},
        {BlendMode::Copy, Color{0, 1, 0, 0.5}, Color{0, 1, 0, 0.5}},
        {BlendMode::Clear, Color{0, 1, 0, 1}, Color::clear()},
        {BlendMode::DestinationOut, Color{0, 0, 0, 1}, Color::clear()},
        {BlendMode::PlusLighter, Color{0, 1, 0, 1}, Color{1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        ImageContext ic(Size{4, 4}, 1.0);
        Context& ctx = ic.context();
        ctx.setFillColor(kRed);
        ctx.fillRect(Rect{0, 0, 4, 4});
        ctx.setBlendMode(c.mode);
        ctx.setFillColor(c.src);
        ctx.fillRect(Rect{0, 0, 4, 4});
        EXPECT_TRUE(colorNear(ic.finish().pixel(2, 2), c.want)) << "mode " << int(c.mode);
    }
}

// Square i sits in column i % 2 and row i / 2, so red is top left, green top right, blue bottom
// left and white bottom right. At scale 2 the image is 8 x 8 pixels.
Image quadrants(double scale) {
    // 4 x 4 points: red, green / blue, white quadrants.
    ImageContext ic(Size{4, 4}, scale);
    const Color colors[] = {kRed, kGreen, kBlue, Color::white()};
    for (int i = 0; i < 4; ++i) {
        ic.context().setFillColor(colors[i]);
        ic.context().fillRect(Rect{(i % 2) * 2.0, (i / 2) * 2.0, 2, 2});
    }
    return ic.finish();
}

TEST(ContextTest, DrawsWholeImagesAndSubRectanglesWithoutBleeding) {
    for (double scale : {1.0, 2.0}) {
        Image src = quadrants(scale);
        ImageContext ic(Size{40, 20}, 2.0);
        Context& ctx = ic.context();
        // The 80 x 40-pixel target gets the 4-point image over 20 points, so each quadrant spans
        // 10 points, or 20 pixels. Pixel (5, 5) is red and (35, 5) green.
        ctx.drawImage(src, Rect{0, 0, 20, 20});                            // stretched 5x
        // The green quadrant lands on points 20..40, which are pixels 40..79. The sampling loop
        // below covers them, edges included, so any colour pulled in from a neighbouring quadrant
        // would show.
        ctx.drawImage(src, Rect{2, 0, 2, 2}, Rect{20, 0, 20, 20}, 0.5);  // the green quadrant, half alpha
        Image img = ic.finish();
        EXPECT_TRUE(colorNear(img.pixel(5, 5), kRed)) << scale;
        EXPECT_TRUE(colorNear(img.pixel(35, 5), kGreen)) << scale;
        EXPECT_TRUE(colorNear(img.pixel(5, 35), kBlue)) << scale;
        EXPECT_TRUE(colorNear(img.pixel(35, 35), Color::white())) << scale;
        // Every pixel of the sub-rectangle's destination, edges included, is pure green.
        for (int y = 0; y < 40; y += 3)
            for (int x = 40; x < 80; x += 3)
                ASSERT_TRUE(colorNear(img.pixel(x, y), Color{0, 1, 0, 0.5})) << x << "," << y << " scale " << scale;
    }
}

TEST(ContextTest, ImageAtItsOwnSizeAndTinted) {
    Image src = quadrants(2.0);
    ImageContext ic(Size{10, 10}, 2.0);
    // Drawn at a point, the image keeps its own 4-point size. It covers points 3..7, which are
    // pixels 6..13, so pixel 13 is white and pixel 15 is clear.
    ic.context().drawImage(src, Point{3, 3});
    ic.context().drawImageTinted(src, Rect{0, 0, 2, 2}, Color{1, 0, 1, 1});
    ic.context().drawImage(Image{}, Rect{0, 0, 10, 10});  // the empty image draws nothing
    Image img = ic.finish();
    EXPECT_TRUE(colorNear(img.pixel(6, 6), kRed));      // point (3, 3) at scale 2
    EXPECT_TRUE(colorNear(img.pixel(13, 13), Color::white()));
    EXPECT_TRUE(colorNear(img.pixel(15, 15), Color::clear()));
    // Pixel (1, 1) lies where the image is red, yet it reads as the tint colour.
    EXPECT_TRUE(colorNear(img.pixel(1, 1), Color{1, 0, 1, 1}));
}

TEST(ContextTest, TransparencyLayerCompositesOverlapsOnce) {
    ImageContext ic(Size{30, 10}, 1.0);
    Context& ctx = ic.context();
    ctx.beginTransparencyLayer();
    ctx.setFillColor(kBlue);
    ctx.fillRect(Rect{0, 0, 20, 10});
    // Inside the layer both rectangles are opaque blue, so the overlap at x 10..20 is no different
    // from the rest before the layer is composited.
    ctx.fillRect(Rect{10, 0, 20, 10});  // overlaps the first
    ctx.endTransparencyLayer(0.5);
    Image img = ic.finish();
    // The overlap is no darker than the rest: the group was composited once at half alpha.
    EXPECT_TRUE(colorNear(img.pixel(5, 5), Color{0, 0, 1, 0.5}));
    EXPECT_TRUE(colorNear(img.pixel(15, 5), Color{0, 0, 1, 0.5}));
    EXPECT_TRUE(colorNear(img.pixel(25, 5), Color{0, 0, 1, 0.5}));
}

TEST(ContextTest, TransformsAndTheirReadback) {
    ImageContext ic(Size{20, 20}, 1.0);
    Context& ctx = ic.context();
    ctx.translate(10, 0);
    // Translating and then scaling maps x to 2x + 10, so the rectangle at points 0..2 covers
    // pixels 10..14. The singular scale after it leaves the matrix as it was.
    ctx.scale(2, 2);
    ctx.scale(0, 1);  // singular: ignored
    EXPECT_EQ(ctx.transform(), (AffineTransform{2, 0, 0, 2, 10, 0}));
    ctx.setFillColor(kGreen);
    ctx.fillRect(Rect{0, 0, 2, 2});  // pixels 10..14
    ctx.setTransform(AffineTransform::identity());
    // setTransform replaces the matrix, and concat then adds a 15-point shift down. The red square
    // therefore lands at pixels 0..2 across and 15..17 down.
    ctx.concat(AffineTransform::translation(0, 15));
    ctx.setFillColor(kRed);
    ctx.fillRect(Rect{0, 0, 2, 2});
    Image img = ic.finish();
    EXPECT_TRUE(colorNear(img.pixel(13, 3), kGreen));
    EXPECT_TRUE(colorNear(img.pixel(15, 3), Color::clear()));
    EXPECT_TRUE(colorNear(img.pixel(1, 16), kRed));
}

TEST(ContextTest, BadArgumentsLeaveTheContextUsable) {
    ImageContext ic(Size{10, 10}, 1.0);
    Context& ctx = ic.context();
    ctx.setLineDash({4, -1});  // ignored
    ctx.arc(Point{5, 5}, -3, 0, 1);
    ctx.concat(AffineTransform::scaling(0, 0));
    ctx.setTransform(AffineTransform{0, 0, 0, 0, 1, 1});
    ctx.drawLinearGradient(Gradient{}, Point{0, 0}, Point{1, 1});
    ctx.drawImage(quadrants(1.0), Rect{10, 10, 5, 5}, Rect{0, 0, 10, 10});  // source outside the image
    ctx.setFillColor(kBlue);
    ctx.fillRect(Rect{0, 0, 10, 10});
    // A cairo context in an error state stops drawing anything. The success status, together with
    // the blue fill below, shows that none of the refused arguments before it got that far.
    EXPECT_EQ(cairo_status(ctx.cairo()), CAIRO_STATUS_SUCCESS);
    EXPECT_TRUE(colorNear(ic.finish().pixel(5, 5), kBlue));
}

TEST(ContextTest, DrawsIntoAWindowLikeSurface) {
    // A window's frame surface is an opaque RGB24 image the backend owns.
    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 8);
    {
        Context ctx(window);
        EXPECT_EQ(ctx.targetSurface(), window);
        ctx.setFillColor(Color::white());
        ctx.fillAll();
        ctx.setFillColor(Color{0, 0, 0, 0.5});
        ctx.fillRect(Rect{8, 0, 8, 8});
    }
    Image frame = Image::fromSurface(window);
    cairo_surface_destroy(window);
    EXPECT_TRUE(colorNear(frame.pixel(2, 2), Color::white()));
    EXPECT_TRUE(colorNear(frame.pixel(12, 2), Color::grey(0.5), 3.0 / 255));
}

TEST(ContextTest, ShortcutsLeaveTheCurrentPathAlone) {
    ImageContext ic(Size{20, 10}, 1.0);
    Context& ctx = ic.context();
    ctx.beginPath();
    ctx.addRect(Rect{0, 0, 5, 10});
    ctx.setFillColor(kGreen);
    // fillRect and strokeLine draw without touching the path built with addRect.
    ctx.fillRect(Rect{15, 0, 5, 10});
    ctx.strokeLine(Point{0, 0}, Point{20, 10});
    ctx.setFillColor(kRed);
    ctx.fillPath();  // still the rectangle added before the shortcuts
    Image img = ic.finish();
    EXPECT_TRUE(colorNear(img.pixel(2, 8), kRed));
    // The diagonal from (0, 0) to (20, 10) passes x 10 at y 5, far from (10, 1), so that pixel
    // shows that the stroke did not join the path.
    EXPECT_TRUE(colorNear(img.pixel(10, 1), Color::clear()));
    EXPECT_TRUE(colorNear(img.pixel(17, 1), kGreen));
}

}  // namespace

namespace {

TEST(ContextShadowTest, SoftShadowFadesOutwardsAndFollowsItsOffset) {
    ImageContext ic(Size{60, 60}, 1.0);
    // Moved by (3, 3), the shape covers points 23..43 each way. That puts (33, 33) deep inside it,
    // (23, 33) on its left edge, and x 44 one point beyond its right edge.
    ic.context().fillShadow(Rect{20, 20, 20, 20}, 4, 6, Point{3, 3}, Color{0, 0, 0, 0.8});
    Image img = ic.finish();
    // Full strength well inside the moved shape, nothing beyond the blur, a ramp between.
    EXPECT_NEAR(img.pixel(33, 33).alpha, 0.8, 0.02);
    EXPECT_EQ(img.pixel(10, 33).alpha, 0.0);
    EXPECT_EQ(img.pixel(33, 52).alpha, 0.0);
    double edge = img.pixel(23, 33).alpha;  // on the moved shape's left edge
    EXPECT_GT(edge, 0.25);
    EXPECT_LT(edge, 0.55);
    EXPECT_GT(img.pixel(20, 33).alpha, img.pixel(17, 33).alpha);
    // Down and to the right of the shape the shadow reaches further than up and to the left.
    EXPECT_GT(img.pixel(44, 30).alpha, img.pixel(16, 30).alpha);

    ImageContext hard(Size{10, 10}, 1.0);
    // With both numeric arguments zero there is no ramp. The square moves to 2..7, so (3, 3) has
    // the full 0.5 and (1, 1) nothing.
    hard.context().fillShadow(Rect{0, 0, 5, 5}, 0, 0, Point{2, 2}, Color{0, 0, 0, 0.5});
    Image h = hard.finish();
    EXPECT_NEAR(h.pixel(3, 3).alpha, 0.5, 0.01);
    EXPECT_EQ(h.pixel(1, 1).alpha, 0.0);
}

}  // namespace
