#pragma once
// What a window on a test's private X display shows, read back from the server. Include it after
// the program's own headers: Xlib's macros clash with some of their names.

#include <cstddef>
#include <string>
#include <vector>

#ifdef VELDRIN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace vex_test {

// Reads the window `id` on `display` as 0xRRGGBB pixels, row by row, into *pixels with its size
// in *width and *height; false (and nothing read) when the window cannot be read or the build
// has no Xlib.
inline bool GrabWindowPixels(const std::string& display, const std::string& id, int* width, int* height,
                             std::vector<unsigned long>* pixels) {
    *width = *height = 0;
    pixels->clear();
#ifdef VELDRIN_HAVE_X11
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XWindowAttributes attrs;
    const Window w = Window(std::stoul(id));
    bool read = false;
    if (XGetWindowAttributes(d, w, &attrs)) {
        if (XImage* image = XGetImage(d, w, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap)) {
            *width = attrs.width;
            *height = attrs.height;
            pixels->reserve(std::size_t(attrs.width) * std::size_t(attrs.height));
            // The server's usual 32-bit pixels are read straight from the image's rows.
            const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                                image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
            for (int y = 0; y < attrs.height; ++y) {
                const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                                  std::size_t(y) * std::size_t(image->bytes_per_line);
                for (int x = 0; x < attrs.width; ++x) {
                    if (direct) {
                        const unsigned char* p = row + 4 * std::size_t(x);
                        pixels->push_back((unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16);
                    } else {
                        pixels->push_back(XGetPixel(image, x, y) & 0xffffff);
                    }
                }
            }
            XDestroyImage(image);
            read = true;
        }
    }
    XCloseDisplay(d);
    return read;
#else
    (void)display;
    (void)id;
    return false;
#endif
}

}  // namespace vex_test
