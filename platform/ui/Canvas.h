#pragma once
// What the views draw on: the drawing layer's context, whose base transform maps window points
// to device pixels, with the few compound shapes the view layer draws itself (rounded
// rectangles, gradients, soft shadows, groups with opacity), text and images by name.
//
// gfx() gives the full drawing context to views that draw their own artwork.

#include "platform/gfx/Context.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <optional>
#include <string>

namespace platform::ui {

class Canvas {
public:
    // `context` is borrowed; its current transform becomes the base (window points to pixels).
    explicit Canvas(gfx::Context& context);
    gfx::Context& gfx() const { return mCtx; }

    void save() { mCtx.save(); }
    void restore() { mCtx.restore(); }
    // Replaces the current transform: user space is t followed by the base.
    void setTransform(const AffineTransform& t) { mCtx.setTransform(t.concat(mBase)); }
    void concat(const AffineTransform& t) { mCtx.concat(t); }

    void clipRect(const Rect& r) { mCtx.clipToRect(r); }
    void clipRoundedRect(const Rect& r, double radius);
    void fillRect(const Rect& r, const Color& c);
    void fillRoundedRect(const Rect& r, double radius, const Color& c);
    void strokeRoundedRect(const Rect& r, double radius, double width, const Color& c);
    void fillLinearGradient(const Rect& r, double radius, const Color& start, const Color& end, Point startUnit,
                            Point endUnit);
    // A soft shadow under a (rounded) rectangle.
    void drawShadow(const Rect& r, double radius, const Color& color, double opacity, Size offset, double blur);
    void strokeLine(Point a, Point b, double width, const Color& c);
    void beginGroup() { mCtx.beginTransparencyLayer(); }
    void endGroup(double alpha) { mCtx.endTransparencyLayer(alpha); }
    // Ends the group after casting the shadow of its shape (what was drawn in it).
    void endGroupCastingShadow(double alpha, const Color& color, double opacity, Size offset, double blur) {
        mCtx.endTransparencyLayerCastingShadow(alpha, {offset.width, offset.height}, blur, color.withAlpha(color.alpha * opacity));
    }

    void drawText(const std::string& text, const Rect& r, const TextStyle& style);
    // The named image scaled into dest; `source` picks a part of it (points of the image). False
    // when there is no such image (nothing is drawn).
    bool drawImage(const std::string& name, const Rect& dest, const std::optional<Rect>& source = std::nullopt,
                   double alpha = 1.0);

private:
    gfx::Context& mCtx;
    AffineTransform mBase;
};

}  // namespace platform::ui
