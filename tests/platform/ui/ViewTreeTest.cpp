// The view tree: hit-testing order and overrides, conversions through transforms, move hooks,
// layout and dirty regions.
#include "tests/support/UiTestSupport.h"

#include "platform/ui/Label.h"
#include "platform/ui/ViewTimer.h"

#include <functional>

#include <string>
#include <vector>

namespace {

using namespace ui_test;

// Answers for points up to 20 points outside its bounds (a widened touch area).
class WideView : public View {
public:
    using View::View;
    // inset(-20, -20) grows the bounds by 20 on every side. Window point (240, 45) is local (-10,
    // -5) in this 40 by 40 view at (250, 50), which falls inside the grown range of -20 to 60.
    bool pointInside(Point p, const Event*) const override { return bounds().inset(-20, -20).contains(p); }
};

// Hands every touch in its bounds to a fixed view.
class Redirect : public View {
public:
    using View::View;
    View* target = nullptr;
    // The normal test runs first, so the redirect applies only where this view itself would be
    // hit; elsewhere nullptr lets the views below answer.
    View* hitTest(Point p, const Event* e) override { return View::hitTest(p, e) ? target : nullptr; }
};

class ViewTreeTest : public UiTest {};

TEST_F(ViewTreeTest, HitTestingFollowsOrderVisibilityAndOverrides) {
    auto a = View::make(Rect{10, 10, 100, 100});
    auto b = View::make(Rect{60, 60, 100, 100});  // later sibling overlapping a
    auto wide = View::make<WideView>(Rect{250, 50, 40, 40});
    auto hidden = View::make(Rect{200, 200, 50, 50});
    auto faint = View::make(Rect{200, 200, 50, 50});
    auto inert = View::make(Rect{200, 200, 50, 50});
    // under spans 190 to 270 and is added before hidden, faint and inert, so it lies beneath them
    // at (210, 210).
    auto under = View::make(Rect{190, 190, 80, 80});
    auto redirect = View::make<Redirect>(Rect{0, 250, 100, 50});
    rootView().addSubview(a);
    rootView().addSubview(b);
    rootView().addSubview(wide);
    rootView().addSubview(under);
    rootView().addSubview(hidden);
    rootView().addSubview(faint);
    rootView().addSubview(inert);
    rootView().addSubview(redirect);
    hidden->setHidden(true);
    // The test expects an alpha this low to count as transparent for hit-testing.
    faint->setAlpha(0.005);
    inert->setUserInteractionEnabled(false);
    redirect->target = a.get();

    struct Case {
        Point p;
        View* want;
        const char* why;
    };
    const Case cases[] = {
        {{20, 20}, a.get(), "only a there"},
        {{80, 80}, b.get(), "the later sibling wins where they overlap"},
        {{150, 150}, b.get(), "b alone"},
        {{240, 45}, wide.get(), "a child answers outside its own bounds"},
        {{210, 210}, under.get(), "hidden, transparent and non-interactive views are skipped"},
        {{50, 270}, a.get(), "an overridden hitTest picks another view"},
        {{395, 10}, &rootView(), "empty space goes to the parent"},
    };
    for (const Case& c : cases) EXPECT_EQ(window().hitTest(c.p, nullptr), c.want) << c.why;

    // A child outside its parent is asked only where the parent answers.
    auto box = View::make(Rect{300, 200, 40, 40});
    // Origin x 50 is beyond box's 40-point width. Window (355, 205) is inside outside's frame (350
    // to 370) but not inside box (300 to 340), so outside is never asked.
    auto outside = View::make(Rect{50, 0, 20, 20});
    box->addSubview(outside);
    rootView().addSubview(box);
    EXPECT_NE(window().hitTest({355, 205}, nullptr), outside.get());
}

TEST_F(ViewTreeTest, ConversionsGoThroughScaleAndTranslation) {
    auto outer = View::make(Rect{100, 50, 200, 100});
    // Doubling the 200 by 100 bounds about the centre (200, 100) gives a 400 by 200 frame starting
    // at (0, 0).
    outer->setTransform(AffineTransform::scaling(2, 2));  // about its centre (200, 100)
    auto inner = View::make(Rect{10, 10, 50, 50});
    inner->setTransform(AffineTransform::translation(5, 0));
    outer->addSubview(inner);
    rootView().addSubview(outer);
    // Frame of the scaled view: its bounds doubled about the centre.
    EXPECT_EQ(outer->frame(), (Rect{0, 0, 400, 200}));
    EXPECT_EQ(outer->bounds().size, (Size{200, 100}));
    // outer's (0,0) lands on the window's (0,0); (10,10) on (20,20).
    EXPECT_EQ(outer->convertPointToView({10, 10}, nullptr), (Point{20, 20}));
    // inner's origin: (15, 10) in outer, (30, 20) in the window.
    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{30, 20}));
    EXPECT_EQ(inner->convertPointFromView({30, 20}, nullptr), (Point{0, 0}));
    auto other = View::make(Rect{30, 20, 10, 10});
    rootView().addSubview(other);
    // inner's (5, 5) scales by outer's factor 2 to window (40, 30), which is (10, 10) from other's
    // origin at (30, 20).
    EXPECT_EQ(inner->convertPointToView({5, 5}, other.get()), (Point{10, 10}));
    // other's rect is window (30, 20, 10, 10). inner's origin sits at window (30, 20) and one
    // inner unit is two window points, so the rect becomes (0, 0, 5, 5).
    EXPECT_EQ(other->convertRectToView({0, 0, 10, 10}, inner.get()), (Rect{0, 0, 5, 5}));
    // Hit-testing uses the same transforms: window (31, 21) is inside inner.
    EXPECT_EQ(window().hitTest({31, 21}, nullptr), other.get());
    other->removeFromSuperview();
    EXPECT_EQ(window().hitTest({31, 21}, nullptr), inner.get());
    // Moving the bounds origin scrolls the content.
    outer->setBounds({10, 0, 200, 100});
    // A bounds origin of x 10 shifts content left by 10 outer units, which is 20 window points: 30
    // - 20 = 10.
    EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{10, 20}));
}

