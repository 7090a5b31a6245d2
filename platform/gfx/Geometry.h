#pragma once
// Plane geometry of the interface, in points (doubles). The y axis points down, as on screen:
// a rectangle's origin is its top-left corner.

#include <algorithm>
#include <cmath>

namespace platform::gfx {

struct Point {
    double x = 0.0;
    double y = 0.0;

    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}

    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator*(double s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}

    // True when either side is zero or negative.
    constexpr bool isEmpty() const { return !(width > 0.0) || !(height > 0.0); }
    constexpr Size operator*(double s) const { return {width * s, height * s}; }
    constexpr bool operator==(const Size&) const = default;
};

// Amounts by which a rectangle shrinks on each side; negative values grow it.
struct EdgeInsets {
    double top = 0.0;
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}
    static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
    constexpr bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    // The rectangle of that size with its origin at (0, 0).
    static constexpr Rect ofSize(Size s) { return {Point{}, s}; }

    constexpr double x() const { return origin.x; }
    constexpr double y() const { return origin.y; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }

    // Edges and middles of a rectangle with a non-negative size.
    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double midX() const { return origin.x + size.width * 0.5; }
    constexpr double midY() const { return origin.y + size.height * 0.5; }
    constexpr Point centre() const { return {midX(), midY()}; }

    constexpr bool isEmpty() const { return size.isEmpty(); }

    // A point on the left or top edge is inside, one on the right or bottom edge is not.
    constexpr bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    constexpr bool contains(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() &&
               r.minY() >= minY() && r.maxY() <= maxY();
    }
    // Rectangles that only touch along an edge do not intersect.
    constexpr bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && r.minX() < maxX() && minX() < r.maxX() &&
               r.minY() < maxY() && minY() < r.maxY();
    }
    // The common part; an empty rectangle (all zero) when there is none.
    constexpr Rect intersection(const Rect& r) const {
        if (!intersects(r))
            return {};
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // The smallest rectangle holding both; an empty operand is ignored.
    constexpr Rect unionWith(const Rect& r) const {
        if (isEmpty())
            return r;
        if (r.isEmpty())
            return *this;
        double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
        double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Shrinks by dx on the left and right and dy on the top and bottom (negative grows).
    constexpr Rect inset(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2.0 * dx, size.height - 2.0 * dy};
    }
    constexpr Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right,
                size.height - e.top - e.bottom};
    }
    constexpr Rect offset(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // The smallest rectangle on whole numbers that holds this one.
    Rect integral() const {
        double x0 = std::floor(minX()), y0 = std::floor(minY());
        return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
    }
    constexpr bool operator==(const Rect&) const = default;
};

// An affine map of the plane: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        double s = std::sin(radians), k = std::cos(radians);
        return {k, s, -s, k, 0, 0};
    }

    constexpr bool isIdentity() const { return *this == AffineTransform{}; }

    // This transform followed by `then`: apply(p) of the result is then.apply(this->apply(p)).
    constexpr AffineTransform concat(const AffineTransform& then) const {
        return {a * then.a + b * then.c,       a * then.b + b * then.d,
                c * then.a + d * then.c,       c * then.b + d * then.d,
                tx * then.a + ty * then.c + then.tx, tx * then.b + ty * then.d + then.ty};
    }
    // Convenience forms that apply the new step first (as a drawing context does).
    constexpr AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    constexpr AffineTransform scaled(double sx, double sy) const { return scaling(sx, sy).concat(*this); }

    constexpr double determinant() const { return a * d - b * c; }
    // The inverse; the identity when the transform is singular.
    constexpr AffineTransform inverted() const {
        double det = determinant();
        if (det == 0.0)
            return {};
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
    }

    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Maps a size without the translation (a vector).
    constexpr Size applyToSize(Size s) const {
        return {a * s.width + c * s.height, b * s.width + d * s.height};
    }
    // The bounding box of the mapped corners.
    constexpr Rect apply(const Rect& r) const {
        Point p0 = apply(Point{r.minX(), r.minY()}), p1 = apply(Point{r.maxX(), r.minY()});
        Point p2 = apply(Point{r.minX(), r.maxY()}), p3 = apply(Point{r.maxX(), r.maxY()});
        double x0 = std::min({p0.x, p1.x, p2.x, p3.x}), x1 = std::max({p0.x, p1.x, p2.x, p3.x});
        double y0 = std::min({p0.y, p1.y, p2.y, p3.y}), y1 = std::max({p0.y, p1.y, p2.y, p3.y});
        return {x0, y0, x1 - x0, y1 - y0};
    }
    constexpr bool operator==(const AffineTransform&) const = default;
};

}  // namespace platform::gfx
