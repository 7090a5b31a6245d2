#pragma once
// Images: pixels in a Cairo image surface (premultiplied ARGB32) with a size in points and a
// scale (pixels per point: 1 to 4 for the named images). Copies share the pixels; an Image never changes after it is
// made. Named images come from the image folder through a cache (see imageNamed).

#include "platform/gfx/Color.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/Geometry.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::gfx {

class Image {
public:
    // The empty image: size 0 x 0, draws nothing.
    Image() = default;
    // Wraps an image surface (takes a new reference); `scale` pixels per point. A surface that is
    // not an image surface, or is in an error state, gives the empty image.
    static Image fromSurface(cairo_surface_t* surface, double scale = 1.0, std::string name = {});
    // A PNG file; the empty image when it is missing or unreadable.
    static Image readPng(const std::string& path, double scale = 1.0);
    // A PNG from memory; the empty image when the bytes are not a PNG.
    static Image readPngData(const void* data, size_t size, double scale = 1.0);

    bool isEmpty() const { return !pixels_; }
    explicit operator bool() const { return !isEmpty(); }

    Size size() const;  // in points
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    // The name it was loaded by ("" for an image made in code).
    const std::string& name() const { return name_; }
    cairo_surface_t* surface() const;

    // A new image of the part `rect` (points), at the same scale; rounded out to whole pixels and
    // clipped to the image. Empty when nothing is left.
    Image cropped(const Rect& rect) const;
    // The same pixels with another scale (size in points changes accordingly).
    Image withScale(double scale) const;

    // Writes a PNG to a temporary name beside the path (".#<name>.XXXXXX", created exclusively)
    // and renames it into place; false on failure, and when anything but nothing or a regular
    // file is at the path, before the write or just before the rename: that is left as it is.
    // `durable` flushes it to the disk before the rename (build outputs that can be made again
    // skip that).
    bool writePng(const std::string& path, bool durable = true) const;
    std::vector<unsigned char> pngData() const;

    // One pixel, straight alpha; transparent black outside the image.
    Color pixel(int px, int py) const;

    void draw(Context& ctx, const Rect& dest, double alpha = 1.0) const { ctx.drawImage(*this, dest, alpha); }
    void draw(Context& ctx, Point at, double alpha = 1.0) const { ctx.drawImage(*this, at, alpha); }

    // True when both share the same pixels (or both are empty).
    bool samePixels(const Image& other) const { return pixels_ == other.pixels_; }

private:
    std::shared_ptr<cairo_surface_t> pixels_;
    double scale_ = 1.0;
    std::string name_;
};

// An off-screen image to draw into: begin at a size in points and a scale, draw through
// context() (already scaled, so user units are points), then finish() gives the image.
class ImageContext {
public:
    ImageContext(Size points, double scale = 1.0, bool opaque = false);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    Context& context() { return *context_; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    // The image drawn so far (the context can go on drawing into a fresh copy of nothing: after
    // finish() further drawing is discarded).
    Image finish();

private:
    Size size_;
    double scale_;
    cairo_surface_t* surface_ = nullptr;
    std::unique_ptr<Context> context_;
    bool finished_ = false;
};

// --- Named images --------------------------------------------------------------------------
// The scales the image folder holds every named image at: name.png, name@2x.png, name@3x.png,
// name@4x.png.
inline constexpr int kImageScales[] = {1, 2, 3, 4};
// The file name's suffix for a scale: "" at 1, "@2x" at 2, "@3x" at 3, ...
std::string imageFileSuffix(int scale);
// Whether an image of `points` can be made at `scale` (Cairo makes none above 32767 pixels a
// side): a tall film strip has no file at the larger scales, and imageNamed takes a smaller set.
bool imageFitsAtScale(Size points, int scale);
// The image set that draws crisply at `pixelsPerPoint`: the smallest at least that large (a set
// scaled down stays as sharp as one drawn for the scale; scaled up it goes soft), the largest
// above 4.
int imageScaleFor(double pixelsPerPoint);
// The folder holding the generated images and their manifest. Set once at start-up; tests may
// point it elsewhere. The default is the build's resources/images folder, or $VELDRIN_IMAGES
// when that is set.
void setImageFolder(const std::string& folder);
std::string imageFolder();
// The scale imageNamed(name) prefers: the image set for the pixels per design point the screen
// shows (imageScaleFor of it: 1 to 4).
void setPreferredImageScale(double scale);
double preferredImageScale();

// The image of that name in the set for `scale` (imageScaleFor); when that file is missing, the
// next larger set, then the next smaller. Cached by name and set. A missing name gives the empty image;
// it is logged once per name and counted.
Image imageNamed(std::string_view name);
Image imageNamed(std::string_view name, double scale);
// Starts reading named images at the preferred scale, each on a thread of its own, so that a
// large picture is ready (or nearly) by the time it is first drawn; imageNamed waits for an
// image being read rather than reading it again.
void prefetchImages(const std::vector<std::string>& names);
// Gives an image made in code a name, so views that show images by name can show it: imageNamed
// finds it before it looks in the image folder, at any scale, and the cache's clearing keeps it.
// Registering a name again replaces its image. False (nothing stored) for an empty image or a
// name that is not a plain file name.
bool registerImage(std::string_view name, const Image& image);
// Forgets a registered name; the folder's image of that name (if any) is found again.
void unregisterImage(std::string_view name);
// Empties the cache (after the folder changed, or in tests).
void clearImageCache();
// Every name asked for that was missing, in the order first asked; and the total of such asks.
std::vector<std::string> missingImageNames();
size_t missingImageLookups();
void resetMissingImages();

// Skin suffix of a skinned image name: skin 0 none, skin 2 "_Rev2", any other "_Rev1".
std::string_view skinSuffix(int skin);

}  // namespace platform::gfx
