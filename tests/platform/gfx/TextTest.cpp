/*
 * Checks font lookup, text measurement and text drawing against each other. Font names resolve
 * through a substitution table to installed families, and measureText sizes a string with a Font,
 * or with a TextStyle and an optional width. drawText renders into an ImageContext whose pixels
 * are then read through alpha thresholds. The checks use ranges rather than exact widths, apart
 * from the test that compares drawing in a tight rectangle with drawing in a loose one byte for
 * byte.
 */
#include "platform/gfx/Image.h"
#include "platform/gfx/Text.h"

#include "tests/platform/gfx/PixelTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::gfx;
using gfxtest::inkedPixels;

// The font names the interface code asks for.
const char* const kInterfaceFontNames[] = {
    ".System", ".System-Bold", "Futura", "Futura-Medium", "HelveticaNeue", "HelveticaNeue-Bold",
    "HelveticaNeue-Medium", "Verdana-Bold", "Courier", "AvenirNextCondensed-Regular", "AlteHaasGrotesk_Bold",
};

TEST(FontTest, EverySubstitutedFontResolvesToAnInstalledFamily) {
    for (const FontSubstitution& s : fontSubstitutions()) {
        // A family must resolve to itself, which the failure message takes to mean it is
        // installed.
        EXPECT_EQ(resolvedFontFamily(s.family), s.family) << s.name << " -> " << s.family << " is not installed";
        Font f(std::string(s.name), 12);
        EXPECT_EQ(f.family(), s.family);
        // At 12 points the ascender must exceed 5 and the descender, given as a positive distance,
        // must exceed 1.
        EXPECT_GT(f.ascender(), 5) << s.name;
        EXPECT_GT(f.descender(), 1) << s.name;
        EXPECT_GE(f.lineHeight(), f.ascender()) << s.name;
    }
    // Every name the interface asks for must have a substitute.
    for (const char* name : kInterfaceFontNames)
        EXPECT_TRUE(isKnownFontName(name)) << name << " has no substitute";
    EXPECT_EQ(std::string(kSystemFontName), ".System");
    EXPECT_EQ(Font::boldSystemFont(10).weight(), FontWeight::Bold);
    EXPECT_TRUE(Font("Courier", 12).isMonospace());
}

TEST(FontTest, UnknownNamesAndBadSizesFallBack) {
    // An unknown name is kept as given but takes the system family, and the negative size becomes
    // 12.
    Font f("NoSuchFace-Heavy", -3);
    EXPECT_FALSE(isKnownFontName("NoSuchFace-Heavy"));
    EXPECT_EQ(f.name(), "NoSuchFace-Heavy");
    EXPECT_EQ(f.family(), Font::systemFont(12).family());
    EXPECT_EQ(f.pointSize(), 12);
    // The fallback font still measures: the eight characters are wider than 20 points.
    EXPECT_GT(measureText("Fallback", f).width, 20);
}

TEST(TextMeasureTest, WidthGrowsWithTextSizeWeightAndLetterSpacing) {
    Font font("Futura", 12);
    Size shortSize = measureText("Cutoff", font);
    Size longSize = measureText("Cutoff Frequency", font);
    EXPECT_GT(shortSize.width, 10);
    // 16 characters against 6 must give at least 1.8 times the width.
    EXPECT_GT(longSize.width, shortSize.width * 1.8);
    // Height depends on the font only, not on the text.
    EXPECT_EQ(shortSize.height, longSize.height);
    // Doubling the point size roughly doubles the width, within 3 points.
    EXPECT_NEAR(measureText("Cutoff", font.withSize(24)).width, shortSize.width * 2, 3);
    EXPECT_GT(measureText("Cutoff", Font("HelveticaNeue-Bold", 12)).width,
              measureText("Cutoff", Font("HelveticaNeue", 12)).width);
    // Letter spacing adds about its amount per character (six characters here).
    double spaced = measureText("Cutoff", font, 2.0).width;
    // Six characters at spacing 2.0 add about 12 points, bracketed by 10 and 14.
    EXPECT_GE(spaced, shortSize.width + 10);
    EXPECT_LE(spaced, shortSize.width + 14);
    // Empty text has zero width but still a line's height.
    EXPECT_EQ(measureText("", font).width, 0);
    EXPECT_GT(measureText("", font).height, 10);
}

