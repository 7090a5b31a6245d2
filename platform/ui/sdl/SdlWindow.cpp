#include "platform/ui/sdl/SdlWindow.h"

#include "platform/ui/sdl/DisplayWatcher.h"
#include "platform/ui/sdl/XErrors.h"

#include "platform/gfx/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::ui::sdl {

namespace {
// Event polling without a watcher, and the watcher's slow stand-in.
constexpr double kPollSeconds = 0.004;
constexpr double kSlowPumpSeconds = 0.25;

SDL_Window* W(void* p) { return static_cast<SDL_Window*>(p); }
cairo_surface_t* S(void* p) { return static_cast<cairo_surface_t*>(p); }

// Finger ids: 0 is the mouse; touch-screen fingers get ids of their own above it.
int64_t fingerKey(SDL_TouchID touch, SDL_FingerID finger) {
    return 1 + int64_t((uint64_t(touch) * 1000003u) ^ uint64_t(finger)) % 1000000000;
}
}  // namespace

bool displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

SdlWindow::SdlWindow() = default;

SdlWindow::~SdlWindow() { close(); }

bool SdlWindow::open(std::shared_ptr<Window> window, const Options& options, std::string* error) {
    mWindow = std::move(window);
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program handles SIGINT and SIGTERM
    // A click that brings the window into focus works the control under it. SDL would drop a
    // press that it reads within a few milliseconds of the focus change, which on a busy main
    // thread is any press that came with the focus.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The window's pixels are plain memory sent to the display server rectangle by rectangle;
    // SDL would otherwise put a GL texture behind them and present the whole window each frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Before SDL's video starts: its X11 driver passes every X error on to the handler it finds.
    installXErrorHandlers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    // When no display server answers, SDL goes on to its drivers that show nothing; a window
    // there is one nobody sees, unless SDL_VIDEODRIVER asked for it.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) && !(asked && *asked)) {
        if (error) *error = "no display server answered";
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    const Size size = mWindow->bounds().size;
    const int width = options.width > 0 ? options.width : int(std::lround(size.width));
    const int height = options.height > 0 ? options.height : int(std::lround(size.height));
    const int x = options.x ? *options.x : int(SDL_WINDOWPOS_CENTERED);
    const int y = options.y ? *options.y : int(SDL_WINDOWPOS_CENTERED);
    SDL_Window* w = SDL_CreateWindow(options.title.c_str(), x, y, width, height,
                                     SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w) {
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    SDL_SetWindowMinimumSize(w, std::max(1, options.minWidth), std::max(1, options.minHeight));
    if (!options.iconPath.empty()) {
        // Cairo reads the PNG; SDL takes the pixels as they are (premultiplied ARGB, which for
        // an icon's opaque and fully clear pixels is plain ARGB).
        cairo_surface_t* icon = cairo_image_surface_create_from_png(options.iconPath.c_str());
        if (cairo_surface_status(icon) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(icon);
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
                cairo_image_surface_get_data(icon), cairo_image_surface_get_width(icon),
                cairo_image_surface_get_height(icon), 32, cairo_image_surface_get_stride(icon), SDL_PIXELFORMAT_ARGB8888);
            if (s) {
                SDL_SetWindowIcon(w, s);
                SDL_FreeSurface(s);
            }
        }
        cairo_surface_destroy(icon);
    }
    mSdlWindow = w;
    // A window destroyed by another program (or a session tool) ends the run as a close does:
    // SDL passes its DestroyNotify on as a window-manager event, and errors naming the window
    // tell the same.
    mXWindow = xWindowOf(w);
    mGone = false;
    watchXWindow(mXWindow);
    if (mXWindow != 0) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    if (!takeSize(error)) {
        SDL_DestroyWindow(w);
        mSdlWindow = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        watchXWindow(0);
        mXWindow = 0;
        return false;
    }
    if (options.maximised) SDL_MaximizeWindow(w);
    // A window manager places a new window's frame where the window asks to be (the inside then
    // lies within the frame); one that takes the place as the inside's is corrected once it has
    // framed the window.
    mAskedPlace.reset();
    if (options.x && options.y && !options.maximised) {
        mAskedPlace = std::make_pair(x, y);
        mAskedUntilNanos = mainQueue().nowNanos() + int64_t(3e9);
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(w), &mode) == 0 && mode.refresh_rate > 0)
        mRefresh = double(mode.refresh_rate);
    SDL_StopTextInput();
    mWindow->setTextInputHandler([](bool active, Rect field) {
        if (active) {
            SDL_Rect r{int(field.x()), int(field.y()), int(field.width()), int(field.height())};
            SDL_SetTextInputRect(&r);
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    });
    Application::shared().setIdleTimerHandler([](bool disabled) {
        if (disabled)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    });
    mShown = true;
    mWindow->setOnScreen(true);
    mWindow->setFrameRequestHandler([this] { requestFrame(); });
    mWindow->invalidateAll();
    return true;
}

