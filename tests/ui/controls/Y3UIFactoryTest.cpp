// The style factory: the house colours and fonts, the default and made toggle images, and the
// frames, colours and fonts of every generated view and control.
#include "tests/support/UiTestSupport.h"

#include "platform/gfx/Image.h"
#include "ui/controls/RotaryKnob.h"
#include "ui/controls/SlideValueButton.h"
#include "ui/controls/ToggleButton.h"
#include "ui/controls/Traveler.h"
#include "ui/controls/ValueSlider.h"
#include "ui/controls/Y3UIFactory.h"

#include <cmath>

namespace {

using namespace ui_test;
using platform::gfx::Image;
using platform::gfx::imageNamed;

// Divides in single precision before widening to double, so the expected colours match exactly
// under EXPECT_EQ.
Color quotients(int r, int g, int b, float a) {
    return Color(double(float(r) / 255.0f), double(float(g) / 255.0f), double(float(b) / 255.0f), double(a));
}

// Pixels read back from made images can be off by rounding, so each channel, alpha included, may
// differ by up to 2.5 / 255.
bool near(const Color& a, const Color& b, double tol = 2.5 / 255.0) {
    return std::fabs(a.red - b.red) <= tol && std::fabs(a.green - b.green) <= tol &&
           std::fabs(a.blue - b.blue) <= tol && std::fabs(a.alpha - b.alpha) <= tol;
}

// These house colours are used by several cases below; the veil is the olive at 60 percent alpha.
const Color kLime = quotients(216, 255, 134, 1.0f);
const Color kOlive = quotients(66, 80, 52, 1.0f);
const Color kOliveVeil = quotients(66, 80, 52, 0.6f);
// An alpha of 0.9 is taken as a float and widened, matching a colour stored in single precision.
const Color kTitleWhite = Color(1, 1, 1, double(0.9f));

// When the build defines an image folder, named images are loaded from it for each test.
class Y3UIFactoryTest : public UiTest {
protected:
    void SetUp() override {
#ifdef VELDRIN_IMAGE_DIR
        platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
#endif
    }
};

// Each style accessor is compared exactly with its expected colour, so any change in a channel
// fails.
TEST_F(Y3UIFactoryTest, StyleHoldsTheHouseColoursAndFonts) {
    struct Case {
        const char* name;
        Color got, want;
    } cases[] = {
        {"background", Y3UIFactory::backgroundColor(), quotients(32, 36, 41, 0.0f)},
        {"transparent background", Y3UIFactory::transparentBackgroundColor(), Color(1, 1, 1, double(0.15f))},
        {"knob background", Y3UIFactory::knobBackgroundColor(), kOliveVeil},
        {"knob tip", Y3UIFactory::knobTipColor(), quotients(132, 177, 39, 1.0f)},
        {"knob", Y3UIFactory::knobColor(), kLime},
        {"envelope background", Y3UIFactory::envelopeBackgroundColor(), quotients(6, 7, 8, 0.4f)},
        {"title label", Y3UIFactory::titleLabelColor(), kTitleWhite},
        {"subgroup header", Y3UIFactory::subgroupHeaderColor(), kOliveVeil},
        {"subgroup background", Y3UIFactory::subgroupBackgroundColor(), quotients(20, 20, 20, 1.0f)},
        {"subgroup disabled", Y3UIFactory::subgroupDisableBackgroundColor(), quotients(7, 7, 7, 1.0f)},
        {"toggle background", Y3UIFactory::toggleButtonBackgroundColor(), kOliveVeil},
        {"toggle highlighted text", Y3UIFactory::toggleButtonHighlightedTextColor(), kLime},
        {"toggle text", Y3UIFactory::toggleButtonTextColor(), kOlive},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.got, k.want) << k.name;
    // Red must equal the float quotient 32 / 255 widened to double, which differs in the low bits
    // from the double quotient.
    EXPECT_DOUBLE_EQ(Y3UIFactory::backgroundColor().red, double(32.0f / 255.0f)) << "single-precision quotient";
    EXPECT_EQ(Y3UIFactory::functionLabelFont(), Font("Futura", 12));
    EXPECT_EQ(Y3UIFactory::menuHeaderFont(), Font("HelveticaNeue", 16));
    // The font check must accept each font family the factory uses.
    for (const char* name : {"Futura", "Futura-Medium", "HelveticaNeue", "Verdana-Bold"})
        EXPECT_TRUE(platform::gfx::isKnownFontName(name)) << name << " goes through the substitution table";
}

// A 20-point-high toggle uses the shared default images whatever its width or text. The on image
// is lime at its centre and the off image is the olive veil.
TEST_F(Y3UIFactoryTest, DefaultToggleImagesAreSharedAtHeightTwentyAndMadeOtherwise) {
    const Image on = Y3UIFactory::toggleButtonDefaultOnImage();
    const Image off = Y3UIFactory::toggleButtonDefaultOffImage();
    ASSERT_FALSE(on.isEmpty());
    ASSERT_FALSE(off.isEmpty());
    EXPECT_EQ(on.size(), (Size{20, 20}));
    EXPECT_EQ(on.name(), Y3UIFactory::kDefaultOnImageName);
    EXPECT_TRUE(near(on.pixel(on.pixelWidth() / 2, on.pixelHeight() / 2), kLime));
    EXPECT_TRUE(near(off.pixel(off.pixelWidth() / 2, off.pixelHeight() / 2), kOliveVeil));

    // An 80 by 20 button with a title and a 20 by 20 button without one both get the default image
    // names, and the images behind those names have the same pixels.
    auto a = Y3UIFactory::generateToggleButtonAt(Rect{0, 0, 80, 20}, "Sync");
    auto b = Y3UIFactory::generateToggleButtonAt(Rect{0, 30, 20, 20}, std::nullopt);
    EXPECT_EQ(a->onImage(), on.name());
    EXPECT_EQ(a->offImage(), off.name());
    EXPECT_EQ(b->onImage(), on.name());
    EXPECT_TRUE(imageNamed(a->onImage()).samePixels(imageNamed(b->onImage()))) << "one image for every such button";

    // Made at the screen's scale: at 2 pixels per point a side of 20.5 points is whole pixels.
    platform::gfx::setPreferredImageScale(2.0);
    // Heights of 20.5 and 19 each get their own h by h images under other names, with the same
    // fills.
    for (double h : {20.5, 19.0}) {
        auto t = Y3UIFactory::generateToggleButtonAt(Rect{0, 0, 60, h}, "Hold");
        EXPECT_NE(t->onImage(), on.name()) << h;
        const Image made = imageNamed(t->onImage());
        EXPECT_EQ(made.size(), (Size{h, h})) << h;
        EXPECT_TRUE(near(made.pixel(made.pixelWidth() / 2, made.pixelHeight() / 2), kLime)) << h;
        const Image madeOff = imageNamed(t->offImage());
        EXPECT_TRUE(near(madeOff.pixel(madeOff.pixelWidth() / 2, madeOff.pixelHeight() / 2), kOliveVeil)) << h;
        // The left edge pixel halfway down lies on the outline: it must be opaque above 0.7 and
        // less green than the veil.
        const Color edge = madeOff.pixel(0, madeOff.pixelHeight() / 2);
        EXPECT_GT(edge.alpha, 0.7) << "a black hairline outlines the square";
        EXPECT_LT(edge.green, kOliveVeil.green) << h;
    }
    // The preferred scale is set back to 1 so later tests make their images at one pixel per
    // point.
    platform::gfx::setPreferredImageScale(1.0);
}

// Alignment 1 puts centred text over an image that fills the whole button, lime, or black when
// highlighted. Alignments 0 and 2 both give a 20-point square image at the left and left-aligned
// olive text, 54 wide, from x 26 (20 plus a 6-point gap) to the right end. Frames are relative to
// the button, whose origin is at 10, 10.
TEST_F(Y3UIFactoryTest, ToggleButtonTextFollowsTheAlignment) {
    struct Case {
        int alignment;
        TextAlignment text;
        Color colour, highlighted;
        Rect imageFrame, textFrame;
    } cases[] = {
        {1, TextAlignment::Centre, kLime, Color::black(), Rect{0, 0, 80, 20}, Rect{0, 0, 80, 20}},
        {0, TextAlignment::Left, kOlive, kLime, Rect{0, 0, 20, 20}, Rect{26, 0, 54, 20}},
        {2, TextAlignment::Left, kOlive, kLime, Rect{0, 0, 20, 20}, Rect{26, 0, 54, 20}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.alignment);
        auto t = Y3UIFactory::generateToggleButtonAt(Rect{10, 10, 80, 20}, "Mono", k.alignment);
        ASSERT_NE(t->textLabel(), nullptr);
        const Label& l = *t->textLabel();
        EXPECT_EQ(l.text(), "Mono");
        EXPECT_EQ(l.font(), Font("Futura", 10));
        EXPECT_EQ(l.textAlignment(), k.text);
        EXPECT_EQ(l.textColor(), k.colour);
        EXPECT_EQ(l.highlightedTextColor(), k.highlighted);
        EXPECT_EQ(t->imageView()->frame(), k.imageFrame);
        EXPECT_EQ(l.frame(), k.textFrame);
        // Every new toggle starts off.
        EXPECT_FALSE(t->isOn());
    }
    // Without a title no label is made, whatever the alignment.
    for (int alignment : {0, 1, 2})
        EXPECT_EQ(Y3UIFactory::generateToggleButtonAt(Rect{0, 0, 80, 20}, std::nullopt, alignment)->textLabel(),
                  nullptr)
            << "no text, no label";
}

// The tiny switch and envelope-select buttons have empty image names and show only centred, kerned
// text: olive normally and lime when highlighted.
TEST_F(Y3UIFactoryTest, TinyButtonsAndEnvelopeButton) {
    auto sw = Y3UIFactory::generateTinySwitchButtonAt(Rect{0, 0, 40, 16}, "LFO");
    auto sel = Y3UIFactory::generateTinyEnvelopeSelectButtonAt(Rect{0, 0, 40, 16}, "LFO");
    for (const auto& t : {sw, sel}) {
        EXPECT_EQ(t->onImage(), "");
        EXPECT_EQ(t->offImage(), "");
        const Label& l = *t->textLabel();
        EXPECT_EQ(l.attributedText().kerning, double(0.6f));
        EXPECT_EQ(l.text(), "LFO");
        EXPECT_EQ(l.font(), Font("Futura-Medium", 10));
        EXPECT_EQ(l.textColor(), kOlive);
        EXPECT_EQ(l.highlightedTextColor(), kLime);
        EXPECT_EQ(l.textAlignment(), TextAlignment::Centre);
        EXPECT_FALSE(t->isOn());
    }

    // The envelope button gets images of its own size: on is filled lime, and off is black inside
    // a lime outline. Its text is plain, unkerned and lime, turning black when highlighted.
    auto env = Y3UIFactory::generateTinyEnvelopeButtonAt(Rect{0, 0, 30, 14}, "EG");
    const Label& l = *env->textLabel();
    EXPECT_EQ(l.attributedText().kerning, 0.0) << "plain text";
    EXPECT_EQ(l.textColor(), kLime);
    EXPECT_EQ(l.highlightedTextColor(), Color::black());
    const Image on = imageNamed(env->onImage());
    const Image off = imageNamed(env->offImage());
    ASSERT_EQ(on.size(), (Size{30, 14}));
    ASSERT_EQ(off.size(), (Size{30, 14}));
    const int cx = on.pixelWidth() / 2, cy = on.pixelHeight() / 2;
    EXPECT_TRUE(near(on.pixel(cx, cy), kLime)) << "on: lit fill";
    EXPECT_TRUE(near(off.pixel(cx, cy), Color::black())) << "off: black fill";
    EXPECT_TRUE(near(off.pixel(0, cy), kLime)) << "off: lit outline";
}

// The group frame is 15 percent white with a corner radius of 6; the subgroup frame has square
// corners.
TEST_F(Y3UIFactoryTest, LabelsAndFrames) {
    auto group = Y3UIFactory::generateGroupFrameAt(Rect{5, 5, 200, 100});
    EXPECT_EQ(group->backgroundColor(), Color(1, 1, 1, double(0.15f)));
    EXPECT_EQ(group->layer().cornerRadius, 6);
    EXPECT_EQ(Y3UIFactory::generateSubgroupFrameAt(Rect{0, 0, 10, 10})->layer().cornerRadius, 0);

    // The group title is a view with a fifth-black veil holding one label. The label is inset 12
    // points from the left, so it is 200 - 12 = 188 wide, in near-white Futura 14 kerned 0.6.
    auto title = Y3UIFactory::generateGroupTitleAt(Rect{0, 0, 200, 24}, "FILTER");
    EXPECT_EQ(title->backgroundColor(), Color(0, 0, 0, double(0.2f)));
    ASSERT_EQ(title->subviews().size(), 1u);
    auto* tl = dynamic_cast<Label*>(title->subviews()[0].get());
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->frame(), (Rect{12, 0, 188, 24}));
    EXPECT_EQ(tl->font(), Font("Futura", 14));
    EXPECT_EQ(tl->textColor(), kTitleWhite);
    // Attributed text compares the text, the kerning and two optional attributes that are left
    // unset.
    EXPECT_EQ(tl->attributedText(), (AttributedText{"FILTER", double(0.6f), std::nullopt, std::nullopt}));

