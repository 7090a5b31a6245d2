/*
 * Wraps a Cairo context and adds a parallel stack of fill colour, stroke colour, global alpha and
 * blend mode, which Cairo does not keep in the form this API needs. save, restore and the
 * transparency-layer calls push and pop this stack together with Cairo's own state, so the two
 * stay in step. Colours are stored only as settings and are turned into a Cairo source at draw
 * time by setSource, which multiplies in the global alpha. Shortcut drawing calls run inside
 * withOwnPath, so the caller's path survives them. Inputs that would put the Cairo context into a
 * permanent error state are rejected up front, such as singular transforms, negative dash lengths
 * and negative radii.
 */
#include "platform/gfx/Context.h"

#include "platform/gfx/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::gfx {

namespace {

// Maps each blend mode one to one onto a Cairo operator; PlusLighter becomes Cairo's additive
// operator.
cairo_operator_t toCairo(BlendMode m) {
    switch (m) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::Xor: return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    // Reached only by a value outside the enum, which then falls back to ordinary source-over.
    return CAIRO_OPERATOR_OVER;
}

double clamp01(double v) {
    if (!(v > 0.0))
        return 0.0;
    return v < 1.0 ? v : 1.0;
}

// Cairo's init takes xx, yx, xy, yy, x0, y0, which matches a, b, c, d, tx, ty in x' = a x + c y +
// tx; transform() reads them back in the same order.
cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// Stop locations are clamped to 0..1 and each stop's alpha is scaled by the given alpha; for
// example a stop alpha of 0.8 under a context alpha of 0.5 gives 0.4. Colour channels are passed
// through as they are.
void addStops(cairo_pattern_t* p, const Gradient& g, double alpha) {
    for (const GradientStop& s : g.stops)
        cairo_pattern_add_color_stop_rgba(p, clamp01(s.location), s.color.red, s.color.green, s.color.blue,
                                          clamp01(s.color.alpha) * alpha);
}

// The radius is clamped to half the shorter side, so a 100×20 rectangle with radius 15 gets 10 and
// becomes a capsule; a radius of 0 or less falls back to a plain rectangle.
void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    double rad = std::min(std::max(radius, 0.0), std::min(r.width(), r.height()) * 0.5);
    if (rad <= 0.0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    // Starts a new sub-path so the first arc does not draw a line from whatever current point the
    // caller left; the four arcs then run clockwise on screen, starting at the top-right corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// An empty rectangle adds nothing. The unit circle is drawn under a temporary translate and scale
// to stretch it into the rectangle.
void ellipsePath(cairo_t* cr, const Rect& r) {
    if (r.isEmpty())
        return;
    // Cairo stores path points in device space and does not save the path with its state, so
    // restoring the matrix keeps the ellipse but later strokes use an unscaled line width.
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, r.width() * 0.5, r.height() * 0.5);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

}  // namespace

// cairo_create takes its own reference to the target, so the caller keeps ownership of the surface
// it passed in.
Context::Context(cairo_surface_t* target) : cr_(cairo_create(target)) {}

Context::Context(cairo_t* cr) : cr_(cairo_reference(cr)) {}

Context::~Context() {
    if (cr_)
        cairo_destroy(cr_);
}

// The moved-from object gets a null context, which the destructor skips, and a fresh single-entry
// stack, so state() and saveDepth() stay valid on it.
Context::Context(Context&& other) noexcept : cr_(std::exchange(other.cr_, nullptr)), stack_(std::move(other.stack_)) {
    other.stack_ = {State{}};
}

Context& Context::operator=(Context&& other) noexcept {
    if (this != &other) {
        if (cr_)
            cairo_destroy(cr_);
        cr_ = std::exchange(other.cr_, nullptr);
        stack_ = std::move(other.stack_);
        other.stack_ = {State{}};
    }
    return *this;
}

cairo_surface_t* Context::targetSurface() const { return cairo_get_target(cr_); }

// The new top starts as a copy of the previous one, so changes made after save affect only that
// entry.
void Context::save() {
    cairo_save(cr_);
    stack_.push_back(stack_.back());
}

void Context::restore() {
    if (stack_.size() <= 1)
        return;  // unbalanced restore: ignored, as Cairo would put itself in an error state
    cairo_restore(cr_);
    stack_.pop_back();
}

void Context::setFillColor(const Color& c) { state().fill = c; }
void Context::setStrokeColor(const Color& c) { state().stroke = c; }
void Context::setAlpha(double a) { state().alpha = clamp01(a); }

// Unlike the colours, the operator is pushed into Cairo at once; Cairo's own save and restore then
// bring it back in step with the stack.
void Context::setBlendMode(BlendMode mode) {
    state().blend = mode;
    applyOperator();
}

void Context::applyOperator() { cairo_set_operator(cr_, toCairo(state().blend)); }

// Colour alpha is clamped first and then multiplied by the global alpha; for example 0.5 under a
// global alpha of 0.6 gives a source alpha of 0.3.
void Context::setSource(const Color& c) {
    cairo_set_source_rgba(cr_, c.red, c.green, c.blue, clamp01(c.alpha) * state().alpha);
}

// Negative widths are raised to 0.
void Context::setLineWidth(double width) { cairo_set_line_width(cr_, std::max(width, 0.0)); }
double Context::lineWidth() const { return cairo_get_line_width(cr_); }

void Context::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void Context::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void Context::setMiterLimit(double limit) { cairo_set_miter_limit(cr_, limit); }

// Every length is checked before Cairo is touched, so one bad entry leaves the old dash unchanged;
// an empty list passes a count of 0, which gives solid lines.
void Context::setLineDash(const std::vector<double>& lengths, double phase) {
    for (double l : lengths)
        if (!(l >= 0.0))
            return;  // a negative or NaN length would put the context in an error state
    cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void Context::setFillRule(FillRule rule) {
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void Context::setAntialias(bool on) { cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE); }

void Context::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }

void Context::scale(double sx, double sy) {
    if (sx == 0.0 || sy == 0.0 || !std::isfinite(sx) || !std::isfinite(sy))
        return;  // a singular matrix would break the context for good
    cairo_scale(cr_, sx, sy);
}

void Context::rotate(double radians) { cairo_rotate(cr_, radians); }

// A zero or non-finite determinant is ignored, because inverting it would fail; setTransform uses
// the same guard.
void Context::concat(const AffineTransform& t) {
    if (t.determinant() == 0.0 || !std::isfinite(t.determinant()))
        return;
    cairo_matrix_t m = toCairo(t);
    cairo_transform(cr_, &m);
}

AffineTransform Context::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Context::setTransform(const AffineTransform& t) {
    if (t.determinant() == 0.0 || !std::isfinite(t.determinant()))
        return;
    cairo_matrix_t m = toCairo(t);
    cairo_set_matrix(cr_, &m);
}

void Context::beginPath() { cairo_new_path(cr_); }
void Context::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }

// With no current point, a lineTo acts as a moveTo, so a path can start with lineTo.
void Context::lineTo(Point p) {
    if (!cairo_has_current_point(cr_))
        cairo_move_to(cr_, p.x, p.y);
    else
        cairo_line_to(cr_, p.x, p.y);
}

void Context::curveTo(Point c1, Point c2, Point end) {
    if (!cairo_has_current_point(cr_))
        cairo_move_to(cr_, c1.x, c1.y);
    cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

void Context::quadCurveTo(Point c, Point end) {
    double x0, y0;
    // Without a current point the curve starts at the control point, because x0 and y0 must be
    // read from somewhere.
    if (!cairo_has_current_point(cr_))
        cairo_move_to(cr_, c.x, c.y);
    cairo_get_current_point(cr_, &x0, &y0);
    // Degree elevation: the cubic with control points 2/3 of the way to the quadratic's one.
    Point c1{x0 + 2.0 / 3.0 * (c.x - x0), y0 + 2.0 / 3.0 * (c.y - y0)};
    // Example: start (0,0), control (3,0), end (3,3) gives c1 = (2,0) and c2 = (3,1).
    Point c2{end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y)};
    cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

// Negative or NaN radii are dropped. Cairo's positive direction runs with increasing angle, which
// is clockwise on screen when y points down, so the clockwise flag maps onto cairo_arc.
void Context::arc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    if (!(radius >= 0.0))
        return;
    if (clockwise)
        cairo_arc(cr_, centre.x, centre.y, radius, startAngle, endAngle);
    else
        cairo_arc_negative(cr_, centre.x, centre.y, radius, startAngle, endAngle);
}

