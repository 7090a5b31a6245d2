#pragma once
// X errors never end the program. Xlib's own handlers print a few lines and exit; ours report a
// failed request in one line and go on, notice when the program's window has been destroyed by
// someone else (a BadWindow or BadDrawable error naming it, or its DestroyNotify), and turn a lost
// display connection into the program's own ending.
//
// Xlib's handlers are the process's, shared by every connection: SDL's two, the frame query's.
// SDL's X11 driver keeps the handler it finds when its video starts and hands every error on to
// it, so the handlers go in before SDL's video starts. Everything here runs on the thread whose
// X call met the error: the main thread.
//
// Without Xlib (no VELDRIN_HAVE_X11) these do nothing.

#include <cstddef>
#include <functional>

namespace platform::ui::sdl {

// Installs the error and the connection-lost handlers; later calls do nothing.
void installXErrorHandlers();

// The program's window (an X window id; 0: none). Errors saying that it no longer exists are
// expected once it has gone and are not reported; they mark it gone.
void watchXWindow(unsigned long window);
// True once the watched window is known to be gone.
bool xWindowGone();
// Marks the watched window gone (its DestroyNotify arrived).
void markXWindowGone();

// Runs when the connection to the display is lost, on the thread whose X call found out, inside
// that call. It must end the process (Xlib cannot go on with the connection): when it returns, or
// when none is set, the process ends with status 1 after one line. Empty: none.
void setDisplayLostHandler(std::function<void()> handler);
// True once a connection to the display was lost.
bool xDisplayLost();

// Reports an X error (Display*, XErrorEvent*) in one line on standard error, as the handler
// does; for a connection's own handler.
void reportXError(void* display, const void* errorEvent);
// Errors reported so far (one line each).
std::size_t xErrorsReported();

// The X window behind an SDL window (SDL_Window*), 0 when it is not an X11 window.
unsigned long xWindowOf(void* sdlWindow);
// Whether an SDL_SYSWMEVENT's message (SDL_SysWMmsg*) tells that `window` was destroyed.
bool isXDestroyOf(const void* sysWmMessage, unsigned long window);

}  // namespace platform::ui::sdl
