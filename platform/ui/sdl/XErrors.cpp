/*
 * Process-wide atomics link the Xlib handlers installed here to the query functions: the watched
 * window id, whether it has gone, whether the display was lost, and how many errors were reported.
 * The error handler turns BadWindow or BadDrawable errors that name the watched window into the
 * gone mark and prints any other error as one capped line. The connection-lost handler runs the
 * program's handler once and then exits with status 1. SDL's system window info serves to find the
 * X window and to recognise its DestroyNotify when SDL has its X11 driver.
 */
#include "platform/ui/sdl/XErrors.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#ifdef VELDRIN_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace platform::ui::sdl {

namespace {

// 0 means nothing is watched, so onError then reports every error.
std::atomic<unsigned long> gWatched{0};
std::atomic<bool> gGone{false};
std::atomic<bool> gLost{false};
std::atomic<std::size_t> gReported{0};
// A window or a connection that goes wrong can fail request after request: the first ones say
// what happened, the rest would only bury it.
constexpr std::size_t kMaxReports = 100;

std::function<void()>& lostHandler() {
    static std::function<void()> handler;
    return handler;
}

#ifdef VELDRIN_HAVE_X11
void report(Display* d, const XErrorEvent* e) {
    // Every error is counted, even unprinted ones; n starts at 1, so the 100th error prints its
    // line and the notice, and the 101st returns here.
    const std::size_t n = gReported.fetch_add(1) + 1;
    if (n > kMaxReports) return;
    char text[128] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    char request[96] = "";
    // Core requests (below 128) have names in Xlib's error database under "XRequest"; extension
    // requests are shown as major.minor numbers.
    if (e->request_code < 128) {
        char code[8];
        std::snprintf(code, sizeof code, "%d", int(e->request_code));
        char name[80] = "";
        XGetErrorDatabaseText(d, "XRequest", code, "", name, sizeof name);
        std::snprintf(request, sizeof request, "%d%s%s%s", int(e->request_code), *name ? " (" : "", name,
                      *name ? ")" : "");
    } else {
        std::snprintf(request, sizeof request, "%d.%d", int(e->request_code), int(e->minor_code));
    }
    std::fprintf(stderr, "veldrin: X error %s on request %s, resource 0x%lx; going on\n", text, request,
                 (unsigned long)e->resourceid);
    if (n == kMaxReports) std::fputs("veldrin: further X errors are not reported\n", stderr);
}

int onError(Display* d, XErrorEvent* e) {
    const unsigned long watched = gWatched.load();
    // Only window-missing errors naming the watched id are swallowed; other errors on that window
    // are still reported.
    if (watched != 0 && e->resourceid == watched && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        gGone.store(true);
        return 0;
    }
    report(d, e);
    return 0;
}

[[noreturn]] void endAfterLostConnection() {
    std::fputs("veldrin: lost the connection to the display\n", stderr);
    // _exit skips stdio's flush at exit, so all streams are flushed first.
    std::fflush(nullptr);
    ::_exit(1);
}

int onConnectionLost(Display*) {
    // Xlib (before 1.7) exits as soon as this returns, and the connection is of no use anyway:
    // the program's handler ends the run from here. One that meets the same trouble again ends
    // here at once.
    static std::atomic<bool> ending{false};
    if (!ending.exchange(true)) {
        gLost.store(true);
        if (const std::function<void()>& handler = lostHandler()) handler();
    }
    endAfterLostConnection();
}
#endif

}  // namespace

void installXErrorHandlers() {
#ifdef VELDRIN_HAVE_X11
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(onError);
        XSetIOErrorHandler(onConnectionLost);
    });
#endif
}

void watchXWindow(unsigned long window) {
    gWatched.store(window);
    // Clears the mark so a previously watched window's state does not carry over.
    gGone.store(false);
}

bool xWindowGone() { return gGone.load(); }

void markXWindowGone() { gGone.store(true); }

void setDisplayLostHandler(std::function<void()> handler) { lostHandler() = std::move(handler); }

bool xDisplayLost() { return gLost.load(); }

void reportXError(void* display, const void* errorEvent) {
#ifdef VELDRIN_HAVE_X11
    report(static_cast<Display*>(display), static_cast<const XErrorEvent*>(errorEvent));
#else
    (void)display;
    (void)errorEvent;
#endif
}

// The count goes on past the cap; min gives the lines actually printed.
std::size_t xErrorsReported() { return std::min(gReported.load(), kMaxReports); }

unsigned long xWindowOf(void* sdlWindow) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // SDL_GetWindowWMInfo needs the version filled in; a null window or a non-X11 subsystem gives
    // 0.
    if (sdlWindow && SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) &&
        info.subsystem == SDL_SYSWM_X11)
        return (unsigned long)info.info.x11.window;
#else
    (void)sdlWindow;
#endif
    return 0;
}

bool isXDestroyOf(const void* sysWmMessage, unsigned long window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const auto* m = static_cast<const SDL_SysWMmsg*>(sysWmMessage);
    // A window of 0 never matches, so with nothing watched no message counts as a destroy.
    return window != 0 && m != nullptr && m->subsystem == SDL_SYSWM_X11 && m->msg.x11.event.type == DestroyNotify &&
           (unsigned long)m->msg.x11.event.xdestroywindow.window == window;
#else
    (void)sysWmMessage;
    (void)window;
    return false;
#endif
}

}  // namespace platform::ui::sdl
