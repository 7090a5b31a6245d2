#include "platform/gfx/Text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

// Fontconfig keeps its configuration and pattern caches for the life of the process and frees
// them with nothing the program can call safely while Pango's per-thread font maps still hold
// fonts; the leak checker of the sanitizer builds is told so here, where text comes in (the one
// list of the whole program). Likewise libdbus, which SDL's window opens and keeps its session
// connection's buffers in until the process ends.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
#endif

namespace platform::gfx {

// The fixed table. Families are the ones the bootstrap installs (fonts-dejavu-core,
// fonts-liberation2). Geometric and humanist faces go to DejaVu Sans, grotesques to Liberation
// Sans, condensed faces to DejaVu Sans Condensed, typewriter faces to Liberation Mono.
const std::vector<FontSubstitution>& fontSubstitutions() {
    static const std::vector<FontSubstitution> table = {
        {kSystemFontName, "Liberation Sans", FontWeight::Regular, FontWidth::Normal, 1.0},
        {kBoldSystemFontName, "Liberation Sans", FontWeight::Bold, FontWidth::Normal, 1.0},
        {"Helvetica", "Liberation Sans", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"Helvetica-Bold", "Liberation Sans", FontWeight::Bold, FontWidth::Normal, 1.0},
        {"HelveticaNeue", "Liberation Sans", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"HelveticaNeue-Medium", "Liberation Sans", FontWeight::Bold, FontWidth::Normal, 0.97},
        {"HelveticaNeue-Bold", "Liberation Sans", FontWeight::Bold, FontWidth::Normal, 1.0},
        {"HelveticaNeue-Light", "Liberation Sans", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"ArialMT", "Liberation Sans", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"Arial-BoldMT", "Liberation Sans", FontWeight::Bold, FontWidth::Normal, 1.0},
        {"AlteHaasGrotesk", "Liberation Sans", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"AlteHaasGrotesk_Bold", "Liberation Sans", FontWeight::Bold, FontWidth::Normal, 1.0},
        {"Futura", "DejaVu Sans", FontWeight::Regular, FontWidth::Normal, 0.94},
        {"Futura-Medium", "DejaVu Sans", FontWeight::Regular, FontWidth::Normal, 0.94},
        {"Futura-Bold", "DejaVu Sans", FontWeight::Bold, FontWidth::Normal, 0.94},
        {"Futura-CondensedMedium", "DejaVu Sans", FontWeight::Regular, FontWidth::Condensed, 0.94},
        {"Verdana", "DejaVu Sans", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"Verdana-Bold", "DejaVu Sans", FontWeight::Bold, FontWidth::Normal, 1.0},
        {"AvenirNextCondensed-Regular", "DejaVu Sans", FontWeight::Regular, FontWidth::Condensed, 1.0},
        {"AvenirNextCondensed-Medium", "DejaVu Sans", FontWeight::Regular, FontWidth::Condensed, 1.0},
        {"AvenirNextCondensed-DemiBold", "DejaVu Sans", FontWeight::Bold, FontWidth::Condensed, 1.0},
        {"AvenirNextCondensed-Bold", "DejaVu Sans", FontWeight::Bold, FontWidth::Condensed, 1.0},
        {"Courier", "Liberation Mono", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"Courier-Bold", "Liberation Mono", FontWeight::Bold, FontWidth::Normal, 1.0},
        {"CourierNewPSMT", "Liberation Mono", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"Menlo", "DejaVu Sans Mono", FontWeight::Regular, FontWidth::Normal, 1.0},
        {"Menlo-Bold", "DejaVu Sans Mono", FontWeight::Bold, FontWidth::Normal, 1.0},
    };
    return table;
}

namespace {

const FontSubstitution* findSubstitution(std::string_view name) {
    for (const FontSubstitution& s : fontSubstitutions())
        if (s.name == name)
            return &s;
    return nullptr;
}

bool monospaceFamily(std::string_view family) { return family.find("Mono") != std::string_view::npos; }

using DescPtr = std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)>;

DescPtr describe(const Font& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.family().c_str());
    pango_font_description_set_weight(d, f.weight() == FontWeight::Bold     ? PANGO_WEIGHT_BOLD
                                         : f.weight() == FontWeight::Medium ? PANGO_WEIGHT_MEDIUM
                                                                            : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_stretch(d, f.width() == FontWidth::Condensed ? PANGO_STRETCH_SEMI_CONDENSED
                                                                            : PANGO_STRETCH_NORMAL);
    return DescPtr(d, pango_font_description_free);
}

void setFontOptions(PangoContext* pc) {
    cairo_font_options_t* o = cairo_font_options_create();
    // Advances independent of the device, so a measured width is the drawn width at any scale.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pc, o);
    cairo_font_options_destroy(o);
    // Glyphs at their exact places: rounded to whole pixels, letter-spaced capitals at 1x open
    // a gap of a pixel here and there ("PLAT E").
    pango_context_set_round_glyph_positions(pc, FALSE);
}

// One measuring context per thread (Pango's font maps are per thread).
PangoContext* measuringContext() {
    struct Holder {
        PangoContext* pc = nullptr;
        Holder() {
            pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
            setFontOptions(pc);
        }
        ~Holder() { g_object_unref(pc); }
    };
    thread_local Holder holder;
    return holder.pc;
}

double effectiveSize(const Font& f, double factor) { return f.pointSize() * factor; }

}  // namespace

