/*
 * Holds the three skins and the shared painting helpers that the asset drawing functions call.
 * Each helper wraps its work in ctx.save()/ctx.restore(), so its clips, transforms, line settings
 * and sources do not reach the caller. Where a gradient needs per-stop alpha, or a surface needs
 * hairlines, the code uses the raw cairo handle from ctx.cairo(). panelSurface takes its texture
 * from a Grain seeded by the caller, so a given seed redraws the same texture. ledDome builds on
 * glow for its halo.
 */
#include "tools/assets/Art.h"

#include <cairo.h>

#include <cmath>

namespace assets {

using platform::gfx::Gradient;
using platform::gfx::GradientStop;

const std::vector<Skin>& skins() {
    // Built once on the first call. Each row gives name, suffix, panelLight, panelDark, brushed,
    // print, accent, capBody and cheek, in that order. Factory must stay first because neutralSkin
    // returns front(). Factory is the only brushed skin.
    static const std::vector<Skin> table = {
        // Factory: brushed aluminium, black print, orange accent, walnut cheeks.
        {"Factory", "", Color::fromRgb255(214, 216, 218), Color::fromRgb255(160, 163, 167), true,
         Color::fromRgb255(24, 24, 26), Color::fromRgb255(255, 92, 16), Color::fromRgb255(30, 30, 32),
         Color::fromRgb255(92, 52, 30)},
        // Rev1: anthracite paint, cream print, amber accent, black cheeks.
        {"Rev1", "_Rev1", Color::fromRgb255(62, 64, 68), Color::fromRgb255(34, 35, 38), false,
         Color::fromRgb255(240, 232, 208), Color::fromRgb255(255, 176, 40), Color::fromRgb255(22, 22, 24),
         Color::fromRgb255(18, 18, 20)},
        // Rev2: deep blue paint, white print, cyan accent, brushed steel caps, dark blue cheeks.
        {"Rev2", "_Rev2", Color::fromRgb255(40, 78, 120), Color::fromRgb255(18, 40, 68), false,
         Color::fromRgb255(246, 248, 252), Color::fromRgb255(70, 220, 255), Color::fromRgb255(150, 156, 164),
         Color::fromRgb255(14, 26, 44)},
    };
    return table;
}

// The table always holds three literal rows, so front() always has an element to return.
const Skin& neutralSkin() { return skins().front(); }

void softShadow(Context& ctx, const Rect& r, double radius, double blur, Point offset, double alpha) {
    // The shadow is always black, and only its alpha varies. Radius, blur and offset pass through
    // unchanged.
    ctx.fillShadow(r, radius, blur, offset, Color::black().withAlpha(alpha));
}

void glow(Context& ctx, Point centre, double innerRadius, double outerRadius, const Color& color) {
    ctx.save();
    ctx.beginPath();
    // The clip confines the radial fill to the disc of outerRadius, so nothing is painted outside
    // the glow.
    ctx.addEllipse(Rect{centre.x - outerRadius, centre.y - outerRadius, 2 * outerRadius, 2 * outerRadius});
    ctx.clipToPath();
    // Alpha falls from the colour's own alpha to 45% of it at 0.35, and reaches zero at the rim.
    Gradient g({{0.0, color.withAlpha(color.alpha)},
                {0.35, color.withAlpha(color.alpha * 0.45)},
                {1.0, color.withAlpha(0.0)}});
    // The gradient starts at half the inner radius. With innerRadius 4 and outerRadius 12, the
    // full colour sits within 2 points of the centre and fades out by 12.
    ctx.drawRadialGradient(g, centre, innerRadius * 0.5, centre, outerRadius);
    ctx.restore();
}

void panelSurface(Context& ctx, const Rect& r, const Skin& skin, unsigned seed) {
    ctx.save();
    ctx.clipToRect(r);
    // The end point uses maxX, not width. For r = (0, 0, 100, 50) the gradient runs from (0, 0) to
    // (35, 50), a steep diagonal from the lit top left.
    ctx.drawLinearGradient(Gradient(skin.panelLight, skin.panelDark), r.origin, Point{r.maxX() * 0.35, r.maxY()});
    // Each brushed line consumes exactly five next() values. Adding or reordering calls shifts
    // every later value and changes the texture for that seed.
    Grain grain(seed);
    cairo_t* cr = ctx.cairo();
    if (skin.brushed) {
        // Horizontal grain: many hairlines of slightly lighter or darker metal.
        int lines = static_cast<int>(r.height() * 3);
        cairo_set_line_width(cr, 0.5);
        for (int i = 0; i < lines; ++i) {
            // Line i falls somewhere inside its own band of height/lines. For a height of 40 there
            // are 120 lines, each inside a band of 1/3 point.
            double y = r.y() + (i + grain.next()) * r.height() / lines;
            double light = grain.next();
            double a = 0.025 + 0.06 * grain.next();
            // Both ends reach up to 20 points past the edge, pulled back by up to 30% of the
            // width. The clip trims whatever overhangs, so lines end at uneven places.
            double x0 = r.x() - 20 + grain.next() * r.width() * 0.3;
            double x1 = r.maxX() + 20 - grain.next() * r.width() * 0.3;
            // Grain values above 0.5 give a white line and the rest a black one. Alpha ranges over
            // 0.025 to 0.085.
            cairo_set_source_rgba(cr, light > 0.5 ? 1 : 0, light > 0.5 ? 1 : 0, light > 0.5 ? 1 : 0, a);
            cairo_move_to(cr, x0, y);
            cairo_line_to(cr, x1, y);
            cairo_stroke(cr);
        }
        // A broad sheen across the metal.
        ctx.drawLinearGradient(Gradient({{0.0, Color::white().withAlpha(0.0)},
                                         {0.45, Color::white().withAlpha(0.16)},
                                         {0.55, Color::white().withAlpha(0.0)},
                                         {1.0, Color::black().withAlpha(0.06)}}),
                               r.origin, Point{r.maxX(), r.maxY() * 0.6});
    } else {
        // Paint: a fine speckle, barely visible.
        int dots = static_cast<int>(r.width() * r.height() / 6);
        // There is one speckle per 6 square points. A 60 x 30 panel gets 300 half-point dots.
        for (int i = 0; i < dots; ++i) {
            double x = r.x() + grain.next() * r.width();
            double y = r.y() + grain.next() * r.height();
            double light = grain.next();
            cairo_set_source_rgba(cr, light > 0.5 ? 1 : 0, light > 0.5 ? 1 : 0, light > 0.5 ? 1 : 0, 0.035);
            cairo_rectangle(cr, x, y, 0.5, 0.5);
            cairo_fill(cr);
        }
        // The painted skins get a vertical overlay: lighter at the top, clear at the middle,
        // darker at the bottom.
        ctx.drawLinearGradient(Gradient({{0.0, Color::white().withAlpha(0.08)},
                                         {0.5, Color::white().withAlpha(0.0)},
                                         {1.0, Color::black().withAlpha(0.12)}}),
                               r.origin, Point{r.x(), r.maxY()});
    }
    // Ends the clip to r and discards the raw cairo sources set in the loops.
    ctx.restore();
}

void bevel(Context& ctx, const Rect& r, double radius, double width, double strength) {
    ctx.save();
    ctx.setLineWidth(width);
    // The stroke is centred on a rect inset by half its width, so the whole stroke lies inside r.
    // The corner radius shrinks to match but never goes below zero.
    Rect edge = r.inset(width * 0.5, width * 0.5);
    ctx.clipToRoundedRect(r, radius);
    ctx.beginPath();
    ctx.addRoundedRect(edge, std::max(0.0, radius - width * 0.5));
    // The stroke is coloured by a diagonal gradient: light top-left, dark bottom-right.
    ctx.clipToRoundedRect(r, radius);
    cairo_t* cr = ctx.cairo();
    // A raw cairo pattern lets each stop's alpha scale with strength. At strength 1 the gradient
    // runs from 0.75 white to 0.6 black, with a clear band between 0.45 and 0.55.
    cairo_pattern_t* p = cairo_pattern_create_linear(r.x(), r.y(), r.maxX(), r.maxY());
    cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, 0.75 * strength);
    cairo_pattern_add_color_stop_rgba(p, 0.45, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 0.55, 0, 0, 0, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.6 * strength);
    cairo_set_source(cr, p);
    cairo_stroke(cr);
    // cairo_set_source keeps its own reference, so destroying the pattern here does not affect the
    // stroke already made.
    cairo_pattern_destroy(p);
    ctx.restore();
}

