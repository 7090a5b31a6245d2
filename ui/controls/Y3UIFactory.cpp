/*
 * Holds one lazily built style object and uses it to build views, labels, buttons and controls.
 * The object keeps a palette of colours, two fonts and two default toggle images. Every static
 * accessor goes through shared(), which creates and fills the object on first use. Button images
 * are drawn off-screen, registered under names made from their size and colours, and handed to
 * toggle buttons by name, so equal inputs map to one name. Generators only configure fresh
 * objects, and the caller places them.
 */
#include "ui/controls/Y3UIFactory.h"

#include "ui/controls/RotaryKnob.h"
#include "ui/controls/SlideValueButton.h"
#include "ui/controls/ToggleButton.h"
#include "ui/controls/Traveler.h"
#include "ui/controls/ValueSlider.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using platform::gfx::Context;
using platform::gfx::Image;
using platform::gfx::ImageContext;
using platform::ui::AttributedText;
using platform::ui::Button;
using platform::ui::Color;
using platform::ui::EdgeInsets;
using platform::ui::Font;
using platform::ui::Label;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::TextAlignment;
using platform::ui::View;

namespace {

// The style's colours are single-precision quotients of 255, and single-precision alphas.
Color rgb255(int r, int g, int b, float alpha) {
    // Each channel is divided in float and then widened, so 66 becomes the float nearest 66/255
    // rather than the double quotient.
    return Color(double(float(r) / 255.0f), double(float(g) / 255.0f), double(float(b) / 255.0f), double(alpha));
}

// The arguments are a grey level and an alpha, so whiteAlpha(0, 0.2) is black at 20 percent.
Color whiteAlpha(float white, float alpha) { return Color::grey(double(white), double(alpha)); }

TextAlignment alignmentOf(int alignment) {
    // 1 centres and 2 right-aligns. Every other number, 0 and negatives included, left-aligns.
    switch (alignment) {
    case 1:
        return TextAlignment::Centre;
    case 2:
        return TextAlignment::Right;
    default:
        return TextAlignment::Left;
    }
}

// The text again, with letter spacing over its whole length.
void kern(Label& label, const std::string& text, float kerning) {
    // Callers pass the text they already set, so the kerned form replaces it with the same
    // characters.
    label.setAttributedText(AttributedText{text, double(kerning), std::nullopt, std::nullopt});
}

// One device pixel in the context's user units: the thinnest line the target can show.
double hairline(Context& ctx) {
    double dx = 1.0, dy = 0.0;
    // Maps a one-unit horizontal device step into user space, so under a 2x scale this gives 0.5.
    // hypot keeps the length right under rotation, and a degenerate matrix giving zero falls back
    // to 1.
    cairo_device_to_user_distance(ctx.cairo(), &dx, &dy);
    const double w = std::hypot(dx, dy);
    return w > 0 ? w : 1.0;
}

std::string sizeText(Size s) {
    char buf[64];
    // %g drops trailing zeros, so 20 by 20 gives "20x20" and 20.5 by 20 gives "20.5x20".
    std::snprintf(buf, sizeof buf, "%gx%g", s.width, s.height);
    return buf;
}

std::string colourText(const Color& c) {
    // Each channel is clamped to 0..1 and rounded to 0..255, so opaque black reads "000000ff".
    // Eight hex digits plus the terminator fit the 16-byte buffer.
    auto byte = [](double v) { return unsigned(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
    return buf;
}

// Draws into an image at the screen's scale and names it, so image views can show it.
template <typename Draw>
Image namedImage(const std::string& name, Size size, Draw draw) {
    // Written as !(x > 0) so that zero, negative and NaN sizes all return an empty image without
    // drawing.
    if (!(size.width > 0) || !(size.height > 0))
        return {};
    ImageContext ic(size, platform::gfx::preferredImageScale(), false);
    draw(ic.context());
    Image made = ic.finish();
    // The caller gets the image as looked up under the name, not the local one.
    platform::gfx::registerImage(name, made);
    return platform::gfx::imageNamed(name);
}

}  // namespace

// ---- the shared instance ------------------------------------------------------------------------

std::unique_ptr<Y3UIFactory>& Y3UIFactory::instance() {
    // One pointer exists for the whole program, and it stays empty until ensureSingleton fills it.
    static std::unique_ptr<Y3UIFactory> shared;
    return shared;
}

void Y3UIFactory::ensureSingleton() {
    std::unique_ptr<Y3UIFactory>& ref = instance();
    // Every later call returns here, so the palette is set only once.
    if (ref)
        return;
    // The pointer is set before the fields. Drawing the default toggle images below calls
    // toggleButtonBackgroundColor, which goes through shared(). With the pointer already set, that
    // call returns at once instead of building a second factory, and the colour it reads has been
    // assigned above.
    ref.reset(new Y3UIFactory);
    Y3UIFactory& f = *ref;
    // The background colour is fully transparent, with alpha 0.
    f.m_backgroundColorObject = rgb255(32, 36, 41, 0.0f);
    f.m_transparentBackgroundColorObject = Color(1, 1, 1, double(0.15f));
    f.m_knobBackgroundColorObject = rgb255(66, 80, 52, 0.6f);
    f.m_knobTipColorObject = rgb255(132, 177, 39, 1.0f);
    f.m_knobColorObject = rgb255(216, 255, 134, 1.0f);
    f.m_envelopeBackgroundColorObject = rgb255(6, 7, 8, 0.4f);
    f.m_titleLabelColorObject = Color(1, 1, 1, double(0.9f));
    f.m_subgroupHeaderColorObject = rgb255(66, 80, 52, 0.6f);
    f.m_subgroupBackgroundColorObject = rgb255(20, 20, 20, 1.0f);
    f.m_subgroupDisableBackgroundColorObject = rgb255(7, 7, 7, 1.0f);
    f.m_toggleButtonBackgroundColorObject = rgb255(66, 80, 52, 0.6f);
    f.m_toggleButtonHighlitedTextColorObject = rgb255(216, 255, 134, 1.0f);
    f.m_toggleButtonTextColorObject = rgb255(66, 80, 52, 1.0f);
    f.m_functionLabelFontObject = Font("Futura", 12);
    f.m_menuHeaderFontObject = Font("HelveticaNeue", 16);
    // The two 20-point toggle images come drawn from the image folder; without them (no image
    // folder) they are drawn here, under the same names.
    auto defaultImage = [](const char* name, bool on) {
        // An image already registered under the name is used as it is.
        Image img = platform::gfx::imageNamed(name);
        if (!img.isEmpty())
            return img;
        // createToggleButtonImage registers its own size-named copy, and the result is registered
        // again under the default name so the lookup below finds it.
        Image made = createToggleButtonImage(Size{20, 20}, on);
        platform::gfx::registerImage(name, made);
        return platform::gfx::imageNamed(name);
    };
    f.m_toggleButtonDefaultOnImageObject = defaultImage(kDefaultOnImageName, true);
    f.m_toggleButtonDefaultOffImageObject = defaultImage(kDefaultOffImageName, false);
}

Y3UIFactory& Y3UIFactory::shared() {
    ensureSingleton();
    return *instance();
}

// Each accessor builds the factory on its first call and returns a copy of its field.
Color Y3UIFactory::backgroundColor() { return shared().m_backgroundColorObject; }
Color Y3UIFactory::transparentBackgroundColor() { return shared().m_transparentBackgroundColorObject; }
Color Y3UIFactory::knobBackgroundColor() { return shared().m_knobBackgroundColorObject; }
Color Y3UIFactory::knobTipColor() { return shared().m_knobTipColorObject; }
Color Y3UIFactory::knobColor() { return shared().m_knobColorObject; }
Color Y3UIFactory::envelopeBackgroundColor() { return shared().m_envelopeBackgroundColorObject; }
Color Y3UIFactory::titleLabelColor() { return shared().m_titleLabelColorObject; }
Color Y3UIFactory::subgroupHeaderColor() { return shared().m_subgroupHeaderColorObject; }
Color Y3UIFactory::subgroupBackgroundColor() { return shared().m_subgroupBackgroundColorObject; }
Color Y3UIFactory::subgroupDisableBackgroundColor() { return shared().m_subgroupDisableBackgroundColorObject; }
Color Y3UIFactory::toggleButtonBackgroundColor() { return shared().m_toggleButtonBackgroundColorObject; }
Color Y3UIFactory::toggleButtonHighlightedTextColor() { return shared().m_toggleButtonHighlitedTextColorObject; }
Color Y3UIFactory::toggleButtonTextColor() { return shared().m_toggleButtonTextColorObject; }
Font Y3UIFactory::functionLabelFont() { return shared().m_functionLabelFontObject; }
Font Y3UIFactory::menuHeaderFont() { return shared().m_menuHeaderFontObject; }
Image Y3UIFactory::toggleButtonDefaultOnImage() { return shared().m_toggleButtonDefaultOnImageObject; }
Image Y3UIFactory::toggleButtonDefaultOffImage() { return shared().m_toggleButtonDefaultOffImageObject; }

// ---- drawing --------------------------------------------------------------------------------------

void Y3UIFactory::drawToggleButton(Context& ctx, Size size, bool isOn) {
    const Rect r{0, 0, size.width, size.height};
    // save and restore leave the caller's colours and line width as they were.
    ctx.save();
    ctx.setStrokeColor(Color::black());
    ctx.setFillColor(toggleButtonBackgroundColor());
    ctx.setLineWidth(hairline(ctx));
    ctx.fillRect(r);
    ctx.strokeRect(r);
    if (isOn) {
        // In the on state, the whole rectangle is painted over the background and stroke in the
        // same colour as knobColor.
        ctx.setFillColor(rgb255(216, 255, 134, 1.0f));
        ctx.fillRect(r);
    }
    ctx.restore();
}

void Y3UIFactory::drawTinyButton(Context& ctx, Size size, const Color& stroke, const Color& fill) {
    ctx.save();
    ctx.setStrokeColor(stroke);
    ctx.setFillColor(fill);
    // A 2-unit stroke is centred on the image edge.
    ctx.setLineWidth(2);
    ctx.beginPath();
    ctx.addRect(Rect{0, 0, size.width, size.height});
    ctx.fillAndStrokePath();
    ctx.restore();
}

Image Y3UIFactory::createToggleButtonImage(Size size, bool isOn) {
    // For example, "Y3UIFactory.toggle.on.20x20". The same size and state always give the same
    // name.
    const std::string name = std::string("Y3UIFactory.toggle.") + (isOn ? "on." : "off.") + sizeText(size);
    return namedImage(name, size, [&](Context& ctx) { drawToggleButton(ctx, size, isOn); });
}

Image Y3UIFactory::createEnvelopeButtonImage(Size size, const Color& stroke, const Color& fill) {
    // Both colours go into the name as hex, so each pair of stroke and fill gets its own image.
    const std::string name =
        "Y3UIFactory.envelope." + sizeText(size) + "." + colourText(stroke) + "." + colourText(fill);
    return namedImage(name, size, [&](Context& ctx) { drawTinyButton(ctx, size, stroke, fill); });
}

// ---- generators -----------------------------------------------------------------------------------

std::shared_ptr<View> Y3UIFactory::generateGroupFrameAt(const Rect& frame) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(transparentBackgroundColor());
    // The frame gets rounded corners of radius 6.
    v->updateLayer([](platform::ui::LayerStyle& l) { l.cornerRadius = 6; });
    return v;
}

std::shared_ptr<View> Y3UIFactory::generateGroupTitleAt(const Rect& frame, const std::string& text) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(whiteAlpha(0.0f, 0.2f));
    // The text starts 12 points in from the title bar's left edge, and the bar is black at 20
    // percent.
    auto label = std::make_shared<Label>(Rect{12, 0, frame.width() - 12, frame.height()});
    label->setBackgroundColor(Color::clear());
    label->setFont(Font("Futura", 14));
    label->setTextColor(titleLabelColor());
    kern(*label, text, 0.6f);
    v->addSubview(label);
    return v;
}

