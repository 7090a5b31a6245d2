#pragma once
// The value pop-up a page shows while a control is touched: a box with a tail pointing at the
// control, the parameter's name and its value text, placed below the control (or above it in the
// lower third of the page), its box kept whole in the part of the page that is seen and its tail
// on the control's middle.

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

struct ValuePopUpPlacement {
    platform::ui::Rect frame;  // page coordinates
    int direction = 0;         // 0: box below the tip (tail up), 2: box above (tail down)
    platform::ui::Size box;    // the box without the tail
    platform::ui::Point tip;   // where the tail points, page coordinates
    double tailOffset = 0;     // the tip's distance right of the frame's middle
};

// Where a pop-up for a control's cell at `anchor` (page coordinates) goes on a page of
// `pageHeight`, for a text of size `text`, its box kept inside `shown`, the part of the page the
// player sees (page coordinates): below the control, or above it in the lower third of the page,
// and on the other side when the box would reach under what covers the page there. `printed` is
// the control with the legends printed for it (printedExtent); the tip stops at its edge, so the
// tail never covers a legend. Empty: the control alone.
ValuePopUpPlacement placeValuePopUp(const platform::ui::Rect& anchor, platform::ui::Size text, double pageHeight,
                                    const platform::ui::Rect& shown, const platform::ui::Rect& printed = {});

// The part of a panel page the player sees: the whole page on the iPad; on the iPhone the page
// between the top bar and the keyboard bar.
platform::ui::Rect shownPartOfPage(bool pad);

// The control at `control` (page coordinates) of a page of `screen`, stretched up and down over
// the names the page prints for it.
platform::ui::Rect printedExtent(int screen, const platform::ui::Rect& control);

struct ValuePopUp {
    std::shared_ptr<platform::ui::View> view;
    std::shared_ptr<platform::ui::Label> nameLabel;
    std::shared_ptr<platform::ui::Label> valueLabel;
};

// Makes the pop-up and adds it to the page.
ValuePopUp makeValuePopUp(platform::ui::View& page, const platform::ui::Rect& anchor, const std::string& name,
                          const std::string& value, const platform::ui::Rect& shown,
                          const platform::ui::Rect& printed = {});