void inset(Context& ctx, const Rect& r, double radius, double width, double strength) {
    ctx.save();
    ctx.clipToRoundedRect(r, radius);
    cairo_t* cr = ctx.cairo();
    ctx.setLineWidth(width);
    ctx.beginPath();
    ctx.addRoundedRect(r.inset(width * 0.5, width * 0.5), std::max(0.0, radius - width * 0.5));
    // The stops mirror bevel: dark at the top left, fading to 0.15·strength by 0.45, and light
    // (0.45·strength) at the bottom right, so the edge reads as sunken.
    cairo_pattern_t* p = cairo_pattern_create_linear(r.x(), r.y(), r.maxX(), r.maxY());
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, 0.7 * strength);
    cairo_pattern_add_color_stop_rgba(p, 0.45, 0, 0, 0, 0.15 * strength);
    cairo_pattern_add_color_stop_rgba(p, 0.6, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, 0.45 * strength);
    cairo_set_source(cr, p);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
    ctx.restore();
}

void screw(Context& ctx, Point c, double radius, double angle) {
    Rect head{c.x - radius, c.y - radius, 2 * radius, 2 * radius};
    ctx.save();
    // The countersink: a dark ring, lit on the far side.
    ctx.beginPath();
    // A negative inset grows the head by 18% of the radius. For radius 5 the ring reaches 0.9
    // points beyond the head.
    ctx.addEllipse(head.inset(-radius * 0.18, -radius * 0.18));
    // The nested save limits this clip to the countersink gradient. The head's path is then built
    // unclipped.
    ctx.save();
    ctx.clipToPath();
    ctx.drawLinearGradient(Gradient(Color::black().withAlpha(0.55), Color::white().withAlpha(0.5)),
                           Point{head.x(), head.y()}, Point{head.maxX(), head.maxY()});
    ctx.restore();
    // The domed head.
    ctx.beginPath();
    ctx.addEllipse(head);
    ctx.save();
    ctx.clipToPath();
    ctx.drawRadialGradient(Gradient({{0.0, Color::grey(0.97)}, {0.6, Color::grey(0.68)}, {1.0, Color::grey(0.38)}}),
                           Point{c.x - radius * 0.35, c.y - radius * 0.4}, 0, c, radius * 1.1);
    ctx.restore();
    // The cross slot: a dark groove with a light lower edge.
    ctx.translate(c.x, c.y);
    ctx.rotate(angle);
    ctx.setLineCap(platform::gfx::LineCap::Round);
    // The two passes at 0 and 90 degrees form the cross. Each arm extends 0.62 radius either side
    // of the centre.
    for (int i = 0; i < 2; ++i) {
        double a = i * M_PI / 2;
        Point d{std::cos(a) * radius * 0.62, std::sin(a) * radius * 0.62};
        ctx.setLineWidth(radius * 0.28);
        ctx.setStrokeColor(Color::white().withAlpha(0.55));
        // The light copy, shifted down-right, is drawn first. The dark groove then covers it
        // except along its lower edge.
        ctx.strokeLine(Point{-d.x + 0.3, -d.y + 0.45}, Point{d.x + 0.3, d.y + 0.45});
        ctx.setStrokeColor(Color::grey(0.12, 0.9));
        ctx.strokeLine(Point{-d.x, -d.y}, d);
    }
    ctx.restore();
}