TEST(TextMeasureTest, WrappingLinesAndLineHeight) {
    TextStyle style;
    style.font = Font::systemFont(14);
    const std::string text = "The quick brown fox jumps over the lazy dog again and again";
    Size one = measureText("Fox", style);
    // maxLines 0 sets no line limit, so at width 80 the text wraps to at least four lines.
    style.maxLines = 0;
    Size wrapped = measureText(text, style, 80);
    EXPECT_LE(wrapped.width, 80);
    EXPECT_GE(wrapped.height, one.height * 4);
    style.maxLines = 2;
    Size two = measureText(text, style, 80);
    // maxLines 2 caps the height at two lines.
    EXPECT_NEAR(two.height, one.height * 2, 2);
    style.lineHeight = 30;
    // A lineHeight of 30 with two lines gives 60.
    EXPECT_NEAR(measureText(text, style, 80).height, 60, 2);
    // Explicit line breaks count without a width.
    style.lineHeight = 0;
    style.maxLines = 0;
    EXPECT_NEAR(measureText("one\ntwo\nthree", style).height, one.height * 3, 2);
}

TEST(TextMeasureTest, TruncationKeepsTheTextInsideTheWidth) {
    const std::string text = "A program name that is much too long for its box";
    TextStyle style;
    style.font = Font("HelveticaNeue-Medium", 14);
    double full = measureText(text, style).width;
    ASSERT_GT(full, 200);
    // Each cutting mode must fit within 120 points yet fill more than half of it.
    for (Truncation t : {Truncation::Tail, Truncation::Middle, Truncation::Head}) {
        style.truncation = t;
        Size cut = measureText(text, style, 120);
        EXPECT_LE(cut.width, 120) << int(t);
        EXPECT_GT(cut.width, 60) << int(t);  // still shows most of the width
    }
    style.truncation = Truncation::None;
    EXPECT_EQ(measureText(text, style, 120).width, full);  // neither cut nor wrapped
}

// Mean x of the inked pixels, in points.
double inkCentre(const Image& img) {
    // The x positions of pixels with alpha over 0.3 are summed, then divided by their count and by
    // the scale to give points; -1 means no ink.
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (img.pixel(x, y).alpha > 0.3) {
                sum += x;
                ++n;
            }
    return n ? sum / n / img.scale() : -1;
}

TEST(TextDrawTest, AlignmentPlacesTheInk) {
    struct Case {
        TextAlignment align;
        double centreMin, centreMax;
    } cases[] = {
        {TextAlignment::Left, 0, 30},
        {TextAlignment::Centre, 85, 115},
        {TextAlignment::Right, 170, 200},
    };
    // In the 200-point box, left-aligned ink centres in 0..30, centred in 85..115 and
    // right-aligned in 170..200. Each case runs with and without truncation.
    for (const Case& c : cases) {
        for (Truncation t : {Truncation::Tail, Truncation::None}) {
            ImageContext ic(Size{200, 30}, 2.0);
            TextStyle style;
            style.font = Font::boldSystemFont(16);
            style.alignment = c.align;
            style.truncation = t;
            drawText(ic.context(), "VCF", Rect{0, 0, 200, 30}, style);
            double centre = inkCentre(ic.finish());
            EXPECT_GE(centre, c.centreMin) << int(c.align) << " truncation " << int(t);
            EXPECT_LE(centre, c.centreMax) << int(c.align) << " truncation " << int(t);
        }
    }
}

TEST(TextDrawTest, TruncatedTextInksOnlyInsideItsRect) {
    ImageContext ic(Size{200, 40}, 2.0);
    TextStyle style;
    style.font = Font("Futura", 14);
    style.color = Color::white();
    style.letterSpacing = 0.6;
    // The text is far wider than the 80x20 rectangle at (20,10), which at scale 2 covers pixels
    // 40..200 by 20..60.
    drawText(ic.context(), "Arpeggiator Frequency Sync Mode", Rect{20, 10, 80, 20}, style);
    Image img = ic.finish();
    EXPECT_GT(inkedPixels(img, 40, 20, 200, 60), 200);
    // The 0.05 threshold counts even faint edge pixels, none of which may fall outside the
    // rectangle.
    EXPECT_EQ(inkedPixels(img, 200, 0, 400, 80, 0.05), 0);  // nothing beyond x 100
    EXPECT_EQ(inkedPixels(img, 0, 0, 40, 80, 0.05), 0);     // nor before x 20
}