TEST_F(ViewTreeTest, MoveHooksAndSubviewOrder) {
    std::vector<std::string> log;
    struct Logged : View {
        std::vector<std::string>* log;
        std::string name;
        void willMoveToSuperview(View* s) override { log->push_back(name + (s ? " will join" : " will leave")); }
        void didMoveToSuperview() override { log->push_back(name + (superview() ? " joined" : " left")); }
        void didMoveToWindow() override { log->push_back(name + (window() ? " in window" : " out of window")); }
    };
    auto v = std::make_shared<Logged>();
    v->log = &log;
    v->name = "v";
    auto child = std::make_shared<Logged>();
    child->log = &log;
    child->name = "c";
    v->addSubview(child);
    rootView().addSubview(v);
    v->removeFromSuperview();
    // The child joins v before v has a window. When v joins the root, window notices reach c
    // before v, and "v joined" comes last. Removal runs the other way: "will leave" first, c
    // leaves the window before v, and "left" comes last.
    const std::vector<std::string> want = {"c will join", "c joined",   "v will join",    "c in window",
                                           "v in window", "v joined",   "v will leave",   "c out of window",
                                           "v out of window", "v left"};
    EXPECT_EQ(log, want);

    auto x = View::make(), y = View::make(), z = View::make();
    rootView().addSubview(x);
    rootView().addSubview(y);
    // After the insert the order is z, x, y; bringing x to the front gives z, y, x.
    rootView().insertSubviewBelow(z, x.get());
    rootView().bringSubviewToFront(x.get());
    const auto& subs = rootView().subviews();
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[0], z);
    EXPECT_EQ(subs[1], y);
    EXPECT_EQ(subs[2], x);
    // Adding a view that is in the tree moves it.
    y->addSubview(x);
    EXPECT_EQ(rootView().subviews().size(), 2u);
    EXPECT_EQ(x->superview(), y.get());
    // No cycles.
    x->addSubview(y);
    EXPECT_EQ(y->superview(), &rootView());
}

TEST_F(ViewTreeTest, DirtyRegionsAndLayout) {
    struct Counting : View {
        int layouts = 0;
        int draws = 0;
        Rect lastDirty;
        using View::View;
        void layoutSubviews() override { ++layouts; }
        void draw(Canvas&, const Rect& dirty) override {
            ++draws;
            lastDirty = dirty;
        }
    };
    auto v = std::make_shared<Counting>(Rect{100, 100, 50, 50});
    rootView().addSubview(v);
    // The forced first render lays the view out exactly once and leaves nothing marked dirty.
    headless.render(true);
    EXPECT_EQ(v->layouts, 1);
    EXPECT_FALSE(window().needsDisplay());
    const int draws = v->draws;
    // render() returns the area it drew, which is empty when nothing was dirty.
    EXPECT_TRUE(headless.render().isEmpty()) << "nothing dirty: nothing drawn";
    EXPECT_EQ(v->draws, draws);

    // The local rect (10, 10, 5, 5) shifts by the frame origin (100, 100) to window (110, 110, 5,
    // 5), and only that part is marked, not the whole view.
    v->setNeedsDisplayInRect({10, 10, 5, 5});
    EXPECT_TRUE(window().needsDisplay());
    EXPECT_TRUE(window().dirtyRect().contains(Rect{110, 110, 5, 5}));
    EXPECT_FALSE(window().dirtyRect().contains(Rect{100, 100, 50, 50}));
    headless.render();
    EXPECT_EQ(v->draws, draws + 1);

    // A move marks the old and new places; a size change lays the view out again.
    v->setFrame({200, 100, 60, 50});
    // The old x range 100 to 150 and the new range 200 to 260 merge into 100 to 260, a width of
    // 160.
    EXPECT_TRUE(window().dirtyRect().contains(Rect{100, 100, 160, 50}));
    headless.render();
    // The width changed from 50 to 60, so layoutSubviews runs a second time.
    EXPECT_EQ(v->layouts, 2);
    // Only the position changes, so the layout count stays at 2.
    v->setCenter({20, 20});
    headless.render();
    EXPECT_EQ(v->layouts, 2);
}

