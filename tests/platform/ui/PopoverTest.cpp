// Popovers: placement, pass-through views and what counts as a reported dismissal; modal screens
// and alerts.
#include "tests/support/UiTestSupport.h"

#include "platform/ui/Button.h"

#include <cmath>
#include <vector>

namespace {

using namespace ui_test;

struct Delegate : PopoverDelegate {
    int dismissed = 0;
    bool allow = true;
    bool popoverShouldDismiss(PopoverPresentationController&) override { return allow; }
    void popoverDidDismiss(PopoverPresentationController&) override { ++dismissed; }
};

class PopoverTest : public UiTest {
protected:
    PopoverTest() {
        source = std::make_shared<Button>(Button::Type::System, Rect{20, 20, 60, 30});
        passthrough = std::make_shared<Button>(Button::Type::System, Rect{300, 250, 80, 40});
        behind = std::make_shared<Button>(Button::Type::System, Rect{300, 20, 80, 40});
        for (auto& b : {source, passthrough, behind}) rootView().addSubview(b);
        passthrough->addAction([this](Control&, const Event*) { ++passthroughTaps; }, ControlEvent::TouchUpInside);
        behind->addAction([this](Control&, const Event*) { ++behindTaps; }, ControlEvent::TouchUpInside);
        delegate = std::make_shared<Delegate>();
    }
    std::shared_ptr<ViewController> makePopover(Size size) {
        auto content = std::make_shared<ViewController>();
        content->setPreferredContentSize(size);
        content->setModalPresentationStyle(ModalPresentationStyle::Popover);
        auto* ppc = content->popoverPresentationController();
        ppc->setSourceView(source);
        ppc->setSourceRect(source->bounds());
        ppc->setPermittedArrowDirections(ArrowUp);
        ppc->setPassthroughViews({passthrough});
        ppc->setDelegate(delegate);
        return content;
    }

