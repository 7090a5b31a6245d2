#pragma once
// Geometry and colours of the view layer: the drawing layer's types, in points as doubles, with
// the blends the animations need.

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"

namespace platform::ui {

using gfx::AffineTransform;
using gfx::Color;
using gfx::EdgeInsets;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

// Linear blend at t in 0..1.
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline Point lerp(Point a, Point b, double t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
inline Size lerp(Size a, Size b, double t) { return {lerp(a.width, b.width, t), lerp(a.height, b.height, t)}; }
inline Rect lerp(const Rect& a, const Rect& b, double t) { return {lerp(a.origin, b.origin, t), lerp(a.size, b.size, t)}; }
inline Color lerp(const Color& a, const Color& b, double t) { return a.mix(b, t); }
inline AffineTransform lerp(const AffineTransform& x, const AffineTransform& y, double t) {
    return {lerp(x.a, y.a, t), lerp(x.b, y.b, t), lerp(x.c, y.c, t), lerp(x.d, y.d, t), lerp(x.tx, y.tx, t), lerp(x.ty, y.ty, t)};
}

}  // namespace platform::ui
