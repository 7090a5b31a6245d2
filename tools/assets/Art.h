#pragma once
// The asset generator's drawing vocabulary: skins, the description of one image to draw, and
// the painting helpers every piece of artwork shares (one light source, top left).

#include "platform/gfx/Context.h"
#include "platform/gfx/Geometry.h"

#include <string_view>
#include <vector>

namespace assets {

using platform::gfx::Color;
using platform::gfx::Context;
using platform::gfx::Point;
using platform::gfx::Rect;
using platform::gfx::Size;

// One colour scheme. Every shape is shared; only these colours differ between the skins.
struct Skin {
    std::string_view name;    // "Factory", "Rev1", "Rev2"
    std::string_view suffix;  // "", "_Rev1", "_Rev2"
    Color panelLight;         // the panel's surface near the light
    Color panelDark;          // and far from it
    bool brushed;             // brushed metal grain (else a fine painted texture)
    Color print;              // legends and printed lines
    Color accent;             // fader cap line, logo
    Color capBody;            // fader cap
    Color cheek;              // the end cheeks of the case
};
const std::vector<Skin>& skins();
// The skin drawing functions of unskinned images see.
const Skin& neutralSkin();

// What a drawing function is asked to draw: one frame of the image, in points.
struct Frame {
    Size size;         // one pattern's size
    int pattern = 0;   // 0 = the top frame of a film strip
    int patterns = 1;
    double scale = 1;  // pixels per point of the target (for hairlines that must stay crisp)
    const Skin* skin = nullptr;

    // 0..1 across the strip: pattern / (patterns - 1).
    double position() const { return patterns > 1 ? double(pattern) / (patterns - 1) : 0.0; }
    Rect bounds() const { return Rect::ofSize(size); }
};

using DrawFunction = void (*)(Context& ctx, const Frame& frame);

// One named image of the manifest.
struct AssetSpec {
    std::string_view name;
    Size frameSize;    // points of one pattern; the image is patterns frames high
    int patterns;      // film-strip frames, stacked from top to bottom
    bool skinned;      // drawn once per skin, the name taking the skin's suffix
    DrawFunction draw;
};

// Every image the generator draws: the rows of each area's table, in this order.
const std::vector<AssetSpec>& assetTable();
// Each area keeps its own rows in a file of its own, so adding an area's images touches no other.
std::vector<AssetSpec> coreAssets();         // AssetTable.cpp: first screen, shared lamps, tests
std::vector<AssetSpec> kitAssets();          // KitAssets.cpp: the control kit
std::vector<AssetSpec> panelAssets();        // PanelAssets.cpp: panel pages and their controls
std::vector<AssetSpec> topBarAssets();       // TopBarAssets.cpp: top bar, step panel, popovers
std::vector<AssetSpec> performanceAssets();  // PerformanceAssets.cpp: keyboards, pads
std::vector<AssetSpec> programsAssets();     // ProgramsAssets.cpp: program browser
std::vector<AssetSpec> infoAssets();         // InfoAssets.cpp: information screen

// --- Painting helpers (Art.cpp) -------------------------------------------------------------
// A soft shadow of a rounded rectangle: `blur` points of fall-off, offset down and right.
void softShadow(Context& ctx, const Rect& r, double radius, double blur, Point offset, double alpha);
// A soft glow of a circle (for lit LEDs).
void glow(Context& ctx, Point centre, double innerRadius, double outerRadius, const Color& color);
// A panel surface filling `r`: gradient from panelLight (top left) to panelDark, with brushed
// grain or a painted texture; `seed` makes the grain repeatable.
void panelSurface(Context& ctx, const Rect& r, const Skin& skin, unsigned seed);
// A raised bevel around a rounded rectangle: light top-left edge, dark bottom-right edge.
void bevel(Context& ctx, const Rect& r, double radius, double width, double strength);
// A recessed (sunken) edge, the opposite of bevel.
void inset(Context& ctx, const Rect& r, double radius, double width, double strength);
// A cross-head screw, lit from the top left.
void screw(Context& ctx, Point centre, double radius, double angle);
// An LED dome of `radius`: lit (with a halo to `halo` points) or unlit.
void ledDome(Context& ctx, Point centre, double radius, const Color& hue, bool lit, double halo);
// A small deterministic pseudo-random source for grain.
struct Grain {
    unsigned state;
    explicit Grain(unsigned seed) : state(seed * 2654435761u + 12345u) {}
    double next() {  // 0..1
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 24);
    }
};

}  // namespace assets
