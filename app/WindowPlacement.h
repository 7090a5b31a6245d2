#pragma once
// Where the window opens and how large: plain arithmetic over the display's usable area (the
// desktop's panels left free) and the frame the window manager puts around the window, so that
// the whole window, title bar included, is on the screen.

#include "platform/ui/sdl/FrameExtents.h"
#include "platform/ui/sdl/SdlWindow.h"

namespace window {

// The smallest inside a window is given.
constexpr int kMinimumWidth = 320, kMinimumHeight = 240;

// A rectangle of the desktop, in its coordinates.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window with its frame made to fit the area: the inside made smaller where the frame would
// be larger than the area (never below the smallest inside), then the frame moved the least way
// that brings it inside (its top-left corner inside the area whatever happens).
void fitInto(platform::ui::sdl::SdlWindow::Geometry& g, const platform::ui::sdl::FrameExtents& frame,
             const Area& area);

// A first window for a layout of `layoutWidth` x `layoutHeight` points: `scale` times the layout
// (0: as large as fits) but never larger than the largest window of the layout's proportions
// that fits the area together with its frame; the frame centred in the area.
platform::ui::sdl::SdlWindow::Geometry firstWindowIn(double layoutWidth, double layoutHeight, double scale,
                                                     const platform::ui::sdl::FrameExtents& frame, const Area& area);

}  // namespace window
