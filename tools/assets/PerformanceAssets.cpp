// The images of the keyboards and the XY pads: drawing functions and their rows of the manifest.
//
// Keys are ivory and ebony lit from the top left: a white key shows its front lip and a soft
// shadow where the black key beside it stands; a pressed key sinks (shorter lip, darker top) and
// glows warm amber so a held or sounding note reads at a glance. Where black keys overlap a white
// key's picture, the white key's picture is cut away (transparent), so the keys may stack either way.

#include "tools/assets/Art.h"

#include "platform/gfx/Text.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace assets {

using platform::gfx::Font;
using platform::gfx::Gradient;
using platform::gfx::TextAlignment;
using platform::gfx::TextStyle;

namespace {

// ---- shared bits ------------------------------------------------------------------------------

const Color kIvoryTop = Color::fromRgb255(236, 232, 220);
const Color kIvory = Color::fromRgb255(250, 248, 241);
const Color kIvoryBottom = Color::fromRgb255(226, 221, 206);
const Color kEbony = Color::fromRgb255(22, 21, 24);
const Color kEbonyLight = Color::fromRgb255(78, 76, 82);
const Color kLitWarm = Color::fromRgb255(255, 150, 40);

void text(Context& ctx, std::string_view s, const Rect& r, double size, const Color& color,
          TextAlignment align = TextAlignment::Centre, const char* font = "HelveticaNeue-Bold", double spacing = 0.6) {
    TextStyle st;
    st.font = Font(font, size);
    st.color = color;
    st.alignment = align;
    st.letterSpacing = spacing;
    st.truncation = platform::gfx::Truncation::None;
    platform::gfx::drawText(ctx, s, r, st);
}

// The outline of a white key: full width below `notchHeight`, narrowed above it by the notches
// cut for the black keys on either side; rounded bottom corners.
void whiteKeyPath(Context& ctx, const Rect& r, double leftNotch, double rightNotch, double notchHeight, double radius) {
    const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    ctx.beginPath();
    ctx.moveTo({x0 + leftNotch, y0});
    ctx.lineTo({x1 - rightNotch, y0});
    if (rightNotch > 0) {
        ctx.lineTo({x1 - rightNotch, y0 + notchHeight});
        ctx.lineTo({x1, y0 + notchHeight});
    }
    ctx.lineTo({x1, y1 - radius});
    ctx.quadCurveTo({x1, y1}, {x1 - radius, y1});
    ctx.lineTo({x0 + radius, y1});
    ctx.quadCurveTo({x0, y1}, {x0, y1 - radius});
    if (leftNotch > 0) {
        ctx.lineTo({x0, y0 + notchHeight});
        ctx.lineTo({x0 + leftNotch, y0 + notchHeight});
    }
    ctx.closePath();
}

struct WhiteKeyShape {
    double leftNotch, rightNotch, notchHeight;
};

// One white key: ivory body, front lip, gap lines; pressed keys sink and glow; `shadow` draws the
// shadow a black key casts on the key from its left (0 none, 1 a released black key, 2 a pressed
// one, which stands lower and casts less).
void whiteKey(Context& ctx, const Rect& bounds, const WhiteKeyShape& s, bool pressed, int shadow) {
    const Rect r{bounds.x() + 0.5, bounds.y(), bounds.width() - 1.0, bounds.height() - (pressed ? 0.5 : 1.5)};
    const double lip = pressed ? 4.0 : 9.0;
    ctx.save();
    whiteKeyPath(ctx, r, s.leftNotch, s.rightNotch, s.notchHeight, 3.5);
    ctx.clipToPath();
    // Body: darker at the top where the key disappears under the key bed, bright in the middle.
    ctx.drawLinearGradient(Gradient({{0.0, pressed ? kIvoryTop.shaded(-0.18) : kIvoryTop},
                                     {0.12, pressed ? kIvory.shaded(-0.06) : kIvory},
                                     {0.85, pressed ? kIvory.shaded(-0.08) : kIvory.shaded(-0.02)},
                                     {1.0, kIvoryBottom}}),
                           r.origin, Point{r.x(), r.maxY()});
    // Light from the left: a faint highlight on the left edge, shade on the right.
    ctx.drawLinearGradient(Gradient({{0.0, Color::white().withAlpha(0.55)},
                                     {0.12, Color::white().withAlpha(0.0)},
                                     {0.85, Color::black().withAlpha(0.0)},
                                     {1.0, Color::black().withAlpha(0.16)}}),
                           r.origin, Point{r.maxX(), r.y()});
    if (pressed) {
        // A sounding key glows warm from its front.
        ctx.drawLinearGradient(Gradient({{0.0, kLitWarm.withAlpha(0.18)},
                                         {0.4, kLitWarm.withAlpha(0.42)},
                                         {1.0, kLitWarm.withAlpha(0.78)}}),
                               r.origin, Point{r.x(), r.maxY()});
    }
    // The shadow of the black key to the left, falling down and to the right from its notch and
    // fading out over a few points (the key's own outline clips it).
    if (shadow > 0 && s.leftNotch > 0) {
        const double reach = shadow == 1 ? 5.0 : 2.5;
        softShadow(ctx, Rect{r.x() - 12, r.y() - 12, s.leftNotch + 12, s.notchHeight + 12}, 2.5, reach,
                   Point{reach * 0.6, reach * 0.5}, shadow == 1 ? 0.4 : 0.25);
    }
    // Front lip: the rounded front face of the key, lit along its top edge.
    const Rect front{r.x(), r.maxY() - lip, r.width(), lip};
    ctx.fillRectWithLinearGradient(front,
                                   Gradient({{0.0, Color::white().withAlpha(0.9)},
                                             {0.25, kIvoryBottom},
                                             {1.0, kIvoryBottom.shaded(-0.25)}}),
                                   front.origin, Point{front.x(), front.maxY()});
    if (pressed) {
        ctx.setFillColor(kLitWarm.withAlpha(0.35));
        ctx.fillRect(front);
    }
    ctx.restore();
    // Gap lines: the dark seam between keys.
    ctx.save();
    whiteKeyPath(ctx, r, s.leftNotch, s.rightNotch, s.notchHeight, 3.5);
    ctx.setStrokeColor(Color::fromRgb255(60, 56, 50).withAlpha(0.55));
    ctx.setLineWidth(0.75);
    ctx.strokePath();
    ctx.restore();
}

// One black key within `body`: ebony with a bevelled top face and a lighter front; pressed keys
// sink and glow.
void blackKey(Context& ctx, const Rect& body, bool pressed) {
    const Rect r = body;
    softShadow(ctx, r, 2.5, pressed ? 2.0 : 4.0, Point{pressed ? 1.0 : 2.5, pressed ? 1.0 : 2.0}, pressed ? 0.35 : 0.5);
    ctx.save();
    ctx.clipToRoundedRect(r, 2.5);
    ctx.drawLinearGradient(Gradient(kEbonyLight, kEbony), r.origin, Point{r.maxX(), r.maxY()});
    // Top face, inset from the sides and the front.
    const double side = std::max(2.0, r.width() * 0.1);
    const double front = pressed ? r.height() * 0.05 : r.height() * 0.1;
    const Rect top{r.x() + side, r.y(), r.width() - 2 * side, r.height() - front - side * 0.5};
    ctx.save();
    ctx.clipToRoundedRect(top, 2.0);
    ctx.drawLinearGradient(Gradient({{0.0, pressed ? kEbony : kEbony.shaded(0.08)},
                                     {0.7, pressed ? Color::fromRgb255(38, 36, 40) : Color::fromRgb255(44, 42, 48)},
                                     {1.0, pressed ? Color::fromRgb255(46, 44, 48) : Color::fromRgb255(70, 68, 74)}}),
                           top.origin, Point{top.x(), top.maxY()});
    // Gloss stripe along the top face, from the light at the top left.
    ctx.drawLinearGradient(Gradient({{0.0, Color::white().withAlpha(0.0)},
                                     {0.25, Color::white().withAlpha(pressed ? 0.08 : 0.16)},
                                     {0.45, Color::white().withAlpha(0.0)}}),
                           top.origin, Point{top.maxX(), top.y()});
    if (pressed) {
        ctx.drawLinearGradient(Gradient({{0.0, kLitWarm.withAlpha(0.0)},
                                         {0.6, kLitWarm.withAlpha(0.25)},
                                         {1.0, kLitWarm.withAlpha(0.6)}}),
                               top.origin, Point{top.x(), top.maxY()});
    }
    ctx.restore();
    ctx.restore();
}

// ---- the piano keyboard of the strip (37 keys; positions in artwork pixels, height 388) ------

struct PianoPlate {
    int x;
    bool white;
};
constexpr PianoPlate kPiano[37] = {
    {77, true},    {123, false},  {163, true},   {232, false},  {250, true},   {335, true},   {374, false},
    {421, true},   {475, false},  {507, true},   {580, false},  {592, true},   {678, true},   {722, false},
    {763, true},   {829, false},  {849, true},   {934, true},   {973, false},  {1021, true},  {1075, false},
    {1106, true},  {1177, false}, {1192, true},  {1277, true},  {1320, false}, {1363, true},  {1427, false},
    {1449, true},  {1532, true},  {1573, false}, {1620, true},  {1674, false}, {1705, true},  {1776, false},
    {1792, true},  {1873, true},
};
constexpr double kPianoBlackWidth = 26;    // points
constexpr double kPianoBlackHeight = 118;  // points
constexpr double kPianoWhiteHeight = 192;  // points

// Position in the set of the n-th white key (1-based).
constexpr int whitePosition(int n) {
    int seen = 0;
    for (int p = 0; p < 37; ++p)
        if (kPiano[p].white && ++seen == n) return p;
    return 0;
}

constexpr double pianoWhiteWidth(int n) {
    const int p = whitePosition(n);
    for (int q = p + 1; q < 37; ++q)
        if (kPiano[q].white) return double(int((kPiano[q].x - kPiano[p].x) / 2));
    return 43;
}

WhiteKeyShape pianoWhiteShape(int n) {
    const int p = whitePosition(n);
    WhiteKeyShape s{0, 0, kPianoBlackHeight + 1};
    const double x = kPiano[p].x / 2.0;
    if (p > 0 && !kPiano[p - 1].white) s.leftNotch = std::max(0.0, kPiano[p - 1].x / 2.0 + kPianoBlackWidth - x);
    if (p < 36 && !kPiano[p + 1].white) s.rightNotch = std::max(0.0, x + pianoWhiteWidth(n) - kPiano[p + 1].x / 2.0);
    return s;
}

// state: bit 0 pressed, bit 1 the black key to the left pressed.
template <int N, int State>
void drawPianoWhite(Context& ctx, const Frame& f) {
    whiteKey(ctx, f.bounds(), pianoWhiteShape(N), (State & 1) != 0, (State & 2) ? 2 : 1);
}

template <bool Pressed>
void drawPianoBlack(Context& ctx, const Frame& f) {
    blackKey(ctx, Rect{0.5, 0, f.size.width - 3.5, f.size.height - 3}, Pressed);
}

// ---- the big keyboard (61-point white keys, 427-point octaves) -------------------------------

// Black keys' bodies (the drawn part of their 67 x 177.5 views) by pitch class: left edge.
constexpr double kBigBlackLeft[5] = {34, 107, 217, 283.5, 350.5};
constexpr double kBigBlackWidth = 43;
constexpr double kBigBlackHeight = 162.5;
constexpr double kBigWhiteLeft[7] = {0, 61, 122, 183, 244, 305, 366};

WhiteKeyShape bigWhiteShape(int letter, bool topC) {
    const double x = kBigWhiteLeft[letter];
    WhiteKeyShape s{0, 0, kBigBlackHeight + 1};
    for (double b : kBigBlackLeft) {
        if (b < x && b + kBigBlackWidth > x) s.leftNotch = b + kBigBlackWidth - x;
        if (!topC && b > x && b < x + 61) s.rightNotch = x + 61 - b;
    }
    return s;
}

template <int Letter, bool TopC, bool Pressed>
void drawBigWhite(Context& ctx, const Frame& f) {
    whiteKey(ctx, f.bounds(), bigWhiteShape(Letter, TopC), Pressed, 0);
}

template <bool Pressed>
void drawBigBlack(Context& ctx, const Frame&) {
    blackKey(ctx, Rect{10, 0, kBigBlackWidth, kBigBlackHeight}, Pressed);
}

// ---- phone keys (equal strips, stretched to their width) -------------------------------------

template <bool Pressed>
void drawPhoneWhite(Context& ctx, const Frame& f) {
    whiteKey(ctx, f.bounds(), WhiteKeyShape{0, 0, 0}, Pressed, 0);
}

template <bool Pressed>
void drawPhoneBlack(Context& ctx, const Frame& f) {
    const Rect r = f.bounds();
    ctx.setFillColor(Color::fromRgb255(12, 12, 14));
    ctx.fillRect(r);
    blackKey(ctx, r.inset(1.5, 0).offset(0, 0), Pressed);
}

// ---- backgrounds ----------------------------------------------------------------------------

// A recessed pad of dark glass with a fine grid, centre lines and a bevelled frame.
void padWell(Context& ctx, const Rect& r, const Skin& skin) {
    inset(ctx, r.inset(-3, -3), 6, 2.5, 1.0);
    ctx.save();
    ctx.clipToRoundedRect(r, 4);
    ctx.drawLinearGradient(Gradient(Color::fromRgb255(26, 30, 34), Color::fromRgb255(8, 9, 11)), r.origin,
                           Point{r.maxX(), r.maxY()});
    const Color grid = skin.accent.withAlpha(0.13);
    ctx.setStrokeColor(grid);
    ctx.setLineWidth(0.75);
    for (int i = 1; i < 16; ++i) {
        const double x = r.x() + r.width() * i / 16.0;
        ctx.strokeLine({x, r.y()}, {x, r.maxY()});
    }
    for (int i = 1; i < 12; ++i) {
        const double y = r.y() + r.height() * i / 12.0;
        ctx.strokeLine({r.x(), y}, {r.maxX(), y});
    }
    ctx.setStrokeColor(skin.accent.withAlpha(0.32));
    ctx.setLineWidth(1.0);
    ctx.strokeLine({r.midX(), r.y()}, {r.midX(), r.maxY()});
    ctx.strokeLine({r.x(), r.midY()}, {r.maxX(), r.midY()});
    // Glass reflection from the top left.
    ctx.drawLinearGradient(Gradient({{0.0, Color::white().withAlpha(0.10)},
                                     {0.4, Color::white().withAlpha(0.0)}}),
                           r.origin, Point{r.x() + r.width() * 0.4, r.maxY()});
    ctx.restore();
}

// The display window of the scale name: a dark red-tinted glass.
void lcdWindow(Context& ctx, const Rect& r) {
    inset(ctx, r.inset(-2, -2), 3, 2.0, 1.0);
    ctx.save();
    ctx.clipToRoundedRect(r, 2);
    ctx.drawLinearGradient(Gradient(Color::fromRgb255(34, 6, 6), Color::fromRgb255(12, 2, 2)), r.origin,
                           Point{r.x(), r.maxY()});
    ctx.restore();
}

// A button's seat in the panel: a shallow recess.
void buttonSeat(Context& ctx, const Rect& r) { inset(ctx, r.inset(-2, -2), 4, 1.5, 0.8); }

void printedLine(Context& ctx, const Skin& skin, Point a, Point b) {
    ctx.setStrokeColor(skin.print.withAlpha(0.55));
    ctx.setLineWidth(1.0);
    ctx.strokeLine(a, b);
}

void panelFrame(Context& ctx, const Rect& all, const Skin& skin, unsigned seed) {
    panelSurface(ctx, all, skin, seed);
    bevel(ctx, all, 0, 2.0, 1.0);
    const double r = 3.2;
    screw(ctx, {10, 10}, r, 0.4);
    screw(ctx, {10, all.maxY() - 10}, r, 1.1);
    screw(ctx, {all.maxX() - 10, all.maxY() - 10}, r, 0.2);
}

void drawPadScreenTablet(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    const Rect all = f.bounds();
    panelFrame(ctx, all, skin, 31);
    const Rect param{156, 45, 343, 241}, pitch{526, 45, 343, 241};
    padWell(ctx, param, skin);
    padWell(ctx, pitch, skin);
    const Color ink = skin.print;
    text(ctx, "PARAMETER PAD", Rect{param.x(), 22, param.width(), 16}, 11, ink);
    text(ctx, "PITCH PAD", Rect{pitch.x(), 22, pitch.width(), 16}, 11, ink);
    // Left column: assign and mode.
    text(ctx, "ASSIGN", Rect{20, 30, 116, 12}, 9.5, ink);
    text(ctx, "X", Rect{30, 55, 35, 12}, 9.5, ink);
    text(ctx, "Y", Rect{91, 55, 35, 12}, 9.5, ink);
    buttonSeat(ctx, {30, 85, 35, 35});
    buttonSeat(ctx, {91, 85, 35, 35});
    printedLine(ctx, skin, {24, 150}, {132, 150});
    text(ctx, "PAD MODE", Rect{20, 156, 116, 12}, 9.5, ink);
    static const char* const kModes[4] = {"HOLD", "ASSIGN", "OSC", "FILTER"};
    for (int i = 0; i < 4; ++i) {
        const double x = (60 + 122 * (i % 2)) / 2, y = (380 + 113 * (i / 2)) / 2;
        buttonSeat(ctx, {x, y, 35, 35});
        text(ctx, kModes[i], Rect{x - 12, y + 36, 59, 11}, 8.5, ink);
    }
    // Right column: scale display and voices.
    text(ctx, "SCALE", Rect{895, 64, 102, 12}, 9.5, ink);
    lcdWindow(ctx, {900, 85, 92, 22});
    printedLine(ctx, skin, {890, 150}, {1000, 150});
    text(ctx, "VOICES", Rect{890, 156, 110, 12}, 9.5, ink);
    static const char* const kVoices[4] = {"MONO", "2 POLY", "3 POLY", "4 POLY"};
    for (int i = 0; i < 4; ++i) {
        const double x = (1796 + 122 * (i % 2)) / 2, y = (380 + 113 * (i / 2)) / 2;
        buttonSeat(ctx, {x, y, 35, 35});
        text(ctx, kVoices[i], Rect{x - 12, y + 36, 59, 11}, 8.5, ink);
    }
    text(ctx, "VELDRIN  XY", Rect{526, 290, 343, 14}, 10, skin.accent, TextAlignment::Right, "HelveticaNeue-Bold", 2.0);
}

void drawPadScreenPhone(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    const Rect all = f.bounds();
    panelSurface(ctx, all, skin, 37);
    bevel(ctx, all, 0, 2.0, 1.0);
    const Rect param{27, 48, 330, 221}, pitch{379, 48, 329, 221};
    padWell(ctx, param, skin);
    padWell(ctx, pitch, skin);
    const Color ink = skin.print;
    text(ctx, "PARAMETER PAD", Rect{param.x(), 26, param.width(), 16}, 11, ink);
    text(ctx, "PITCH PAD", Rect{pitch.x(), 26, pitch.width(), 16}, 11, ink);
    text(ctx, "X", Rect{36, 300, 12, 12}, 9, ink);
    text(ctx, "Y", Rect{86, 300, 11, 12}, 9, ink);
    buttonSeat(ctx, {36, 318, 38, 40});
    buttonSeat(ctx, {86, 318, 38, 40});
    static const char* const kModes[4] = {"HOLD", "ASSIGN", "OSC", "FILTER"};
    static const char* const kVoices[4] = {"MONO", "2POLY", "3POLY", "4POLY"};
    for (int i = 0; i < 4; ++i) {
        const double mx = 165.5 + 49.5 * i, vx = 383.5 + 49.5 * i;
        buttonSeat(ctx, {mx, 318, 38, 40});
        buttonSeat(ctx, {vx, 318, 38, 40});
        text(ctx, kModes[i], Rect{mx - 6, 302, 50, 12}, 8.5, ink);
        text(ctx, kVoices[i], Rect{vx - 6, 302, 50, 12}, 8.5, ink);
    }
    text(ctx, "SCALE", Rect{593, 305, 118, 12}, 9, ink);
    lcdWindow(ctx, {593, 322, 118, 30});
}

void drawBigKeyboardScreen(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    const Rect all = f.bounds();
    panelFrame(ctx, all, skin, 41);
    // The key bed: a dark well with a felt strip along its back.
    const Rect bed{92, 52, 922, 258};
    ctx.setFillColor(Color::fromRgb255(10, 10, 12));
    ctx.fillRect(bed);
    inset(ctx, bed, 0, 2.5, 1.0);
    ctx.setFillColor(Color::fromRgb255(120, 18, 22));
    ctx.fillRect({bed.x() + 2, bed.y() + 2, bed.width() - 4, 4});
    // Wheel wells.
    const Color ink = skin.print;
    for (double x : {8.0, 50.0}) {
        const Rect well{x - 3, 147, 42, 96};
        ctx.setFillColor(Color::fromRgb255(12, 12, 14));
        ctx.fillRoundedRect(well, 4);
        inset(ctx, well, 4, 2.0, 1.0);
    }
    text(ctx, "BEND", Rect{4, 128, 44, 12}, 8.5, ink);
    text(ctx, "VIB", Rect{46, 128, 44, 12}, 8.5, ink);
    text(ctx, "OCTAVE", Rect{434, 5, 156, 12}, 9.5, ink);
    buttonSeat(ctx, {434, 20, 72, 25});
    buttonSeat(ctx, {518, 20, 72, 25});
    text(ctx, "VELDRIN", Rect{96, 22, 200, 16}, 12, skin.accent, TextAlignment::Left, "HelveticaNeue-Bold", 3.0);
}

// The bed of the strip's keyboard: black lacquer cheeks and a felt strip behind the keys.
void drawKeyboardStrip(Context& ctx, const Frame& f) {
    const Rect all = f.bounds();
    ctx.drawLinearGradient(Gradient(Color::fromRgb255(30, 30, 33), Color::fromRgb255(8, 8, 10)), all.origin,
                           Point{all.x(), all.maxY()});
    ctx.setFillColor(Color::fromRgb255(120, 18, 22));
    ctx.fillRect({36, 0, 953, 3});
    for (const Rect cheek : {Rect{0, 0, 36, all.height()}, Rect{988.5, 0, 35.5, all.height()}}) {
        ctx.save();
        ctx.clipToRect(cheek);
        ctx.drawLinearGradient(Gradient({{0.0, Color::fromRgb255(70, 70, 76)},
                                         {0.3, Color::fromRgb255(34, 34, 38)},
                                         {1.0, Color::fromRgb255(12, 12, 14)}}),
                               cheek.origin, Point{cheek.maxX(), cheek.y()});
        ctx.drawLinearGradient(Gradient({{0.0, Color::white().withAlpha(0.12)}, {0.2, Color::white().withAlpha(0.0)}}),
                               cheek.origin, Point{cheek.x(), cheek.maxY()});
        ctx.restore();
    }
}

// ---- buttons, lamps, highlight -------------------------------------------------------------

// A square cap button with its legend and, when on, a lit amber window above the legend.
void capButton(Context& ctx, const Rect& r, std::string_view legend, bool on, bool darkCap) {
    const Rect cap = r.inset(2.5, 2.5);
    softShadow(ctx, cap, 4, 3, Point{1.5, 2}, 0.45);
    ctx.save();
    ctx.clipToRoundedRect(cap, 4);
    const Color body = darkCap ? Color::fromRgb255(44, 44, 48) : Color::fromRgb255(226, 224, 218);
    ctx.drawLinearGradient(Gradient(body.shaded(0.12), body.shaded(-0.18)), cap.origin, Point{cap.maxX(), cap.maxY()});
    ctx.restore();
    bevel(ctx, cap, 4, 1.5, 0.9);
    const Rect lamp{cap.x() + cap.width() * 0.2, cap.y() + 4, cap.width() * 0.6, 4};
    ctx.setFillColor(on ? kLitWarm : Color::fromRgb255(70, 40, 20));
    ctx.fillRoundedRect(lamp, 1.5);
    if (on) glow(ctx, lamp.centre(), 2, cap.width() * 0.45, kLitWarm.withAlpha(0.55));
    const Color ink = darkCap ? Color::fromRgb255(236, 234, 228) : Color::fromRgb255(28, 28, 30);
    text(ctx, legend, Rect{cap.x(), cap.y() + 10, cap.width(), cap.height() - 12}, legend.size() > 4 ? 6.5 : 7.5, ink,
         TextAlignment::Centre, "HelveticaNeue-Bold", 0.2);
}

template <int Index, bool On>
void drawPadButton(Context& ctx, const Frame& f) {
    // The screen's background prints each mode button's name under it; only the assign buttons'
    // caps say what they do (their names, X and Y, stand above them).
    capButton(ctx, f.bounds(), Index == 8 ? "SET" : "", On, Index == 8);
}

template <bool On>
void drawAssignDisabled(Context& ctx, const Frame& f) {
    // The "on" picture 30 % darker (what the screen shows while the assign buttons are disabled).
    ctx.beginTransparencyLayer();
    capButton(ctx, f.bounds(), "SET", On, true);
    ctx.save();
    ctx.setBlendMode(platform::gfx::BlendMode::SourceAtop);
    ctx.setFillColor(Color::black().withAlpha(0.3));
    ctx.fillRect(f.bounds());
    ctx.restore();
    ctx.endTransparencyLayer();
}

template <bool On>
void drawPhoneWhiteButton(Context& ctx, const Frame& f) {
    capButton(ctx, f.bounds(), "", On, false);
}

template <bool On>
void drawPhoneBlackButton(Context& ctx, const Frame& f) {
    capButton(ctx, f.bounds(), "SET", On, true);
}

void drawPhoneBlackButtonDisabled(Context& ctx, const Frame& f) {
    ctx.beginTransparencyLayer();
    capButton(ctx, f.bounds(), "SET", true, true);
    ctx.save();
    ctx.setBlendMode(platform::gfx::BlendMode::SourceAtop);
    ctx.setFillColor(Color::black().withAlpha(0.3));
    ctx.fillRect(f.bounds());
    ctx.restore();
    ctx.endTransparencyLayer();
}

template <bool On>
void drawLamp(Context& ctx, const Frame& f) {
    const Rect r = f.bounds();
    ledDome(ctx, r.centre(), r.width() * 0.36, Color::fromRgb255(255, 60, 30), On, r.width() * 0.5);
}

template <bool Up, bool On>
void drawOctaveButton(Context& ctx, const Frame& f) {
    const Rect r = f.bounds();
    const Rect cap = r.inset(1.5, 1.5);
    softShadow(ctx, cap, 4, On ? 1.5 : 3, Point{1, On ? 1 : 2}, 0.45);
    ctx.save();
    ctx.clipToRoundedRect(cap, 4);
    const Color body = Color::fromRgb255(44, 44, 48).shaded(On ? -0.1 : 0.0);
    ctx.drawLinearGradient(Gradient(body.shaded(0.14), body.shaded(-0.2)), cap.origin, Point{cap.x(), cap.maxY()});
    ctx.restore();
    bevel(ctx, cap, 4, 1.5, On ? 0.4 : 0.9);
    // An arrow, lit while pressed.
    const Color arrow = On ? kLitWarm : Color::fromRgb255(226, 224, 218);
    const double cx = cap.x() + 16, cy = cap.midY();
    ctx.beginPath();
    if (Up) {
        ctx.moveTo({cx - 5, cy + 3});
        ctx.lineTo({cx + 5, cy + 3});
        ctx.lineTo({cx, cy - 4});
    } else {
        ctx.moveTo({cx - 5, cy - 3});
        ctx.lineTo({cx + 5, cy - 3});
        ctx.lineTo({cx, cy + 4});
    }
    ctx.closePath();
    ctx.setFillColor(arrow);
    ctx.fillPath();
    text(ctx, Up ? "UP" : "DOWN", Rect{cap.x() + 24, cap.y(), cap.width() - 28, cap.height()}, 9, arrow);
}

void drawCloseButton(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    const Rect r = f.bounds().inset(2, 2);
    softShadow(ctx, r, r.width() / 2, 2.5, Point{1, 1.5}, 0.45);
    ctx.save();
    ctx.beginPath();
    ctx.addEllipse(r);
    ctx.clipToPath();
    ctx.drawLinearGradient(Gradient(skin.capBody.shaded(0.25), skin.capBody.shaded(-0.3)), r.origin,
                           Point{r.maxX(), r.maxY()});
    ctx.restore();
    ctx.setStrokeColor(skin.accent);
    ctx.setLineWidth(2.0);
    ctx.setLineCap(platform::gfx::LineCap::Round);
    const double k = r.width() * 0.24;
    ctx.strokeLine({r.midX() - k, r.midY() - k}, {r.midX() + k, r.midY() + k});
    ctx.strokeLine({r.midX() + k, r.midY() - k}, {r.midX() - k, r.midY() + k});
}

// The point a finger drives on a pad: a soft ring of the skin's accent with a bright core.
void drawPadHighlight(Context& ctx, const Frame& f) {
    const Skin& skin = *f.skin;
    const Rect r = f.bounds();
    const Point c = r.centre();
    glow(ctx, c, 6, r.width() / 2, skin.accent.withAlpha(0.7));
    ctx.setStrokeColor(skin.accent.withAlpha(0.85));
    ctx.setLineWidth(2.0);
    ctx.strokeEllipse(Rect{c.x - 22, c.y - 22, 44, 44});
    ctx.setFillColor(Color::white().withAlpha(0.9));
    ctx.fillEllipse(Rect{c.x - 5, c.y - 5, 10, 10});
}

}  // namespace

