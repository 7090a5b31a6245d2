#include "platform/ui/sdl/FrameExtents.h"

#include "platform/ui/sdl/XErrors.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef VELDRIN_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#endif

namespace platform::ui::sdl {

#ifdef VELDRIN_HAVE_X11
namespace {

// Up to `count` 32-bit items of a window's property of the given type (Xlib hands them over as
// longs); empty when it is missing or of another type.
std::vector<long> readLongs(Display* d, ::Window w, Atom property, Atom type, unsigned long count) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, long(count), False, type, &actualType, &format, &items, &after, &data) !=
            Success ||
        data == nullptr) {
        return {};
    }
    std::vector<long> values;
    if (actualType == type && format == 32) {
        const long* first = reinterpret_cast<const long*>(data);
        values.assign(first, first + std::min(items, count));
    }
    XFree(data);
    return values;
}

// While the query runs, an error on its own connection (the window manager destroying the window
// it was asked about, say) is reported in one line and the query falls back to no frame. Errors
// on other connections go to the handler that was there before.
struct QueryErrors {
    static Display* display;
    static bool failed;
    static XErrorHandler previous;
    static int onError(Display* d, XErrorEvent* e) {
        if (d == display) {
            failed = true;
            reportXError(d, e);
            return 0;
        }
        return previous ? previous(d, e) : 0;
    }
    explicit QueryErrors(Display* d) {
        display = d;
        failed = false;
        previous = XSetErrorHandler(onError);
    }
    ~QueryErrors() {
        XSetErrorHandler(previous);
        display = nullptr;
    }
};
Display* QueryErrors::display = nullptr;
bool QueryErrors::failed = false;
XErrorHandler QueryErrors::previous = nullptr;

bool supports(Display* d, Atom feature) {
    const std::vector<long> atoms =
        readLongs(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 4096);
    return std::find(atoms.begin(), atoms.end(), long(feature)) != atoms.end();
}

}  // namespace
#endif

std::optional<FrameExtents> askFrameExtents() {
#ifdef VELDRIN_HAVE_X11
    // SDL opens the X display unless it was told to use another driver.
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver && *driver && std::strcmp(driver, "x11") != 0)
        return std::nullopt;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return std::nullopt;
    // A lost connection ends the program as it would for SDL's.
    installXErrorHandlers();
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return std::nullopt;
    const QueryErrors errors(d);
    std::optional<FrameExtents> result;
    const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (supports(d, request)) {
        const ::Window root = DefaultRootWindow(d);
        const ::Window w = XCreateSimpleWindow(d, root, 0, 0, 640, 480, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        XEvent ask{};
        ask.xclient.type = ClientMessage;
        ask.xclient.window = w;
        ask.xclient.message_type = request;
        ask.xclient.format = 32;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
        XFlush(d);
        // The window manager answers by setting the property on the window; one that does not
        // within a quarter second is not waited for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        for (;;) {
            bool answered = false;
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.atom == extents) answered = true;
            }
            if (answered) {
                const std::vector<long> v = readLongs(d, w, extents, XA_CARDINAL, 4);
                if (v.size() == 4) {
                    bool sane = true;
                    for (long x : v) sane = sane && x >= 0 && x <= 1000;
                    if (sane) result = FrameExtents{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
                }
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            ::poll(&p, 1, int(left.count()));
        }
        XDestroyWindow(d, w);
    }
    // Every error of the query has arrived once the server has answered this.
    XSync(d, False);
    if (QueryErrors::failed) result.reset();
    XCloseDisplay(d);
    return result;
#else
    return std::nullopt;
#endif
}

}  // namespace platform::ui::sdl
