#include "platform/gfx/Geometry.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::gfx;

TEST(GeometryTest, RectContainmentAndIntersectionAtTheEdges) {
    const Rect r{10, 20, 30, 40};
    struct Case {
        Point p;
        bool inside;
    } points[] = {
        {{10, 20}, true},   // top-left corner is inside
        {{39.999, 59.999}, true},
        {{40, 30}, false},  // right edge is outside
        {{20, 60}, false},  // bottom edge is outside
        {{9.999, 30}, false},
    };
    for (const Case& c : points)
        EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;

    EXPECT_FALSE(r.intersects(Rect{40, 20, 10, 10}));  // touching along an edge
    EXPECT_TRUE(r.intersects(Rect{39, 59, 10, 10}));
    EXPECT_EQ(r.intersection(Rect{30, 50, 100, 100}), (Rect{30, 50, 10, 10}));
    EXPECT_TRUE(r.intersection(Rect{100, 100, 5, 5}).isEmpty());
    EXPECT_FALSE(Rect{}.contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Rect{10, 20, 30, 40}));
    EXPECT_FALSE(r.contains(Rect{10, 20, 30.5, 40}));
}

TEST(GeometryTest, UnionInsetOffsetAndCentre) {
    const Rect r{0, 0, 10, 10};
    EXPECT_EQ(r.unionWith(Rect{20, 5, 5, 20}), (Rect{0, 0, 25, 25}));
    EXPECT_EQ(r.unionWith(Rect{}), r);  // an empty rectangle adds nothing, even at the origin
    EXPECT_EQ(Rect{}.unionWith(Rect{50, 50, 1, 1}), (Rect{50, 50, 1, 1}));
    EXPECT_EQ(r.inset(2, 3), (Rect{2, 3, 6, 4}));
    EXPECT_EQ(r.inset(-5, -5), (Rect{-5, -5, 20, 20}));
    EXPECT_EQ(r.inset(EdgeInsets{1, 2, 3, 4}), (Rect{2, 1, 4, 6}));
    EXPECT_TRUE(r.inset(6, 0).isEmpty());
    EXPECT_EQ(r.offset(3, -4), (Rect{3, -4, 10, 10}));
    EXPECT_EQ(r.centre(), (Point{5, 5}));
    EXPECT_EQ((Rect{0.5, 1.25, 2, 2}).integral(), (Rect{0, 1, 3, 3}));
}

TEST(GeometryTest, TransformsComposeInOrderAndInvert) {
    AffineTransform scale = AffineTransform::scaling(2, 3);
    AffineTransform move = AffineTransform::translation(10, 20);
    // concat: the left one first, then the right one.
    EXPECT_EQ(scale.concat(move).apply(Point{1, 1}), (Point{12, 23}));
    EXPECT_EQ(move.concat(scale).apply(Point{1, 1}), (Point{22, 63}));
    // translated/scaled put the new step first, as a drawing context does.
    EXPECT_EQ(move.scaled(2, 3).apply(Point{1, 1}), (Point{12, 23}));
    EXPECT_EQ(scale.translated(10, 20).apply(Point{1, 1}), (Point{22, 63}));

    AffineTransform t = AffineTransform::rotation(0.7).concat(scale).concat(move);
    Point p{3.5, -2.25};
    Point back = t.inverted().apply(t.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    EXPECT_TRUE(AffineTransform::scaling(0, 1).inverted().isIdentity());

    // A rectangle maps to the bounding box of its corners.
    Rect box = AffineTransform::rotation(M_PI / 2).apply(Rect{0, 0, 10, 20});
    EXPECT_NEAR(box.x(), -20, 1e-9);
    EXPECT_NEAR(box.width(), 20, 1e-9);
    EXPECT_NEAR(box.height(), 10, 1e-9);
    EXPECT_EQ(scale.applyToSize(Size{1, 1}), (Size{2, 3}));
}

}  // namespace