TEST(TextDrawTest, VerticalAlignmentAndClip) {
    // Ink is counted in the top 20 rows and the bottom 20 rows of a box 60 tall, with a text that
    // overflows the 50-point width.
    auto inkRows = [](VerticalAlignment v, Truncation t) {
        ImageContext ic(Size{100, 60}, 1.0);
        TextStyle style;
        style.font = Font("Courier", 12);
        style.verticalAlignment = v;
        style.truncation = t;
        drawText(ic.context(), "WWWWWWWWWWWWWWWWWWWW", Rect{0, 0, 50, 60}, style);
        Image img = ic.finish();
        return std::make_pair(inkedPixels(img, 0, 0, 100, 20), inkedPixels(img, 0, 40, 100, 60)) ;
    };
    // Top alignment inks only the top rows, and Bottom only the bottom rows.
    EXPECT_GT(inkRows(VerticalAlignment::Top, Truncation::Tail).first, 0);
    EXPECT_EQ(inkRows(VerticalAlignment::Top, Truncation::Tail).second, 0);
    EXPECT_EQ(inkRows(VerticalAlignment::Bottom, Truncation::Tail).first, 0);
    EXPECT_GT(inkRows(VerticalAlignment::Bottom, Truncation::Tail).second, 0);
    // Clip cuts the glyphs at the rectangle instead of an ellipsis.
    ImageContext ic(Size{100, 20}, 1.0);
    TextStyle style;
    style.font = Font("Courier", 12);
    style.truncation = Truncation::Clip;
    drawText(ic.context(), "WWWWWWWWWWWWWWWWWWWW", Rect{0, 0, 50, 20}, style);
    Image img = ic.finish();
    // With Clip, ink reaches the last 10 points before x 50 and none lies beyond it, even at
    // threshold 0.02.
    EXPECT_GT(inkedPixels(img, 40, 0, 50, 20), 0);
    EXPECT_EQ(inkedPixels(img, 50, 0, 100, 20, 0.02), 0);
}

TEST(TextDrawTest, TextInARectOfItsMeasuredSizeIsNotCut) {
    // A label sized to fit must show its whole text at any scale: measuring and drawing agree.
    for (double scale : {1.0, 2.0, 3.0}) {
        for (const char* name : {"Futura", "HelveticaNeue-Bold", "AvenirNextCondensed-Regular"}) {
            TextStyle style;
            style.font = Font(name, 13);
            style.letterSpacing = 0.6;
            const char* text = "Master Level 100%";
            // A width of 0 measures without a width limit.
            Size fit = measureText(text, style, 0);
            ImageContext tight(Size{300, 30}, scale), loose(Size{300, 30}, scale);
            // The tight rectangle has exactly the measured size and the loose one is 300 wide;
            // identical PNG bytes mean the tight draw cut nothing.
            drawText(tight.context(), text, Rect{Point{0, 0}, fit}, style);
            drawText(loose.context(), text, Rect{0, 0, 300, fit.height}, style);
            Image a = tight.finish(), b = loose.finish();
            EXPECT_EQ(a.pngData(), b.pngData()) << name << " at scale " << scale;
        }
    }
}

TEST(TextDrawTest, ColourAndContextAlphaApply) {
    ImageContext ic(Size{60, 30}, 1.0);
    // The context alpha of 0.5 must scale the opaque red text: the strongest pixel's alpha is
    // about 0.5 while its straight colour stays red.
    ic.context().setAlpha(0.5);
    TextStyle style;
    style.font = Font::boldSystemFont(24);
    style.color = Color{1, 0, 0, 1};
    drawText(ic.context(), "MMM", Rect{0, 0, 60, 30}, style);
    Image img = ic.finish();
    double maxAlpha = 0;
    Color reddest;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (img.pixel(x, y).alpha > maxAlpha) {
                maxAlpha = img.pixel(x, y).alpha;
                reddest = img.pixel(x, y);
            }
    EXPECT_NEAR(maxAlpha, 0.5, 0.02);
    EXPECT_GT(reddest.red, 0.95);
    EXPECT_LT(reddest.green, 0.05);
}

}  // namespace
