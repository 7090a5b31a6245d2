#include "app/WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace window {

using platform::ui::sdl::FrameExtents;
using Geometry = platform::ui::sdl::SdlWindow::Geometry;

void fitInto(Geometry& g, const FrameExtents& frame, const Area& area) {
    g.width = std::max(kMinimumWidth, std::min(g.width, area.width - frame.width()));
    g.height = std::max(kMinimumHeight, std::min(g.height, area.height - frame.height()));
    const int w = g.width + frame.width(), h = g.height + frame.height();
    g.x = std::max(area.x, std::min(g.x, area.x + area.width - w));
    g.y = std::max(area.y, std::min(g.y, area.y + area.height - h));
}

Geometry firstWindowIn(double layoutWidth, double layoutHeight, double scale, const FrameExtents& frame,
                       const Area& area) {
    // The largest scale at which the layout fits the area with the frame around it.
    const double room =
        std::min((area.width - frame.width()) / layoutWidth, (area.height - frame.height()) / layoutHeight);
    Geometry g;
    if (scale > 0 && scale <= room) {
        g.width = int(std::lround(layoutWidth * scale));
        g.height = int(std::lround(layoutHeight * scale));
    } else {
        // Whole pixels inside the room (a product that lands a hair below a whole number of the
        // area's pixels still takes that pixel).
        g.width = int(std::floor(layoutWidth * room + 1e-6));
        g.height = int(std::floor(layoutHeight * room + 1e-6));
    }
    g.width = std::max(kMinimumWidth, g.width);
    g.height = std::max(kMinimumHeight, g.height);
    g.x = area.x + (area.width - g.width - frame.width()) / 2;
    g.y = area.y + (area.height - g.height - frame.height()) / 2;
    fitInto(g, frame, area);
    return g;
}

}  // namespace window
