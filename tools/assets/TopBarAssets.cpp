// The images of the top bar, the step panel and the popovers: drawing functions and their rows of the manifest.
//
// Bar keys: a dark, slightly domed square cap in a recess, its symbol printed in pale grey when
// off and lit in the accent orange (with a soft glow) when on. One light source, top left.

#include "tools/assets/Art.h"

#include "platform/gfx/Text.h"

#include <cmath>
#include <string>

namespace assets {

using platform::gfx::Font;
using platform::gfx::Gradient;
using platform::gfx::LineCap;
using platform::gfx::LineJoin;
using platform::gfx::TextAlignment;
using platform::gfx::TextStyle;

namespace {

const Color kOrange = Color::fromRgb255(255, 72, 0);
const Color kLitSymbol = Color::fromRgb255(255, 150, 70);
const Color kUnlitSymbol = Color::grey(0.78);

using Symbol = void (*)(Context& ctx, const Rect& area, const Color& ink);

// The key itself; returns the area left for the symbol.
Rect barKey(Context& ctx, const Frame& f, bool on) {
    // For the 28-point keys in the manifest, and assuming bounds start at the origin: r is 5.04,
    // the cap is 25 points square, and the symbol area returned at the end is 15 points square,
    // because inset takes 5 points from each side of the cap.
    const Rect all = f.bounds();
    const double r = all.width() * 0.18;
    const Rect cap = all.inset(1.5, 1.5);
    // Recess the key sits in.
    ctx.setFillColor(Color::grey(0.03));
    // The recess is 1 point larger than the cap on every side, and its radius is r + 1, so it
    // shows as an even dark rim around the cap's rounded corners.
    ctx.fillRoundedRect(all.inset(0.5, 0.5), r + 1);
    // Cap body: lighter at the top left.
    ctx.save();
    // The clip confines the gradient and glow to the rounded cap. The matching restore removes the
    // clip before the bevel and rim are drawn.
    ctx.clipToRoundedRect(cap, r);
    // The lit cap is slightly lighter at both ends of the gradient (0.30/0.13 against 0.27/0.11),
    // so a pressed key reads brighter even before the orange is added.
    const Color top = on ? Color::grey(0.30) : Color::grey(0.27);
    const Color bottom = on ? Color::grey(0.13) : Color::grey(0.11);
    ctx.drawLinearGradient(Gradient(top, bottom), cap.origin, Point{cap.x(), cap.maxY()});
    if (on) {
        // Light leaking from under the lit legend.
        ctx.drawRadialGradient(Gradient(kOrange.withAlpha(0.28), kOrange.withAlpha(0.0)), cap.centre(), 0,
                               cap.centre(), cap.width() * 0.6);
    }
    ctx.restore();
    bevel(ctx, cap, r, 1.0, 0.8);
    if (on) {
        ctx.setStrokeColor(kOrange.withAlpha(0.85));
        ctx.setLineWidth(1.0);
        // The rim is inset by half its 1-point line width so the whole stroke lands inside the cap
        // edge.
        ctx.strokeRoundedRect(cap.inset(0.5, 0.5), r);
    }
    return cap.inset(cap.width() * 0.2, cap.height() * 0.2);
}

// The key is painted first and the symbol over it, so this order is what keeps symbols visible. A
// lit key gets two symbol passes: a halo and then the sharp symbol.
void drawKey(Context& ctx, const Frame& f, bool on, Symbol symbol) {
    const Rect area = barKey(ctx, f, on);
    if (on) {
        // A soft halo under the lit symbol.
        ctx.save();
        // The halo ink already has alpha 0.6, and it is drawn with the context alpha at 0.55. It
        // is shifted 0.4 points down. save/restore resets the alpha and any state the symbol sets,
        // so the second pass starts clean.
        ctx.setAlpha(0.55);
        symbol(ctx, area.offset(0, 0.4), kOrange.withAlpha(0.6));
        ctx.restore();
    }
    symbol(ctx, area, on ? kLitSymbol : kUnlitSymbol);
}

// The outline is 16 arcs of pi/8 each, drawn as chords, alternating between the outer radius
// (teeth) and the inner radius (gaps). Arc 0 spans -11.25° to 11.25° at the outer radius, and arc
// 1 spans 11.25° to 33.75° at the inner radius. The lineTo between arcs joins two points at the
// same angle but different radii, which forms each tooth's radial flank. On a 15-point area, outer
// is 7.5, inner 5.4 and hole 2.25.
void gearSymbol(Context& ctx, const Rect& a, const Color& ink) {
    const Point c = a.centre();
    const double outer = a.width() * 0.5, inner = a.width() * 0.36, hole = a.width() * 0.15;
    ctx.beginPath();
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i * M_PI) / teeth - M_PI / (teeth * 2);
        const double a1 = a0 + M_PI / teeth;
        const double rad = (i % 2 == 0) ? outer : inner;
        const Point p0{c.x + rad * std::cos(a0), c.y + rad * std::sin(a0)};
        const Point p1{c.x + rad * std::cos(a1), c.y + rad * std::sin(a1)};
        if (i == 0) {
            ctx.moveTo(p0);
        } else {
            ctx.lineTo(p0);
        }
        ctx.lineTo(p1);
    }
    ctx.closePath();
    // The hole is added to the same path, so the even-odd rule at the next step leaves it
    // unfilled.
    ctx.addEllipse(Rect{c.x - hole, c.y - hole, 2 * hole, 2 * hole});
    ctx.setFillRule(platform::gfx::FillRule::EvenOdd);
    ctx.setFillColor(ink);
    ctx.fillPath();
    // The fill rule is set back to Winding so that later fills on the shared context are not drawn
    // with even-odd.
    ctx.setFillRule(platform::gfx::FillRule::Winding);
}