    std::shared_ptr<Button> source, passthrough, behind;
    std::shared_ptr<Delegate> delegate;
    int passthroughTaps = 0, behindTaps = 0;
};

TEST_F(PopoverTest, OutsideTouchDismissesReportsAndIsSwallowed) {
    auto pop = makePopover({200, 150});
    root->present(pop, false);
    EXPECT_EQ(root->presentedViewController(), pop.get());
    const Rect frame = pop->popoverPresentationController()->frameInWindow();
    EXPECT_EQ(pop->popoverPresentationController()->arrowDirection(), ArrowUp);
    EXPECT_DOUBLE_EQ(frame.minY(), 50.0) << "below the source, its arrow pointing up at it";
    EXPECT_TRUE(pop->view()->window());

    // A touch inside the popover is the popover's.
    headless.tap({frame.midX(), frame.midY() + 20});
    EXPECT_EQ(root->presentedViewController(), pop.get());
    // The pass-through button stays playable and keeps the popover up.
    headless.tap(headless.centreOf(*passthrough));
    EXPECT_EQ(passthroughTaps, 1);
    EXPECT_EQ(root->presentedViewController(), pop.get());
    // A touch on another button outside: dismissed, reported, and the button never hears it.
    headless.tap(headless.centreOf(*behind));
    EXPECT_EQ(behindTaps, 0);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    headless.advance(0.3);
    EXPECT_EQ(delegate->dismissed, 1);
    EXPECT_FALSE(pop->view()->window()) << "gone after the fade";
    headless.tap(headless.centreOf(*behind));
    EXPECT_EQ(behindTaps, 1);
}

TEST_F(PopoverTest, ProgrammaticDismissalIsNotReported) {
    auto pop = makePopover({200, 150});
    root->present(pop, true);
    headless.advance(0.3);
    bool completed = false;
    pop->dismiss(true, [&] { completed = true; });
    headless.advance(0.3);
    EXPECT_TRUE(completed);
    EXPECT_EQ(delegate->dismissed, 0);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // The delegate may keep the popover; the touch is still swallowed.
    auto again = makePopover({200, 150});
    root->present(again, false);
    delegate->allow = false;
    headless.tap(headless.centreOf(*behind));
    EXPECT_EQ(root->presentedViewController(), again.get());
    EXPECT_EQ(behindTaps, 0);
}

TEST_F(PopoverTest, PresentingAgainDismissesThePreviousOneFirst) {
    auto first = makePopover({200, 150});
    auto second = makePopover({100, 100});
    root->present(first, false);
    root->present(second, false);
    EXPECT_EQ(root->presentedViewController(), second.get());
    EXPECT_EQ(first->presentingViewController(), nullptr);
    EXPECT_FALSE(first->view()->window());
    EXPECT_EQ(delegate->dismissed, 0) << "replaced, not dismissed by a touch";
    // The new size is followed while it is up.
    second->setPreferredContentSize({120, 200});
    EXPECT_DOUBLE_EQ(second->popoverPresentationController()->frameInWindow().height(),
                     200 + PopoverPresentationController::kArrowSize);
}

TEST(PopoverPlacement, FirstPermittedDirectionThatFits) {
    const Size window{400, 300};
    struct Case {
        Rect source;
        unsigned permitted;
        ArrowDirection want;
    };
    const Case cases[] = {
        {{180, 20, 40, 20}, ArrowAny, ArrowUp},
        {{180, 260, 40, 20}, ArrowAny, ArrowDown},       // no room below
        {{180, 260, 40, 20}, ArrowUp | ArrowLeft, ArrowLeft},  // the first permitted one that fits
        {{180, 140, 40, 20}, ArrowUp | ArrowDown, ArrowUp},     // room below comes first
        {{10, 140, 20, 20}, ArrowLeft | ArrowRight, ArrowLeft},
        {{370, 140, 20, 20}, ArrowLeft | ArrowRight, ArrowRight},
    };
    for (const Case& c : cases) {
        ArrowDirection got = ArrowUnknown;
        const Rect f = PopoverPresentationController::place(c.source, {150, 100}, c.permitted, window, &got);
        EXPECT_EQ(got, c.want) << c.source.x() << "," << c.source.y();
        EXPECT_GE(f.minX(), PopoverPresentationController::kMargin - 1e-9);
        EXPECT_LE(f.maxX(), window.width - PopoverPresentationController::kMargin + 1e-9);
    }
}

// Wider margins keep a bar in view: a popover opening upwards from near the bottom stops under
// the top margin, made smaller where its content is taller than the room.
TEST(PopoverPlacement, KeepsInsideWiderMargins) {
    const Size window{400, 300};
    const EdgeInsets margins{40, 10, 10, 10};
    ArrowDirection got = ArrowUnknown;
    const Rect source{300, 270, 40, 20};
    const Rect f = PopoverPresentationController::place(source, {200, 400}, ArrowDown, window, &got, margins);
    EXPECT_EQ(got, ArrowDown);
    EXPECT_DOUBLE_EQ(f.minY(), 40);
    EXPECT_DOUBLE_EQ(f.maxY(), source.minY());
    EXPECT_DOUBLE_EQ(f.maxX(), 390) << "kept inside the right margin";
    // Content that fits keeps its size and sits on the source.
    const Rect g = PopoverPresentationController::place(source, {200, 100}, ArrowDown, window, &got, margins);
    EXPECT_DOUBLE_EQ(g.height(), 100 + PopoverPresentationController::kArrowSize);
    EXPECT_DOUBLE_EQ(g.maxY(), source.minY());
}

// A popover squeezed by the window takes the height its fitter picks for the room (whole rows of
// 30 here), still on its source; one with room keeps its own height.
TEST_F(PopoverTest, AFitterPicksTheHeightOfASqueezedPopover) {
    source->setFrame({20, 200, 60, 30});  // 70 points below it
    std::vector<double> rooms;
    auto pop = makePopover({200, 150});
    pop->popoverPresentationController()->setContentHeightFitter([&rooms](double room) {
        rooms.push_back(room);
        return std::floor(room / 30) * 30;
    });
    root->present(pop, false);
    PopoverPresentationController& pc = *pop->popoverPresentationController();
    const double room = 300 - PopoverPresentationController::kMargin - 230 - PopoverPresentationController::kArrowSize;
    ASSERT_EQ(rooms, std::vector<double>{room});
    EXPECT_EQ(pc.arrowDirection(), ArrowUp);
    EXPECT_DOUBLE_EQ(pc.frameInWindow().minY(), 230);
    EXPECT_DOUBLE_EQ(pc.frameInWindow().height(), 30 + PopoverPresentationController::kArrowSize);
    EXPECT_DOUBLE_EQ(pop->view()->bounds().height(), 30);
    // With room to spare the fitter is not asked.
    pop->setPreferredContentSize({200, 40});
    EXPECT_EQ(rooms.size(), 1u);
    EXPECT_DOUBLE_EQ(pop->view()->bounds().height(), 40);
}

TEST_F(PopoverTest, ModalScreensAndAlerts) {
    auto modal = std::make_shared<ViewController>();
    bool presented = false;
    root->present(modal, true, [&] { presented = true; });
    EXPECT_FALSE(presented);
    headless.advance(0.35);
    EXPECT_TRUE(presented);
    EXPECT_EQ(modal->view()->frame(), window().bounds());
    EXPECT_TRUE(modal->isAppeared());
    modal->dismiss(false);
    EXPECT_FALSE(modal->isAppeared());

    auto alert = std::make_shared<AlertController>("Delete program?", "It cannot be undone.");
    int chosen = -1;
    alert->addAction({"Cancel", AlertController::ActionStyle::Cancel, [&] { chosen = 0; }});
    alert->addAction({"Delete", AlertController::ActionStyle::Destructive, [&] { chosen = 1; }});
    root->present(alert, false);
    EXPECT_TRUE(headless.labelWithText("Delete program?"));
    // Touches outside the box go nowhere; the alert stays.
    headless.tap(headless.centreOf(*behind));
    EXPECT_EQ(behindTaps, 0);
    EXPECT_EQ(root->presentedViewController(), alert.get());
    auto* del = findView<Button>(window(), [](const Button& b) { return b.currentTitle() == "Delete"; });
    ASSERT_TRUE(del);
    headless.tap(headless.centreOf(*del));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
