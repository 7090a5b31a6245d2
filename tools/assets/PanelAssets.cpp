// The images of the panel pages and their controls: drawing functions and their rows of the manifest.
//
// The page backgrounds print every section frame, title and control legend from the panel's own
// layout data (ui/panel/PanelLayout.h and the layout table), so the legends stand exactly where
// the cells put their controls: fader slots under the fader caps, switch housings under the
// switch levers, unlit lamps under the lit lamp pictures, display windows under the text cells.
//
// The controls' pictures:
//   iPad fader caps         30 x 16 (the step sliders print their step number on the cap)
//   iPhone fader caps       30 x 14, coloured by name (Red, Orange, Yellow, Green, Blue, White, Black)
//   iPad switch levers      30 x 14;  iPhone "Slider_Switch" lever 22 x 12
//   transpose wheel         30 x 40 (iPad), 24 x 60 (iPhone: its cell takes a third for travel)
//   portamento mode button  20 x 20 (iPad), 22 x 16 (iPhone)
//   pitch pads              film strips of 9 frames of 30 x 30 (iPad), 6 of 26 x 26 (iPhone)
//   row-selector lamps      20 x 20; step LEDs 14 x 14; LFO LED 12 x 12
//   keyboard-bar buttons    26 x 16 (octave), 70 x 16 (scale)

#include "tools/assets/Art.h"

#include "platform/gfx/Text.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PanelLegends.h"
#include "ui/panel/PartsPoss.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <set>
#include <string>