// The names of the strip's piano keys (see the key-plate table of the piano keyboard).
#define PIANO_WHITE(N)                                                                                          \
    {"Veldrin_White" #N "ReleasedBlackReleasedShadow", {pianoWhiteWidth(N), kPianoWhiteHeight}, 1, false,      \
     drawPianoWhite<N, 0>},                                                                                     \
        {"Veldrin_White" #N "PressedBlackReleasedShadow", {pianoWhiteWidth(N), kPianoWhiteHeight}, 1, false,   \
         drawPianoWhite<N, 1>},                                                                                 \
        {"Veldrin_White" #N "ReleasedBlackPressedShadow", {pianoWhiteWidth(N), kPianoWhiteHeight}, 1, false,   \
         drawPianoWhite<N, 2>},                                                                                 \
        {"Veldrin_White" #N "PressedBlackPressedShadow", {pianoWhiteWidth(N), kPianoWhiteHeight}, 1, false,    \
         drawPianoWhite<N, 3>}
#define PIANO_BLACK(N)                                                                                     \
    {"Veldrin_Black" #N "Released", {kPianoBlackWidth + 3, kPianoBlackHeight + 3}, 1, false,              \
     drawPianoBlack<false>},                                                                               \
        {"Veldrin_Black" #N "Pressed", {kPianoBlackWidth + 3, kPianoBlackHeight + 3}, 1, false,           \
         drawPianoBlack<true>}