    auto sub = Y3UIFactory::generateSubgroupTitleAt(Rect{0, 0, 100, 16}, "ENV");
    EXPECT_EQ(sub->font(), Font("Futura", 12));
    EXPECT_EQ(sub->textAlignment(), TextAlignment::Centre);
    EXPECT_EQ(sub->attributedText().kerning, double(0.6f));

    // Function labels are Futura 10, kerned 0.5 and left-aligned. As the gray and global labels
    // show, the alignment argument maps 1 to centre and 2 to right.
    auto fn = Y3UIFactory::generateFunctionLabelAt(Rect{0, 0, 60, 12}, "Cutoff");
    EXPECT_EQ(fn->font(), Font("Futura", 10));
    EXPECT_EQ(fn->numberOfLines(), 0);
    EXPECT_EQ(fn->textAlignment(), TextAlignment::Left);
    EXPECT_EQ(fn->attributedText(), (AttributedText{"Cutoff", double(0.5f), std::nullopt, std::nullopt}));
    auto gray = Y3UIFactory::generateGrayFunctionLabelAt(Rect{0, 0, 60, 12}, "Cutoff", 2);
    EXPECT_EQ(gray->textColor(), Color(1, 1, 1, double(0.6f)));
    EXPECT_EQ(gray->textAlignment(), TextAlignment::Right);
    EXPECT_EQ(gray->attributedText().kerning, double(0.5f));
    auto global = Y3UIFactory::generateGlobalLabelAt(Rect{0, 0, 60, 12}, "Tempo", 1);
    EXPECT_EQ(global->font(), Font("Futura", 12));
    EXPECT_EQ(global->textAlignment(), TextAlignment::Centre);

