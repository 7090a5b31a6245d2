// The images of the control kit: drawing functions and their rows of the manifest.

#include "tools/assets/Art.h"

#include "platform/gfx/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace assets {

namespace {

using platform::gfx::Font;
using platform::gfx::Gradient;
using platform::gfx::LineCap;
using platform::gfx::TextAlignment;
using platform::gfx::TextStyle;

void kitLabel(Context& ctx, std::string_view text, const Rect& r, double size, const Color& color) {
    TextStyle s;
    s.font = Font("Helvetica-Bold", size);
    s.color = color;
    s.alignment = TextAlignment::Centre;
    s.verticalAlignment = platform::gfx::VerticalAlignment::Centre;
    s.truncation = platform::gfx::Truncation::None;
    platform::gfx::drawText(ctx, text, r, s);
}

const Color kKitAccent = Color::fromRgb255(255, 120, 24);

// --- Faders ------------------------------------------------------------------------------------

// A long fader cap: a moulded body lit from the top left, a chamfer top and bottom, a white
// indicator line across the middle and the shadow it casts down and right.
void drawKitFaderThumb(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    Rect cap{2, 1.5, b.width() - 5, b.height() - 4};
    softShadow(ctx, cap, 2.5, 2.0, Point{1.2, 1.6}, 0.6);
    ctx.save();
    ctx.clipToRoundedRect(cap, 2.5);
    ctx.drawLinearGradient(Gradient({{0.0, Color::grey(0.48)}, {0.18, Color::grey(0.30)}, {0.55, Color::grey(0.17)},
                                     {0.82, Color::grey(0.10)}, {1.0, Color::grey(0.05)}}),
                           cap.origin, Point{cap.x(), cap.maxY()});
    // The indicator line, printed white with a dark bed.
    double mid = std::round(cap.midY() * f.scale) / f.scale;
    ctx.setFillColor(Color::black().withAlpha(0.6));
    ctx.fillRect(Rect{cap.x(), mid - 1.2, cap.width(), 2.4});
    ctx.setFillColor(Color::grey(0.97));
    ctx.fillRect(Rect{cap.x(), mid - 0.8, cap.width(), 1.3});
    ctx.restore();
    bevel(ctx, cap, 2.5, 1.0, 1.0);
    ctx.setStrokeColor(Color::black().withAlpha(0.7));
    ctx.setLineWidth(0.6);
    ctx.strokeRoundedRect(cap.inset(0.3, 0.3), 2.5);
}

// A small switch lever: a bright metal tab with an accent stripe.
void drawKitSwitchThumb(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    Rect tab{1.5, 1.5, b.width() - 4, b.height() - 4};
    softShadow(ctx, tab, 2, 1.6, Point{1.0, 1.4}, 0.6);
    ctx.save();
    ctx.clipToRoundedRect(tab, 2);
    ctx.drawLinearGradient(Gradient(Color::grey(0.92), Color::grey(0.55)), tab.origin, Point{tab.x(), tab.maxY()});
    ctx.setFillColor(kKitAccent);
    ctx.fillRect(Rect{tab.x(), tab.midY() - 1, tab.width(), 2});
    ctx.restore();
    bevel(ctx, tab, 2, 0.8, 1.0);
    ctx.setStrokeColor(Color::black().withAlpha(0.6));
    ctx.setLineWidth(0.5);
    ctx.strokeRoundedRect(tab, 2);
}

// The slot a kit fader runs in (for screens that have no photographed panel behind it): a
// recessed plate, the slot and a printed scale of eleven ticks.
void drawKitFaderSlot(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    Rect plate = b.inset(1, 1);
    ctx.save();
    ctx.clipToRoundedRect(plate, 4);
    ctx.drawLinearGradient(Gradient(Color::grey(0.10), Color::grey(0.18)), plate.origin, Point{plate.x(), plate.maxY()});
    ctx.restore();
    inset(ctx, plate, 4, 1.4, 1.0);
    double top = plate.y() + 8, bottom = plate.maxY() - 8;
    for (int i = 0; i <= 10; ++i) {
        double y = std::round((top + (bottom - top) * i / 10.0) * f.scale) / f.scale + 0.5 / f.scale;
        double len = (i % 5 == 0) ? 6 : 3.5;
        ctx.setStrokeColor(Color::grey(0.85, i % 5 == 0 ? 0.95 : 0.65));
        ctx.setLineWidth(1.0 / f.scale * (i % 5 == 0 ? 2 : 1.4));
        ctx.strokeLine(Point{plate.x() + 3, y}, Point{plate.x() + 3 + len, y});
        ctx.strokeLine(Point{plate.maxX() - 3 - len, y}, Point{plate.maxX() - 3, y});
    }
    Rect slot{b.midX() - 2, plate.y() + 5, 4, plate.height() - 10};
    ctx.setFillColor(Color::black());
    ctx.fillRoundedRect(slot, 2);
    inset(ctx, slot, 2, 0.8, 1.0);
}

// --- Wheel -------------------------------------------------------------------------------------

// A spring-loaded wheel seen through its slot: a rubber drum whose ribs and centre mark roll
// with the frame (top frame: the wheel pushed fully up).
void drawKitWheel(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    Rect well = b.inset(1, 1);
    ctx.setFillColor(Color::black());
    ctx.fillRoundedRect(well, 4);
    Rect drum = well.inset(3, 3);
    ctx.save();
    ctx.clipToRoundedRect(drum, 3);
    // Cylinder shading: bright across the middle, dark at the top and bottom edges.
    ctx.drawLinearGradient(Gradient({{0.0, Color::grey(0.03)}, {0.3, Color::grey(0.22)}, {0.45, Color::grey(0.30)},
                                     {0.7, Color::grey(0.16)}, {1.0, Color::grey(0.02)}}),
                           drum.origin, Point{drum.x(), drum.maxY()});
    // Ribs: angles on the drum map to heights by the sine; the drum turns 100 degrees over the strip.
    const double turn = (0.5 - f.position()) * 100.0;
    const double r = drum.height() * 0.5, cy = drum.midY();
    for (int i = -30; i <= 30; ++i) {
        double a = (i * 9.0 + turn) * M_PI / 180.0;
        if (std::abs(a) >= M_PI / 2)
            continue;
        double y = cy + std::sin(a) * r;
        double shade = std::cos(a);
        ctx.setStrokeColor(Color::grey(0.05 + 0.45 * shade * (a < 0 ? 1.0 : 0.6), 0.9));
        ctx.setLineWidth(std::max(0.4, 1.2 * shade));
        ctx.strokeLine(Point{drum.x() + 1, y}, Point{drum.maxX() - 1, y});
    }
    // The centre mark, an accent line that rolls with the drum.
    double a = turn * M_PI / 180.0;
    if (std::abs(a) < M_PI / 2) {
        double y = cy + std::sin(a) * r;
        ctx.setFillColor(kKitAccent.withAlpha(0.4 + 0.6 * std::cos(a)));
        ctx.fillRect(Rect{drum.x(), y - 1.5 * std::cos(a), drum.width(), 3 * std::cos(a)});
    }
    ctx.restore();
    inset(ctx, well, 4, 1.2, 1.0);
}

// --- Picture fader (a transpose selector) -------------------------------------------------------

// A rotary-style window showing a transpose amount; one image per value.
void transposeWindow(Context& ctx, const Frame& f, int amount) {
    Rect b = f.bounds();
    Rect face = b.inset(2, 2);
    softShadow(ctx, face, 6, 2.5, Point{1.2, 2.0}, 0.55);
    ctx.save();
    ctx.clipToRoundedRect(face, 6);
    ctx.drawLinearGradient(Gradient(Color::grey(0.26), Color::grey(0.08)), face.origin, Point{face.x(), face.maxY()});
    ctx.restore();
    bevel(ctx, face, 6, 1.2, 1.0);
    Rect window = face.inset(5, 7);
    ctx.setFillColor(Color::fromRgb255(16, 10, 6));
    ctx.fillRoundedRect(window, 3);
    inset(ctx, window, 3, 1.0, 1.0);
    char sign[16];
    std::snprintf(sign, sizeof sign, "%+d", amount);  // "+3", "-2"; zero is written plain
    const std::string text = amount == 0 ? std::string("0") : std::string(sign);
    Color lit = amount == 0 ? Color::grey(0.9) : kKitAccent;
    kitLabel(ctx, text, window, window.height() * 0.62, lit);
    // Up and down arrows printed on the bezel.
    ctx.setFillColor(Color::grey(0.75));
    for (int dir : {-1, 1}) {
        double y = dir < 0 ? face.y() + 3.5 : face.maxY() - 3.5;
        ctx.beginPath();
        ctx.moveTo(Point{face.midX() - 3, y - dir * 1.5});
        ctx.lineTo(Point{face.midX() + 3, y - dir * 1.5});
        ctx.lineTo(Point{face.midX(), y + dir * 1.5});
        ctx.closePath();
        ctx.fillPath();
    }
}
template <int Amount>
void drawKitTranspose(Context& ctx, const Frame& f) {
    transposeWindow(ctx, f, Amount);
}

// --- Buttons -----------------------------------------------------------------------------------

// A square illuminated button: a dark cap with a lens that glows when on.
void kitButton(Context& ctx, const Frame& f, bool on) {
    Rect b = f.bounds();
    Rect hole = b.inset(1, 1);
    ctx.setFillColor(Color::black().withAlpha(0.6));
    ctx.fillRoundedRect(hole, 5);
    Rect cap{3, 3, b.width() - 7, b.height() - 7};
    softShadow(ctx, cap, 4, on ? 1.6 : 2.6, Point{1.2, 2.0}, 0.55);
    ctx.save();
    ctx.clipToRoundedRect(cap, 4);
    ctx.drawLinearGradient(Gradient(Color::grey(on ? 0.30 : 0.34), Color::grey(on ? 0.12 : 0.14)), cap.origin,
                           Point{cap.x() + cap.width() * 0.2, cap.maxY()});
    ctx.restore();
    bevel(ctx, cap, 4, 1.1, on ? 0.7 : 1.0);
    Rect lens{cap.x() + cap.width() * 0.2, cap.y() + cap.height() * 0.34, cap.width() * 0.6, cap.height() * 0.32};
    if (on)
        glow(ctx, lens.centre(), 2, cap.width() * 0.5, kKitAccent.withAlpha(0.45));
    ctx.save();
    ctx.clipToRoundedRect(lens, lens.height() / 2);
    if (on)
        ctx.drawLinearGradient(Gradient({{0.0, Color::fromRgb255(255, 236, 200)}, {0.5, kKitAccent}, {1.0, kKitAccent.shaded(-0.3)}}),
                               lens.origin, Point{lens.x(), lens.maxY()});
    else
        ctx.drawLinearGradient(Gradient(Color::fromRgb255(44, 24, 12), Color::fromRgb255(78, 44, 22)), lens.origin,
                               Point{lens.x(), lens.maxY()});
    ctx.restore();
    inset(ctx, lens, lens.height() / 2, 0.8, 0.9);
}
void drawKitButtonOff(Context& ctx, const Frame& f) { kitButton(ctx, f, false); }
void drawKitButtonOn(Context& ctx, const Frame& f) { kitButton(ctx, f, true); }

// A pressure pad as a film strip: the top frame at rest, each further frame pressed deeper (the
// face sinks, its shadow shrinks and a ring of light grows from the centre).
void drawKitPushPad(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    const double depth = f.position();
    ctx.setFillColor(Color::black().withAlpha(0.65));
    ctx.fillRoundedRect(b.inset(1, 1), 8);
    Rect face = b.inset(4, 4).offset(0, depth * 1.5);
    softShadow(ctx, face, 7, 3.0 * (1 - depth) + 0.6, Point{1.2 * (1 - depth), 2.2 * (1 - depth) + 0.3}, 0.6);
    ctx.save();
    ctx.clipToRoundedRect(face, 7);
    ctx.drawRadialGradient(Gradient(Color::grey(0.36 - 0.1 * depth), Color::grey(0.12 - 0.04 * depth)),
                           Point{face.x() + face.width() * 0.35, face.y() + face.height() * 0.3}, 0, face.centre(),
                           face.width() * 0.8);
    if (depth > 0)
        glow(ctx, face.centre(), 2, face.width() * (0.15 + 0.4 * depth), kKitAccent.withAlpha(0.25 + 0.5 * depth));
    ctx.restore();
    bevel(ctx, face, 7, 1.2, 1.0 - 0.5 * depth);
    // A printed ring that fills as the pad is pressed.
    ctx.setLineWidth(2.0);
    ctx.setLineCap(LineCap::Round);
    ctx.setStrokeColor(Color::grey(0.55, 0.8));
    Point c = face.centre();
    double r = face.width() * 0.28;
    ctx.beginPath();
    ctx.arc(c, r, 0, 2 * M_PI);
    ctx.strokePath();
    if (depth > 0) {
        ctx.setStrokeColor(kKitAccent);
        ctx.beginPath();
        ctx.arc(c, r, -M_PI / 2, -M_PI / 2 + 2 * M_PI * depth);
        ctx.strokePath();
    }
}

}  // namespace

