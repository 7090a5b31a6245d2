#pragma once
// The window backend: one SDL2 window showing a view-layer Window.
//
// SDL's events are one more source of the main run loop (a short repeating timer drains them);
// the mouse is finger 0 (its touches marked as the mouse's), a touch screen's fingers are real
// multi-touch, and every touch carries the time SDL stamped on its event; focus, minimise and
// restore become the application's resign-active, background and foreground notices; the idle
// timer setting switches the screen saver; typed text arrives through SDL's text input while a
// text field has the focus.
//
// Frames: a frame is asked for when the window becomes dirty and drawn at the next display
// refresh (no timer runs while nothing is dirty). The view tree repaints only its dirty
// rectangles, straight into the window's own pixels (SDL's window surface, an X shared-memory
// image on X11, with no GL in the way), and only those rectangles go to the screen. A minimised
// or hidden window draws nothing; when it comes back its pixels are shown again as they were and
// whatever changed meanwhile is drawn.
//
// The window can be resized and maximised. Its size in window coordinates is the view window's
// size in points (on a desktop the window is the screen); the frame is drawn at the window's real
// pixel size, so a display that has more pixels than window coordinates gets a sharper picture,
// never a stretched one.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/FrameExtents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui::sdl {

class DisplayWatcher;

// True when a display server is named (DISPLAY or WAYLAND_DISPLAY) and SDL's video can start.
bool displayAvailable();

class SdlWindow {
public:
    struct Options {
        std::string title = "Window";
        // Where the window opens: the top-left corner of its frame (title bar and borders) as the
        // window manager shows it, in the desktop's coordinates (none: centred); and the size of
        // its inside in window coordinates (0: the view window's size).
        std::optional<int> x, y;
        int width = 0, height = 0;
        bool maximised = false;
        int minWidth = 320, minHeight = 240;
        // A PNG file for the window's icon ("" for none).
        std::string iconPath;
    };
    // Where the window stands on the desktop: the top-left corner of its frame as the window
    // manager shows it (the inside's corner less the frame's left and top extents), and the size
    // of its inside in window coordinates. Given back as Options::x and y, a window comes back at
    // the same place.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool maximised = false;
    };

    SdlWindow();
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // A rectangle of the window's pixels.
    struct PixelRect {
        int x = 0, y = 0, w = 0, h = 0;
        int64_t area() const { return int64_t(w) * h; }
    };
    // What the frames cost: counted by the window so tests and benchmarks can see it.
    struct FrameCounts {
        std::size_t frames = 0;        // frames that reached the screen
        uint64_t pixelsPainted = 0;    // pixels the view tree repainted
        uint64_t pixelsUploaded = 0;   // pixels sent to the screen
        std::vector<PixelRect> lastRects;  // the rectangles the last frame sent
    };

    // Opens the window; the view window takes the size it really got. False with a reason in
    // *error when SDL cannot.
    bool open(std::shared_ptr<Window> window, const Options& options, std::string* error);
    // Starts the event and frame timers on the loop (the main run loop).
    void attach(RunLoop& loop);
    void close();
    bool isOpen() const { return mSdlWindow != nullptr; }

    // The close button or a quit request; also a window destroyed from outside (after the handler
    // below).
    void setQuitHandler(std::function<void()> handler) { mOnQuit = std::move(handler); }
    // Told once when the window was destroyed by another program, before the quit handler.
    void setGoneHandler(std::function<void()> handler) { mOnGone = std::move(handler); }
    // True once the window was destroyed by another program: nothing is drawn any more, and its
    // geometry is the one it last had.
    bool gone() const { return mGone; }
    // Told after the window was moved, resized, maximised or restored.
    void setGeometryHandler(std::function<void(const Geometry&)> handler) { mOnGeometry = std::move(handler); }
    Geometry geometry() const;
    // The frame the window manager drew around the window, as far as it has said (none frames
    // 0, 0, 0, 0).
    FrameExtents frameExtents() const;
    // Pixels per window coordinate (1 unless the display scales windows).
    double pixelScale() const { return mScale; }
    // Display refresh rate the frames follow (60 when SDL does not know).
    double refreshRate() const { return mRefresh; }
    std::size_t framesPresented() const { return mCounts.frames; }
    const FrameCounts& frameCounts() const { return mCounts; }
    // False while the window is minimised or hidden.
    bool isShown() const { return mShown; }
    bool framePending() const { return mFrameTimer != 0; }
    // Drains pending SDL events now. On X11 a watcher wakes the loop for it when the display
    // connection has input (and a slow timer stands in for anything the watcher cannot see);
    // elsewhere a timer does it every few milliseconds.
    void pumpEvents();
    // Draws a frame when the window is dirty and shown.
    void frame();

private:
    void handle(const void* event);
    // The window still exists on a display that still answers.
    bool reachable() const;
    // Once the window manager has framed the window: moves the frame to the place asked for when
    // it stands elsewhere (a window manager that took the place as the inside's).
    void checkPlace();
    double now() const;
    // Takes the window's present size: the view window and the painted pixels follow it; false
    // when SDL has no surface for the window.
    bool takeSize(std::string* error);
    // An SDL event's time stamp (SDL_GetTicks milliseconds) on the run loop's clock.
    double eventTime(uint32_t sdlTicks) const;
    // The window's pixels and the Cairo surface the view tree paints into; false when SDL has
    // no surface for the window.
    bool createFrameBuffer(std::string* error);
    void destroyFrameBuffer();
    // Schedules a frame at the next display refresh (none while one is pending or the window is
    // not shown).
    void requestFrame();
    void setShown(bool shown);
    // Sends rectangles of the painted pixels to the screen.
    void present(const std::vector<PixelRect>& rects);
    PixelRect toPixels(const Rect& points) const;

    std::shared_ptr<Window> mWindow;
    double mScale = 1;
    void* mSdlWindow = nullptr;   // SDL_Window*
    void* mSurface = nullptr;     // cairo_surface_t*: the window's own pixels, or a copy of them
    bool mConvert = false;        // the window's pixel format is not Cairo's: rectangles are converted
    int mPixelWidth = 0, mPixelHeight = 0;
    double mRefresh = 60;
    RunLoop* mLoop = nullptr;
    RunLoop::TimerId mEventTimer = 0, mFrameTimer = 0;
    std::unique_ptr<DisplayWatcher> mWatcher;
    int64_t mLastFrameNanos = 0;
    bool mShown = true;
    bool mDrawn = false;          // the pixels hold a whole picture
    bool mMouseDown = false;
    // The frame's place asked for at open, until the window manager has framed the window (or a
    // few seconds have passed).
    std::optional<std::pair<int, int>> mAskedPlace;
    int64_t mAskedUntilNanos = 0;
    unsigned long mXWindow = 0;   // the X window (0: not on X11)
    bool mGone = false;
    mutable Geometry mLastGeometry;
    std::function<void()> mOnQuit;
    std::function<void()> mOnGone;
    std::function<void(const Geometry&)> mOnGeometry;
    FrameCounts mCounts;
};

}  // namespace platform::ui::sdl