void infoSymbol(Context& ctx, const Rect& a, const Color& ink) {
    const double w = a.width();
    ctx.setStrokeColor(ink);
    ctx.setLineWidth(w * 0.1);
    // The ring is inset by 0.05w, which is half its 0.1w line width, so the stroke stays within
    // the area.
    ctx.strokeEllipse(a.inset(w * 0.05, w * 0.05));
    ctx.setFillColor(ink);
    ctx.fillEllipse(Rect{a.midX() - w * 0.07, a.y() + w * 0.2, w * 0.14, w * 0.14});
    ctx.fillRect(Rect{a.midX() - w * 0.06, a.y() + w * 0.42, w * 0.12, w * 0.36});
}

// The arrow's stem runs to 0.6w and its chevron tip sits at 0.62w, so the round cap of the stem is
// hidden inside the round join. The tray is an open-topped U starting at 0.66w.
void saveSymbol(Context& ctx, const Rect& a, const Color& ink) {
    const double w = a.width();
    ctx.setStrokeColor(ink);
    ctx.setLineWidth(w * 0.11);
    ctx.setLineCap(LineCap::Round);
    ctx.setLineJoin(LineJoin::Round);
    // An arrow into a tray.
    ctx.strokeLine(Point{a.midX(), a.y() + w * 0.02}, Point{a.midX(), a.y() + w * 0.6});
    ctx.beginPath();
    ctx.moveTo(Point{a.midX() - w * 0.24, a.y() + w * 0.38});
    ctx.lineTo(Point{a.midX(), a.y() + w * 0.62});
    ctx.lineTo(Point{a.midX() + w * 0.24, a.y() + w * 0.38});
    ctx.strokePath();
    ctx.beginPath();
    ctx.moveTo(Point{a.x() + w * 0.04, a.y() + w * 0.66});
    ctx.lineTo(Point{a.x() + w * 0.04, a.maxY() - w * 0.04});
    ctx.lineTo(Point{a.maxX() - w * 0.04, a.maxY() - w * 0.04});
    ctx.lineTo(Point{a.maxX() - w * 0.04, a.y() + w * 0.66});
    ctx.strokePath();
}

// The tip lies 0.12w from the far edge and the base 0.22w from the near edge. Vertical offsets
// also scale by width, which matches height because every frame in the manifest is square.
void triangle(Context& ctx, const Rect& a, const Color& ink, bool right) {
    const double w = a.width();
    ctx.beginPath();
    if (right) {
        ctx.moveTo(Point{a.x() + w * 0.22, a.y() + w * 0.08});
        ctx.lineTo(Point{a.maxX() - w * 0.12, a.midY()});
        ctx.lineTo(Point{a.x() + w * 0.22, a.maxY() - w * 0.08});
    } else {
        ctx.moveTo(Point{a.maxX() - w * 0.22, a.y() + w * 0.08});
        ctx.lineTo(Point{a.x() + w * 0.12, a.midY()});
        ctx.lineTo(Point{a.maxX() - w * 0.22, a.maxY() - w * 0.08});
    }
    ctx.closePath();
    ctx.setFillColor(ink);
    ctx.fillPath();
}
void decSymbol(Context& ctx, const Rect& a, const Color& ink) { triangle(ctx, a, ink, false); }
void incSymbol(Context& ctx, const Rect& a, const Color& ink) { triangle(ctx, a, ink, true); }