namespace {

// --- Arc knob, toggle button and wheel ---------------------------------------------------------

// The performance wheel: a ribbed rubber cylinder in a dark slot, seen from the front, rolling
// about a horizontal axis. Frame 0 (top) shows the wheel turned fully up (the maximum); the
// white index line rides with the rotation.
void drawWheel(Context& ctx, const Frame& f) {
    const Rect b = f.bounds();
    // The slot in the panel.
    ctx.setFillColor(Color(0.05, 0.05, 0.055));
    ctx.fillRoundedRect(b, 5);
    inset(ctx, b, 5, 1.5, 0.6);
    const Rect drum = b.inset(5, 3);
    const double cy = drum.midY();
    const double radius = drum.height() / 2.0;
    // Shading of the cylinder: bright where it faces the light (slightly above the middle).
    ctx.save();
    ctx.addRoundedRect(drum, 3);
    ctx.clipToPath();
    ctx.drawLinearGradient(Gradient({{0.0, Color(0.04, 0.04, 0.045)},
                                     {0.38, Color(0.30, 0.30, 0.32)},
                                     {0.55, Color(0.22, 0.22, 0.24)},
                                     {1.0, Color(0.02, 0.02, 0.025)}}),
                           Point{drum.x(), drum.y()}, Point{drum.x(), drum.maxY()});
    // Ribs every 9 degrees of the drum, moving with the rotation; seen edge-on near the ends.
    const double turn = (1.0 - 2.0 * f.position()) * 1.05;  // radians, +-60 degrees
    const double step = M_PI / 20.0;
    for (double a = -M_PI / 2 + std::fmod(turn, step); a < M_PI / 2; a += step) {
        const double y = cy - radius * std::sin(a);
        const double facing = std::cos(a);  // 1 facing the viewer, 0 at the edge
        ctx.setStrokeColor(Color(0, 0, 0, 0.55 * facing + 0.1));
        ctx.setLineWidth(std::max(0.5 / f.scale, 1.3 * facing));
        ctx.strokeLine({drum.x(), y}, {drum.maxX(), y});
        ctx.setStrokeColor(Color(1, 1, 1, 0.10 * facing));
        ctx.setLineWidth(0.5);
        ctx.strokeLine({drum.x(), y - 1.0}, {drum.maxX(), y - 1.0});
    }
    // The index line at the drum's zero mark.
    if (std::fabs(turn) < M_PI / 2) {
        const double y = cy - radius * std::sin(turn);
        const double facing = std::cos(turn);
        ctx.setStrokeColor(Color(0.95, 0.95, 0.92, 0.35 + 0.65 * facing));
        ctx.setLineWidth(std::max(0.75, 2.5 * facing));
        ctx.strokeLine({drum.x() + 2, y}, {drum.maxX() - 2, y});
    }
    ctx.restore();
    // Edge light along the top of the slot's rim.
    ctx.setStrokeColor(Color(1, 1, 1, 0.12));
    ctx.setLineWidth(1);
    ctx.strokeLine({b.x() + 5, b.maxY() - 0.5}, {b.maxX() - 5, b.maxY() - 0.5});
}

// A square latching key: olive when off, a lit lime cap when on.
void drawToggle(Context& ctx, const Frame& f, bool on) {
    const Rect b = f.bounds().inset(1.5, 1.5);
    softShadow(ctx, b, 2.5, 2.0, Point{0.6, 1.0}, 0.55);
    const Color body = on ? Color(216 / 255.0, 1.0, 134 / 255.0) : Color(66 / 255.0, 80 / 255.0, 52 / 255.0);
    ctx.save();
    ctx.addRoundedRect(b, 2.5);
    ctx.clipToPath();
    ctx.drawLinearGradient(Gradient(body.shaded(0.18), body.shaded(on ? -0.12 : -0.3)), b.origin,
                           Point{b.x(), b.maxY()});
    ctx.restore();
    if (on)
        glow(ctx, b.centre(), b.width() * 0.25, b.width() * 0.7, Color(216 / 255.0, 1.0, 134 / 255.0, 0.35));
    ctx.setStrokeColor(Color(0, 0, 0, 1));
    ctx.setLineWidth(1.0);
    ctx.strokeRoundedRect(b, 2.5);
    bevel(ctx, b.inset(0.5, 0.5), 2.0, 1.0, on ? 0.35 : 0.5);
}
void drawKitToggleOn(Context& ctx, const Frame& f) { drawToggle(ctx, f, true); }
void drawKitToggleOff(Context& ctx, const Frame& f) { drawToggle(ctx, f, false); }


// --- Style factory -------------------------------------------------------------------------------

// The style factory's default 20-point check squares, drawn as the factory draws other sizes at
// run time: the toggle olive, a one-pixel black outline, and the lit lime over it when on.
void drawFactoryToggle(Context& ctx, const Frame& f, bool on) {
    const Rect r = f.bounds();
    ctx.setFillColor(Color(66 / 255.0, 80 / 255.0, 52 / 255.0, 0.6));
    ctx.fillRect(r);
    ctx.setStrokeColor(Color(0, 0, 0, 1));
    ctx.setLineWidth(1.0 / f.scale);
    ctx.strokeRect(r);
    if (on) {
        ctx.setFillColor(Color(216 / 255.0, 1.0, 134 / 255.0, 1.0));
        ctx.fillRect(r);
    }
}
void drawFactoryToggleOn(Context& ctx, const Frame& f) { drawFactoryToggle(ctx, f, true); }
void drawFactoryToggleOff(Context& ctx, const Frame& f) { drawFactoryToggle(ctx, f, false); }

}  // namespace