struct FontAccess {
    static double factor(const Font& f) { return f.sizeFactor_; }
};

Font::Font(std::string name, double pointSize)
    : name_(std::move(name)), size_(pointSize > 0.0 && std::isfinite(pointSize) ? pointSize : 12.0) {
    const FontSubstitution* s = findSubstitution(name_);
    if (!s)
        s = findSubstitution(kSystemFontName);
    family_ = std::string(s->family);
    weight_ = s->weight;
    width_ = s->width;
    sizeFactor_ = s->sizeFactor;
    monospace_ = monospaceFamily(family_);
}

namespace {
struct Metrics {
    double ascent, descent, height;
};

Metrics fontMetrics(const Font& f) {
    DescPtr d = describe(f);
    pango_font_description_set_absolute_size(d.get(), effectiveSize(f, FontAccess::factor(f)) * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(measuringContext(), d.get(), nullptr);
    Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
                pango_font_metrics_get_descent(m) / double(PANGO_SCALE), 0.0};
    int h = pango_font_metrics_get_height(m);
    out.height = h > 0 ? h / double(PANGO_SCALE) : out.ascent + out.descent;
    pango_font_metrics_unref(m);
    return out;
}
}  // namespace

double Font::ascender() const { return fontMetrics(*this).ascent; }
double Font::descender() const { return fontMetrics(*this).descent; }
double Font::lineHeight() const { return fontMetrics(*this).height; }

bool isKnownFontName(std::string_view name) { return findSubstitution(name) != nullptr; }

std::string resolvedFontFamily(std::string_view family) {
    PangoFontDescription* d = pango_font_description_new();
    std::string fam(family);
    pango_font_description_set_family(d, fam.c_str());
    pango_font_description_set_absolute_size(d, 12 * PANGO_SCALE);
    std::string result;
    if (PangoFont* font = pango_context_load_font(measuringContext(), d)) {
        PangoFontDescription* got = pango_font_describe(font);
        if (const char* f = pango_font_description_get_family(got))
            result = f;
        pango_font_description_free(got);
        g_object_unref(font);
    }
    pango_font_description_free(d);
    return result;
}