void Context::closePath() { cairo_close_path(cr_); }
void Context::addRect(const Rect& r) { cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height()); }
void Context::addRoundedRect(const Rect& r, double radius) { roundedRectPath(cr_, r, radius); }
void Context::addEllipse(const Rect& r) { ellipsePath(cr_, r); }
bool Context::hasCurrentPoint() const { return cairo_has_current_point(cr_); }

Rect Context::pathBounds() const {
    double x0, y0, x1, y1;
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void Context::fillPath() {
    setSource(state().fill);
    cairo_fill(cr_);
}

void Context::strokePath() {
    setSource(state().stroke);
    cairo_stroke(cr_);
}

// fill_preserve keeps the path for the stroke, and the stroke is painted over the inner half of
// the fill's edge.
void Context::fillAndStrokePath() {
    setSource(state().fill);
    cairo_fill_preserve(cr_);
    setSource(state().stroke);
    cairo_stroke(cr_);
}

namespace {
// Runs `body` with the current path set aside, so shortcuts leave it untouched.
template <typename F> void withOwnPath(cairo_t* cr, F body) {
    // The path is copied in user space and appended back in user space, so each body must leave
    // the transform as it found it.
    cairo_path_t* saved = cairo_copy_path(cr);
    cairo_new_path(cr);
    body();
    // Clears anything the body left behind, such as an unconsumed path, before the saved path is
    // put back. A copy that failed is destroyed without being appended.
    cairo_new_path(cr);
    if (saved) {
        if (saved->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(cr, saved);
        cairo_path_destroy(saved);
    }
}
}  // namespace

void Context::fillRect(const Rect& r) {
    withOwnPath(cr_, [&] {
        cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
        setSource(state().fill);
        cairo_fill(cr_);
    });
}

void Context::strokeRect(const Rect& r) {
    withOwnPath(cr_, [&] {
        cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
        setSource(state().stroke);
        cairo_stroke(cr_);
    });
}

// The clear operator ignores the source, so no colour is set; the save and restore put back the
// state's blend operator.
void Context::clearRect(const Rect& r) {
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
        cairo_fill(cr_);
        cairo_restore(cr_);
    });
}

void Context::fillEllipse(const Rect& r) {
    withOwnPath(cr_, [&] {
        ellipsePath(cr_, r);
        setSource(state().fill);
        cairo_fill(cr_);
    });
}

void Context::strokeEllipse(const Rect& r) {
    withOwnPath(cr_, [&] {
        ellipsePath(cr_, r);
        setSource(state().stroke);
        cairo_stroke(cr_);
    });
}

void Context::fillRoundedRect(const Rect& r, double radius) {
    withOwnPath(cr_, [&] {
        roundedRectPath(cr_, r, radius);
        setSource(state().fill);
        cairo_fill(cr_);
    });
}

void Context::strokeRoundedRect(const Rect& r, double radius) {
    withOwnPath(cr_, [&] {
        roundedRectPath(cr_, r, radius);
        setSource(state().stroke);
        cairo_stroke(cr_);
    });
}

void Context::strokeLine(Point from, Point to) {
    withOwnPath(cr_, [&] {
        cairo_move_to(cr_, from.x, from.y);
        cairo_line_to(cr_, to.x, to.y);
        setSource(state().stroke);
        cairo_stroke(cr_);
    });
}

// Paints every pixel the current clip lets through, using the fill colour and the global alpha.
void Context::fillAll() {
    setSource(state().fill);
    cairo_paint(cr_);
}