namespace assets {

using platform::gfx::Font;
using platform::gfx::Gradient;
using platform::gfx::TextAlignment;
using platform::gfx::TextStyle;
namespace pl = panel_layout;

namespace {

// ---- Type ---------------------------------------------------------------------------------

using pl::kLegendFont;
using pl::kTitleFont;

// Prints a legend.
void print(Context& ctx, std::string_view text, const Rect& r, const Color& color, double size = 9.0,
           TextAlignment align = TextAlignment::Centre, const char* font = kLegendFont, double spacing = 0.3) {
    TextStyle s;
    s.font = Font(font, size);
    s.color = color;
    s.alignment = align;
    s.letterSpacing = spacing;
    s.truncation = platform::gfx::Truncation::None;
    platform::gfx::drawText(ctx, text, r, s);
}

// ---- Sizes of the images, for the legends that must meet them -------------------------------

Size imageSize(const std::string& name) {
    for (const AssetSpec& s : assetTable())
        if (s.name == name) return {s.frameSize.width, s.frameSize.height * s.patterns};
    return {0, 0};
}

// ---- Small parts ----------------------------------------------------------------------------

// A dark recess in the panel: the slot of a fader or the housing of a switch.
void recess(Context& ctx, const Rect& r, double radius, double depth = 1.0) {
    ctx.save();
    ctx.clipToRoundedRect(r, radius);
    ctx.drawLinearGradient(Gradient(Color::grey(0.03), Color::grey(0.17)), r.origin, Point{r.x(), r.maxY()});
    ctx.restore();
    inset(ctx, r, radius, std::min(1.2, r.width() * 0.3), depth);
}

// A section: a faintly toned plate with a printed outline, broken where its title stands (the
// title is printed with the page's other texts).
void section(Context& ctx, const pl::Section& s, const Skin& skin) {
    const Rect& r = s.frame;
    const double radius = pl::isPhoneScreen(s.screen) ? 5 : 7;
    ctx.save();
    ctx.setFillColor(skin.brushed ? Color::black().withAlpha(0.05) : Color::white().withAlpha(0.035));
    ctx.fillRoundedRect(r, radius);
    if (!s.title.empty()) {
        ctx.beginPath();
        ctx.addRect(r.inset(-4, -12));
        ctx.addRect(pl::titleGap(s));
        ctx.setFillRule(platform::gfx::FillRule::EvenOdd);
        ctx.clipToPath();
    }
    ctx.setStrokeColor(skin.print.withAlpha(0.6));
    ctx.setLineWidth(1.0);
    ctx.strokeRoundedRect(r.inset(0.5, 0.5), radius);
    ctx.restore();
}

// Scale ticks either side of a fader slot.
void faderScale(Context& ctx, double cx, double top, double bottom, double half, const Skin& skin, double scale) {
    for (int i = 0; i <= 10; ++i) {
        double y = std::round((top + (bottom - top) * i / 10.0) * scale) / scale + 0.5 / scale;
        bool major = i % 5 == 0;
        double len = major ? 5 : 3;
        ctx.setStrokeColor(skin.print.withAlpha(major ? 0.9 : 0.6));
        ctx.setLineWidth(major ? 1.0 : 0.8);
        ctx.strokeLine(Point{cx - half - len, y}, Point{cx - half, y});
        ctx.strokeLine(Point{cx + half, y}, Point{cx + half + len, y});
    }
}

// An LCD window under a text cell.
void displayWindow(Context& ctx, const Rect& r) {
    Rect w = r.inset(-2, -1.5);
    ctx.setFillColor(Color::fromRgb255(16, 6, 6));
    ctx.fillRoundedRect(w, 2);
    inset(ctx, w, 2, 1.0, 1.0);
    ctx.save();
    ctx.clipToRoundedRect(w, 2);
    ctx.drawLinearGradient(Gradient(Color::white().withAlpha(0.10), Color::white().withAlpha(0.0)), w.origin,
                           Point{w.x(), w.midY()});
    ctx.restore();
}

// A square lamp button: its dark lens, lit or not.
void lampButton(Context& ctx, const Rect& r, bool lit, const Color& hue) {
    Rect body = r.inset(1.5, 1.5);
    softShadow(ctx, body, 3, 2, Point{1, 1.5}, 0.45);
    ctx.save();
    ctx.clipToRoundedRect(body, 3);
    ctx.drawLinearGradient(Gradient(Color::grey(0.26), Color::grey(0.1)), body.origin, Point{body.x(), body.maxY()});
    ctx.restore();
    bevel(ctx, body, 3, 1.0, 0.9);
    Rect lens = body.inset(body.width() * 0.24, body.height() * 0.24);
    if (lit) {
        glow(ctx, lens.centre(), lens.width() * 0.3, lens.width() * 0.95, hue.withAlpha(0.8));
        ctx.setFillColor(hue);
        ctx.fillRoundedRect(lens, 2);
        ctx.drawRadialGradient(Gradient(Color::white().withAlpha(0.85), Color::white().withAlpha(0.0)),
                               Point{lens.midX() - 1, lens.midY() - 1}, 0, lens.centre(), lens.width() * 0.6);
    } else {
        ctx.setFillColor(hue.shaded(-0.72));
        ctx.fillRoundedRect(lens, 2);
        ctx.setStrokeColor(Color::white().withAlpha(0.18));
        ctx.setLineWidth(0.6);
        ctx.strokeLine(Point{lens.x() + 1, lens.y() + 0.8}, Point{lens.maxX() - 1, lens.y() + 0.8});
    }
}

const Color kLampRed = Color::fromRgb255(255, 52, 32);
const Color kLampAmber = Color::fromRgb255(255, 150, 20);
// The lanes' names in their displays: as bright as the displays' own text, to read at 3:1 on the
// dark glass at one pixel a point.
const Color kLcdRed = Color::fromRgb255(255, 48, 32);

void padSymbol(Context& ctx, Point c, double width, int symbol, const Color& ink);

// ---- What a page prints for one record --------------------------------------------------------

// The parts of a record's artwork other than its texts: slots, housings, wells, lamps and
// display windows. `f`: the control's frame.
void printRecord(Context& ctx, const PartsPoss& r, const Rect& f, const Skin& skin, double scale) {
    const bool phone = pl::isPhoneScreen(r.screenno());
    const int kind = r.partsType();
    const std::string picture = pl::pictureName(r);
    const Size pic = imageSize(picture);
    const pl::KindGeometry g = pl::kindGeometry(kind);

    if (kind == 2 || kind == 8) {
        double half = phone ? 1.8 : 2.2;
        double top = f.y() + pic.height / 2, bottom = f.maxY() - pic.height / 2;
        double cx = f.x() + pic.width / 2;
        faderScale(ctx, cx, top, bottom, half + 3.5, skin, scale);
        recess(ctx, Rect{cx - half, top - 3, 2 * half, bottom - top + 6}, half);
    } else if (g.switchLike) {
        double w = pic.width - (phone ? 5 : 9);
        Rect housing{f.x() + (pic.width - w) / 2, f.y() - 1, w, f.height() + 2};
        recess(ctx, housing, 2.5);
        // A mark for every position.
        const pl::Legend* legend = pl::legendFor(r.screenno(), r.index());
        int n = legend ? int(legend->positions.size()) : 2;
        for (int k = 0; k < n && n > 1; ++k) {
            double y = f.y() + pic.height / 2 + g.travel * k / (n - 1);
            ctx.setFillColor(skin.print.withAlpha(0.8));
            ctx.fillRect(Rect{housing.x() - 3, y - 0.5, 2, 1});
            ctx.fillRect(Rect{housing.maxX() + 1, y - 0.5, 2, 1});
        }
    } else if (kind == 14) {
        recess(ctx, Rect{f.x() - 1.5, f.y() - 1.5, pic.width + 3, pic.height + 3}, 3);
    } else if (kind == 15 || kind == 17) {
        if (r.screenno() == 10) return;  // the keyboard-bar buttons carry their own legend
        Rect bezel = f.inset(-1.5, -1.5);
        recess(ctx, bezel, kind == 17 ? bezel.width() / 2 : 4);
        if (kind == 17 && phone) {
            // The iPhone pads share one smoked picture: the symbol is printed under it.
            const Rect well = f.inset(2, 2);
            ctx.setFillColor(Color::grey(0.12));
            ctx.fillRoundedRect(well, well.width() / 2);
            const int symbol = r.index() == 1011 ? 0 : r.index() == 1010 ? 2 : 1;
            padSymbol(ctx, f.centre(), well.width(), symbol, Color::grey(0.9));
        }
    } else if (kind == 16) {
        if (phone) {
            ledDome(ctx, f.centre(), f.width() * 0.26, kLampAmber, false, 0);
        } else {
            lampButton(ctx, f, false, kLampAmber);
        }
    } else if (kind == 18) {
        displayWindow(ctx, f);
    } else if (kind == 20) {
        if (r.index() == 1002) {
            ledDome(ctx, f.centre(), f.width() * (phone ? 0.3 : 0.36), kLampRed, false, 0);
        } else if (r.index() == 1000) {
            ledDome(ctx, f.centre(), f.width() * (phone ? 0.3 : 0.42), kLampRed, false, 0);
        } else if (r.index() == 1001) {
            ledDome(ctx, f.centre(), f.width() * 0.3, kLampRed, false, 0);
        }
    }
}

// Prints every record of a screen (and, for the Arp pages, the step panel's slots and LEDs),
// then every text the page prints over them.
void printScreen(Context& ctx, int screen, const Skin& skin, double scale) {
    for (const PartsPoss* r : pl::printedRecords(screen))
        printRecord(ctx, *r, pl::controlFrame(*r, imageSize), skin, scale);
    const pl::PagePrint page = pl::pagePrint(screen, imageSize);
    ctx.setStrokeColor(skin.print.withAlpha(0.7));
    ctx.setLineWidth(0.8);
    for (const pl::Leader& l : page.leaders) {
        ctx.beginPath();
        ctx.moveTo(l.from);
        ctx.lineTo(l.to);
        ctx.strokePath();
    }
    for (const pl::PrintedText& t : page.texts) {
        TextStyle style = t.style();
        style.color = t.ink == pl::Ink::Display ? kLcdRed : t.ink == pl::Ink::Faint ? skin.print.withAlpha(0.85)
                                                                                    : skin.print;
        platform::gfx::drawText(ctx, t.text, t.box, style);
    }
}

void printSections(Context& ctx, int screen, const Skin& skin) {
    for (const pl::Section& s : pl::sections())
        if (s.screen == screen) section(ctx, s, skin);
}

// The maker's mark: the name in spaced capitals with the accent bar, and the model line.
void brand(Context& ctx, Point at, const Skin& skin, double size, bool model = true) {
    const Font logo(kTitleFont, size);
    double spacing = size * 0.28;
    print(ctx, "VELDRIN", Rect{at.x, at.y, 300, size * 1.4}, skin.print, size, TextAlignment::Left, kTitleFont,
          spacing);
    double end = at.x + platform::gfx::measureText("VELDRIN", logo, spacing).width;
    ctx.setFillColor(skin.accent);
    ctx.fillRect(Rect{end + 6, at.y + size * 0.55, size, size * 0.2});
    if (model)
        print(ctx, "DUOPHONIC SYNTHESIZER", Rect{at.x + 1, at.y + size * 1.35, 300, 11}, skin.print.withAlpha(0.9), 9.0,
              TextAlignment::Left, "Futura-Medium", 1.8);
}

// End cheek of the case: wood for the light skin, lacquer for the dark ones.
void cheek(Context& ctx, const Rect& r, const Skin& skin, unsigned seed) {
    ctx.save();
    ctx.clipToRect(r);
    ctx.drawLinearGradient(Gradient(skin.cheek.shaded(0.12), skin.cheek.shaded(-0.25)), r.origin,
                           Point{r.maxX(), r.y()});
    if (skin.brushed) {
        Grain grain(seed);
        for (int i = 0; i < 10; ++i) {
            double x = r.x() + grain.next() * r.width();
            ctx.setStrokeColor(Color::fromRgb255(40, 20, 8, 0.18 + grain.next() * 0.2));
            ctx.setLineWidth(0.4 + grain.next() * 0.8);
            ctx.beginPath();
            ctx.moveTo(Point{x, r.y()});
            for (double y = r.y(); y <= r.maxY(); y += 6) ctx.lineTo(Point{x + 0.8 * std::sin(y * 0.02 + i), y});
            ctx.strokePath();
        }
    }
    ctx.drawLinearGradient(Gradient({{0.0, Color::white().withAlpha(0.22)},
                                     {0.3, Color::white().withAlpha(0.0)},
                                     {0.7, Color::black().withAlpha(0.0)},
                                     {1.0, Color::black().withAlpha(0.4)}}),
                           r.origin, Point{r.maxX(), r.y()});
    ctx.restore();
}

// The iPad pages' body: the panel between two narrow cheeks, corner screws and a name strip.
Rect padBody(Context& ctx, const Frame& f, unsigned seed) {
    const Skin& skin = *f.skin;
    Rect all = f.bounds();
    const double cheekW = 9;
    Rect panel{cheekW, 0, all.width() - 2 * cheekW, all.height()};
    panelSurface(ctx, panel, skin, seed);
    bevel(ctx, panel, 0, 1.5, 0.8);
    cheek(ctx, Rect{0, 0, cheekW, all.height()}, skin, seed + 1);
    cheek(ctx, Rect{all.width() - cheekW, 0, cheekW, all.height()}, skin, seed + 2);
    screw(ctx, Point{panel.x() + 7, all.height() - 8}, 3.6, 0.3);
    screw(ctx, Point{panel.maxX() - 7, all.height() - 8}, 3.6, 1.2);
    return panel;
}

// The band across the bottom of an iPad page, under a rule: the maker's name strip, the logo and
// the model line at its right end, in the same place on both pages.
void nameStrip(Context& ctx, const Rect& panel, double top, const Skin& skin) {
    ctx.setStrokeColor(skin.print.withAlpha(0.55));
    ctx.setLineWidth(1.0);
    ctx.strokeLine(Point{panel.x() + 8, top + 0.5}, Point{panel.maxX() - 8, top + 0.5});
    const double size = 16;
    const double logo = platform::gfx::measureText("VELDRIN", Font(kTitleFont, size), size * 0.28).width + 6 + size;
    const double model = platform::gfx::measureText("DUOPHONIC SYNTHESIZER", Font("Futura-Medium", 9.0), 1.8).width;
    brand(ctx, Point{panel.maxX() - 24 - std::max(logo, model), panel.maxY() - 46}, skin, size);
}

void drawMainBodyBackground(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    Rect panel = padBody(ctx, f, 7);
    printSections(ctx, 0, skin);
    printScreen(ctx, 0, skin, f.scale);
    nameStrip(ctx, panel, 440, skin);
}

void drawArpBodyBackground(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    Rect panel = padBody(ctx, f, 9);
    printSections(ctx, 1, skin);
    printScreen(ctx, 1, skin, f.scale);
    nameStrip(ctx, panel, 462, skin);
}

// ---- iPhone pages -------------------------------------------------------------------------------

void drawPhoneBackground(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    Rect all = f.bounds();
    panelSurface(ctx, all, skin, 21);
    // The keyboard bar: a recessed strip between the controls and the keys.
    Rect bar{0, pl::kPhoneKeyboardBarY, all.width(), 25};
    ctx.setFillColor(Color::black().withAlpha(0.28));
    ctx.fillRect(bar);
    ctx.setStrokeColor(Color::black().withAlpha(0.45));
    ctx.setLineWidth(1.0);
    ctx.strokeLine(Point{0, bar.y() + 0.5}, Point{all.width(), bar.y() + 0.5});
    ctx.setStrokeColor(Color::white().withAlpha(0.18));
    ctx.strokeLine(Point{0, bar.maxY() - 0.5}, Point{all.width(), bar.maxY() - 0.5});
    brand(ctx, Point{all.width() - 130, 318}, skin, 12, false);
    // The keys' floor.
    ctx.setFillColor(Color::grey(0.06));
    ctx.fillRect(Rect{0, 339, all.width(), all.height() - 339});
}

template <int Screen>
void drawPhoneLayer(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    ctx.save();
    ctx.translate(0, -pl::kPhoneLayerY);
    printSections(ctx, Screen, skin);
    if (Screen == 6) brand(ctx, Point{500, 80}, skin, 22);
    printScreen(ctx, Screen, skin, f.scale);
    ctx.restore();
}

// ---- Fader caps ----------------------------------------------------------------------------------

// A fader cap seen from above: moulded body, grip ridges or a number, the indicator line, and the
// shadow it casts down and to the right.
void cap(Context& ctx, const Frame& f, const Color& body, const Color& line, std::string_view number) {
    Rect b = f.bounds();
    Rect c{2.5, 1.5, b.width() - 6, b.height() - 4.5};
    softShadow(ctx, c, 2.5, 2.2, Point{1.2, 1.6}, 0.6);
    ctx.save();
    ctx.clipToRoundedRect(c, 2.5);
    ctx.drawLinearGradient(Gradient({{0.0, body.shaded(0.3)}, {0.45, body}, {1.0, body.shaded(-0.35)}}), c.origin,
                           Point{c.x() + c.width() * 0.25, c.maxY()});
    // Light plastic by how bright it looks, not by its channels' sum: a grey-blue cap is light.
    const bool light = 0.2126 * body.red + 0.7152 * body.green + 0.0722 * body.blue > 0.45;
    if (number.empty()) {
        for (int i = 0; i < 2; ++i)
            for (double y : {c.y() + 2.2 + i * 1.8, c.maxY() - 2.6 - i * 1.8}) {
                ctx.setStrokeColor(Color::white().withAlpha(light ? 0.5 : 0.2));
                ctx.setLineWidth(0.6);
                ctx.strokeLine(Point{c.x() + 3, y}, Point{c.maxX() - 3, y});
                ctx.setStrokeColor(Color::black().withAlpha(light ? 0.25 : 0.45));
                ctx.strokeLine(Point{c.x() + 3, y + 0.7}, Point{c.maxX() - 3, y + 0.7});
            }
    }
    ctx.setFillColor(line);
    double mid = c.midY();
    if (number.empty()) {
        ctx.fillRect(Rect{c.x(), mid - 0.9, c.width(), 1.8});
    } else {
        // Short stubs of the line either side, clear of the number.
        ctx.fillRect(Rect{c.x(), mid - 0.7, 3.5, 1.4});
        ctx.fillRect(Rect{c.maxX() - 3.5, mid - 0.7, 3.5, 1.4});
    }
    ctx.restore();
    if (!number.empty()) {
        // The number is engraved and filled: black with a light lower edge on light plastic,
        // white with a dark upper edge on dark plastic.
        const Rect t{c.x() + 4, c.y() - 0.5, c.width() - 8, c.height() + 1};
        const char* font = "AvenirNextCondensed-Bold";
        print(ctx, number, t.offset(0, light ? 0.6 : -0.6),
              light ? Color::white().withAlpha(0.55) : Color::black().withAlpha(0.6), 9.5, TextAlignment::Centre,
              font, 0);
        print(ctx, number, t, light ? Color::grey(0.02) : Color::grey(0.97), 9.5, TextAlignment::Centre, font, 0);
    }
    bevel(ctx, c, 2.5, 0.9, 0.9);
    ctx.setStrokeColor(Color::black().withAlpha(0.65));
    ctx.setLineWidth(0.5);
    ctx.strokeRoundedRect(c.inset(0.25, 0.25), 2.5);
}

void drawPadCap(Context& ctx, const Frame& f) { cap(ctx, f, f.skin->capBody, f.skin->accent, ""); }

template <int Step>
void drawStepCap(Context& ctx, const Frame& f) {
    cap(ctx, f, f.skin->capBody, f.skin->accent, std::to_string(Step));
}

// The iPhone caps keep their colour in every skin; the skin tints the plastic and sets the line.
Color phoneCapColour(int hue, const Skin& skin) {
    static const Color base[7] = {
        Color::fromRgb255(206, 38, 30),  Color::fromRgb255(244, 122, 22), Color::fromRgb255(238, 204, 40),
        Color::fromRgb255(52, 160, 70),  Color::fromRgb255(38, 104, 206), Color::fromRgb255(232, 232, 226),
        Color::fromRgb255(34, 34, 36),
    };
    Color c = base[hue];
    if (skin.suffix == "_Rev1") return c.shaded(-0.22);
    if (skin.suffix == "_Rev2") return c.shaded(0.12);
    return c;
}

template <int Hue>
void drawPhoneCap(Context& ctx, const Frame& f) {
    Color body = phoneCapColour(Hue, *f.skin);
    bool light = body.red + body.green + body.blue > 1.8;
    Color line = Hue == 6 ? f.skin->accent : (light ? Color::grey(0.12) : Color::grey(0.96));
    cap(ctx, f, body, line, "");
}

// ---- Switch levers ----------------------------------------------------------------------------

void drawLever(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    double w = b.width() * 0.5, h = b.height() - 3;
    Rect l{(b.width() - w) / 2, 1, w, h};
    softShadow(ctx, l, 2, 1.8, Point{1, 1.3}, 0.6);
    ctx.save();
    ctx.clipToRoundedRect(l, 2);
    ctx.drawLinearGradient(Gradient({{0.0, Color::grey(0.95)}, {0.5, Color::grey(0.72)}, {1.0, Color::grey(0.42)}}),
                           l.origin, Point{l.maxX(), l.maxY()});
    for (int i = 1; i <= 3; ++i) {
        double y = l.y() + h * i / 4.0;
        ctx.setStrokeColor(Color::black().withAlpha(0.35));
        ctx.setLineWidth(0.6);
        ctx.strokeLine(Point{l.x() + 1.5, y}, Point{l.maxX() - 1.5, y});
        ctx.setStrokeColor(Color::white().withAlpha(0.6));
        ctx.strokeLine(Point{l.x() + 1.5, y - 0.6}, Point{l.maxX() - 1.5, y - 0.6});
    }
    ctx.restore();
    bevel(ctx, l, 2, 0.8, 1.0);
    ctx.setStrokeColor(Color::black().withAlpha(0.6));
    ctx.setLineWidth(0.5);
    ctx.strokeRoundedRect(l.inset(0.25, 0.25), 2);
}

// ---- Transpose wheel ---------------------------------------------------------------------------

template <int Position>  // 0 down, 1 centre, 2 up
void drawWheel(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    Rect w = b.inset(b.width() * 0.12, 1);
    ctx.save();
    ctx.clipToRoundedRect(w, 3);
    ctx.drawLinearGradient(Gradient({{0.0, Color::grey(0.08)}, {0.35, Color::grey(0.36)}, {0.5, Color::grey(0.42)},
                                     {0.65, Color::grey(0.3)}, {1.0, Color::grey(0.05)}}),
                           w.origin, Point{w.x(), w.maxY()});
    // Ribs, crowded towards the edges as a cylinder turns away.
    for (int i = -8; i <= 8; ++i) {
        double a = i * (M_PI / 2) / 9.0 + (Position - 1) * 0.09;
        double y = w.midY() + std::sin(a) * w.height() / 2;
        ctx.setStrokeColor(Color::black().withAlpha(0.5));
        ctx.setLineWidth(0.7);
        ctx.strokeLine(Point{w.x(), y}, Point{w.maxX(), y});
    }
    // The centre mark, turned with the wheel.
    double a = (1 - Position) * 0.7;
    double y = w.midY() + std::sin(a) * w.height() / 2;
    ctx.setFillColor(Color::white());
    ctx.fillRect(Rect{w.x(), y - 1.2, w.width(), 2.4});
    ctx.restore();
    ctx.setStrokeColor(Color::black().withAlpha(0.7));
    ctx.setLineWidth(0.8);
    ctx.strokeRoundedRect(w.inset(0.4, 0.4), 3);
}

// ---- Buttons ------------------------------------------------------------------------------------

template <bool On>
void drawModeButton(Context& ctx, const Frame& f) {
    Rect b = f.bounds().inset(1, 1);
    softShadow(ctx, b, 3, 2, Point{1, 1.5}, 0.5);
    ctx.save();
    ctx.clipToRoundedRect(b, 3);
    ctx.drawLinearGradient(Gradient(Color::grey(0.32), Color::grey(0.12)), b.origin, Point{b.x(), b.maxY()});
    ctx.restore();
    bevel(ctx, b, 3, 1.0, 1.0);
    double r = std::min(b.width(), b.height()) * 0.18;
    ledDome(ctx, Point{b.midX(), b.midY()}, r, kLampAmber, On, On ? r * 2.4 : 0);
}

// A pitch pad's symbol, centred at `c` for a pad `width` wide: 0 down arrow, 1 vibrato, 2 up arrow.
void padSymbol(Context& ctx, Point c, double width, int symbol, const Color& ink) {
    ctx.setFillColor(ink);
    ctx.setStrokeColor(ink);
    const double s = width * 0.18;
    if (symbol == 0 || symbol == 2) {
        double d = symbol == 0 ? 1 : -1;
        ctx.beginPath();
        ctx.moveTo(Point{c.x - s, c.y - d * s * 0.5});
        ctx.lineTo(Point{c.x + s, c.y - d * s * 0.5});
        ctx.lineTo(Point{c.x, c.y + d * s * 0.7});
        ctx.closePath();
        ctx.fillPath();
    } else if (symbol == 1) {
        ctx.setLineWidth(1.2);
        ctx.beginPath();
        for (int i = 0; i <= 20; ++i) {
            double x = c.x - s * 1.2 + s * 2.4 * i / 20.0;
            Point p{x, c.y + std::sin(i * M_PI / 5) * s * 0.4};
            if (i == 0) ctx.moveTo(p); else ctx.lineTo(p);
        }
        ctx.strokePath();
    }
}

// Pitch pads: frame k of the strip is pressed deeper and glows brighter. The iPhone's three pads
// share one picture (Symbol 3): a smoked, see-through cap over the symbol printed on the panel.
template <int Symbol>  // 0 down arrow, 1 vibrato, 2 up arrow, 3 smoked cap
void drawPitchPad(Context& ctx, const Frame& f) {
    Rect b = f.bounds();
    double t = f.position();
    Rect pad = b.inset(2 + t * 0.8, 2 + t * 0.8);
    const bool smoked = Symbol == 3;
    softShadow(ctx, pad, pad.width() / 2, 2.5 * (1 - t) + 0.5, Point{1, 1.5 * (1 - t) + 0.3}, smoked ? 0.35 : 0.55);
    ctx.save();
    ctx.clipToRoundedRect(pad, pad.width() / 2);
    if (smoked) {
        // Clear in the middle so the printed symbol reads; darker towards the rim.
        ctx.drawRadialGradient(Gradient({{0.0, Color::grey(0.1).withAlpha(0.15 + 0.1 * t)},
                                         {0.55, Color::grey(0.1).withAlpha(0.3 + 0.1 * t)},
                                         {1.0, Color::grey(0.05).withAlpha(0.85)}}),
                               pad.centre(), 0, pad.centre(), pad.width() / 2);
        ctx.drawLinearGradient(Gradient(Color::white().withAlpha(0.22), Color::white().withAlpha(0.0)), pad.origin,
                               Point{pad.x(), pad.midY()});
    } else {
        ctx.drawLinearGradient(Gradient(Color::grey(0.3 - 0.08 * t), Color::grey(0.1)), pad.origin,
                               Point{pad.x(), pad.maxY()});
    }
    if (t > 0) glow(ctx, pad.centre(), 0, pad.width() * 0.6, kLampAmber.withAlpha(0.55 * t));
    ctx.restore();
    bevel(ctx, pad, pad.width() / 2, 1.0, 1.0 - 0.6 * t);
    if (!smoked) padSymbol(ctx, pad.centre(), pad.width(), Symbol, Color::grey(0.85).withAlpha(0.9));
}

void drawRowLampOn(Context& ctx, const Frame& f) { lampButton(ctx, f.bounds(), true, kLampAmber); }
void drawStepLedOn(Context& ctx, const Frame& f) {
    ledDome(ctx, f.bounds().centre(), f.size.width * 0.36, kLampRed, true, f.size.width * 0.5);
}
void drawLfoLedOn(Context& ctx, const Frame& f) {
    ledDome(ctx, f.bounds().centre(), f.size.width * 0.42, kLampRed, true, f.size.width * 0.5);
}

template <int Which>  // 0 octave down, 1 scale, 2 octave up
void drawBarButton(Context& ctx, const Frame& f) {
    Rect b = f.bounds().inset(1, 1);
    softShadow(ctx, b, 3, 1.5, Point{0.8, 1.2}, 0.5);
    ctx.save();
    ctx.clipToRoundedRect(b, 3);
    ctx.drawLinearGradient(Gradient(Color::grey(0.34), Color::grey(0.14)), b.origin, Point{b.x(), b.maxY()});
    ctx.restore();
    bevel(ctx, b, 3, 0.8, 1.0);
    const char* text = Which == 0 ? "OCT\xe2\x88\x92" : Which == 1 ? "SCALE" : "OCT+";
    // The text stays a point and a half inside the button's face: closed up, then smaller.
    const char* font = "AvenirNextCondensed-Bold";
    double size = 9.0, spacing = 0.4;
    auto width = [&] { return platform::gfx::measureText(text, Font(font, size), spacing).width; };
    while (spacing > 0 && width() > b.width() - 3) spacing -= 0.1;
    while (size > 7 && width() > b.width() - 3) size -= 0.25;
    print(ctx, text, b, Color::grey(0.95), size, TextAlignment::Centre, font, spacing);
}

using Fn = DrawFunction;

const Fn kStepCaps[16] = {drawStepCap<1>,  drawStepCap<2>,  drawStepCap<3>,  drawStepCap<4>,
                          drawStepCap<5>,  drawStepCap<6>,  drawStepCap<7>,  drawStepCap<8>,
                          drawStepCap<9>,  drawStepCap<10>, drawStepCap<11>, drawStepCap<12>,
                          drawStepCap<13>, drawStepCap<14>, drawStepCap<15>, drawStepCap<16>};

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// The row of one image the table names, chosen by its record's kind and its name.
bool rowFor(const PartsPoss& r, const std::string& name, AssetSpec& row) {
    const bool phone = pl::isPhoneScreen(r.screenno());
    const int kind = r.partsType();
    row = {name, {0, 0}, 1, false, nullptr};
    if (kind == 2) {
        row.frameSize = {30, 16};
        row.skinned = true;
        row.draw = drawPadCap;
        static const std::string stepPrefix = "Veldrin_Arp_Step";
        if (name.rfind(stepPrefix, 0) == 0) {
            int step = std::atoi(name.c_str() + stepPrefix.size());
            if (step >= 1 && step <= 16) row.draw = kStepCaps[step - 1];
        }
        return true;
    }
    if (kind == 8) {
        static const char* hues[7] = {"Red", "Orange", "Yellow", "Green", "Blue", "White", "Black"};
        static const Fn fns[7] = {drawPhoneCap<0>, drawPhoneCap<1>, drawPhoneCap<2>, drawPhoneCap<3>,
                                  drawPhoneCap<4>, drawPhoneCap<5>, drawPhoneCap<6>};
        for (int i = 0; i < 7; ++i)
            if (name == std::string("Veldrin_") + hues[i] + "_Slider_iPhone") {
                row = {name, {30, 14}, 1, true, fns[i]};
                return true;
            }
        return false;
    }
    if (kind >= 3 && kind <= 13) {
        row.frameSize = phone ? Size{22, 12} : Size{30, 14};
        row.draw = drawLever;
        return true;
    }
    if (kind == 14) {
        row.frameSize = phone ? Size{24, 60} : Size{30, 40};
        row.draw = contains(name, "_Down") ? drawWheel<0> : contains(name, "_Up") ? drawWheel<2> : drawWheel<1>;
        return true;
    }
    if (kind == 15) {
        if (contains(name, "Portamento_Mode")) {
            row.frameSize = phone ? Size{22, 16} : Size{20, 20};
            row.draw = contains(name, "_On") ? drawModeButton<true> : drawModeButton<false>;
        } else if (contains(name, "Scale_Button")) {
            row.frameSize = {70, 16};
            row.draw = drawBarButton<1>;
        } else {
            row.frameSize = {26, 16};
            row.draw = contains(name, "Down") ? drawBarButton<0> : drawBarButton<2>;
        }
        return true;
    }
    if (kind == 16) {
        row.frameSize = {20, 20};
        row.draw = drawRowLampOn;
        return true;
    }
    if (kind == 17) {
        row.frameSize = phone ? Size{26, 26} : Size{30, 30};
        row.patterns = phone ? 6 : 9;
        row.draw = phone ? drawPitchPad<3>
                         : contains(name, "Left") ? drawPitchPad<0> : contains(name, "Right") ? drawPitchPad<2>
                                                                                             : drawPitchPad<1>;
        return true;
    }
    if (kind == 20) {
        if (contains(name, "LFO_LED")) {
            row.frameSize = {12, 12};
            row.draw = drawLfoLedOn;
        } else {
            row.frameSize = {14, 14};
            row.draw = drawStepLedOn;
        }
        return true;
    }
    return false;
}

}  // namespace

std::vector<AssetSpec> panelAssets() {
    std::vector<AssetSpec> rows = {
        // name                                  frame size (points)  patterns  skinned  drawing
        {"Veldrin_Main_Body_Background", {1024, 530}, 1, true, drawMainBodyBackground},
        {"Veldrin_Arp_Body_Background", {1024, 530}, 1, true, drawArpBodyBackground},
        {"Veldrin_Background_iPhone", {736, 414}, 1, true, drawPhoneBackground},
        {"Veldrin_Layer_VCO_iPhone", {736, 272}, 1, true, drawPhoneLayer<4>},
        {"Veldrin_Layer_Arp_iPhone", {736, 272}, 1, true, drawPhoneLayer<5>},
        {"Veldrin_Layer_Effect_iPhone", {736, 272}, 1, true, drawPhoneLayer<6>},
        {"Veldrin_Layer_VCF_iPhone", {736, 272}, 1, true, drawPhoneLayer<7>},
    };
    // Every image a record names, once. The shared lamps (power LED, small LED, lamp) are drawn
    // with the first screen's images.
    static const std::set<std::string> shared = {"Veldrin_Power_LED_On", "SmallLEDOn", "LampOn"};
    std::set<std::string> done;
    for (const PartsPoss& r : PartsPoss::table()) {
        if (r.partsType() == 18 || r.partsType() == 19 || r.partsType() == 0) continue;
        for (const PartsElement& e : r.images()) {
            if (!e.isString() || e.text().empty() || shared.count(e.text()) || done.count(e.text())) continue;
            if (e.text().rfind("Veldrin_", 0) != 0) continue;  // "addValue10" and numbers written as text
            AssetSpec row;
            if (rowFor(r, e.text(), row)) {
                done.insert(e.text());
                rows.push_back(row);
            }
        }
    }
    return rows;
}

}  // namespace assets
