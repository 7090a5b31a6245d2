#pragma once
// Every text the panel's page artwork prints, placed: section titles, control names, switch
// position names, step numbers and the row names in the display windows. The image generator
// draws the pages from this list and the layout checks measure the same list, so what is
// checked is what is printed.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Text.h"
#include "ui/panel/PanelLayout.h"

#include <string>
#include <vector>

namespace panel_layout {

using platform::gfx::Point;

// The colour a text is printed in.
enum class Ink {
    Print,    // the skin's print colour
    Faint,    // the print colour, a little lighter (a switch's own name under its positions)
    Display,  // the red of the display windows
};

struct PrintedText {
    std::string text;
    Rect box;  // the box it is set in (centred vertically)
    std::string font;
    double size = 9;
    double spacing = 0.3;
    platform::gfx::TextAlignment alignment = platform::gfx::TextAlignment::Centre;
    Ink ink = Ink::Print;
    int section = -1;    // index into sections(); -1: none
    bool title = false;  // a section's title, set into the frame's top line
    bool inDisplay = false;  // printed inside a display window
    Rect owner;  // the frame of the control it names; empty for a section's title

    platform::gfx::TextStyle style() const;  // colour left black: the caller sets it
};

// A leader line from a switch position to its name.
struct Leader {
    Point from, to;
};

struct PagePrint {
    std::vector<PrintedText> texts;
    std::vector<Leader> leaders;
};

// What a page prints (screens 0 and 1 on iPad, 4..7 on iPhone), from the layout table and the
// legends, with control sizes from the images.
PagePrint pagePrint(int screen, const ImageSizeLookup& imageSize);

// The section title's lettering and the gap the frame line leaves for it.
constexpr double kTitleSpacing = 1.4;
double titleSize(int screen);
Rect titleGap(const Section& s);

// The records a page shows, in drawing order: its own, and on the Arp pages one row of step
// sliders, the glide control and the step LEDs (the keyboard bar is not printed on).
std::vector<const PartsPoss*> printedRecords(int screen);

// The rectangle a record's picture can cover on the page: the control's frame (a fader's or
// switch's whole travel; the transpose wheel's picture only, not the room it turns in; a
// display window around a text cell).
Rect pictureArea(const PartsPoss& record, const ImageSizeLookup& imageSize);

extern const char* const kLegendFont;
extern const char* const kTitleFont;

}  // namespace panel_layout
