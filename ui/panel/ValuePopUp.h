#pragma once
// The value pop-up a page shows while a control is touched: a box with a tail pointing at the
// control, the parameter's name and its value text, placed below the control (or above it in the
// lower third of the page) and kept mostly on the canvas.

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

struct ValuePopUpPlacement {
    platform::ui::Rect frame;  // page coordinates
    int direction = 0;         // 0: box below the tip (tail up), 2: box above (tail down)
    platform::ui::Size box;    // the box without the tail
};

// Where a pop-up for a control's cell at `anchor` (page coordinates) goes on a page of
// `pageHeight`, for a text of size `text`, on a canvas `canvasWidth` wide.
ValuePopUpPlacement placeValuePopUp(const platform::ui::Rect& anchor, platform::ui::Size text, double pageHeight,
                                    double canvasWidth);

struct ValuePopUp {
    std::shared_ptr<platform::ui::View> view;
    std::shared_ptr<platform::ui::Label> nameLabel;
    std::shared_ptr<platform::ui::Label> valueLabel;
};

// Makes the pop-up and adds it to the page.
ValuePopUp makeValuePopUp(platform::ui::View& page, const platform::ui::Rect& anchor, const std::string& name,
                          const std::string& value, double canvasWidth);
