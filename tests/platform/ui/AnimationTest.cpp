// Animations on the main run loop's clock.
#include "tests/support/UiTestSupport.h"

#include <vector>

namespace {

using namespace ui_test;

class AnimationTest : public UiTest {};

TEST_F(AnimationTest, PropertiesMoveOverTheDurationAndCompletionsRun) {
    auto v = View::make(Rect{0, 0, 100, 100});
    rootView().addSubview(v);
    std::vector<bool> done;
    View::animate(0.2, [&] {
        v->setCenter({150, 50});
        v->setAlpha(0.0);
    }, [&](bool finished) { done.push_back(finished); });
    // The model value is the target at once; what is drawn starts at the old value.
    EXPECT_EQ(v->center(), (Point{150, 50}));
    EXPECT_EQ(v->presentationCenter(), (Point{50, 50}));
    EXPECT_TRUE(v->isAnimating());
    headless.advance(0.1);
    EXPECT_GT(v->presentationCenter().x, 60.0);
    EXPECT_LT(v->presentationCenter().x, 140.0);
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(window().needsDisplay()) << "each step marks the window dirty";
    headless.advance(0.12);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(v->presentationCenter(), (Point{150, 50}));
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 0.0);
    EXPECT_FALSE(v->isAnimating());
}

TEST_F(AnimationTest, DelayReplacementAndNothingToAnimate) {
    auto v = View::make(Rect{0, 0, 100, 100});
    rootView().addSubview(v);
    std::vector<std::pair<int, bool>> done;
    View::animate(0.2, 0.3, [&] { v->setAlpha(0.5); }, [&](bool f) { done.push_back({1, f}); });
    headless.advance(0.25);
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 1.0) << "still waiting for its delay";
    // A new animation of the same property replaces the old one, which finishes with false.
    View::animate(0.1, [&] { v->setAlpha(0.0); }, [&](bool f) { done.push_back({2, f}); });
    EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{1, false}}));
    headless.advance(0.15);
    EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    EXPECT_DOUBLE_EQ(v->presentationAlpha(), 0.0);

    // A block that changes nothing still completes, after its duration.
    bool empty = false;
    View::animate(0.2, [] {}, [&](bool f) { empty = f; });
    EXPECT_FALSE(empty);
    headless.advance(0.25);
    EXPECT_TRUE(empty);

    // performWithoutAnimation inside a block changes at once.
    View::animate(0.2, [&] { View::performWithoutAnimation([&] { v->setCenter({10, 10}); }); });
    EXPECT_EQ(v->presentationCenter(), (Point{10, 10}));

    // A view that goes away ends its animation with false.
    auto gone = View::make(Rect{0, 0, 10, 10});
    rootView().addSubview(gone);
    bool goneFinished = true;
    View::animate(0.2, [&] { gone->setAlpha(0.2); }, [&](bool f) { goneFinished = f; });
    gone->removeFromSuperview();
    gone.reset();
    headless.advance(0.05);
    EXPECT_FALSE(goneFinished);
}

}  // namespace