std::shared_ptr<View> Y3UIFactory::generateSubgroupFrameAt(const Rect& frame) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(transparentBackgroundColor());
    return v;
}

std::shared_ptr<Label> Y3UIFactory::generateSubgroupTitleAt(const Rect& frame, const std::string& text) {
    auto label = std::make_shared<Label>(frame);
    label->setBackgroundColor(whiteAlpha(0.0f, 0.2f));
    label->setFont(Font("Futura", 12));
    label->setTextAlignment(TextAlignment::Centre);
    label->setTextColor(titleLabelColor());
    kern(*label, text, 0.6f);
    return label;
}

std::shared_ptr<View> Y3UIFactory::generateFootMarkerAt(const Rect& frame, const std::string& text) {
    const double w = frame.width(), h = frame.height();
    auto v = std::make_shared<View>(frame);
    // Two-point lines along the bottom and right edges form the corner mark.
    auto bottom = std::make_shared<View>(Rect{0, h - 2, w, 2});
    bottom->setBackgroundColor(toggleButtonBackgroundColor());
    auto right = std::make_shared<View>(Rect{w - 2, 0, 2, h});
    right->setBackgroundColor(toggleButtonBackgroundColor());
    // The label fills the last 80 points and is right-aligned.
    auto label = generateFunctionLabelAt(Rect{w - 80, 0, 80, h}, text, 2);
    // Moved left by half of what the marker's height leaves beside the font, in whole points.
    const float shift = std::trunc((float(h) - float(label->font().pointSize())) * 0.5f);
    const Rect lf = label->frame();
    label->setFrame(Rect{lf.x() - double(shift), lf.y(), lf.width(), lf.height()});
    v->addSubview(bottom);
    v->addSubview(right);
    v->addSubview(label);
    return v;
}