void ledDome(Context& ctx, Point c, double radius, const Color& hue, bool lit, double halo) {
    ctx.save();
    Rect dome{c.x - radius, c.y - radius, 2 * radius, 2 * radius};
    // Bezel: a dark ring, sunken.
    Rect bezel = dome.inset(-radius * 0.35, -radius * 0.35);
    // The halo is drawn only when lit and wider than the dome; unlit callers pass 0. The glows go
    // first, so the bezel and dome paint over their centre.
    if (lit && halo > radius) {
        // The light spills onto the panel: a wide faint halo and a tight bright one.
        glow(ctx, c, radius, halo, hue.withAlpha(0.5));
        glow(ctx, c, radius, radius * 2.1, hue.shaded(0.25).withAlpha(0.85));
    }
    ctx.beginPath();
    ctx.addEllipse(bezel);
    ctx.save();
    ctx.clipToPath();
    // The bezel runs from near-black at the top left to grey at the bottom right, the reverse of
    // the light, so it reads as sunken.
    ctx.drawLinearGradient(Gradient(Color::grey(0.05), Color::grey(0.55)), Point{bezel.x(), bezel.y()},
                           Point{bezel.maxX(), bezel.maxY()});
    ctx.restore();
    ctx.beginPath();
    ctx.addEllipse(dome);
    ctx.save();
    ctx.clipToPath();
    if (lit) {
        // When lit, a white hotspot offset up-left passes through a lightened hue to the full hue
        // at 0.8, then darkens at the rim.
        ctx.drawRadialGradient(Gradient({{0.0, Color::white()}, {0.3, hue.shaded(0.45)}, {0.8, hue}, {1.0, hue.shaded(-0.35)}}),
                               Point{c.x - radius * 0.15, c.y - radius * 0.15}, 0, c, radius);
    } else {
        // When unlit, only darkened shades of the hue are used, so the dome still shows its
        // colour.
        ctx.drawRadialGradient(Gradient({{0.0, hue.shaded(-0.45)}, {1.0, hue.shaded(-0.82)}}),
                               Point{c.x - radius * 0.3, c.y - radius * 0.3}, 0, c, radius);
    }
    ctx.restore();
    // The specular highlight of the lens, top left.
    Rect glint{c.x - radius * 0.62, c.y - radius * 0.66, radius * 0.75, radius * 0.5};
    ctx.beginPath();
    ctx.addEllipse(glint);
    ctx.save();
    ctx.clipToPath();
    ctx.drawLinearGradient(Gradient(Color::white().withAlpha(lit ? 0.85 : 0.45), Color::white().withAlpha(0.0)),
                           Point{glint.x(), glint.y()}, Point{glint.x(), glint.maxY()});
    ctx.restore();
    // Closes the save made at entry.
    ctx.restore();
}

}  // namespace assets