void Context::clipToRect(const Rect& r) {
    withOwnPath(cr_, [&] {
        // Negative sizes are clamped to zero so they give an empty clip; otherwise Cairo would
        // build a rectangle that extends the other way.
        cairo_rectangle(cr_, r.x(), r.y(), std::max(r.width(), 0.0), std::max(r.height(), 0.0));
        cairo_clip(cr_);
    });
}

// Consumes the current path, like a fill.
void Context::clipToPath() { cairo_clip(cr_); }

void Context::clipToRoundedRect(const Rect& r, double radius) {
    withOwnPath(cr_, [&] {
        roundedRectPath(cr_, r, radius);
        cairo_clip(cr_);
    });
}

Rect Context::clipBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {
void setExtend(cairo_pattern_t* p, unsigned extend) {
    // Cairo extends both ends or neither; a one-sided extension is made with a clip by the caller,
    // so here "any end" extends and "none" leaves the outside transparent.
    cairo_pattern_set_extend(p, extend != ExtendNone ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
}
}  // namespace

// Paints the whole clip with the current operator; a gradient with no stops draws nothing.
void Context::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned extend) {
    if (g.stops.empty())
        return;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(p, g, state().alpha);
    setExtend(p, extend);
    cairo_set_source(cr_, p);
    cairo_paint(cr_);
    // cairo_set_source took its own reference, so releasing the pattern here is balanced.
    cairo_pattern_destroy(p);
}

// Negative or NaN radii are rejected before Cairo sees them.
void Context::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1, unsigned extend) {
    if (g.stops.empty() || !(r0 >= 0.0) || !(r1 >= 0.0))
        return;
    cairo_pattern_t* p = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
    addStops(p, g, state().alpha);
    setExtend(p, extend);
    cairo_set_source(cr_, p);
    cairo_paint(cr_);
    cairo_pattern_destroy(p);
}

void Context::fillRectWithLinearGradient(const Rect& r, const Gradient& g, Point start, Point end) {
    // The save and restore limit the clip to this call; start and end are in user points, not
    // relative to r, and both ends extend.
    save();
    clipToRect(r);
    drawLinearGradient(g, start, end);
    restore();
}

void Context::drawImage(const Image& image, const Rect& dest, double alpha) {
    if (image.isEmpty())
        return;
    drawImage(image, Rect::ofSize(image.size()), dest, alpha);
}

void Context::drawImage(const Image& image, Point at, double alpha) {
    if (image.isEmpty())
        return;
    drawImage(image, Rect::ofSize(image.size()), Rect{at, image.size()}, alpha);
}