namespace {

using LayoutPtr = std::unique_ptr<PangoLayout, void (*)(gpointer)>;

PangoEllipsizeMode toPango(Truncation t) {
    switch (t) {
    case Truncation::Tail: return PANGO_ELLIPSIZE_END;
    case Truncation::Middle: return PANGO_ELLIPSIZE_MIDDLE;
    case Truncation::Head: return PANGO_ELLIPSIZE_START;
    default: return PANGO_ELLIPSIZE_NONE;
    }
}

// Sets text, font, spacing, alignment and the line rules on a layout. `width` <= 0 means no
// width limit; `height` <= 0 no height limit.
void configure(PangoLayout* layout, std::string_view text, const TextStyle& style, double width, double height) {
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    DescPtr d = describe(style.font);
    pango_font_description_set_absolute_size(d.get(),
                                             effectiveSize(style.font, FontAccess::factor(style.font)) * PANGO_SCALE);
    pango_layout_set_font_description(layout, d.get());

    PangoAttrList* attrs = pango_attr_list_new();
    if (style.letterSpacing != 0.0 && std::isfinite(style.letterSpacing))
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(std::lround(style.letterSpacing * PANGO_SCALE))));
    if (style.lineHeight > 0.0 && std::isfinite(style.lineHeight))
        pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(static_cast<int>(std::lround(style.lineHeight * PANGO_SCALE))));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    pango_layout_set_alignment(layout, style.alignment == TextAlignment::Centre  ? PANGO_ALIGN_CENTER
                                       : style.alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                                 : PANGO_ALIGN_LEFT);
    bool limited = width > 0.0 && std::isfinite(width);
    bool singleLine = style.maxLines == 1;
    PangoEllipsizeMode ell = toPango(style.truncation);
    if (limited) {
        pango_layout_set_width(layout, static_cast<int>(std::floor(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (singleLine) {
            pango_layout_set_ellipsize(layout, ell);
            pango_layout_set_height(layout, -1);
        } else if (style.maxLines > 1) {
            pango_layout_set_ellipsize(layout, ell == PANGO_ELLIPSIZE_NONE ? PANGO_ELLIPSIZE_END : ell);
            pango_layout_set_height(layout, -style.maxLines);
        } else if (height > 0.0 && ell != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_ellipsize(layout, ell);
            pango_layout_set_height(layout, static_cast<int>(std::floor(height * PANGO_SCALE)));
        }
    } else {
        pango_layout_set_width(layout, -1);
    }
}

// Single-line text without an ellipsis must not wrap: a width is only given for alignment.
bool wrapsOrCuts(const TextStyle& style) {
    return style.maxLines != 1 || (style.truncation != Truncation::None && style.truncation != Truncation::Clip);
}

}  // namespace

namespace {

// Laid-out text is kept per thread (Pango's contexts are per thread), keyed by everything that
// shapes it: the text, the font, spacing, line rules and the box it is laid out in. Colour and
// vertical placement only move or tint the result, so they are no part of the key. Changing any
// part of the key finds (or makes) another entry; the least recently used entries go once the
// cache is full. A layout notices a change of its context (the target's scale or font options)
// itself and lays its text out again.
struct ShapeKey {
    std::string_view text;
    std::string_view fontName;
    double pointSize;
    int alignment;
    double letterSpacing;
    double lineHeight;
    int maxLines;
    int truncation;
    double width;
    double height;
};

struct StoredKey {
    std::string text;
    std::string fontName;
    double pointSize, letterSpacing, lineHeight, width, height;
    int alignment, maxLines, truncation;
    ShapeKey view() const {
        return {text, fontName, pointSize, alignment, letterSpacing, lineHeight, maxLines, truncation, width, height};
    }
};

bool sameKey(const ShapeKey& a, const ShapeKey& b) {
    return a.text == b.text && a.fontName == b.fontName && a.pointSize == b.pointSize && a.alignment == b.alignment &&
           a.letterSpacing == b.letterSpacing && a.lineHeight == b.lineHeight && a.maxLines == b.maxLines &&
           a.truncation == b.truncation && a.width == b.width && a.height == b.height;
}

std::size_t hashKey(const ShapeKey& k) {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string_view>{}(k.fontName));
    for (double d : {k.pointSize, k.letterSpacing, k.lineHeight, k.width, k.height})
        mix(std::hash<double>{}(d));
    mix(static_cast<std::size_t>(k.alignment) | static_cast<std::size_t>(k.maxLines) << 4 |
        static_cast<std::size_t>(k.truncation) << 36);
    return h;
}

ShapeKey shapeKey(std::string_view text, const TextStyle& style, double width, double height) {
    return {text,
            style.font.name(),
            style.font.pointSize(),
            static_cast<int>(style.alignment),
            style.letterSpacing,
            style.lineHeight,
            style.maxLines,
            static_cast<int>(style.truncation),
            width,
            height};
}

// A small least-recently-used map from keys to values; lookups do not allocate.
template <class Value>
class ShapeCache {
public:
    static constexpr std::size_t kCapacity = 1024;

    Value* find(const ShapeKey& key) {
        if (!enabled)
            return nullptr;
        auto [first, last] = index_.equal_range(hashKey(key));
        for (auto it = first; it != last; ++it)
            if (sameKey(it->second->key.view(), key)) {
                entries_.splice(entries_.begin(), entries_, it->second);
                return &it->second->value;
            }
        return nullptr;
    }

    Value& insert(const ShapeKey& key, Value value) {
        if (entries_.size() >= kCapacity) {
            auto oldest = std::prev(entries_.end());
            auto [first, last] = index_.equal_range(hashKey(oldest->key.view()));
            for (auto it = first; it != last; ++it)
                if (it->second == oldest) {
                    index_.erase(it);
                    break;
                }
            entries_.pop_back();
        }
        entries_.push_front(Entry{StoredKey{std::string(key.text), std::string(key.fontName), key.pointSize,
                                            key.letterSpacing, key.lineHeight, key.width, key.height, key.alignment,
                                            key.maxLines, key.truncation},
                                  std::move(value)});
        index_.emplace(hashKey(key), entries_.begin());
        return entries_.front().value;
    }

    void clear() {
        index_.clear();
        entries_.clear();
    }
    std::size_t size() const { return entries_.size(); }

    bool enabled = true;

private:
    struct Entry {
        StoredKey key;
        Value value;
    };
    std::list<Entry> entries_;
    std::unordered_multimap<std::size_t, typename std::list<Entry>::iterator> index_;
};

// A laid-out text ready to draw: the layout and whether it was given the box's width.
struct Shaped {
    LayoutPtr layout{nullptr, g_object_unref};
    bool limited = false;
};

// The drawing context of this thread, brought up to date with the target's transform for each
// string (making a fresh one per string costs more than laying the string out).
struct DrawingState {
    PangoContext* pc = nullptr;
    ShapeCache<Shaped> layouts;
    DrawingState() {
        pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
        setFontOptions(pc);
        pango_cairo_context_set_resolution(pc, 72.0);
    }
    ~DrawingState() {
        layouts.clear();  // the layouts hold the context
        if (surfaceOptions)
            cairo_font_options_destroy(surfaceOptions);
        g_object_unref(pc);
    }
    // Brings the context up to date with the target's transform and font options. Pango counts
    // every update as a change that makes each layout lay its text out again, so the context is
    // only updated when what it takes from the target (the transform without its translation,
    // and the surface's font options) differs from last time.
    void follow(cairo_t* cr) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_surface_get_font_options(cairo_get_target(cr), options);
        // Bypassing the cache updates the context every time, as a fresh layout would.
        const bool same = followed && layouts.enabled && m.xx == linear[0] && m.yx == linear[1] && m.xy == linear[2] &&
                          m.yy == linear[3] && cairo_font_options_equal(options, surfaceOptions);
        if (same) {
            cairo_font_options_destroy(options);
            return;
        }
        pango_cairo_update_context(cr, pc);
        if (surfaceOptions)
            cairo_font_options_destroy(surfaceOptions);
        surfaceOptions = options;
        linear[0] = m.xx, linear[1] = m.yx, linear[2] = m.xy, linear[3] = m.yy;
        followed = true;
    }
    bool followed = false;
    double linear[4] = {1, 0, 0, 1};
    cairo_font_options_t* surfaceOptions = nullptr;
};