std::shared_ptr<Label> Y3UIFactory::generateFunctionLabelAt(const Rect& frame, const std::string& text,
                                                            int alignment) {
    auto label = std::make_shared<Label>(frame);
    label->setBackgroundColor(Color::clear());
    label->setFont(Font("Futura", 10));
    label->setNumberOfLines(0);
    // Plain text is set first and then replaced by the kerned form at 0.5.
    label->setText(text);
    label->setTextAlignment(alignmentOf(alignment));
    label->setTextColor(titleLabelColor());
    kern(*label, text, 0.5f);
    return label;
}

std::shared_ptr<Label> Y3UIFactory::generateGrayFunctionLabelAt(const Rect& frame, const std::string& text,
                                                                int alignment) {
    auto label = generateFunctionLabelAt(frame, text, alignment);
    // Kerning is applied again after the colour change, with the same text and spacing.
    label->setTextColor(whiteAlpha(1.0f, 0.6f));
    kern(*label, text, 0.5f);
    return label;
}

std::shared_ptr<Label> Y3UIFactory::generateGlobalLabelAt(const Rect& frame, const std::string& text, int alignment) {
    auto label = std::make_shared<Label>(frame);
    label->setBackgroundColor(Color::clear());
    label->setFont(Font("Futura", 12));
    label->setNumberOfLines(0);
    label->setText(text);
    label->setTextAlignment(alignmentOf(alignment));
    label->setTextColor(titleLabelColor());
    kern(*label, text, 0.5f);
    return label;
}