// Converts the point-based source to pixels, takes that pixel block as a view, and scales it so
// its pixel grid fills dest exactly.
void Context::drawImage(const Image& image, const Rect& source, const Rect& dest, double alpha) {
    if (image.isEmpty() || source.isEmpty() || dest.isEmpty())
        return;
    double s = image.scale();
    // The source in whole pixels, clipped to the image.
    double px0 = std::max(0.0, std::floor(source.minX() * s + 1e-6));
    double py0 = std::max(0.0, std::floor(source.minY() * s + 1e-6));
    double px1 = std::min<double>(image.pixelWidth(), std::ceil(source.maxX() * s - 1e-6));
    double py1 = std::min<double>(image.pixelHeight(), std::ceil(source.maxY() * s - 1e-6));
    if (px1 <= px0 || py1 <= py0)
        return;
    // The whole image gets an extra reference so the single cairo_surface_destroy below balances
    // on both paths.
    bool whole = px0 == 0 && py0 == 0 && px1 == image.pixelWidth() && py1 == image.pixelHeight();
    // Example: a 50-point-wide dest drawn from 100 pixels gives sx = 0.5.
    double sx = dest.width() / (px1 - px0);
    double sy = dest.height() / (py1 - py0);
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
        cairo_clip(cr_);
        cairo_translate(cr_, dest.x(), dest.y());
        cairo_scale(cr_, sx, sy);
        // A sub-rectangle is a view of the same pixels, so the neighbours never bleed in.
        cairo_surface_t* src = whole ? cairo_surface_reference(image.surface())
                                     : cairo_surface_create_for_rectangle(image.surface(), px0, py0, px1 - px0, py1 - py0);
        cairo_set_source_surface(cr_, src, 0, 0);
        cairo_pattern_t* p = cairo_get_source(cr_);
        // Padding repeats the edge pixels, so filtering near the border does not fade the image
        // into transparency; the clip to dest removes anything beyond it.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_matrix_t device;
        cairo_get_matrix(cr_, &device);
        // The matrix read here includes any scale the caller set, so nearest sampling is chosen
        // only when one pixel lands exactly on one device pixel at a whole-pixel offset.
        bool pixelExact = std::abs(device.xx - 1.0) < 1e-9 && std::abs(device.yy - 1.0) < 1e-9 && device.xy == 0.0 &&
                          device.yx == 0.0 && device.x0 == std::floor(device.x0) && device.y0 == std::floor(device.y0);
        // Bilinear is exact enough down to half size and far cheaper than the box filter, which
        // only strong reductions need.
        double reduction = std::min(std::hypot(device.xx, device.yx), std::hypot(device.xy, device.yy));
        // Example: 100 pixels drawn into 25 device pixels gives a reduction of 0.25, which selects
        // GOOD; at 0.5 or more, bilinear is used.
        cairo_pattern_set_filter(p, pixelExact          ? CAIRO_FILTER_NEAREST
                                    : reduction >= 0.5 ? CAIRO_FILTER_BILINEAR
                                                       : CAIRO_FILTER_GOOD);
        // Images bypass setSource, so the global alpha is multiplied in here.
        cairo_paint_with_alpha(cr_, clamp01(alpha) * state().alpha);
        cairo_surface_destroy(src);
        cairo_restore(cr_);
    });
}

void Context::drawImageTinted(const Image& image, const Rect& dest, const Color& color) {
    if (image.isEmpty() || dest.isEmpty())
        return;
    double s = image.scale();
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        setSource(color);
        cairo_translate(cr_, dest.x(), dest.y());
        // The mask is scaled from the image's pixel size to dest, so the whole image is always
        // used.
        cairo_scale(cr_, dest.width() / (image.size().width * s), dest.height() / (image.size().height * s));
        // Only the image's alpha matters: the colour, with its alpha times the global alpha, shows
        // where the image is opaque.
        cairo_mask_surface(cr_, image.surface(), 0, 0);
        cairo_restore(cr_);
    });
}

void Context::fillShadow(const Rect& r, double cornerRadius, double blur, Point offset, const Color& color) {
    if (r.isEmpty() || color.isClear())
        return;
    Rect base = r.offset(offset.x, offset.y);
    // Zero, negative or NaN blur draws a hard shadow. The save and restore put the caller's fill
    // colour back.
    if (!(blur > 0.0)) {
        save();
        setFillColor(color);
        fillRoundedRect(base, cornerRadius);
        restore();
        return;
    }
    // Nested outlines from `blur` outside the shape to `blur` inside it, added up in a group of
    // the shadow's own size: coverage ramps from 0 to full across the blur, like a blurred edge.
    const int steps = std::clamp(static_cast<int>(std::ceil(blur * 2.0)), 4, 24);
    // Example: blur 3 gives 6 steps of 1/6 each; blur 20 would need 40 steps, so it is capped at
    // 24.
    const double share = 1.0 / steps;
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        // Clipping to the shape grown by blur keeps the group no larger than the shadow can reach.
        Rect outer = base.inset(-blur, -blur);
        cairo_rectangle(cr_, outer.x(), outer.y(), outer.width(), outer.height());
        cairo_clip(cr_);
        cairo_push_group(cr_);
        // Additive layers make coverage equal to the number of layers covering a point times
        // share, so the deepest points reach exactly 1.
        cairo_set_operator(cr_, CAIRO_OPERATOR_ADD);
        cairo_set_source_rgba(cr_, color.red, color.green, color.blue, share);
        for (int i = 0; i < steps; ++i) {
            // Example: blur 3 with 6 steps grows the layers by 2.5, 1.5, 0.5, -0.5, -1.5 and -2.5,
            // from outside the edge to inside it.
            double grow = blur * (1.0 - (2.0 * i + 1.0) / steps);
            Rect layer = base.inset(-grow, -grow);
            if (layer.isEmpty())
                continue;
            cairo_new_path(cr_);
            // The corner radius follows the growth so the layers stay concentric, and it is never
            // negative.
            roundedRectPath(cr_, layer, std::max(0.0, cornerRadius + grow));
            cairo_fill(cr_);
        }
        cairo_pop_group_to_source(cr_);
        // The group is composited with the state's blend mode, scaled once by the colour's alpha
        // and the global alpha.
        cairo_set_operator(cr_, toCairo(state().blend));
        cairo_paint_with_alpha(cr_, clamp01(color.alpha) * state().alpha);
        cairo_restore(cr_);
    });
}

