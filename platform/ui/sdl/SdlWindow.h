#pragma once
// The window backend: one SDL2 window showing a view-layer Window.
//
// SDL's events are one more source of the main run loop (a short repeating timer drains them);
// the mouse is finger 0, a touch screen's fingers are real multi-touch; focus, minimise and
// restore become the application's resign-active, background and foreground notices; the idle
// timer setting switches the screen saver; typed text arrives through SDL's text input while a
// text field has the focus. A frame is drawn only when the window is dirty, at most once per
// display refresh: the view tree renders into a Cairo image surface that is copied to an SDL
// texture.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui::sdl {

// True when a display server is named (DISPLAY or WAYLAND_DISPLAY) and SDL's video can start.
bool displayAvailable();

class SdlWindow {
public:
    struct Options {
        std::string title = "Window";
        double scale = 1.0;  // pixels per point
    };

    SdlWindow();
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Opens a window of the view window's size times the scale (not resizable); false with a
    // reason in *error when SDL cannot.
    bool open(std::shared_ptr<Window> window, const Options& options, std::string* error);
    // Starts the event and frame timers on the loop (the main run loop).
    void attach(RunLoop& loop);
    void close();
    bool isOpen() const { return mSdlWindow != nullptr; }

    // The close button or a quit request.
    void setQuitHandler(std::function<void()> handler) { mOnQuit = std::move(handler); }
    // Display refresh rate the frames follow (60 when SDL does not know).
    double refreshRate() const { return mRefresh; }
    std::size_t framesPresented() const { return mPresented; }
    // Drains pending SDL events now (the timer does it every few milliseconds).
    void pumpEvents();
    // Draws a frame when the window is dirty.
    void frame();

private:
    void handle(const void* event);
    double now() const;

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
    std::size_t mPresented = 0;
};

}  // namespace platform::ui::sdl
