#pragma once
// What the panel's artwork and the layout table share: the framed sections of every page with
// their printed titles, the printed legend of every control (its name, and for a switch the
// name of each position), and the frame each record's control takes. The page backgrounds are
// drawn from this data and the layout table places the controls, so legends and controls stay
// in line.

#include "platform/gfx/Geometry.h"
#include "ui/panel/PartsPoss.h"

#include <functional>
#include <string>
#include <vector>

namespace panel_layout {

using platform::gfx::Rect;
using platform::gfx::Size;

inline bool isPhoneScreen(int screen) { return screen >= 4 && screen <= 10; }

// Page sizes in design points.
constexpr double kPadPageWidth = 1024, kPadPageHeight = 530;
constexpr double kPhonePageWidth = 736, kPhonePageHeight = 414;
// The iPhone pages' layer image: at y 41, 272 points high.
constexpr double kPhoneLayerY = 41, kPhoneLayerHeight = 272;
// On the iPhone the top bar lies over the page's top (y 0..33) and the keyboard over its bottom;
// the keyboard bar, with the octave and scale buttons, runs across the page above the keys from y
// 314.
constexpr double kPhoneTopBarHeight = 33, kPhoneKeyboardBarY = 314;

// One framed group of controls with its title, in page points.
struct Section {
    int screen;  // 0, 1 (iPad pages), 4..7 (iPhone pages)
    Rect frame;
    std::string title;
};
const std::vector<Section>& sections();

// Where a switch's position names stand.
enum class LegendSide {
    Stack,  // first position's name above the switch, last one below (two-position switches)
    Left,   // every position's name to the left, each level with its position
    Right,  // to the right
};

// The printed legend of one control.
struct Legend {
    std::string label;                   // printed under a fader or button; empty: none
    std::vector<std::string> positions;  // a switch's value names, lowest value first
    LegendSide side = LegendSide::Stack;
    double size = 9;  // points, for the side legends that need a smaller size to clear a neighbour
};
// The legend of a record's control on a screen, or null when nothing is printed for it. For id
// 1009 (the row-name cells) `occurrence` picks the row.
const Legend* legendFor(int screen, int id, int occurrence = 0);

// Control geometry by kind, as the panel cells build their controls.
struct KindGeometry {
    double width = 0;    // control width (0: taken from the image)
    double travel = 0;   // the fader's travel, to which the thumb's height is added
    bool fader = false;  // kinds 2..14
    bool switchLike = false;
    bool inverted = false;  // the lowest value stands at the top
};
KindGeometry kindGeometry(int kind);

// The size of an image by name, in points; {0, 0} when there is no such image.
using ImageSizeLookup = std::function<Size(const std::string& name)>;

// The frame of a record's control in page coordinates (step-panel records are offset by the
// step view's origin): the control's own size by kind, from its images, as the cell makes it.
// Empty for a record that builds nothing (kind 0, an unknown kind).
Rect controlFrame(const PartsPoss& record, const ImageSizeLookup& imageSize);
// The size of the image that names a kind's picture: element 0, or for kind 16 the first non-empty
// element.
std::string pictureName(const PartsPoss& record);

}  // namespace panel_layout