std::shared_ptr<View> Y3UIFactory::generateADSRLabelAt(const Rect& frame) {
    auto v = std::make_shared<View>(frame);
    const char* letters[] = {"A", "D", "S", "R"};
    // Labels 22 wide at a 21-point pitch start at 0, 21, 42 and 63, so neighbours overlap by one
    // point.
    for (int i = 0; i < 4; ++i)
        v->addSubview(generateFunctionLabelAt(Rect{21.0 * i, 0, 22, 12}, letters[i], 1));
    return v;
}

std::shared_ptr<Button> Y3UIFactory::generateTitledButtonAt(const Rect& frame, const std::string& text,
                                                            float fontSize) {
    auto b = std::make_shared<Button>(Button::Type::System, frame);
    b->setBackgroundColor(toggleButtonBackgroundColor());
    b->setUserInteractionEnabled(true);
    b->titleLabel().setFont(Font("Futura", double(fontSize)));
    b->setTitle(text);
    b->setTitleColor(knobColor());
    // The title is pushed 1.5 points down.
    b->setTitleEdgeInsets(EdgeInsets{1.5, 0, 0, 0});
    return b;
}

std::shared_ptr<Button> Y3UIFactory::generateFxButtonAt(const Rect& frame, const std::string& text) {
    auto b = generateTitledButtonAt(frame, text, 16.0f);
    // The 16-point font from generateTitledButtonAt is replaced by a 14-point one.
    b->titleLabel().setFont(Font("Futura", 14));
    return b;
}