void keyboardSymbol(Context& ctx, const Rect& a, const Color& ink) {
    const Rect body = a.inset(0, a.height() * 0.1);
    ctx.setFillColor(ink);
    ctx.fillRect(body);
    const double keyW = body.width() / 4.0;
    ctx.setStrokeColor(Color::grey(0.1));
    // Key dividers are at least 0.6 points wide. On a 15-point area, keyW is 3.75, so the width is
    // max(0.6, 0.675) = 0.675.
    ctx.setLineWidth(std::max(0.6, keyW * 0.18));
    for (int i = 1; i < 4; ++i) ctx.strokeLine(Point{body.x() + keyW * i, body.y()}, Point{body.x() + keyW * i, body.maxY()});
    // The dividers and black keys use a fixed dark grey rather than the ink, so they cut through
    // the filled body in both passes. The black keys straddle dividers 1 and 2 and are 0.6 of a
    // key wide and 58% of the body tall.
    ctx.setFillColor(Color::grey(0.1));
    for (int i : {1, 2}) ctx.fillRect(Rect{body.x() + keyW * i - keyW * 0.3, body.y(), keyW * 0.6, body.height() * 0.58});
}

void padSymbol(Context& ctx, const Rect& a, const Color& ink) {
    const double w = a.width();
    ctx.setStrokeColor(ink);
    ctx.setLineWidth(w * 0.08);
    ctx.strokeRoundedRect(a.inset(w * 0.04, w * 0.04), w * 0.12);
    ctx.setLineWidth(w * 0.04);
    // The crosshair lines cross at (0.62w, 0.38w), and the filled dot below is centred on that
    // crossing.
    ctx.strokeLine(Point{a.x() + w * 0.62, a.y() + w * 0.1}, Point{a.x() + w * 0.62, a.maxY() - w * 0.1});
    ctx.strokeLine(Point{a.x() + w * 0.1, a.y() + w * 0.38}, Point{a.maxX() - w * 0.1, a.y() + w * 0.38});
    ctx.setFillColor(ink);
    ctx.fillEllipse(Rect{a.x() + w * 0.62 - w * 0.13, a.y() + w * 0.38 - w * 0.13, w * 0.26, w * 0.26});
}

void legend(Context& ctx, const Rect& a, const Color& ink, const char* text) {
    TextStyle s;
    // The font is 62% of the area height. The text box is widened by 20% of the width on each
    // side, because a negative inset grows the rect, and truncation is off so three-letter legends
    // such as "ARP" are not cut.
    s.font = Font("HelveticaNeue-Bold", a.height() * 0.62);
    s.color = ink;
    s.alignment = TextAlignment::Centre;
    s.verticalAlignment = platform::gfx::VerticalAlignment::Centre;
    s.truncation = platform::gfx::Truncation::None;
    platform::gfx::drawText(ctx, text, a.inset(-a.width() * 0.2, 0), s);
}
void synthLegend(Context& ctx, const Rect& a, const Color& ink) { legend(ctx, a, ink, "SYN"); }
void vcfLegend(Context& ctx, const Rect& a, const Color& ink) { legend(ctx, a, ink, "VCF"); }
void effectLegend(Context& ctx, const Rect& a, const Color& ink) { legend(ctx, a, ink, "FX"); }
void arpLegend(Context& ctx, const Rect& a, const Color& ink) { legend(ctx, a, ink, "ARP"); }

// Each use defines a drawNameOn/drawNameOff pair that share one symbol; the manifest refers to
// these generated names.
#define BAR_KEY(Name, symbol)                                                                 \
    void draw##Name##On(Context& ctx, const Frame& f) { drawKey(ctx, f, true, symbol); }      \
    void draw##Name##Off(Context& ctx, const Frame& f) { drawKey(ctx, f, false, symbol); }

BAR_KEY(Settings, gearSymbol)
BAR_KEY(Info, infoSymbol)
BAR_KEY(Save, saveSymbol)
BAR_KEY(ProgramDec, decSymbol)
BAR_KEY(ProgramInc, incSymbol)
BAR_KEY(LargeKeyboard, keyboardSymbol)
BAR_KEY(PlexoPad, padSymbol)
BAR_KEY(PageSynth, synthLegend)
BAR_KEY(PageVCF, vcfLegend)
BAR_KEY(PageEffect, effectLegend)
BAR_KEY(PageArp, arpLegend)

