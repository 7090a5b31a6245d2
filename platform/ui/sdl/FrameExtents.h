#pragma once
// The frame a window manager puts around a new window (title bar and borders), asked before the
// window exists, so that a window can be made to fit the screen together with its frame.

#include <optional>

namespace platform::ui::sdl {

struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    int width() const { return left + right; }
    int height() const { return top + bottom; }
};

// The extents the desktop's window manager gives an ordinary window, asked of it on the display
// SDL would open (X11: _NET_REQUEST_FRAME_EXTENTS on a window of our own that is never shown);
// none when no window manager answers (within a short wait) or the display is not X11.
std::optional<FrameExtents> askFrameExtents();

}  // namespace platform::ui::sdl