    // The four letters are 22 points wide and step by 21, overlapping by one point, so 3 * 21 + 22
    // fills the 85-point width.
    auto adsr = Y3UIFactory::generateADSRLabelAt(Rect{0, 0, 85, 12});
    ASSERT_EQ(adsr->subviews().size(), 4u);
    const char* letters[] = {"A", "D", "S", "R"};
    for (int i = 0; i < 4; ++i) {
        auto* l = dynamic_cast<Label*>(adsr->subviews()[i].get());
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->text(), letters[i]);
        EXPECT_EQ(l->frame(), (Rect{21.0 * i, 0, 22, 12}));
        EXPECT_EQ(l->textAlignment(), TextAlignment::Centre);
    }

    // The foot marker holds a 2-point line along the bottom, a 2-point line down the right side,
    // and an 80-wide right-aligned label. The label's x depends on the height: 115 at 20 points
    // and 118 at 15.
    struct Foot {
        double height, labelX;
    } feet[] = {{20, 120 - 5}, {15, 120 - 2}};
    for (const Foot& k : feet) {
        auto foot = Y3UIFactory::generateFootMarkerAt(Rect{0, 0, 200, k.height}, "EG1");
        ASSERT_EQ(foot->subviews().size(), 3u);
        EXPECT_EQ(foot->subviews()[0]->frame(), (Rect{0, k.height - 2, 200, 2}));
        EXPECT_EQ(foot->subviews()[1]->frame(), (Rect{198, 0, 2, k.height}));
        // The bottom line is drawn in the olive veil.
        EXPECT_EQ(foot->subviews()[0]->backgroundColor(), kOliveVeil);
        auto* l = dynamic_cast<Label*>(foot->subviews()[2].get());
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->frame(), (Rect{k.labelX, 0, 80, k.height})) << k.height;
        EXPECT_EQ(l->textAlignment(), TextAlignment::Right);
    }
}

