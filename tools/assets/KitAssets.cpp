// The images of the control kit: drawing functions and their rows of the manifest.

#include "tools/assets/Art.h"

#include <algorithm>
#include <cmath>

namespace assets {

using platform::gfx::Gradient;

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
void drawToggleOn(Context& ctx, const Frame& f) { drawToggle(ctx, f, true); }
void drawToggleOff(Context& ctx, const Frame& f) { drawToggle(ctx, f, false); }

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
        // name                            frame size (points)  patterns  skinned  drawing

        // Arc knob, toggle button and wheel.
        {"Wheel", {40, 100}, 128, false, drawWheel},
        {"KitToggleOn", {20, 20}, 1, false, drawToggleOn},
        {"KitToggleOff", {20, 20}, 1, false, drawToggleOff},

        // Style factory: the default toggle check squares.
        {"toggleButtonDefaultOnImage", {20, 20}, 1, false, drawFactoryToggleOn},
        {"toggleButtonDefaultOffImage", {20, 20}, 1, false, drawFactoryToggleOff},
    };
}

}  // namespace assets
