/*
 * Wraps Cairo image surfaces as Image values that share their pixels and carry a scale and a name,
 * with PNG reading from files or memory, cropping, rescaling, PNG encoding and single-pixel reads.
 * ImageContext draws into an off-screen surface and hands its pixels out once. A process-wide
 * registry guarded by one mutex resolves names: code-registered images first, then a cache keyed
 * by name and scale set, then PNG files in the image folder tried across the scale sets. A set of
 * (name, set) pairs being read, plus a condition variable, makes a second lookup of the same pair
 * wait for the first reader; prefetchImages relies on this so its background reads fill the cache
 * imageNamed later uses. Missing names are logged once and counted but never cached.
 */
#include "platform/gfx/Image.h"

#include "platform/files/FileSystem.h"
#include "platform/foundation/ThreadStart.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#ifndef VELDRIN_DEFAULT_IMAGE_DIR
#define VELDRIN_DEFAULT_IMAGE_DIR "resources/images"
#endif

namespace platform::gfx {

namespace {

// The shared_ptr owns exactly one surface reference, which the caller must already hold; the last
// copy of the pointer releases it.
std::shared_ptr<cairo_surface_t> adopt(cairo_surface_t* s) {
    return std::shared_ptr<cairo_surface_t>(s, [](cairo_surface_t* p) { cairo_surface_destroy(p); });
}

// The test is false for NaN, so zero, negative, NaN and infinite scales all become 1.0.
double validScale(double scale) { return scale > 0.0 && std::isfinite(scale) ? scale : 1.0; }

// Makes sure the surface is ARGB32 (a PNG may load as RGB24 or A8), so pixels read uniformly.
cairo_surface_t* toArgb(cairo_surface_t* s) {
    // The caller's reference is consumed either way: it is returned as is, or released after its
    // pixels are painted into a new ARGB32 surface. An RGB24 source comes out fully opaque.
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32)
        return s;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

struct ReadCursor {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

cairo_status_t readFromMemory(void* closure, unsigned char* out, unsigned int length) {
    auto* c = static_cast<ReadCursor*>(closure);
    // Subtracting avoids overflow in pos + length, and pos never passes size. A short read fails
    // Cairo's decode, and fromSurface then gives the empty image.
    if (c->size - c->pos < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, c->data + c->pos, length);
    c->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeToVector(void* closure, const unsigned char* data, unsigned int length) {
    auto* v = static_cast<std::vector<unsigned char>*>(closure);
    v->insert(v->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Image Image::fromSurface(cairo_surface_t* surface, double scale, std::string name) {
    Image img;
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_width(surface) <= 0 ||
        cairo_image_surface_get_height(surface) <= 0)
        return img;
    cairo_surface_flush(surface);
    // A new reference is taken, so the caller still owns and must release its own. For a
    // non-ARGB32 surface the image holds a converted copy and no longer shares the caller's
    // pixels.
    img.pixels_ = adopt(toArgb(cairo_surface_reference(surface)));
    img.scale_ = validScale(scale);
    img.name_ = std::move(name);
    return img;
}

Image Image::readPng(const std::string& path, double scale) {
    // A missing or bad file gives an error surface, which fromSurface rejects. The local reference
    // is released either way, because fromSurface took its own.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    Image img = fromSurface(s, scale);
    cairo_surface_destroy(s);
    return img;
}

Image Image::readPngData(const void* data, size_t size, double scale) {
    if (!data || size == 0)
        return {};
    // The cursor lives on the stack, which holds because the stream is read entirely within the
    // call.
    ReadCursor cursor{static_cast<const unsigned char*>(data), size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readFromMemory, &cursor);
    Image img = fromSurface(s, scale);
    cairo_surface_destroy(s);
    return img;
}

Size Image::size() const {
    if (isEmpty())
        return {};
    // For example, 200 x 100 pixels at scale 2 give 100 x 50 points.
    return {pixelWidth() / scale_, pixelHeight() / scale_};
}

int Image::pixelWidth() const { return pixels_ ? cairo_image_surface_get_width(pixels_.get()) : 0; }
int Image::pixelHeight() const { return pixels_ ? cairo_image_surface_get_height(pixels_.get()) : 0; }
cairo_surface_t* Image::surface() const { return pixels_.get(); }

Image Image::cropped(const Rect& rect) const {
    if (isEmpty() || rect.isEmpty())
        return {};
    // The minimum is floored and the maximum ceiled so partial pixels are kept, and the 1e-6 stops
    // float noise adding a pixel. For example, x from 1.25 to 3.5 at scale 2 gives pixels 2 to 7
    // (ceil of 7 - 1e-6).
    int x0 = std::max(0, static_cast<int>(std::floor(rect.minX() * scale_ + 1e-6)));
    int y0 = std::max(0, static_cast<int>(std::floor(rect.minY() * scale_ + 1e-6)));
    int x1 = std::min(pixelWidth(), static_cast<int>(std::ceil(rect.maxX() * scale_ - 1e-6)));
    int y1 = std::min(pixelHeight(), static_cast<int>(std::ceil(rect.maxY() * scale_ - 1e-6)));
    // Reached when the rect lies wholly outside the image.
    if (x1 <= x0 || y1 <= y0)
        return {};
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
    cairo_t* cr = cairo_create(out);
    // SOURCE copies the pixels as they are, alpha included, instead of compositing them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The offset puts source pixel (x0, y0) at the new surface's origin.
    cairo_set_source_surface(cr, pixels_.get(), -x0, -y0);
    cairo_paint(cr);
    cairo_destroy(cr);
    Image img = fromSurface(out, scale_, name_);
    cairo_surface_destroy(out);
    return img;
}

Image Image::withScale(double scale) const {
    // The copy shares the pixel pointer; only the scale differs, so size() changes while
    // samePixels stays true.
    Image img = *this;
    img.scale_ = validScale(scale);
    return img;
}

std::vector<unsigned char> Image::pngData() const {
    std::vector<unsigned char> bytes;
    // A failed encode yields no bytes rather than a partial PNG, and an empty image yields none
    // too.
    if (!isEmpty() && cairo_surface_write_to_png_stream(pixels_.get(), writeToVector, &bytes) != CAIRO_STATUS_SUCCESS)
        bytes.clear();
    return bytes;
}

bool Image::writePng(const std::string& path, bool durable) const {
    if (isEmpty() || path.empty())
        return false;
    // Renamed over what the path names: only nothing or a regular file may be there (never a
    // device, a FIFO, a socket or a directory), looked at before the encoding and again before
    // the rename.
    if (!platform::outputTargetObstacle(path).empty())
        return false;
    const std::vector<unsigned char> bytes = pngData();
    // No bytes means the encoding failed, so nothing is written.
    return !bytes.empty() && platform::writeFileThroughTemporary(path, bytes.data(), bytes.size(),
                                                {.durable = durable, .regularTargetOnly = true})
                              .ok();
}

Color Image::pixel(int px, int py) const {
    if (isEmpty() || px < 0 || py < 0 || px >= pixelWidth() || py >= pixelHeight())
        return Color::clear();
    cairo_surface_t* s = pixels_.get();
    // The flush makes drawing done through Cairo visible in the raw data read below.
    cairo_surface_flush(s);
    // Rows are stride bytes apart, which may exceed 4 * width.
    const unsigned char* row = cairo_image_surface_get_data(s) + static_cast<size_t>(py) * cairo_image_surface_get_stride(s);
    uint32_t v;
    // An ARGB32 pixel is a native-endian 32-bit word with alpha in the top byte and premultiplied
    // colour; memcpy avoids an unaligned load.
    std::memcpy(&v, row + 4 * static_cast<size_t>(px), 4);
    double a = ((v >> 24) & 0xff) / 255.0;
    if (a <= 0.0)
        return Color::clear();
    // Dividing by alpha undoes premultiplication, and min guards against rounding above 1. For
    // example, word 0x80400000 gives alpha 128/255 ≈ 0.502 and red 64/255/0.502 ≈ 0.498.
    auto ch = [&](int shift) { return std::min(1.0, ((v >> shift) & 0xff) / 255.0 / a); };
    return {ch(16), ch(8), ch(0), a};
}

// --- ImageContext -----------------------------------------------------------------------------

ImageContext::ImageContext(Size points, double scale, bool opaque) : size_(points), scale_(validScale(scale)) {
    // The size rounds up with a tolerance, so 33.3333 points at scale 3 gives 100 pixels, not 101.
    // A negative size gives 0.
    int w = std::max(0, static_cast<int>(std::ceil(points.width * scale_ - 1e-9)));
    int h = std::max(0, static_cast<int>(std::ceil(points.height * scale_ - 1e-9)));
    // An opaque context has no alpha channel; fromSurface later converts its pixels to an ARGB32
    // copy.
    surface_ = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
    context_ = std::make_unique<Context>(surface_);
    context_->scale(scale_, scale_);
}

// The context is destroyed first, while the surface it draws into still exists.
ImageContext::~ImageContext() {
    context_.reset();
    cairo_surface_destroy(surface_);
}

Image ImageContext::finish() {
    // A second finish gives the empty image.
    if (finished_)
        return {};
    finished_ = true;
    cairo_surface_flush(surface_);
    // The image holds its own reference, or a converted copy, so destroying surface_ below leaves
    // its pixels intact.
    Image img = Image::fromSurface(surface_, scale_);
    // Later drawing goes to a scratch surface, never into the image handed out.
    context_.reset();
    // A 1 x 1 scratch keeps context() usable after finish; the destructor later releases it.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_surface_destroy(surface_);
    surface_ = scratch;
    context_ = std::make_unique<Context>(surface_);
    return img;
}

// --- Named images -------------------------------------------------------------------------------

namespace {

// Every field is read and written only under mutex. The decoding set and the decoded condition let
// one thread read a given name and set while the others wait.
struct Registry {
    std::mutex mutex;
    std::condition_variable decoded;
    std::set<std::pair<std::string, int>> decoding;  // being read by some thread now
    std::string folder;
    bool folderSet = false;
    double preferredScale = 1.0;
    // std::less<> lets made be searched by string_view without building a string.
    std::map<std::pair<std::string, int>, Image, std::less<>> cache;
    std::map<std::string, Image, std::less<>> made;  // images made in code, by registered name
    // Names are kept in the order first missed; a linear search prevents duplicates.
    std::vector<std::string> missingNames;
    size_t missingLookups = 0;
};

Registry& registry() {
    // It is never destroyed, so detached prefetch threads still running at exit cannot reach a
    // destroyed mutex.
    static Registry* r = new Registry;  // lives to the end of the process, shared by every caller
    return *r;
}

std::string defaultFolder() {
    // A set but empty variable is ignored.
    if (const char* env = std::getenv("VELDRIN_IMAGES"); env && *env)
        return env;
    return VELDRIN_DEFAULT_IMAGE_DIR;
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// A name is a plain file name: no folder part, nothing that walks out of the image folder.
bool plainName(std::string_view name) {
    // A NUL byte is refused because the C path string would end at it.
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name != "." && name != "..";
}

}  // namespace

void setImageFolder(const std::string& folder) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.folder = folder;
    r.folderSet = true;
    // Only cached file images are dropped; registered images stay.
    r.cache.clear();
}

std::string imageFolder() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.folderSet ? r.folder : defaultFolder();
}

// Any scale of 1 or less, 0 and negatives included, gives no suffix.
std::string imageFileSuffix(int scale) { return scale <= 1 ? std::string() : "@" + std::to_string(scale) + "x"; }

bool imageFitsAtScale(Size points, int scale) {
    constexpr double kLargestSide = 32767;
    // For example, 8192 points at scale 4 need 32768 pixels, which does not fit.
    return std::ceil(points.width * scale - 1e-9) <= kLargestSide && std::ceil(points.height * scale - 1e-9) <= kLargestSide;
}

int imageScaleFor(double pixelsPerPoint) {
    // Each set is taken up to 0.01 above it: 2.005 gives 2, 2.5 gives 3, 0.5 gives 1, and anything
    // above 4.01 gives 4.
    for (int s : kImageScales)
        if (!(pixelsPerPoint > s + 0.01)) return s;  // NaN too: the first
    return kImageScales[std::size(kImageScales) - 1];
}

void setPreferredImageScale(double scale) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The rounded set is stored, so preferredImageScale always returns one of kImageScales.
    r.preferredScale = imageScaleFor(scale);
}

double preferredImageScale() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.preferredScale;
}

Image imageNamed(std::string_view name) { return imageNamed(name, preferredImageScale()); }

Image imageNamed(std::string_view name, double scale) {
    Registry& r = registry();
    const int wanted = imageScaleFor(scale);
    std::string key(name);
    const auto slot = std::make_pair(key, wanted);
    {
        std::unique_lock lock(r.mutex);
        // Registered images are returned at any scale, without waiting and without caching.
        if (auto made = r.made.find(key); made != r.made.end())
            return made->second;
        // An image another thread is reading (a prefetch) is waited for, not read twice.
        r.decoded.wait(lock, [&] { return r.decoding.count(slot) == 0; });
        auto it = r.cache.find(slot);
        if (it != r.cache.end())
            return it->second;
        // The slot is claimed before unlocking, so later callers for the same name and set wait
        // instead of reading.
        r.decoding.insert(slot);
    }
    // The guard releases the slot and wakes the waiters on every exit. It is declared before the
    // lock taken at the end, so that lock is released before the guard locks the mutex again.
    struct Done {
        Registry& r;
        const std::pair<std::string, int>& slot;
        ~Done() {
            {
                std::lock_guard lock(r.mutex);
                r.decoding.erase(slot);
            }
            r.decoded.notify_all();
        }
    } done{r, slot};
    // imageFolder takes the mutex itself, so it is called with the lock released.
    std::string folder = imageFolder();
    Image img;
    if (plainName(name)) {
        // The set asked for, then the larger ones (scaled down they stay sharp), then the smaller.
        std::vector<int> order{wanted};
        for (int s : kImageScales)
            if (s > wanted) order.push_back(s);
        for (auto it = std::rbegin(kImageScales); it != std::rend(kImageScales); ++it)
            if (*it < wanted) order.push_back(*it);
        for (int s : order) {
            const std::string path = folder + "/" + key + imageFileSuffix(s) + ".png";
            // The file's own set becomes the scale, so an @4x file used for set 2 still has the
            // right size in points.
            if (fileExists(path)) img = Image::readPng(path, s);
            if (!img.isEmpty()) break;
        }
        if (!img.isEmpty())
            img = Image::fromSurface(img.surface(), img.scale(), key);
    }
    std::lock_guard lock(r.mutex);
    if (img.isEmpty()) {
        ++r.missingLookups;
        if (std::find(r.missingNames.begin(), r.missingNames.end(), key) == r.missingNames.end()) {
            r.missingNames.push_back(key);
            std::fprintf(stderr, "veldrin: no image named \"%s\" in %s\n", key.c_str(), folder.c_str());
        }
        return img;  // missing images are not cached, so a later folder change finds them
    }
    r.cache.emplace(slot, img);
    return img;
}

void prefetchImages(const std::vector<std::string>& names) {
    const double scale = preferredImageScale();
    for (const std::string& name : names) {
        // A picture whose thread cannot start (under a tight address-space limit) is read when
        // the screen needs it.
        std::thread thread;
        // The name is captured by copy because the detached thread can outlive the caller's
        // vector.
        if (platform::startThread(thread, [name, scale] {
                platform::threadStarted();
                // The result is discarded; the read exists to fill the cache.
                imageNamed(name, scale);
            }))
            thread.detach();
    }
}

bool registerImage(std::string_view name, const Image& image) {
    if (image.isEmpty() || !plainName(name))
        return false;
    Registry& r = registry();
    std::string key(name);
    // The stored image shares the given pixels and carries the name.
    Image named = Image::fromSurface(image.surface(), image.scale(), key);
    std::lock_guard lock(r.mutex);
    r.made.insert_or_assign(std::move(key), std::move(named));
    return true;
}

void unregisterImage(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The string_view is looked up through the transparent comparator, without copying it.
    if (auto it = r.made.find(name); it != r.made.end())
        r.made.erase(it);
}

void clearImageCache() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Registered images and the missing-name record are kept.
    r.cache.clear();
}

std::vector<std::string> missingImageNames() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.missingNames;
}

size_t missingImageLookups() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.missingLookups;
}

void resetMissingImages() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.missingNames.clear();
    r.missingLookups = 0;
}

std::string_view skinSuffix(int skin) {
    if (skin == 0)
        return "";
    return skin == 2 ? "_Rev2" : "_Rev1";
}

}  // namespace platform::gfx