// The settings popover's steppers: a round dark button with a white chevron.
void stepper(Context& ctx, const Frame& f, bool up) {
    // A radius of half the width turns the rounded rect into a circle. For the 33-point stepper,
    // all is 31 points and the radius is 15.5. The shadow is drawn first so the body covers it.
    const Rect all = f.bounds().inset(1, 1);
    softShadow(ctx, all, all.width() / 2, 1.5, Point{0.5, 1}, 0.5);
    ctx.save();
    ctx.clipToRoundedRect(all, all.width() / 2);
    ctx.drawLinearGradient(Gradient(Color::grey(0.36), Color::grey(0.16)), all.origin, Point{all.x(), all.maxY()});
    ctx.restore();
    bevel(ctx, all, all.width() / 2, 1.0, 0.7);
    const double w = all.width();
    ctx.setStrokeColor(Color::white());
    ctx.setLineWidth(w * 0.1);
    ctx.setLineCap(LineCap::Round);
    ctx.setLineJoin(LineJoin::Round);
    ctx.beginPath();
    // With up, dy is -1: both ends of the chevron sit at midY + 0.1w and the tip at midY - 0.1w,
    // so it points up. At w = 31 that is 3.1 points each way, with the ends 6.2 points either side
    // of the centre.
    const double dy = up ? -1 : 1;
    ctx.moveTo(Point{all.midX() - w * 0.2, all.midY() - dy * w * 0.1});
    ctx.lineTo(Point{all.midX(), all.midY() + dy * w * 0.1});
    ctx.lineTo(Point{all.midX() + w * 0.2, all.midY() - dy * w * 0.1});
    ctx.strokePath();
}
void drawStepperUp(Context& ctx, const Frame& f) { stepper(ctx, f, true); }
void drawStepperDown(Context& ctx, const Frame& f) { stepper(ctx, f, false); }

}  // namespace

// Bar keys come as On/Off pairs at 28 points; the two steppers are 33 points. Every row has 1
// pattern and is not skinned.
std::vector<AssetSpec> topBarAssets() {
    return {
        // name                            frame size (points)  patterns  skinned  drawing
        {"Veldrin_Settings_On", {28, 28}, 1, false, drawSettingsOn},
        {"Veldrin_Settings_Off", {28, 28}, 1, false, drawSettingsOff},
        {"Veldrin_Info_On", {28, 28}, 1, false, drawInfoOn},
        {"Veldrin_Info_Off", {28, 28}, 1, false, drawInfoOff},
        {"Veldrin_Save_On", {28, 28}, 1, false, drawSaveOn},
        {"Veldrin_Save_Off", {28, 28}, 1, false, drawSaveOff},
        {"Veldrin_Program_Dec_On", {28, 28}, 1, false, drawProgramDecOn},
        {"Veldrin_Program_Dec_Off", {28, 28}, 1, false, drawProgramDecOff},
        {"Veldrin_Program_Inc_On", {28, 28}, 1, false, drawProgramIncOn},
        {"Veldrin_Program_Inc_Off", {28, 28}, 1, false, drawProgramIncOff},
        {"Veldrin_LargeKeyboard_On", {28, 28}, 1, false, drawLargeKeyboardOn},
        {"Veldrin_LargeKeyboard_Off", {28, 28}, 1, false, drawLargeKeyboardOff},
        {"Veldrin_PlexoPad_On", {28, 28}, 1, false, drawPlexoPadOn},
        {"Veldrin_PlexoPad_Off", {28, 28}, 1, false, drawPlexoPadOff},
        {"Veldrin_Page_Synth_On", {28, 28}, 1, false, drawPageSynthOn},
        {"Veldrin_Page_Synth_Off", {28, 28}, 1, false, drawPageSynthOff},
        {"Veldrin_Page_VCF_On", {28, 28}, 1, false, drawPageVCFOn},
        {"Veldrin_Page_VCF_Off", {28, 28}, 1, false, drawPageVCFOff},
        {"Veldrin_Page_Effect_On", {28, 28}, 1, false, drawPageEffectOn},
        {"Veldrin_Page_Effect_Off", {28, 28}, 1, false, drawPageEffectOff},
        {"Veldrin_Page_Arp_On", {28, 28}, 1, false, drawPageArpOn},
        {"Veldrin_Page_Arp_Off", {28, 28}, 1, false, drawPageArpOff},
        {"extraButton_up", {33, 33}, 1, false, drawStepperUp},
        {"extraButton_down", {33, 33}, 1, false, drawStepperDown},
    };
}

}  // namespace assets