// The stack entry is pushed before the group, so the end calls must pop the group first and then
// restore.
void Context::beginTransparencyLayer() {
    save();
    cairo_push_group(cr_);
    // Inside the layer drawing starts afresh: full alpha, normal blending.
    state().alpha = 1.0;
    state().blend = BlendMode::Normal;
    applyOperator();
}

void Context::endTransparencyLayer(double alpha) {
    if (stack_.size() <= 1)
        return;
    // The group is taken before restore, reversing the order of begin; restore then brings back
    // the outer alpha and operator.
    cairo_pattern_t* group = cairo_pop_group(cr_);
    restore();
    // Composited with the alpha and blend mode in force where the layer began.
    cairo_set_source(cr_, group);
    // The layer's alpha is multiplied by the global alpha of the enclosing state.
    cairo_paint_with_alpha(cr_, clamp01(alpha) * state().alpha);
    cairo_pattern_destroy(group);
}

void Context::endTransparencyLayerCastingShadow(double alpha, Point offset, double blur, const Color& color) {
    if (stack_.size() <= 1)
        return;
    cairo_pattern_t* group = cairo_pop_group(cr_);
    restore();
    // One factor serves both the shadow and the content, so fading the layer fades its shadow too.
    const double a = clamp01(alpha) * state().alpha;
    // The shape's coverage laid down at its place and on rings around it: a soft edge.
    const int rings = std::clamp(int(std::ceil(blur / 1.5)), 0, 3);
    // Example: blur 0 gives 0 rings and 1 tap; blur 2 gives 2 rings and 17 taps; blur 6 is capped
    // at 3 rings and 25 taps.
    const int taps = 1 + rings * 8;
    // Each tap so weak that where all of them cover, the shadow reaches the colour's alpha.
    const double each = 1.0 - std::pow(1.0 - clamp01(color.alpha) * a, 1.0 / taps);
    // Under normal blending, n overlapping taps of strength e give 1 - (1 - e)^n, which equals the
    // target alpha; for a target of 0.5 and 17 taps, each is about 0.04.
    cairo_set_source_rgba(cr_, color.red, color.green, color.blue, each);
    for (int ring = 0; ring <= rings; ++ring) {
        // Rings are spaced evenly out to blur; for example blur 6 with 3 rings gives radii 0, 2, 4
        // and 6, each ring with eight taps 45 degrees apart.
        const double radius = rings > 0 ? blur * ring / rings : 0.0;
        for (int k = 0; k < (ring == 0 ? 1 : 8); ++k) {
            const double angle = k * M_PI / 4;
            cairo_save(cr_);
            cairo_translate(cr_, offset.x + radius * std::cos(angle), offset.y + radius * std::sin(angle));
            // The group's alpha acts as coverage for the solid colour, so the shadow takes the
            // shape of whatever the layer drew.
            cairo_mask(cr_, group);
            cairo_restore(cr_);
        }
    }
    cairo_set_source(cr_, group);
    // The content is painted last, on top of its shadow.
    cairo_paint_with_alpha(cr_, a);
    cairo_pattern_destroy(group);
}

}  // namespace platform::gfx