// Separate changes stay separate rectangles (two lamps in opposite corners cost their own pixels,
// not the window between them); overlapping ones merge; a full list joins the closest.
TEST_F(ViewTreeTest, DirtyRectanglesStaySeparateAndRenderOnlyThemselves) {
    struct Counting : View {
        int draws = 0;
        using View::View;
        void draw(Canvas&, const Rect&) override { ++draws; }
    };
    auto a = std::make_shared<Counting>(Rect{10, 10, 10, 10});
    auto b = std::make_shared<Counting>(Rect{370, 270, 10, 10});
    // middle sits between a (ending at 20, 20) and b (starting at 370, 270) and overlaps neither.
    auto middle = std::make_shared<Counting>(Rect{180, 130, 40, 40});
    for (auto& v : {a, b, middle}) rootView().addSubview(v);
    headless.render(true);
    // The forced render paints the whole window as one rectangle.
    ASSERT_EQ(window().renderedRects(), std::vector<Rect>{window().bounds()});

    a->setNeedsDisplay();
    b->setNeedsDisplay();
    ASSERT_EQ(window().dirtyRects().size(), 2u);
    const int before = middle->draws;
    const Rect drawn = headless.render();
    // The union runs from (10, 10) to b's far corner (380, 280), which is 370 by 270.
    EXPECT_TRUE(drawn.contains(Rect{10, 10, 370, 270})) << "the union comes back";
    ASSERT_EQ(window().renderedRects().size(), 2u);
    double pixels = 0;
    for (const Rect& r : window().renderedRects()) pixels += r.width() * r.height();
    // 2 × 14 × 14 = 392 lets each 10 by 10 rectangle grow by up to 2 points per side.
    EXPECT_LE(pixels, 2 * 14 * 14) << "only the two small rectangles are painted";
    EXPECT_EQ(middle->draws, before) << "the view between them is not drawn";

    // Overlapping changes merge into one rectangle.
    window().invalidate({100, 100, 20, 20});
    window().invalidate({110, 110, 20, 20});
    // The two 20 by 20 squares overlap, and together they span 100 to 130 on both axes.
    EXPECT_EQ(window().dirtyRects(), std::vector<Rect>{Rect(100, 100, 30, 30)});
    headless.render();

    // More separate changes than the list holds: each lands in some rectangle, none is lost.
    std::vector<Rect> marks;
    // The marks step 30 across and 20 down, so no two 4 by 4 marks overlap; four more than the
    // limit forces merging.
    for (int i = 0; i < int(Window::kMaxDirtyRects) + 4; ++i) marks.push_back({5.0 + 30 * i, 5.0 + 20 * i, 4, 4});
    for (const Rect& m : marks) window().invalidate(m);
    EXPECT_EQ(window().dirtyRects().size(), Window::kMaxDirtyRects);
    for (const Rect& m : marks) {
        bool covered = false;
        for (const Rect& r : window().dirtyRects()) covered = covered || r.contains(m);
        EXPECT_TRUE(covered) << m.x();
    }
}