std::shared_ptr<ToggleButton> Y3UIFactory::generateTinySwitchButtonAt(const Rect& frame, const std::string& text) {
    auto b = std::make_shared<ToggleButton>(frame);
    // With empty image names, these switches show only the kerned text.
    b->setOnImage("");
    b->setOffImage("");
    Label& label = *b->label();
    label.setFont(Font("Futura-Medium", 10));
    label.setHighlightedTextColor(toggleButtonHighlightedTextColor());
    label.setTextAlignment(TextAlignment::Centre);
    label.setTextColor(toggleButtonTextColor());
    kern(label, text, 0.6f);
    // The button is switched off once the label is configured.
    b->setIsOn(false);
    return b;
}

std::shared_ptr<ToggleButton> Y3UIFactory::generateTinyEnvelopeSelectButtonAt(const Rect& frame,
                                                                              const std::string& text) {
    // This builds the same switch as generateTinySwitchButtonAt.
    return generateTinySwitchButtonAt(frame, text);
}

std::shared_ptr<ToggleButton> Y3UIFactory::generateTinyEnvelopeButtonAt(const Rect& frame, const std::string& text) {
    auto b = std::make_shared<ToggleButton>(frame);
    const Size size = frame.size;
    // On shows a highlighted fill with a clear stroke, and off shows a highlighted stroke on
    // black. The label swaps the same way, with black text when highlighted.
    b->setOnImage(createEnvelopeButtonImage(size, Color::clear(), toggleButtonHighlightedTextColor()).name());
    b->setOffImage(createEnvelopeButtonImage(size, toggleButtonHighlightedTextColor(), Color::black()).name());
    Label& label = *b->label();
    label.setFont(Font("Futura-Medium", 10));
    label.setHighlightedTextColor(Color::black());
    label.setText(text);
    label.setTextAlignment(TextAlignment::Centre);
    label.setTextColor(toggleButtonHighlightedTextColor());
    b->setIsOn(false);
    return b;
}

