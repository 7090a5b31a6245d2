// The images of the program browser: drawing functions and their rows of the manifest.
//
// The four bank tabs share one shape, a program card standing in a slot, and differ in what is
// printed on the card: a row of preset dots (Factory), a "1" or "2" (the two expansion banks), a
// pencil stroke (User). Off: light grey on the dark bar; on: the accent orange, lit.

#include "tools/assets/Art.h"

#include "platform/gfx/Text.h"

namespace assets {

namespace {

using platform::gfx::Font;
using platform::gfx::LineCap;
using platform::gfx::TextAlignment;
using platform::gfx::TextStyle;
using platform::gfx::VerticalAlignment;

const Color kAccent = Color(1.0, 72.0 / 255.0, 0.0);
const Color kOff = Color::grey(0.78);

enum class Mark { Dots, One, Two, Pencil };

void drawTab(Context& ctx, const Frame& f, Mark mark, bool on) {
    const Rect b = f.bounds();
    const Color ink = on ? kAccent : kOff;
    const double w = b.width(), h = b.height();
    // Card, slightly tilted back: a rounded rectangle with a folded corner.
    const Rect card{w * 0.2, h * 0.08, w * 0.6, h * 0.74};
    if (on) glow(ctx, {card.midX(), card.midY()}, w * 0.1, w * 0.55, kAccent.withAlpha(0.35));
    ctx.save();
    ctx.setFillColor(on ? kAccent.withAlpha(0.22) : Color::white().withAlpha(0.06));
    ctx.fillRoundedRect(card, 2.5);
    ctx.setStrokeColor(ink);
    ctx.setLineWidth(1.6);
    ctx.strokeRoundedRect(card, 2.5);
    // The slot the card stands in.
    ctx.setLineCap(LineCap::Round);
    ctx.setLineWidth(2.0);
    ctx.strokeLine({w * 0.1, h * 0.9}, {w * 0.9, h * 0.9});
    ctx.setFillColor(ink);
    switch (mark) {
        case Mark::Dots:
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 2; ++col)
                    ctx.fillEllipse({card.x() + card.width() * (0.22 + 0.36 * col), card.y() + card.height() * (0.17 + 0.26 * row),
                                     card.width() * 0.2, card.width() * 0.2});
            break;
        case Mark::One:
        case Mark::Two: {
            TextStyle s;
            s.font = Font::boldSystemFont(h * 0.5);
            s.color = ink;
            s.alignment = TextAlignment::Centre;
            s.verticalAlignment = VerticalAlignment::Centre;
            platform::gfx::drawText(ctx, mark == Mark::One ? "1" : "2", card, s);
            break;
        }
        case Mark::Pencil:
            ctx.setLineWidth(2.4);
            ctx.strokeLine({card.x() + card.width() * 0.25, card.maxY() - card.height() * 0.22},
                           {card.maxX() - card.width() * 0.22, card.y() + card.height() * 0.25});
            ctx.setLineWidth(1.2);
            ctx.strokeLine({card.x() + card.width() * 0.2, card.maxY() - card.height() * 0.1},
                           {card.maxX() - card.width() * 0.2, card.maxY() - card.height() * 0.1});
            break;
    }
    ctx.restore();
}

void drawFactoryOff(Context& c, const Frame& f) { drawTab(c, f, Mark::Dots, false); }
void drawFactoryOn(Context& c, const Frame& f) { drawTab(c, f, Mark::Dots, true); }
void drawRev1Off(Context& c, const Frame& f) { drawTab(c, f, Mark::One, false); }
void drawRev1On(Context& c, const Frame& f) { drawTab(c, f, Mark::One, true); }
void drawRev2Off(Context& c, const Frame& f) { drawTab(c, f, Mark::Two, false); }
void drawRev2On(Context& c, const Frame& f) { drawTab(c, f, Mark::Two, true); }
void drawUserOff(Context& c, const Frame& f) { drawTab(c, f, Mark::Pencil, false); }
void drawUserOn(Context& c, const Frame& f) { drawTab(c, f, Mark::Pencil, true); }

}  // namespace

std::vector<AssetSpec> programsAssets() {
    return {
        // name                       frame size (points)  patterns  skinned  drawing
        {"Veldrin_Factory_Tab_Off", {30, 30}, 1, false, drawFactoryOff},
        {"Veldrin_Factory_Tab_On", {30, 30}, 1, false, drawFactoryOn},
        {"Veldrin_Rev1_Tab_Off", {30, 30}, 1, false, drawRev1Off},
        {"Veldrin_Rev1_Tab_On", {30, 30}, 1, false, drawRev1On},
        {"Veldrin_Rev2_Tab_Off", {30, 30}, 1, false, drawRev2Off},
        {"Veldrin_Rev2_Tab_On", {30, 30}, 1, false, drawRev2On},
        {"Veldrin_User_Tab_Off", {30, 30}, 1, false, drawUserOff},
        {"Veldrin_User_Tab_On", {30, 30}, 1, false, drawUserOn},
    };
}

}  // namespace assets