bool SdlWindow::takeSize(std::string* error) {
    int w = 0, h = 0;
    SDL_GetWindowSize(W(mSdlWindow), &w, &h);
    if (w <= 0 || h <= 0) {
        if (error) *error = "the window has no size";
        return false;
    }
    // SDL makes a new window surface when the size changes: paint into the one it has now.
    destroyFrameBuffer();
    if (!createFrameBuffer(error)) return false;
    mScale = double(mPixelWidth) / double(w);
    mWindow->setSize({double(w), double(h)});
    mWindow->invalidateAll();
    return true;
}

FrameExtents SdlWindow::frameExtents() const {
    FrameExtents f;
    if (!reachable()) return f;
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL reads them from the window manager (_NET_FRAME_EXTENTS on X11).
    if (SDL_GetWindowBordersSize(W(mSdlWindow), &top, &left, &bottom, &right) == 0) f = {left, right, top, bottom};
    return f;
}

SdlWindow::Geometry SdlWindow::geometry() const {
    // A window that is gone (or whose display is) keeps the place it last had.
    if (!reachable()) return mLastGeometry;
    Geometry g;
    // SDL gives the inside's place; the window manager places the frame.
    const FrameExtents frame = frameExtents();
    SDL_GetWindowPosition(W(mSdlWindow), &g.x, &g.y);
    g.x -= frame.left;
    g.y -= frame.top;
    SDL_GetWindowSize(W(mSdlWindow), &g.width, &g.height);
    g.maximised = (SDL_GetWindowFlags(W(mSdlWindow)) & SDL_WINDOW_MAXIMIZED) != 0;
    mLastGeometry = g;
    return g;
}

bool SdlWindow::createFrameBuffer(std::string* error) {
    SDL_Surface* pixels = SDL_GetWindowSurface(W(mSdlWindow));
    if (!pixels) {
        if (error) *error = SDL_GetError();
        return false;
    }
    mPixelWidth = pixels->w;
    mPixelHeight = pixels->h;
    // 32-bit pixels with the blue byte first in memory are Cairo's own layout: paint into them.
    const bool cairoLayout = pixels->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                             pixels->format->format == SDL_PIXELFORMAT_RGB888;
    mConvert = !cairoLayout || pixels->pitch % 4 != 0;
    if (!mConvert) {
        mSurface = cairo_image_surface_create_for_data(
            static_cast<unsigned char*>(pixels->pixels),
            pixels->format->format == SDL_PIXELFORMAT_ARGB8888 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, mPixelWidth,
            mPixelHeight, pixels->pitch);
    } else {
        mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mPixelWidth, mPixelHeight);
    }
    if (cairo_surface_status(S(mSurface)) != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "cannot paint into the window";
        destroyFrameBuffer();
        return false;
    }
    mDrawn = false;
    return true;
}

void SdlWindow::destroyFrameBuffer() {
    if (mSurface) cairo_surface_destroy(S(mSurface));
    mSurface = nullptr;
}

void SdlWindow::attach(RunLoop& loop) {
    mLoop = &loop;
    const int fd = DisplayWatcher::connectionFd(mSdlWindow);
    if (fd >= 0) {
        mWatcher = std::make_unique<DisplayWatcher>(fd, loop, [this] { pumpEvents(); });
        if (!mWatcher->watching()) mWatcher.reset();  // polled below
    }
    if (mWatcher) {
        // Events that the display library read in passing (while a frame went out, say) leave
        // nothing on the socket: the frames drain them, and this slow look catches the rest.
        mEventTimer = loop.addTimer(kSlowPumpSeconds, true, [this] { pumpEvents(); });
        loop.setTimerTolerance(mEventTimer, kSlowPumpSeconds / 2);
    } else {
        mEventTimer = loop.addTimer(kPollSeconds, true, [this] { pumpEvents(); });
    }
    requestFrame();
}

void SdlWindow::requestFrame() {
    if (!mLoop || !mSdlWindow || !mShown || mFrameTimer != 0) return;
    // At most one frame per display refresh: the next one is due a refresh after the last.
    const int64_t period = int64_t(1e9 / mRefresh);
    const int64_t wait = std::max<int64_t>(0, mLastFrameNanos + period - mLoop->nowNanos());
    mFrameTimer = mLoop->postAfter(double(wait) / 1e9, [this] {
        mFrameTimer = 0;
        frame();
    });
}