std::shared_ptr<ToggleButton> Y3UIFactory::generateToggleButtonAt(const Rect& frame,
                                                                  const std::optional<std::string>& text,
                                                                  int alignment) {
    const double w = frame.width(), h = frame.height();
    auto b = std::make_shared<ToggleButton>(frame);
    // A height of exactly 20 uses the shared default images. Any other height draws h by h images,
    // so 24 gives "Y3UIFactory.toggle.on.24x24".
    if (h == 20) {
        b->setOnImage(toggleButtonDefaultOnImage().name());
        b->setOffImage(toggleButtonDefaultOffImage().name());
    } else {
        b->setOnImage(createToggleButtonImage(Size{h, h}, true).name());
        b->setOffImage(createToggleButtonImage(Size{h, h}, false).name());
    }
    // Without text, the button shows only the image.
    if (!text)
        return b;
    Label& label = *b->label();
    label.setFont(Font("Futura", 10));
    label.setText(*text);
    // Alignment 1 centres the text over the image. Any other value puts the image in an h-wide
    // square at the left, with the text 6 points to its right. For a 100 by 20 button, the image's
    // right inset is 80 and the text's left inset is 26.
    if (alignment == 1) {
        label.setHighlightedTextColor(Color::black());
        label.setTextAlignment(TextAlignment::Centre);
        label.setTextColor(toggleButtonHighlightedTextColor());
    } else {
        label.setHighlightedTextColor(toggleButtonHighlightedTextColor());
        label.setTextAlignment(TextAlignment::Left);
        label.setTextColor(toggleButtonTextColor());
        b->setImageEdgeInsets(EdgeInsets{0, 0, 0, w - h});
        b->setTextEdgeInsets(EdgeInsets{0, h + 6, 0, 0});
    }
    return b;
}

std::shared_ptr<RotaryKnob> Y3UIFactory::generateRotaryKnobAt(const Rect& frame) {
    auto k = std::make_shared<RotaryKnob>(frame);
    k->setHoleRadius(24);
    k->setKnobBackgroundColor(knobBackgroundColor());
    k->setKnobTipColor(knobTipColor());
    k->setKnobColor(knobColor());
    k->valueLabel()->setFont(Font("Futura", 16));
    // The knob starts at 96, the same as ValueSlider's default value, and its label font is set
    // before that.
    k->setValue(96);
    return k;
}

std::shared_ptr<ValueSlider> Y3UIFactory::generateSliderAt(const Rect& frame) {
    auto s = std::make_shared<ValueSlider>(frame);
    // The value text takes the right half, with its left edge at trunc(w / 2), above a 16-point
    // bottom strip.
    s->setValueInsets(EdgeInsets{0, std::trunc(frame.width() * 0.5), 16, 0});
    // The track keeps only the bottom 16 points. For a 120 by 40 frame the top inset is 24, and
    // the label sits in the top 24 points of the right half. The insets are set before valueLabel
    // is first called because prepareLabel reads them only once.
    s->setSliderInsets(EdgeInsets{double(float(frame.height()) - 16.0f), 0, 0, 0});
    s->setSliderBackgroundColor(knobBackgroundColor());
    s->setSliderColor(knobColor());
    s->setSliderTipColor(knobTipColor());
    s->valueLabel()->setFont(Font("Futura", 12));
    return s;
}

std::shared_ptr<Traveler> Y3UIFactory::generateTravelerAt(const Rect& frame) {
    auto t = std::make_shared<Traveler>(frame);
    // This matches the slider, except the value text starts at 60 percent of the width, truncated
    // in float, so 100 gives 60. No tip colour is set.
    t->setValueInsets(EdgeInsets{0, double(std::trunc(float(frame.width()) * 0.6f)), 16, 0});
    t->setSliderInsets(EdgeInsets{double(float(frame.height()) - 16.0f), 0, 0, 0});
    t->setSliderBackgroundColor(knobBackgroundColor());
    t->setSliderColor(knobColor());
    t->lowerValueLabel()->setFont(Font("Futura", 12));
    t->upperValueLabel()->setFont(Font("Futura", 12));
    return t;
}

std::shared_ptr<SlideValueButton> Y3UIFactory::generateSlideValueButtonAt(const Rect& frame) {
    auto b = std::make_shared<SlideValueButton>(frame);
    b->setButtonBackgroundColor(toggleButtonBackgroundColor());
    b->valueLabel()->setFont(Font("Futura", 14));
    b->valueLabel()->setTextColor(knobColor());
    // The button starts at 96, like the knob.
    b->setValue(96);
    return b;
}