// A titled button is a system button in the olive veil, with a lime title in Futura at the size
// passed in; the FX button ends up in Futura 14.
TEST_F(Y3UIFactoryTest, TitledButtons) {
    auto b = Y3UIFactory::generateTitledButtonAt(Rect{0, 0, 60, 24}, "INIT", 12.5f);
    EXPECT_EQ(b->buttonType(), Button::Type::System);
    EXPECT_EQ(b->backgroundColor(), kOliveVeil);
    EXPECT_EQ(b->titleLabel().font(), Font("Futura", 12.5));
    EXPECT_EQ(b->currentTitle(), "INIT");
    EXPECT_EQ(b->currentTitleColor(), kLime);
    EXPECT_EQ(Y3UIFactory::generateFxButtonAt(Rect{0, 0, 60, 24}, "FX")->titleLabel().font(), Font("Futura", 14))
        << "16 first, then replaced by 14";
}

// For an 80-point frame the knob has a hole radius of 24 and a Futura 16 label, and it starts at
// 96.
TEST_F(Y3UIFactoryTest, StyledValueControls) {
    auto knob = Y3UIFactory::generateRotaryKnobAt(Rect{0, 0, 80, 80});
    EXPECT_EQ(knob->holeRadius(), 24);
    EXPECT_EQ(knob->knobBackgroundColor(), kOliveVeil);
    EXPECT_EQ(knob->knobTipColor(), quotients(132, 177, 39, 1.0f));
    EXPECT_EQ(knob->knobColor(), kLime);
    EXPECT_EQ(knob->valueLabel()->font(), Font("Futura", 16));
    EXPECT_EQ(knob->value(), 96);

    // The slider rows fit a left value inset of half the width, truncated, and a bottom inset of
    // 16, with the track's top inset equal to the height minus 16. So 41 gives 20, and 36.5 gives
    // 20.5.
    struct SliderCase {
        Rect frame;
        EdgeInsets value, slider;
    } sliders[] = {
        {Rect{0, 0, 40, 30}, EdgeInsets{0, 20, 16, 0}, EdgeInsets{14, 0, 0, 0}},
        {Rect{0, 0, 41, 30}, EdgeInsets{0, 20, 16, 0}, EdgeInsets{14, 0, 0, 0}},
        {Rect{0, 0, 120, 36.5}, EdgeInsets{0, 60, 16, 0}, EdgeInsets{20.5, 0, 0, 0}},
    };
    for (const SliderCase& k : sliders) {
        auto s = Y3UIFactory::generateSliderAt(k.frame);
        EXPECT_EQ(s->valueInsets(), k.value) << k.frame.width();
        EXPECT_EQ(s->sliderInsets(), k.slider) << k.frame.width();
        EXPECT_EQ(s->label()->frame(), k.frame.inset(k.value)) << "the text takes the insets";
        EXPECT_EQ(s->backgroundView()->frame().y(), 1.5 + k.slider.top) << "the track sits in the bottom strip";
    }
    // A generated slider takes the house colours and a Futura 12 label that shows 96 from the
    // start.
    auto s = Y3UIFactory::generateSliderAt(Rect{0, 0, 100, 30});
    EXPECT_EQ(s->sliderBackgroundColor(), kOliveVeil);
    EXPECT_EQ(s->sliderColor(), kLime);
    EXPECT_EQ(s->sliderTipColor(), quotients(132, 177, 39, 1.0f));
    EXPECT_EQ(s->label()->font(), Font("Futura", 12));
    EXPECT_EQ(s->label()->text(), "96");

    // The traveler takes 60 percent of the width for its left value inset, rather than half as the
    // slider does, with the same bottom inset of 16 and track inset of 14. Its lower label fills
    // the remaining 41 by 14 from x 60.
    auto t = Y3UIFactory::generateTravelerAt(Rect{0, 0, 101, 30});
    EXPECT_EQ(t->valueInsets(), (EdgeInsets{0, 60, 16, 0})) << "101 * 0.6 truncated";
    EXPECT_EQ(t->sliderInsets(), (EdgeInsets{14, 0, 0, 0}));
    EXPECT_EQ(t->sliderBackgroundColor(), kOliveVeil);
    EXPECT_EQ(t->sliderColor(), kLime);
    EXPECT_EQ(t->lowerLabel()->font(), Font("Futura", 12));
    EXPECT_EQ(t->upperLabel()->font(), Font("Futura", 12));
    EXPECT_EQ(t->lowerLabel()->frame(), (Rect{60, 0, 41, 14}));

    // The slide value button uses the olive veil and a lime Futura 14 label, and it starts at 96.
    auto b = Y3UIFactory::generateSlideValueButtonAt(Rect{0, 0, 50, 30});
    EXPECT_EQ(b->buttonBackgroundColor(), kOliveVeil);
    EXPECT_EQ(b->label()->font(), Font("Futura", 14));
    EXPECT_EQ(b->label()->textColor(), kLime);
    EXPECT_EQ(b->value(), 96);
    EXPECT_EQ(b->label()->text(), "96");
}