void SdlWindow::setShown(bool shown) {
    if (shown == mShown) return;
    mShown = shown;
    if (!shown && mFrameTimer != 0 && mLoop) {
        mLoop->cancelTimer(mFrameTimer);
        mFrameTimer = 0;
    }
    if (mWindow) mWindow->setOnScreen(shown);
    if (shown) requestFrame();
}

void SdlWindow::close() {
    mWatcher.reset();
    if (mLoop) {
        mLoop->cancelTimer(mEventTimer);
        if (mFrameTimer != 0) mLoop->cancelTimer(mFrameTimer);
        mEventTimer = mFrameTimer = 0;
        mLoop = nullptr;
    }
    if (!mSdlWindow) return;
    Application::shared().setIdleTimerHandler({});
    if (mWindow) {
        mWindow->setTextInputHandler({});
        mWindow->setFrameRequestHandler({});
    }
    destroyFrameBuffer();
    // A window destroyed from outside, or one whose display is lost, is left to SDL as it is:
    // SDL would hide it first and wait for the display to say it is unmapped, which never comes
    // (or finds the connection gone). The program ends right after.
    if (!mGone && !xWindowGone() && !xDisplayLost()) {
        SDL_DestroyWindow(W(mSdlWindow));
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    mSdlWindow = nullptr;
    watchXWindow(0);
    mXWindow = 0;
}

double SdlWindow::now() const { return double(mainQueue().nowNanos()) / 1e9; }

double SdlWindow::eventTime(uint32_t sdlTicks) const {
    // SDL stamps events in milliseconds of its own clock: the event's age on that clock, taken
    // back from the run loop's present, puts it on the run loop's clock. A stamp from the future
    // (none, or a wrapped counter) counts as now.
    const uint32_t age = SDL_GetTicks() - sdlTicks;
    const double seconds = age < 60000u ? double(age) / 1000.0 : 0.0;
    return now() - seconds;
}

void SdlWindow::pumpEvents() {
    SDL_Event e;
    while (mSdlWindow && SDL_PollEvent(&e)) handle(&e);
    // The window was destroyed from outside: the run ends as when the user closes it.
    if (mSdlWindow && !mGone && xWindowGone()) {
        mGone = true;
        setShown(false);
        if (mOnGone) mOnGone();
        if (mOnQuit) mOnQuit();
    }
}

bool SdlWindow::reachable() const { return mSdlWindow != nullptr && !mGone && !xWindowGone() && !xDisplayLost(); }

void SdlWindow::handle(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    Window& win = *mWindow;
    const Size size = win.bounds().size;
    switch (e.type) {
        case SDL_QUIT:
            if (mOnQuit) mOnQuit();
            break;
        case SDL_SYSWMEVENT:
            if (isXDestroyOf(e.syswm.msg, mXWindow)) markXWindowGone();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            mMouseDown = true;
            win.sendTouch(0, TouchPhase::Began, {double(e.button.x), double(e.button.y)}, eventTime(e.common.timestamp),
                          TouchSource::Mouse);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID || !mMouseDown) break;
            win.sendTouch(0, TouchPhase::Moved, {double(e.motion.x), double(e.motion.y)}, eventTime(e.common.timestamp));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mMouseDown) break;
            mMouseDown = false;
            win.sendTouch(0, TouchPhase::Ended, {double(e.button.x), double(e.button.y)}, eventTime(e.common.timestamp));
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            // The wheel scrolls what a drag scrolls, in the direction the desktop reports (a
            // "natural" direction the user chose stays chosen). Wheels and touch pads that report
            // finer steps than a notch give fractions of one.
#if SDL_VERSION_ATLEAST(2, 0, 18)
            const Point notches{double(e.wheel.preciseX), double(e.wheel.preciseY)};
#else
            const Point notches{double(e.wheel.x), double(e.wheel.y)};
#endif
#if SDL_VERSION_ATLEAST(2, 26, 0)
            const Point at{double(e.wheel.mouseX), double(e.wheel.mouseY)};
#else
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            const Point at{double(mx), double(my)};
#endif
            win.sendWheel(at, notches);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const TouchPhase phase = e.type == SDL_FINGERDOWN   ? TouchPhase::Began
                                     : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                              : TouchPhase::Moved;
            win.sendTouch(fingerKey(e.tfinger.touchId, e.tfinger.fingerId), phase,
                          {double(e.tfinger.x) * size.width, double(e.tfinger.y) * size.height},
                          eventTime(e.common.timestamp));
            break;
        }
        case SDL_TEXTINPUT:
            win.insertText(e.text.text);
            break;
        case SDL_KEYDOWN:
            switch (e.key.keysym.sym) {
                case SDLK_BACKSPACE: win.sendKey(Key::Backspace); break;
                case SDLK_DELETE: win.sendKey(Key::Delete); break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER: win.sendKey(Key::Return); break;
                case SDLK_ESCAPE: win.sendKey(Key::Escape); break;
                case SDLK_LEFT: win.sendKey(Key::Left); break;
                case SDLK_RIGHT: win.sendKey(Key::Right); break;
                case SDLK_HOME: win.sendKey(Key::Home); break;
                case SDLK_END: win.sendKey(Key::End); break;
                case SDLK_TAB: win.sendKey(Key::Tab); break;
                default: break;
            }
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (mMouseDown) {
                        mMouseDown = false;
                        win.cancelAllTouches(now());
                    }
                    Application::shared().focusLost();
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: Application::shared().focusGained(); break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    setShown(false);
                    Application::shared().minimised();
                    break;
                case SDL_WINDOWEVENT_HIDDEN: setShown(false); break;
                case SDL_WINDOWEVENT_RESTORED:
                    setShown(true);
                    Application::shared().restored();
                    if (mOnGeometry) mOnGeometry(geometry());
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    if (reachable() && takeSize(nullptr)) requestFrame();
                    if (mOnGeometry) mOnGeometry(geometry());
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    checkPlace();
                    if (mOnGeometry) mOnGeometry(geometry());
                    break;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    mAskedPlace.reset();
                    if (mOnGeometry) mOnGeometry(geometry());
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                    setShown(true);
                    // The pixels are still ours: show them again as they are.
                    if (mDrawn && reachable()) present({{0, 0, mPixelWidth, mPixelHeight}});
                    break;
                default: break;
            }
            break;
        default: break;
    }
}

