#include "platform/ui/sdl/SdlWindow.h"

#include "platform/gfx/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::ui::sdl {

namespace {
SDL_Window* W(void* p) { return static_cast<SDL_Window*>(p); }
SDL_Renderer* R(void* p) { return static_cast<SDL_Renderer*>(p); }
SDL_Texture* T(void* p) { return static_cast<SDL_Texture*>(p); }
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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = SDL_GetError();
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
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
    if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        if (error) *error = SDL_GetError();
        SDL_DestroyWindow(w);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    mSdlWindow = w;
    mRenderer = r;
    if (options.maximised) SDL_MaximizeWindow(w);
    takeSize();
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
    mWindow->invalidateAll();
    return true;
}

void SdlWindow::takeSize() {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(W(mSdlWindow), &w, &h);
    if (SDL_GetRendererOutputSize(R(mRenderer), &pw, &ph) != 0 || pw <= 0 || ph <= 0) {
        pw = w;
        ph = h;
    }
    if (w <= 0 || h <= 0) return;
    mScale = double(pw) / double(w);
    if (pw != mPixelWidth || ph != mPixelHeight || !mSurface) {
        if (mSurface) cairo_surface_destroy(S(mSurface));
        if (mTexture) SDL_DestroyTexture(T(mTexture));
        mPixelWidth = pw;
        mPixelHeight = ph;
        mTexture = SDL_CreateTexture(R(mRenderer), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
        mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    }
    mWindow->setSize({double(w), double(h)});
    mWindow->invalidateAll();
}

SdlWindow::Geometry SdlWindow::geometry() const {
    Geometry g;
    if (!mSdlWindow) return g;
    SDL_GetWindowPosition(W(mSdlWindow), &g.x, &g.y);
    SDL_GetWindowSize(W(mSdlWindow), &g.width, &g.height);
    g.maximised = (SDL_GetWindowFlags(W(mSdlWindow)) & SDL_WINDOW_MAXIMIZED) != 0;
    return g;
}

void SdlWindow::attach(RunLoop& loop) {
    mLoop = &loop;
    mEventTimer = loop.addTimer(0.004, true, [this] { pumpEvents(); });
    mFrameTimer = loop.addTimer(1.0 / mRefresh, true, [this] { frame(); });
}

void SdlWindow::close() {
    if (mLoop) {
        mLoop->cancelTimer(mEventTimer);
        mLoop->cancelTimer(mFrameTimer);
        mLoop = nullptr;
    }
    if (!mSdlWindow) return;
    Application::shared().setIdleTimerHandler({});
    if (mWindow) mWindow->setTextInputHandler({});
    if (mSurface) cairo_surface_destroy(S(mSurface));
    if (mTexture) SDL_DestroyTexture(T(mTexture));
    SDL_DestroyRenderer(R(mRenderer));
    SDL_DestroyWindow(W(mSdlWindow));
    mSurface = mTexture = mRenderer = mSdlWindow = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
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
}

void SdlWindow::handle(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    Window& win = *mWindow;
    const Size size = win.bounds().size;
    switch (e.type) {
        case SDL_QUIT:
            if (mOnQuit) mOnQuit();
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
                case SDL_WINDOWEVENT_MINIMIZED: Application::shared().minimised(); break;
                case SDL_WINDOWEVENT_RESTORED:
                    Application::shared().restored();
                    if (mOnGeometry) mOnGeometry(geometry());
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    takeSize();
                    if (mOnGeometry) mOnGeometry(geometry());
                    break;
                case SDL_WINDOWEVENT_MOVED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    if (mOnGeometry) mOnGeometry(geometry());
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN: win.invalidateAll(); break;
                default: break;
            }
            break;
        default: break;
    }
}

void SdlWindow::frame() {
    if (!mSdlWindow || !mWindow->needsDisplay()) return;
    {
        gfx::Context ctx(S(mSurface));
        ctx.scale(mScale, mScale);
        Canvas canvas(ctx);
        if (mWindow->render(canvas).isEmpty()) return;
    }
    cairo_surface_flush(S(mSurface));
    SDL_UpdateTexture(T(mTexture), nullptr, cairo_image_surface_get_data(S(mSurface)),
                      cairo_image_surface_get_stride(S(mSurface)));
    SDL_RenderClear(R(mRenderer));
    SDL_RenderCopy(R(mRenderer), T(mTexture), nullptr, nullptr);
    SDL_RenderPresent(R(mRenderer));
    ++mPresented;
}

}  // namespace platform::ui::sdl
