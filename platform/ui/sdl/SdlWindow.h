#pragma once
// The window backend: one SDL2 window showing a view-layer Window.
//
// SDL's events are one more source of the main run loop (a short repeating timer drains them);
// the mouse is finger 0 (its touches marked as the mouse's), a touch screen's fingers are real
// multi-touch, and every touch carries the time SDL stamped on its event; focus, minimise and
// restore become the application's resign-active, background and foreground notices; the idle
// timer setting switches the screen saver; typed text arrives through SDL's text input while a
// text field has the focus. A frame is drawn only when the window is dirty, at most once per
// display refresh: the view tree renders into a Cairo image surface that is copied to an SDL
// texture.
//
// The window can be resized and maximised. Its size in window coordinates is the view window's
// size in points (on a desktop the window is the screen); the frame is drawn at the window's real
// pixel size, so a display that has more pixels than window coordinates gets a sharper picture,
// never a stretched one.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui::sdl {

// True when a display server is named (DISPLAY or WAYLAND_DISPLAY) and SDL's video can start.
bool displayAvailable();

class SdlWindow {
public:
    struct Options {
        std::string title = "Window";
        // Where the window opens, in the desktop's coordinates (none: centred), and its size in
        // window coordinates (0: the view window's size).
        std::optional<int> x, y;
        int width = 0, height = 0;
        bool maximised = false;
        int minWidth = 320, minHeight = 240;
        // A PNG file for the window's icon ("" for none).
        std::string iconPath;
    };
    // Where the window stands on the desktop and its size in window coordinates.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool maximised = false;
    };

    SdlWindow();
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Opens the window; the view window takes the size it really got. False with a reason in
    // *error when SDL cannot.
    bool open(std::shared_ptr<Window> window, const Options& options, std::string* error);
    // Starts the event and frame timers on the loop (the main run loop).
    void attach(RunLoop& loop);
    void close();
    bool isOpen() const { return mSdlWindow != nullptr; }

    // The close button or a quit request.
    void setQuitHandler(std::function<void()> handler) { mOnQuit = std::move(handler); }
    // Told after the window was moved, resized, maximised or restored.
    void setGeometryHandler(std::function<void(const Geometry&)> handler) { mOnGeometry = std::move(handler); }
    Geometry geometry() const;
    // Pixels per window coordinate (1 unless the display scales windows).
    double pixelScale() const { return mScale; }
    // Display refresh rate the frames follow (60 when SDL does not know).
    double refreshRate() const { return mRefresh; }
    std::size_t framesPresented() const { return mPresented; }
    // Drains pending SDL events now (the timer does it every few milliseconds).
    void pumpEvents();
    // Draws a frame when the window is dirty.
    void frame();

private:
    void handle(const void* event);
    // Takes the window's present size: the view window, the image surface and the texture
    // follow it.
    void takeSize();
    double now() const;
    // An SDL event's time stamp (SDL_GetTicks milliseconds) on the run loop's clock.
    double eventTime(uint32_t sdlTicks) const;

    std::shared_ptr<Window> mWindow;
    double mScale = 1;
    void* mSdlWindow = nullptr;   // SDL_Window*
    void* mRenderer = nullptr;    // SDL_Renderer*
    void* mTexture = nullptr;     // SDL_Texture*
    void* mSurface = nullptr;     // cairo_surface_t*
    int mPixelWidth = 0, mPixelHeight = 0;
    double mRefresh = 60;
    RunLoop* mLoop = nullptr;
    RunLoop::TimerId mEventTimer = 0, mFrameTimer = 0;
    bool mMouseDown = false;
    std::function<void()> mOnQuit;
    std::function<void(const Geometry&)> mOnGeometry;
    std::size_t mPresented = 0;
};

}  // namespace platform::ui::sdl