void SdlWindow::checkPlace() {
    if (!mAskedPlace || !reachable()) return;
    if (mainQueue().nowNanos() > mAskedUntilNanos) {
        mAskedPlace.reset();
        return;
    }
    const FrameExtents frame = frameExtents();
    // No frame yet: the window manager has not framed the window (or there is none, and the
    // window stands where it asked to).
    if (frame.width() == 0 && frame.height() == 0) return;
    const auto [x, y] = *mAskedPlace;
    mAskedPlace.reset();
    const Geometry g = geometry();
    // SDL takes a place for the inside.
    if (g.x != x || g.y != y) SDL_SetWindowPosition(W(mSdlWindow), x + frame.left, y + frame.top);
}

SdlWindow::PixelRect SdlWindow::toPixels(const Rect& r) const {
    const int x0 = std::max(0, int(std::floor(r.minX() * mScale)));
    const int y0 = std::max(0, int(std::floor(r.minY() * mScale)));
    const int x1 = std::min(mPixelWidth, int(std::ceil(r.maxX() * mScale)));
    const int y1 = std::min(mPixelHeight, int(std::ceil(r.maxY() * mScale)));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void SdlWindow::frame() {
    if (!reachable() || !mShown || !mWindow->needsDisplay()) return;
    mLastFrameNanos = mLoop ? mLoop->nowNanos() : 0;
    {
        gfx::Context ctx(S(mSurface));
        ctx.scale(mScale, mScale);
        Canvas canvas(ctx);
        if (mWindow->render(canvas, !mDrawn).isEmpty()) return;
    }
    cairo_surface_flush(S(mSurface));
    std::vector<PixelRect> rects;
    for (const Rect& r : mWindow->renderedRects()) {
        const PixelRect p = toPixels(r);
        if (p.area() > 0) rects.push_back(p);
    }
    mDrawn = true;
    for (const PixelRect& p : rects) mCounts.pixelsPainted += uint64_t(p.area());
    present(rects);
    ++mCounts.frames;
    mCounts.lastRects = std::move(rects);
    if (mWatcher) pumpEvents();
}

void SdlWindow::present(const std::vector<PixelRect>& rects) {
    if (rects.empty()) return;
    SDL_Surface* pixels = SDL_GetWindowSurface(W(mSdlWindow));
    if (!pixels) return;
    std::vector<SDL_Rect> out;
    out.reserve(rects.size());
    unsigned char* data = cairo_image_surface_get_data(S(mSurface));
    const int stride = cairo_image_surface_get_stride(S(mSurface));
    for (const PixelRect& p : rects) {
        if (mConvert) {
            SDL_ConvertPixels(p.w, p.h, SDL_PIXELFORMAT_ARGB8888, data + p.y * stride + p.x * 4, stride,
                              pixels->format->format,
                              static_cast<unsigned char*>(pixels->pixels) + p.y * pixels->pitch +
                                  p.x * pixels->format->BytesPerPixel,
                              pixels->pitch);
        }
        out.push_back({p.x, p.y, p.w, p.h});
        mCounts.pixelsUploaded += uint64_t(p.area());
    }
    SDL_UpdateWindowSurfaceRects(W(mSdlWindow), out.data(), int(out.size()));
}

}  // namespace platform::ui::sdl