std::vector<AssetSpec> kitAssets() {
    return {
        // name                  frame size (points)  patterns  skinned  drawing
        // --- faders, picture faders, buttons, push pad ---
        {"Kit_Fader_Thumb", {40, 22}, 1, false, drawKitFaderThumb},
        {"Kit_Switch_Thumb", {22, 12}, 1, false, drawKitSwitchThumb},
        {"Kit_Fader_Slot", {36, 140}, 1, false, drawKitFaderSlot},
        {"Kit_Wheel_Strip", {34, 100}, 25, false, drawKitWheel},
        {"Kit_Transpose_M2", {48, 48}, 1, false, drawKitTranspose<-2>},
        {"Kit_Transpose_M1", {48, 48}, 1, false, drawKitTranspose<-1>},
        {"Kit_Transpose_0", {48, 48}, 1, false, drawKitTranspose<0>},
        {"Kit_Transpose_P1", {48, 48}, 1, false, drawKitTranspose<1>},
        {"Kit_Transpose_P2", {48, 48}, 1, false, drawKitTranspose<2>},
        {"Kit_Button_Off", {48, 32}, 1, false, drawKitButtonOff},
        {"Kit_Button_On", {48, 32}, 1, false, drawKitButtonOn},
        {"Kit_Push_Pad", {56, 56}, 9, false, drawKitPushPad},
        // --- end of faders and buttons ---
        // --- wheel strip, toggle keys ---
        {"Wheel", {40, 100}, 128, false, drawWheel},
        {"Kit_Toggle_On", {20, 20}, 1, false, drawKitToggleOn},
        {"Kit_Toggle_Off", {20, 20}, 1, false, drawKitToggleOff},
        // --- end of wheel and toggles ---
        // Style factory: the default toggle check squares.
        {"toggleButtonDefaultOnImage", {20, 20}, 1, false, drawFactoryToggleOn},
        {"toggleButtonDefaultOffImage", {20, 20}, 1, false, drawFactoryToggleOff},
    };
}

}  // namespace assets