// The factory's shared style object is read each time a control is made. A replaced knob colour
// therefore reaches a later slider's bar, and a replaced title colour a later title label, while
// the title's background is a fixed colour and does not change.
TEST_F(Y3UIFactoryTest, ReplacedStyleReachesLaterControlsButNotInlineColours) {
    Y3UIFactory& style = Y3UIFactory::shared();
    // The current colours are saved first and set back at the end. The checks in between are
    // EXPECT rather than ASSERT, so the restore runs even when they fail and later tests see the
    // house colours.
    const Color saved = style.knobColorObject();
    const Color savedTitle = style.titleLabelColorObject();
    style.setKnobColorObject(Color(1, 0, 0, 1));
    style.setTitleLabelColorObject(Color(0, 0, 1, 1));
    EXPECT_EQ(Y3UIFactory::generateSliderAt(Rect{0, 0, 40, 30})->sliderColor(), Color(1, 0, 0, 1));
    auto title = Y3UIFactory::generateGroupTitleAt(Rect{0, 0, 100, 20}, "AMP");
    EXPECT_EQ(title->backgroundColor(), Color(0, 0, 0, double(0.2f))) << "made inline";
    EXPECT_EQ(dynamic_cast<Label*>(title->subviews()[0].get())->textColor(), Color(0, 0, 1, 1));
    style.setKnobColorObject(saved);
    style.setTitleLabelColorObject(savedTitle);
}

}  // namespace