DrawingState& drawingState() {
    thread_local DrawingState state;
    return state;
}

ShapeCache<Size>& measuredSizes() {
    thread_local ShapeCache<Size> cache;
    return cache;
}

Shaped shape(PangoContext* pc, std::string_view text, const Rect& rect, const TextStyle& style) {
    Shaped out;
    out.layout.reset(pango_layout_new(pc));
    bool limit = wrapsOrCuts(style);
    if (!limit || style.maxLines == 1) {
        configure(out.layout.get(), text, style, 0.0, 0.0);
        // One line that fits is laid out without a width: Pango's own fit test counts letter
        // spacing after the last character, so a text in a box of its measured width would be cut.
        PangoRectangle logical;
        pango_layout_get_extents(out.layout.get(), nullptr, &logical);
        if (limit && logical.width / double(PANGO_SCALE) <= rect.width() + 1e-3)
            limit = false;
    }
    if (limit)
        configure(out.layout.get(), text, style, rect.width(), rect.height());
    out.limited = limit;
    return out;
}

}  // namespace

void setTextCaching(bool enabled) {
    drawingState().layouts.enabled = enabled;
    measuredSizes().enabled = enabled;
}

void clearTextCache() {
    drawingState().layouts.clear();
    measuredSizes().clear();
}

std::size_t textCacheSize() { return drawingState().layouts.size() + measuredSizes().size(); }

