// The images of the information screen: the about box, the program's icon, and the small icons of
// the link rows.

#include "tools/assets/Art.h"

#include "platform/gfx/Text.h"

#include <cmath>
#include <string>

namespace assets {

using platform::gfx::Font;
using platform::gfx::Gradient;
using platform::gfx::TextAlignment;
using platform::gfx::TextStyle;

namespace {

const Color kOrange = Color::fromRgb255(255, 72, 0);

void caption(Context& ctx, std::string_view text, const Rect& r, double size, const Color& color) {
    TextStyle s;
    s.font = Font("HelveticaNeue-Bold", size);
    s.color = color;
    s.alignment = TextAlignment::Centre;
    s.verticalAlignment = platform::gfx::VerticalAlignment::Centre;
    s.truncation = platform::gfx::Truncation::None;
    platform::gfx::drawText(ctx, text, r, s);
}

// The about box: a dark brushed strip with a faint orange line along its foot.
void drawAboutBackground(Context& ctx, const Frame& f) {
    // The strip's fill runs top to bottom, from the lighter grey at the top edge to the darker one
    // at the foot.
    Rect r = f.bounds();
    ctx.fillRectWithLinearGradient(r, Gradient(Color::fromRgb255(52, 52, 56), Color::fromRgb255(26, 26, 28)), r.origin,
                                   Point{r.x(), r.maxY()});
    // Each hairline takes two draws from the grain in turn, one for its height and one for its
    // opacity, so the 160 lines depend on this order of calls as well as the seed.
    Grain grain(11);
    for (int i = 0; i < 160; ++i) {
        double y = grain.next() * r.height();
        ctx.setStrokeColor(Color::white().withAlpha(0.015 + grain.next() * 0.03));
        ctx.setLineWidth(0.5);
        ctx.strokeLine({r.x(), y}, {r.maxX(), y});
    }
    // A 2-point orange bar laid along the bottom edge, from maxY - 2 down to maxY.
    ctx.setFillColor(kOrange.withAlpha(0.8));
    ctx.fillRect({r.x(), r.maxY() - 2, r.width(), 2});
}

// The program's icon: a small panel with a fader, a knob and the initial.
void drawAboutIcon(Context& ctx, const Frame& f) {
    // The 2-point inset leaves room for the shadow; the corner radius is a fifth of the width: 116
    // wide gives 23.2 for the 120-point frame, 60 wide gives 12 for the 64-point window icon.
    Rect r = f.bounds().inset(2, 2);
    const double radius = r.width() * 0.2;
    // The shadow is drawn before the clip so it can fall outside the rounded panel.
    ctx.fillShadow(r, radius, 3, {1, 2}, Color::black().withAlpha(0.6));
    ctx.save();
    ctx.clipToRoundedRect(r, radius);
    ctx.fillRectWithLinearGradient(r, Gradient(Color::fromRgb255(214, 216, 220), Color::fromRgb255(150, 153, 160)),
                                   r.origin, Point{r.maxX(), r.maxY()});
    // Every part below is placed in tenths of the width, so one drawing serves both sizes: at 116
    // points u is 11.6.
    const double u = r.width() / 10;
    // Fader slot and cap.
    ctx.setFillColor(Color::fromRgb255(30, 30, 32));
    ctx.fillRoundedRect({r.x() + 2 * u, r.y() + 1.5 * u, 0.6 * u, 7 * u}, 0.3 * u);
    ctx.setFillColor(Color::fromRgb255(40, 40, 44));
    // The cap spans 1.4u to 3.2u across, so its centre at 2.3u sits on the slot's centre (2u plus
    // half of 0.6u).
    ctx.fillShadow({r.x() + 1.4 * u, r.y() + 3.6 * u, 1.8 * u, 1.2 * u}, 0.2 * u, 1.5, {0.5, 1}, Color::black().withAlpha(0.5));
    ctx.fillRoundedRect({r.x() + 1.4 * u, r.y() + 3.6 * u, 1.8 * u, 1.2 * u}, 0.2 * u);
    ctx.setFillColor(kOrange);
    // The stripe covers 4.1u to 4.3u, the middle of the cap's 3.6u to 4.8u height.
    ctx.fillRect({r.x() + 1.4 * u, r.y() + 4.1 * u, 1.8 * u, 0.2 * u});
    // Knob.
    Point c{r.x() + 6.5 * u, r.y() + 3.2 * u};
    ctx.fillShadow({c.x - 1.5 * u, c.y - 1.5 * u, 3 * u, 3 * u}, 1.5 * u, 2, {0.5, 1}, Color::black().withAlpha(0.5));
    ctx.setFillColor(Color::fromRgb255(36, 36, 40));
    ctx.fillEllipse({c.x - 1.5 * u, c.y - 1.5 * u, 3 * u, 3 * u});
    ctx.setStrokeColor(kOrange);
    ctx.setLineWidth(0.3 * u);
    // The pointer leans up and to the right, one u each way from the knob's centre.
    ctx.strokeLine(c, {c.x + 1.0 * u, c.y - 1.0 * u});
    caption(ctx, "V", {r.x() + 4 * u, r.y() + 5.2 * u, 5 * u, 4 * u}, 3.6 * u, Color::fromRgb255(40, 40, 44));
    // Restoring before the bevel keeps the bevel's edge from being cut by the rounded clip.
    ctx.restore();
    bevel(ctx, r, radius, 1.5, 0.8);
}

// A rounded tile in a colour with a short mark on it.
void tile(Context& ctx, const Frame& f, const Color& hue, std::string_view mark) {
    Rect r = f.bounds().inset(1, 1);
    const double radius = r.width() * 0.2;
    ctx.save();
    ctx.clipToRoundedRect(r, radius);
    // The fill runs from the hue shaded lighter at the top to shaded darker at the foot, inside
    // the same rounded clip.
    ctx.fillRectWithLinearGradient(r, Gradient(hue.shaded(0.25), hue.shaded(-0.3)), r.origin, Point{r.x(), r.maxY()});
    ctx.restore();
    bevel(ctx, r, radius, 1.0, 0.6);
    // mark.size() counts bytes. The two-letter marks take 0.42 of the width, 19.32 on a 46-point
    // tile. The single heart and triangle symbols are three bytes each when literals are UTF-8, so
    // they take 0.3, or 13.8.
    caption(ctx, mark, r, r.width() * (mark.size() > 2 ? 0.3 : 0.42), Color::white());
}

void drawMakerLogo(Context& ctx, const Frame& f) { tile(ctx, f, kOrange, "V"); }
void drawCommunityLogo(Context& ctx, const Frame& f) { tile(ctx, f, Color::fromRgb255(60, 90, 170), "\u2665"); }
void drawChannelLogo(Context& ctx, const Frame& f) { tile(ctx, f, Color::fromRgb255(170, 40, 40), "\u25B6"); }

template <int N>
void drawAppIcon(Context& ctx, const Frame& f) {
    // Entry N - 1 of each table belongs to drawAppIcon<N>, so N runs from 1 to 11, one per
    // Info_App row.
    static const Color hues[] = {Color::fromRgb255(200, 70, 40),  Color::fromRgb255(60, 120, 190), Color::fromRgb255(120, 80, 170),
                                 Color::fromRgb255(50, 140, 110), Color::fromRgb255(150, 110, 50), Color::fromRgb255(90, 90, 100),
                                 Color::fromRgb255(180, 60, 110), Color::fromRgb255(40, 110, 150), Color::fromRgb255(110, 140, 40),
                                 Color::fromRgb255(170, 120, 30), Color::fromRgb255(70, 70, 150)};
    static const char* marks[] = {"DR", "BA", "ST", "SO", "TE", "SP", "P6", "FM", "VO", "SA", "MO"};
    tile(ctx, f, hues[N - 1], marks[N - 1]);
}

template <int N>
void drawControllerIcon(Context& ctx, const Frame& f) {
    // This repeats tile's own 1-point inset, so the hints below line up with the tile drawn under
    // them.
    Rect r = f.bounds().inset(1, 1);
    tile(ctx, f, Color::fromRgb255(44, 44, 48), "");
    // Keys, pads, knobs, knobs, a mouthpiece: a hint of each controller.
    const double u = r.width() / 10;
    ctx.setFillColor(Color::white().withAlpha(0.9));
    if (N <= 2) {
        // Six keys 1u wide at a 1.2u pitch start at 1.5u; the last ends at 1.5 + 6 + 1 = 8.5u.
        for (int k = 0; k < 6; ++k) ctx.fillRect({r.x() + (1.5 + k * 1.2) * u, r.y() + 5 * u, u, 3 * u});
    } else if (N == 3) {
        for (int k = 0; k < 4; ++k)
            ctx.fillRoundedRect({r.x() + (2 + (k % 2) * 3.2) * u, r.y() + (2 + (k / 2) * 3.2) * u, 2.6 * u, 2.6 * u}, 0.4 * u);
    } else if (N == 4) {
        for (int k = 0; k < 4; ++k) ctx.fillEllipse({r.x() + (1.6 + k * 1.8) * u, r.y() + 4 * u, 1.4 * u, 1.4 * u});
    } else {
        // N of 5 or more lands here: a tall rounded bar, its corners rounded by u.
        ctx.fillRoundedRect({r.x() + 4 * u, r.y() + 1.5 * u, 2 * u, 7 * u}, u);
    }
}

}  // namespace

// Each row gives the image's name, its frame size in points, its frame count, whether it is
// skinned, and its drawing. The program icon is drawn twice, at 120 and 64 points, by the same
// function.
std::vector<AssetSpec> infoAssets() {
    return {
        // name                    frame size (points)  patterns  skinned  drawing
        {"AboutBackground", {350, 150}, 1, false, drawAboutBackground},
        {"AboutIcon", {120, 120}, 1, false, drawAboutIcon},
        {"Veldrin_WindowIcon", {64, 64}, 1, false, drawAboutIcon},  // the window's icon
        {"tesk_logo", {48, 48}, 1, false, drawMakerLogo},
        {"Info_Community_Logo", {48, 48}, 1, false, drawCommunityLogo},
        {"Info_Channel_Logo", {48, 48}, 1, false, drawChannelLogo},
        {"Info_App_1", {48, 48}, 1, false, drawAppIcon<1>},
        {"Info_App_2", {48, 48}, 1, false, drawAppIcon<2>},
        {"Info_App_3", {48, 48}, 1, false, drawAppIcon<3>},
        {"Info_App_4", {48, 48}, 1, false, drawAppIcon<4>},
        {"Info_App_5", {48, 48}, 1, false, drawAppIcon<5>},
        {"Info_App_6", {48, 48}, 1, false, drawAppIcon<6>},
        {"Info_App_7", {48, 48}, 1, false, drawAppIcon<7>},
        {"Info_App_8", {48, 48}, 1, false, drawAppIcon<8>},
        {"Info_App_9", {48, 48}, 1, false, drawAppIcon<9>},
        {"Info_App_10", {48, 48}, 1, false, drawAppIcon<10>},
        {"Info_App_11", {48, 48}, 1, false, drawAppIcon<11>},
        {"Info_Controller_1", {48, 48}, 1, false, drawControllerIcon<1>},
        {"Info_Controller_2", {48, 48}, 1, false, drawControllerIcon<2>},
        {"Info_Controller_3", {48, 48}, 1, false, drawControllerIcon<3>},
        {"Info_Controller_4", {48, 48}, 1, false, drawControllerIcon<4>},
        {"Info_Controller_5", {48, 48}, 1, false, drawControllerIcon<5>},
    };
}

}  // namespace assets