#define BIG_WHITE(NAME, LETTER, TOPC)                                                                             \
    {"Veldrin_Large_Keyboard_White_" NAME "_Off", {61, 251}, 1, false, drawBigWhite<LETTER, TOPC, false>},       \
        {"Veldrin_Large_Keyboard_White_" NAME "_On", {61, 251}, 1, false, drawBigWhite<LETTER, TOPC, true>}

std::vector<AssetSpec> performanceAssets() {
    return {
        // name                            frame size (points)  patterns  skinned  drawing
        PIANO_WHITE(1), PIANO_WHITE(2), PIANO_WHITE(3), PIANO_WHITE(4), PIANO_WHITE(5), PIANO_WHITE(6),
        PIANO_WHITE(7), PIANO_WHITE(8), PIANO_WHITE(9), PIANO_WHITE(10), PIANO_WHITE(11), PIANO_WHITE(12),
        PIANO_WHITE(13), PIANO_WHITE(14), PIANO_WHITE(15), PIANO_WHITE(16), PIANO_WHITE(17), PIANO_WHITE(18),
        PIANO_WHITE(19), PIANO_WHITE(20), PIANO_WHITE(21), PIANO_WHITE(22),
        PIANO_BLACK(1), PIANO_BLACK(2), PIANO_BLACK(3), PIANO_BLACK(4), PIANO_BLACK(5), PIANO_BLACK(6),
        PIANO_BLACK(7), PIANO_BLACK(8), PIANO_BLACK(9), PIANO_BLACK(10), PIANO_BLACK(11), PIANO_BLACK(12),
        PIANO_BLACK(13), PIANO_BLACK(14), PIANO_BLACK(15),
        BIG_WHITE("C", 0, false), BIG_WHITE("D", 1, false), BIG_WHITE("E", 2, false), BIG_WHITE("F", 3, false),
        BIG_WHITE("G", 4, false), BIG_WHITE("A", 5, false), BIG_WHITE("B", 6, false), BIG_WHITE("C2", 0, true),
        {"Veldrin_Large_Keyboard_Black_Off", {67, 178}, 1, false, drawBigBlack<false>},
        {"Veldrin_Large_Keyboard_Black_On", {67, 178}, 1, false, drawBigBlack<true>},
        {"Veldrin_White_Key_Off_iPhone", {28, 75}, 1, false, drawPhoneWhite<false>},
        {"Veldrin_White_Key_On_iPhone", {28, 75}, 1, false, drawPhoneWhite<true>},
        {"Veldrin_Black_Key_Off_iPhone", {28, 75}, 1, false, drawPhoneBlack<false>},
        {"Veldrin_Black_Key_On_iPhone", {28, 75}, 1, false, drawPhoneBlack<true>},
        {"Veldrin_Keyboard_Background", {1024, 194}, 1, false, drawKeyboardStrip},
        {"Veldrin_Plexo_Pad_Background", {1024, 310}, 1, true, drawPadScreenTablet},
        {"Veldrin_Plexo_Pad_Background_iPhone", {736, 382}, 1, true, drawPadScreenPhone},
        {"Veldrin_Large_Keyboard_Background", {1024, 310}, 1, true, drawBigKeyboardScreen},
        {"Veldrin_Close_Button", {25, 25}, 1, true, drawCloseButton},
        {"Veldrin_Plexo_Pad_LED", {114, 114}, 1, true, drawPadHighlight},
        {"Veldrin_Mono_Button_Off", {35, 35}, 1, false, drawPadButton<0, false>},
        {"Veldrin_Mono_Button_On", {35, 35}, 1, false, drawPadButton<0, true>},
        {"Veldrin_2Poly_Button_Off", {35, 35}, 1, false, drawPadButton<1, false>},
        {"Veldrin_2Poly_Button_On", {35, 35}, 1, false, drawPadButton<1, true>},
        {"Veldrin_3Poly_Button_Off", {35, 35}, 1, false, drawPadButton<2, false>},
        {"Veldrin_3Poly_Button_On", {35, 35}, 1, false, drawPadButton<2, true>},
        {"Veldrin_4Poly_Button_Off", {35, 35}, 1, false, drawPadButton<3, false>},
        {"Veldrin_4Poly_Button_On", {35, 35}, 1, false, drawPadButton<3, true>},
        {"Veldrin_HoldMode_Button_Off", {35, 35}, 1, false, drawPadButton<4, false>},
        {"Veldrin_HoldMode_Button_On", {35, 35}, 1, false, drawPadButton<4, true>},
        {"Veldrin_AssignMode_Button_Off", {35, 35}, 1, false, drawPadButton<5, false>},
        {"Veldrin_AssignMode_Button_On", {35, 35}, 1, false, drawPadButton<5, true>},
        {"Veldrin_OscMode_Button_Off", {35, 35}, 1, false, drawPadButton<6, false>},
        {"Veldrin_OscMode_Button_On", {35, 35}, 1, false, drawPadButton<6, true>},
        {"Veldrin_FilterMode_Button_Off", {35, 35}, 1, false, drawPadButton<7, false>},
        {"Veldrin_FilterMode_Button_On", {35, 35}, 1, false, drawPadButton<7, true>},
        {"Veldrin_AssignX_Button_Off", {35, 35}, 1, false, drawPadButton<8, false>},
        {"Veldrin_AssignX_Button_On", {35, 35}, 1, false, drawPadButton<8, true>},
        {"Veldrin_AssignX_Button_On_Disabled", {35, 35}, 1, false, drawAssignDisabled<true>},
        {"Veldrin_AssignX_LED_Off", {10, 10}, 1, false, drawLamp<false>},
        {"Veldrin_AssignX_LED_On", {10, 10}, 1, false, drawLamp<true>},
        {"Veldrin_AssignY_LED_Off", {10, 10}, 1, false, drawLamp<false>},
        {"Veldrin_AssignY_LED_On", {10, 10}, 1, false, drawLamp<true>},
        {"Veldrin_Plexo_White_Button_Off_iPhone", {38, 40}, 1, false, drawPhoneWhiteButton<false>},
        {"Veldrin_Plexo_White_Button_On_iPhone", {38, 40}, 1, false, drawPhoneWhiteButton<true>},
        {"Veldrin_Plexo_Black_Button_Off_iPhone", {38, 40}, 1, false, drawPhoneBlackButton<false>},
        {"Veldrin_Plexo_Black_Button_On_iPhone", {38, 40}, 1, false, drawPhoneBlackButton<true>},
        {"Veldrin_Plexo_Black_Button_On_iPhone_Disabled", {38, 40}, 1, false, drawPhoneBlackButtonDisabled},
        {"Veldrin_Plexo_LED_Off_iPhone", {14, 14}, 1, false, drawLamp<false>},
        {"Veldrin_Plexo_LED_On_iPhone", {14, 14}, 1, false, drawLamp<true>},
        {"Veldrin_Octave_Down_Button_Off", {72, 25}, 1, false, drawOctaveButton<false, false>},
        {"Veldrin_Octave_Down_Button_On", {72, 25}, 1, false, drawOctaveButton<false, true>},
        {"Veldrin_Octave_Up_Button_Off", {72, 25}, 1, false, drawOctaveButton<true, false>},
        {"Veldrin_Octave_Up_Button_On", {72, 25}, 1, false, drawOctaveButton<true, true>},
    };
}

#undef PIANO_WHITE
#undef PIANO_BLACK
#undef BIG_WHITE

}  // namespace assets
