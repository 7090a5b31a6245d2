/*
 * Wraps the drawing context, setting colour and line width before each shape and falling back to
 * plain rectangles when the radius is not positive. Gradient clipping is bracketed by save and
 * restore, and shadows are stacked translucent fills rather than a true blur.
 */
#include "platform/ui/Canvas.h"

#include "platform/gfx/Image.h"
#include "platform/gfx/Text.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

// The transform current at construction becomes the base that setTransform composes with.
Canvas::Canvas(gfx::Context& context) : mCtx(context), mBase(context.transform()) {}

void Canvas::clipRoundedRect(const Rect& r, double radius) {
    if (radius > 0)
        mCtx.clipToRoundedRect(r, radius);
    else
        mCtx.clipToRect(r);
}

void Canvas::fillRect(const Rect& r, const Color& c) {
    mCtx.setFillColor(c);
    mCtx.fillRect(r);
}

void Canvas::fillRoundedRect(const Rect& r, double radius, const Color& c) {
    mCtx.setFillColor(c);
    if (radius > 0)
        mCtx.fillRoundedRect(r, radius);
    else
        mCtx.fillRect(r);
}

void Canvas::strokeRoundedRect(const Rect& r, double radius, double width, const Color& c) {
    mCtx.setStrokeColor(c);
    mCtx.setLineWidth(width);
    if (radius > 0)
        mCtx.strokeRoundedRect(r, radius);
    else
        mCtx.strokeRect(r);
}

// Save and restore keep the clip from outliving the gradient. The unit points map into the
// rectangle: (0,0) to (0,1) on (10, 20, 100, 50) runs from (10, 20) down to (10, 70).
void Canvas::fillLinearGradient(const Rect& r, double radius, const Color& start, const Color& end, Point s, Point e) {
    mCtx.save();
    clipRoundedRect(r, radius);
    mCtx.drawLinearGradient(gfx::Gradient(start, end), {r.x() + s.x * r.width(), r.y() + s.y * r.height()},
                            {r.x() + e.x * r.width(), r.y() + e.y * r.height()});
    mCtx.restore();
}

// Blur 3 with opacity 0.6 and alpha 1 gives 3 steps of alpha 0.15 grown by 3, 2 and 1 points, then
// the base rectangle, so four layers overlap at the centre. Blur 0 still gives one step, and any
// blur above 8 is spread over eight steps.
void Canvas::drawShadow(const Rect& r, double radius, const Color& color, double opacity, Size offset, double blur) {
    // Concentric translucent layers approximate a blurred edge.
    const int steps = std::clamp(int(std::ceil(blur)), 1, 8);
    const Rect base = r.offset(offset.width, offset.height);
    const Color layer = color.withAlpha(color.alpha * opacity / double(steps + 1));
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * double(i) / double(steps);
        fillRoundedRect(base.inset(-grow, -grow), radius + grow, layer);
    }
    fillRoundedRect(base, radius, layer);
}

void Canvas::strokeLine(Point a, Point b, double width, const Color& c) {
    mCtx.setStrokeColor(c);
    mCtx.setLineWidth(width);
    mCtx.strokeLine(a, b);
}

void Canvas::drawText(const std::string& text, const Rect& r, const TextStyle& style) {
    if (text.empty() || r.isEmpty()) return;
    gfx::drawText(mCtx, text, r, style);
}

bool Canvas::drawImage(const std::string& name, const Rect& dest, const std::optional<Rect>& source, double alpha) {
    if (name.empty()) return false;
    const gfx::Image image = gfx::imageNamed(name);
    if (image.isEmpty()) return false;
    if (source)
        mCtx.drawImage(image, *source, dest, alpha);
    else
        mCtx.drawImage(image, dest, alpha);
    return true;
}

}  // namespace platform::ui