// A view's timer runs only while the view can be seen: not while it or a view above it is
// hidden, not while it is out of the window, not while the window is off screen.
TEST_F(ViewTreeTest, ViewTimersRunOnlyWhileTheirViewIsOnScreen) {
    auto holder = View::make(Rect{0, 0, 100, 100});
    auto lamp = View::make(Rect{10, 10, 10, 10});
    holder->addSubview(lamp);
    rootView().addSubview(holder);
    int ticks = 0;
    // The timer fires once as it is created, then every 1/60 s while its view is on screen.
    ViewTimer timer(lamp, 1.0 / 60.0, [&] { ++ticks; });
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(ticks, 1) << "a timer that starts shows the current state at once";
    headless.advance(0.5);
    // 0.5 s at 60 per second gives about 30 ticks.
    EXPECT_GE(ticks, 30);

    struct Case {
        const char* what;
        std::function<void()> away, back;
    };
    const std::vector<Case> cases = {
        {"hidden view", [&] { lamp->setHidden(true); }, [&] { lamp->setHidden(false); }},
        {"hidden ancestor", [&] { holder->setHidden(true); }, [&] { holder->setHidden(false); }},
        {"out of the window", [&] { holder->removeFromSuperview(); }, [&] { rootView().addSubview(holder); }},
        {"window off screen", [&] { window().setOnScreen(false); }, [&] { window().setOnScreen(true); }},
    };
    for (const Case& c : cases) {
        c.away();
        // A zero-length advance lets the timer react to the visibility change without any time
        // passing.
        headless.advance(0);
        EXPECT_FALSE(timer.isRunning()) << c.what;
        const int stopped = ticks;
        headless.advance(0.5);
        EXPECT_EQ(ticks, stopped) << c.what;
        c.back();
        headless.advance(0);
        EXPECT_TRUE(timer.isRunning()) << c.what;
        headless.advance(0.1);
        // 0.1 s at 60 per second is about 6 ticks, so at least one should arrive once the view is
        // back.
        EXPECT_GT(ticks, stopped) << c.what;
    }
}

TEST_F(ViewTreeTest, RenderingDrawsBackgroundsLayersAndAlpha) {
    rootView().setBackgroundColor(Color::black());
    auto red = View::make(Rect{10, 10, 100, 100});
    red->setBackgroundColor(Color(1, 0, 0));
    auto half = View::make(Rect{150, 10, 100, 100});
    half->setBackgroundColor(Color(1, 1, 1));
    half->setAlpha(0.5);
    auto rounded = View::make(Rect{10, 150, 100, 100});
    rounded->setBackgroundColor(Color(0, 0, 1));
    rounded->updateLayer([](LayerStyle& l) {
        l.cornerRadius = 30;
        l.borderWidth = 4;
        l.borderColor = Color(0, 1, 0);
    });
    for (auto& v : {red, half, rounded}) rootView().addSubview(v);
    headless.render(true);
    // Each channel may differ by less than 0.03, so blending and edge rounding do not fail the
    // checks.
    auto close = [](Color c, Color want) {
        return std::abs(c.red - want.red) < 0.03 && std::abs(c.green - want.green) < 0.03 && std::abs(c.blue - want.blue) < 0.03;
    };
    EXPECT_TRUE(close(headless.pixelAt({50, 50}), Color(1, 0, 0)));
    // White at alpha 0.5 over the black root blends to 0.5 on each channel.
    EXPECT_TRUE(close(headless.pixelAt({200, 50}), Color(0.5, 0.5, 0.5)));
    EXPECT_TRUE(close(headless.pixelAt({60, 200}), Color(0, 0, 1)));
    // (12, 152) is 2 points in from the rounded view's corner at (10, 150); with a 30-point radius
    // it falls outside the curve, so the black background shows.
    EXPECT_TRUE(close(headless.pixelAt({12, 152}), Color(0, 0, 0))) << "outside the rounded corner";
    // y 151.5 is 1.5 points below the top edge, inside the 4-point border, and x 60 is far from
    // both corners.
    EXPECT_TRUE(close(headless.pixelAt({60, 151.5}), Color(0, 1, 0))) << "the border";
    // Scale 2 draws the same picture at twice the pixels.
    HeadlessWindow twice(Size{400, 300}, 2.0);
    auto vc = std::make_shared<ViewController>();
    twice.setRootViewController(vc);
    auto r2 = View::make(Rect{10, 10, 100, 100});
    r2->setBackgroundColor(Color(1, 0, 0));
    vc->view()->addSubview(r2);
    twice.render(true);
    EXPECT_EQ(twice.snapshot().pixelWidth(), 800);
    // At scale 2, 109.6 and 110.2 fall in different pixels on either side of the red view's edge
    // at 110.
    EXPECT_TRUE(close(twice.pixelAt({109.6, 109.6}), Color(1, 0, 0)));
    EXPECT_FALSE(close(twice.pixelAt({110.2, 110.2}), Color(1, 0, 0)));
}

TEST_F(ViewTreeTest, QueriesByTagAndClass) {
    auto label = View::make<Label>(Rect{0, 0, 100, 20});
    label->setText("Level");
    label->setTag(42);
    auto box = View::make(Rect{0, 30, 100, 100});
    box->addSubview(label);
    rootView().addSubview(box);
    EXPECT_EQ(headless.viewWithTag(42), label.get());
    EXPECT_EQ(headless.labelWithText("Level"), label.get());
    const auto labels = headless.viewsOfClass("Label");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0], label.get());
    // The root, box and label are all views, so at least three match.
    EXPECT_GE(headless.viewsOfClass("View").size(), 3u) << "a label is a view too";
    EXPECT_EQ(label->className(), "Label");
}

}  // namespace