void drawText(Context& ctx, std::string_view text, const Rect& rect, const TextStyle& style) {
    if (text.empty() || style.color.isClear() || !(rect.width() >= 0.0))
        return;
    cairo_t* cr = ctx.cairo();
    DrawingState& state = drawingState();
    state.follow(cr);

    // The height only shapes the text when lines are cut at the box's bottom.
    const bool heightMatters = style.maxLines == 0 && toPango(style.truncation) != PANGO_ELLIPSIZE_NONE;
    const ShapeKey key = shapeKey(text, style, rect.width(), heightMatters ? rect.height() : 0.0);
    Shaped* shaped = state.layouts.find(key);
    Shaped fresh;
    if (!shaped) {
        fresh = shape(state.pc, text, rect, style);
        shaped = state.layouts.enabled ? &state.layouts.insert(key, std::move(fresh)) : &fresh;
    }
    const bool limit = shaped->limited;
    PangoLayout* layout = shaped->layout.get();
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double lw = logical.width / double(PANGO_SCALE), lh = logical.height / double(PANGO_SCALE);
    double lx = logical.x / double(PANGO_SCALE), ly = logical.y / double(PANGO_SCALE);

    double x = rect.x();
    if (!limit) {
        // The layout has no width: place its one line by the rectangle and the alignment.
        if (style.alignment == TextAlignment::Centre)
            x = rect.midX() - lw * 0.5 - lx;
        else if (style.alignment == TextAlignment::Right)
            x = rect.maxX() - lw - lx;
        else
            x = rect.x() - lx;
    }
    double y = rect.y() - ly;
    if (style.verticalAlignment == VerticalAlignment::Centre)
        y = rect.midY() - lh * 0.5 - ly;
    else if (style.verticalAlignment == VerticalAlignment::Bottom)
        y = rect.maxY() - lh - ly;

    cairo_save(cr);
    if (style.truncation == Truncation::Clip) {
        cairo_new_path(cr);
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
    }
    const Color& c = style.color;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, std::clamp(c.alpha, 0.0, 1.0) * ctx.alpha());
    cairo_new_path(cr);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_new_path(cr);
    cairo_restore(cr);
}

namespace {

Size measureUncached(std::string_view text, const TextStyle& style, double maxWidth) {
    LayoutPtr layout(pango_layout_new(measuringContext()), g_object_unref);
    bool limited = maxWidth > 0.0 && wrapsOrCuts(style);
    PangoRectangle logical;
    if (limited && style.maxLines == 1) {
        // As drawText: a single line that fits is measured whole.
        configure(layout.get(), text, style, 0.0, 0.0);
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        if (logical.width / double(PANGO_SCALE) <= maxWidth + 1e-3)
            limited = false;
    }
    if (limited)
        configure(layout.get(), text, style, maxWidth, 0.0);
    else if (maxWidth <= 0.0 || !wrapsOrCuts(style))
        configure(layout.get(), text, style, 0.0, 0.0);
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    double w = logical.width / double(PANGO_SCALE);
    if (limited)
        w = std::min(w, maxWidth);  // a text that is neither wrapped nor cut reports its full width
    return {std::ceil(w - 1e-6), std::ceil(logical.height / double(PANGO_SCALE) - 1e-6)};
}

}  // namespace

Size measureText(std::string_view text, const TextStyle& style, double maxWidth) {
    if (text.empty())
        return {0.0, std::ceil(style.lineHeight > 0.0 ? style.lineHeight : style.font.lineHeight())};
    // The measuring context never changes, so a size once measured holds.
    ShapeCache<Size>& cache = measuredSizes();
    const ShapeKey key = shapeKey(text, style, maxWidth, 0.0);
    if (const Size* known = cache.find(key))
        return *known;
    const Size size = measureUncached(text, style, maxWidth);
    if (cache.enabled)
        cache.insert(key, size);
    return size;
}

Rect inkBox(std::string_view text, const Rect& rect, const TextStyle& style) {
    if (text.empty()) return {};
    LayoutPtr layout(pango_layout_new(measuringContext()), g_object_unref);
    configure(layout.get(), text, style, 0.0, 0.0);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout.get(), &ink, &logical);
    const double s = PANGO_SCALE;
    const double lw = logical.width / s, lh = logical.height / s, lx = logical.x / s, ly = logical.y / s;
    // Placed as drawText places a line that is not cut.
    double x = style.alignment == TextAlignment::Centre  ? rect.midX() - lw * 0.5 - lx
               : style.alignment == TextAlignment::Right ? rect.maxX() - lw - lx
                                                         : rect.x() - lx;
    double y = style.verticalAlignment == VerticalAlignment::Centre   ? rect.midY() - lh * 0.5 - ly
               : style.verticalAlignment == VerticalAlignment::Bottom ? rect.maxY() - lh - ly
                                                                      : rect.y() - ly;
    return Rect{x + ink.x / s, y + ink.y / s, ink.width / s, ink.height / s};
}

Size measureText(std::string_view text, const Font& font, double letterSpacing) {
    TextStyle style;
    style.font = font;
    style.letterSpacing = letterSpacing;
    style.truncation = Truncation::None;
    return measureText(text, style, 0.0);
}

}  // namespace platform::gfx
