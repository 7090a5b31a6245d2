// The manifest of the generated images and the artwork of each.
//
// To add an image: write a drawing function `void drawX(Context&, const Frame&)` that paints one
// frame of frame.size points (frame.pattern of frame.patterns for a film strip, frame.skin for the
// colours), and add one row to the table at the end of this file: name, size of one frame in
// points, pattern count, whether it follows the skins. The generator draws it at 1x to 4x (and
// per skin), and the manifest it writes lists it, so the coverage tests see it.
//
// Film strips stack their frames from top to bottom; frame 0 (top) shows the highest value.

#include "tools/assets/Art.h"

#include "platform/gfx/Text.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace assets {

using platform::gfx::Font;
using platform::gfx::Gradient;
using platform::gfx::LineCap;
using platform::gfx::TextAlignment;
using platform::gfx::TextStyle;
using platform::gfx::VerticalAlignment;

namespace {

// --- Panel ---------------------------------------------------------------------------------------
// The page backgrounds are drawn with the panel's images (PanelAssets.cpp).

// --- Faders ----------------------------------------------------------------------------------------

// A fader cap seen from above: a dark moulded cap with grip ridges, a printed indicator line in
// the skin's accent colour, and the shadow it casts down and to the right.
void drawFaderThumb(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    Rect b = f.bounds();
    Rect cap{3, 3, b.width() - 7, b.height() - 8};
    softShadow(ctx, cap, 4, 3.5, Point{1.5, 2.5}, 0.55);
    ctx.save();
    ctx.clipToRoundedRect(cap, 4);
    ctx.drawLinearGradient(Gradient({{0.0, skin.capBody.shaded(0.28)}, {0.5, skin.capBody}, {1.0, skin.capBody.shaded(-0.4)}}),
                           Point{cap.x(), cap.y()}, Point{cap.x() + cap.width() * 0.3, cap.maxY()});
    // Grip ridges: a light and a dark line each, the light one above (lit from the top).
    for (int i = 0; i < 5; ++i) {
        double y = cap.y() + 5 + i * (cap.height() * 0.5 - 7) / 4.0;
        for (double yy : {y, cap.maxY() - (y - cap.y())}) {
            ctx.setStrokeColor(Color::white().withAlpha(0.22));
            ctx.setLineWidth(0.8);
            ctx.strokeLine(Point{cap.x() + 4, yy}, Point{cap.maxX() - 4, yy});
            ctx.setStrokeColor(Color::black().withAlpha(0.45));
            ctx.strokeLine(Point{cap.x() + 4, yy + 0.9}, Point{cap.maxX() - 4, yy + 0.9});
        }
    }
    // The indicator line across the middle.
    double mid = cap.midY();
    ctx.setFillColor(skin.accent.shaded(-0.3));
    ctx.fillRect(Rect{cap.x(), mid - 1.6, cap.width(), 3.2});
    ctx.setFillColor(skin.accent);
    ctx.fillRect(Rect{cap.x(), mid - 1.6, cap.width(), 2.2});
    ctx.restore();
    bevel(ctx, cap, 4, 1.2, 1.0);
    ctx.setStrokeColor(Color::black().withAlpha(0.6));
    ctx.setLineWidth(0.6);
    ctx.strokeRoundedRect(cap.inset(0.3, 0.3), 4);
}

// A fader well: a dark recessed plate with the slot and a printed scale either side.
void drawFaderTrack(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    Rect plate = b.inset(1, 1);
    ctx.save();
    ctx.clipToRoundedRect(plate, 5);
    ctx.drawLinearGradient(Gradient(Color::grey(0.09), Color::grey(0.16)), plate.origin, Point{plate.x(), plate.maxY()});
    ctx.restore();
    inset(ctx, plate, 5, 1.5, 1.0);
    // Scale: eleven ticks, longer at the ends and the middle.
    double top = plate.y() + 22, bottom = plate.maxY() - 22;
    for (int i = 0; i <= 10; ++i) {
        double y = std::round((top + (bottom - top) * i / 10.0) * f.scale) / f.scale + 0.5 / f.scale;
        double len = (i % 5 == 0) ? 7 : 4;
        ctx.setStrokeColor(Color::grey(0.86, i % 5 == 0 ? 0.95 : 0.7));
        ctx.setLineWidth(1.0);
        ctx.strokeLine(Point{plate.x() + 3, y}, Point{plate.x() + 3 + len, y});
        ctx.strokeLine(Point{plate.maxX() - 3 - len, y}, Point{plate.maxX() - 3, y});
    }
    // The slot.
    Rect slot{b.midX() - 2.5, plate.y() + 10, 5, plate.height() - 20};
    ctx.setFillColor(Color::black());
    ctx.fillRoundedRect(slot, 2.5);
    inset(ctx, slot, 2.5, 1.0, 1.0);
}

// --- Knob ----------------------------------------------------------------------------------------

// A knurled knob: the body's light stays put (top left) while the pointer turns through 270 degrees.
void drawKnob(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    Point c = b.centre();
    double rOuter = b.width() * 0.5 - 5;  // skirt
    double rCap = rOuter * 0.74;
    // Scale dots around the skirt.
    for (int i = 0; i <= 10; ++i) {
        double a = (135.0 + 27.0 * i) * M_PI / 180.0;
        Point p{c.x + std::cos(a) * (rOuter + 3), c.y + std::sin(a) * (rOuter + 3)};
        ctx.setFillColor(Color::grey(0.5));
        ctx.fillEllipse(Rect{p.x - 1.1, p.y - 1.1, 2.2, 2.2});
    }
    Rect skirt{c.x - rOuter, c.y - rOuter, 2 * rOuter, 2 * rOuter};
    softShadow(ctx, skirt, rOuter, 3.0, Point{1.5, 2.5}, 0.55);
    ctx.save();
    ctx.beginPath();
    ctx.addEllipse(skirt);
    ctx.clipToPath();
    ctx.drawLinearGradient(Gradient(Color::grey(0.32), Color::grey(0.06)), skirt.origin, Point{skirt.maxX(), skirt.maxY()});
    // Knurling: fine radial ridges on the skirt, lit on one side.
    double turn = (1.0 - f.position()) * 270.0;  // top frame: highest value
    for (int i = 0; i < 48; ++i) {
        double a = (i * 7.5 + turn) * M_PI / 180.0;
        double light = 0.5 + 0.5 * std::cos(a + M_PI * 0.75);
        ctx.setStrokeColor(Color::grey(light > 0.5 ? 0.6 : 0.0, 0.25 + 0.25 * std::abs(light - 0.5)));
        ctx.setLineWidth(0.7);
        ctx.strokeLine(Point{c.x + std::cos(a) * rCap, c.y + std::sin(a) * rCap},
                       Point{c.x + std::cos(a) * rOuter, c.y + std::sin(a) * rOuter});
    }
    ctx.restore();
    // Cap: brushed-looking radial shading, lit from the top left.
    Rect capR{c.x - rCap, c.y - rCap, 2 * rCap, 2 * rCap};
    softShadow(ctx, capR, rCap, 1.5, Point{0.6, 1.0}, 0.5);
    ctx.save();
    ctx.beginPath();
    ctx.addEllipse(capR);
    ctx.clipToPath();
    ctx.drawRadialGradient(Gradient({{0.0, Color::grey(0.42)}, {0.7, Color::grey(0.2)}, {1.0, Color::grey(0.1)}}),
                           Point{c.x - rCap * 0.45, c.y - rCap * 0.5}, 0, c, rCap * 1.2);
    // A soft specular arc near the lit edge.
    ctx.drawLinearGradient(Gradient({{0.0, Color::white().withAlpha(0.22)}, {0.45, Color::white().withAlpha(0.0)}}),
                           capR.origin, Point{capR.maxX(), capR.maxY()});
    ctx.restore();
    bevel(ctx, capR, rCap, 1.0, 0.9);
    // Pointer: minimum at 135 degrees (lower left), maximum at 45 degrees (lower right), clockwise.
    double a = (135.0 + 270.0 * (1.0 - f.position())) * M_PI / 180.0;
    Point from{c.x + std::cos(a) * rCap * 0.25, c.y + std::sin(a) * rCap * 0.25};
    Point to{c.x + std::cos(a) * rOuter * 0.98, c.y + std::sin(a) * rOuter * 0.98};
    ctx.setLineCap(LineCap::Round);
    ctx.setLineWidth(2.6);
    ctx.setStrokeColor(Color::black().withAlpha(0.5));
    ctx.strokeLine(from + Point{0.5, 0.7}, to + Point{0.5, 0.7});
    ctx.setStrokeColor(Color::grey(0.96));
    ctx.strokeLine(from, to);
}

// --- Buttons ---------------------------------------------------------------------------------------

// A rectangular push button with a lamp window along its top; `lit` lights the lamp, `pressed`
// sinks the button (smaller shadow, darker face).
void pushButton(Context& ctx, const Frame& f, bool lit, bool pressed) {
    Rect b = f.bounds();
    double sink = pressed ? 1.2 : 0.0;
    Rect face{3, 3 + sink, b.width() - 7, b.height() - 8};
    // The hole in the panel the button sits in.
    Rect hole = Rect{3, 3, b.width() - 7, b.height() - 8}.inset(-1.5, -1.5);
    ctx.setFillColor(Color::black().withAlpha(0.55));
    ctx.fillRoundedRect(hole, 5.5);
    softShadow(ctx, face, 4, pressed ? 1.2 : 3.0, Point{pressed ? 0.5 : 1.5, pressed ? 0.8 : 2.5}, 0.5);
    ctx.save();
    ctx.clipToRoundedRect(face, 4);
    double shade = pressed ? -0.12 : 0.0;
    ctx.drawLinearGradient(Gradient(Color::grey(0.34).shaded(shade), Color::grey(0.14).shaded(shade)), face.origin,
                           Point{face.x() + face.width() * 0.25, face.maxY()});
    ctx.restore();
    bevel(ctx, face, 4, 1.2, pressed ? 0.6 : 1.0);
    // Lamp window.
    Rect lamp{face.x() + face.width() * 0.22, face.y() + 4, face.width() * 0.56, 4};
    Color amber = Color::fromRgb255(255, 120, 20);
    if (lit)
        glow(ctx, lamp.centre(), 2, face.width() * 0.45, amber.withAlpha(0.35));
    ctx.save();
    ctx.clipToRoundedRect(lamp, 2);
    if (lit)
        ctx.drawLinearGradient(Gradient({{0.0, Color::fromRgb255(255, 235, 190)}, {0.5, amber}, {1.0, amber.shaded(-0.3)}}),
                               lamp.origin, Point{lamp.x(), lamp.maxY()});
    else
        ctx.drawLinearGradient(Gradient(Color::fromRgb255(40, 22, 12), Color::fromRgb255(70, 40, 20)), lamp.origin,
                               Point{lamp.x(), lamp.maxY()});
    ctx.restore();
    inset(ctx, lamp, 2, 0.8, 0.8);
}

void drawButtonOff(Context& ctx, const Frame& f) { pushButton(ctx, f, false, false); }
void drawButtonOn(Context& ctx, const Frame& f) { pushButton(ctx, f, true, false); }
void drawButtonPressed(Context& ctx, const Frame& f) { pushButton(ctx, f, false, true); }

// --- Lamps -----------------------------------------------------------------------------------------

const Color kLedRed = Color::fromRgb255(255, 36, 24);
const Color kLedAmber = Color::fromRgb255(255, 150, 20);

void drawPowerLedOn(Context& ctx, const Frame& f) {
    ledDome(ctx, f.bounds().centre(), f.size.width * 0.24, kLedRed, true, f.size.width * 0.5);
}
void drawLedOff(Context& ctx, const Frame& f) {
    ledDome(ctx, f.bounds().centre(), f.size.width * 0.24, kLedRed, false, 0);
}
// The small LED is 10 x 8: the iPhone VCF page's LFO lamp stands just above the LFO fader.
void drawSmallLedOn(Context& ctx, const Frame& f) {
    double r = std::min(f.size.width, f.size.height) * 0.36;
    ledDome(ctx, f.bounds().centre(), r, kLedRed, true, r * 1.6);
}
void drawSmallLedOff(Context& ctx, const Frame& f) {
    ledDome(ctx, f.bounds().centre(), std::min(f.size.width, f.size.height) * 0.36, kLedRed, false, 0);
}
void drawLampOn(Context& ctx, const Frame& f) {
    ledDome(ctx, f.bounds().centre(), f.size.width * 0.26, kLedAmber, true, f.size.width * 0.5);
}

// --- Images the drawing layer's tests read back --------------------------------------------------

// Four quadrants: red top left, green top right, blue bottom left, white bottom right.
void drawTestQuadrants(Context& ctx, const Frame& f) {
    double w = f.size.width * 0.5, h = f.size.height * 0.5;
    const Color colors[] = {Color{1, 0, 0}, Color{0, 1, 0}, Color{0, 0, 1}, Color{1, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        ctx.setFillColor(colors[i]);
        ctx.fillRect(Rect{(i % 2) * w, (i / 2) * h, w, h});
    }
}

// A strip of solid frames: red, green, blue, then yellow.
void drawTestStrip(Context& ctx, const Frame& f) {
    const Color colors[] = {Color{1, 0, 0}, Color{0, 1, 0}, Color{0, 0, 1}, Color{1, 1, 0}};
    ctx.setFillColor(colors[f.pattern % 4]);
    ctx.fillRect(f.bounds());
}

}  // namespace

std::vector<AssetSpec> coreAssets() {
    return {
        // name                            frame size (points)  patterns  skinned  drawing
        {"Veldrin_Master_Slider", {36, 46}, 1, true, drawFaderThumb},
        {"Veldrin_Fader_Track", {40, 210}, 1, false, drawFaderTrack},
        {"Veldrin_Knob", {56, 56}, 64, false, drawKnob},
        {"Veldrin_Button_Off", {64, 34}, 1, false, drawButtonOff},
        {"Veldrin_Button_On", {64, 34}, 1, false, drawButtonOn},
        {"Veldrin_Button_Pressed", {64, 34}, 1, false, drawButtonPressed},
        {"Veldrin_Power_LED_On", {28, 28}, 1, false, drawPowerLedOn},
        {"Veldrin_LED_Off", {28, 28}, 1, false, drawLedOff},
        {"SmallLEDOn", {10, 8}, 1, false, drawSmallLedOn},
        {"SmallLEDOff", {10, 8}, 1, false, drawSmallLedOff},
        {"LampOn", {20, 20}, 1, false, drawLampOn},
        {"gfx_test_quadrants", {8, 8}, 1, false, drawTestQuadrants},
        {"gfx_test_strip", {6, 5}, 4, false, drawTestStrip},
    };
}

const std::vector<AssetSpec>& assetTable() {
    static const std::vector<AssetSpec> table = [] {
        std::vector<AssetSpec> all;
        for (auto rows : {coreAssets(), kitAssets(), panelAssets(), topBarAssets(), performanceAssets(),
                          programsAssets(), infoAssets()})
            all.insert(all.end(), rows.begin(), rows.end());
        return all;
    }();
    return table;
}

}  // namespace assets
