// What is presented over a fitted design canvas: popovers and alerts are laid out in design points
// and drawn at the canvas's scale, anchored to their sources where the scaled canvas shows them,
// and placed again when the window is resized while they are open.
#include "tests/support/UiTestSupport.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <cmath>
#include <vector>

namespace {

using namespace ui_test;

// The design canvas of these tests, and the window sizes that fit it at a scale with black bars
// on the sides (the canvas centred across).
constexpr Size kCanvas{400, 300};
constexpr double kBar = 30;  // design points of bar on each side

Size windowFor(double scale) { return {(kCanvas.width + 2 * kBar) * scale, kCanvas.height * scale}; }

class FittedPresentationTest : public UiTest {
protected:
    FittedPresentationTest() : savedScreen(Screen::main()) {
        // A stand-in for the panel: the canvas is a view scaled into the window, as the root
        // controller places its areas; the source is a button on it.
        canvas = std::make_shared<View>(Rect::ofSize(kCanvas));
        rootView().addSubview(canvas);
        source = std::make_shared<Button>(Button::Type::System, Rect{60, 30, 60, 30});
        canvas->addSubview(source);
        behind = std::make_shared<Button>(Button::Type::System, Rect{300, 240, 80, 40});
        behind->addAction([this](Control&, const Event*) { ++behindTaps; }, ControlEvent::TouchUpInside);
        canvas->addSubview(behind);
    }
    // The key window is the screen: a resize changes the main screen's size.
    ~FittedPresentationTest() override { Screen::setMain(savedScreen); }
    // Sizes the window for the scale and fits the canvas to it, as a resize and the root
    // controller's layout do.
    void fit(double scale) {
        headless.resize(windowFor(scale));
        rootView().setFrame(window().bounds());
        canvas->setTransform(AffineTransform::scaling(scale, scale));
        canvas->setFrame({kBar * scale, 0, kCanvas.width * scale, kCanvas.height * scale});
        window().setCanvasFit(scale, {kBar * scale, 0});
        window().layoutIfNeeded();
    }
    std::shared_ptr<ViewController> makePopover(Size size) {
        auto content = std::make_shared<ViewController>();
        content->setPreferredContentSize(size);
        content->setModalPresentationStyle(ModalPresentationStyle::Popover);
        auto* ppc = content->popoverPresentationController();
        ppc->setSourceView(source);
        ppc->setSourceRect(source->bounds());
        ppc->setPermittedArrowDirections(ArrowUp);
        return content;
    }
    Rect sourceInWindow() const { return source->convertRectToView(source->bounds(), nullptr); }
    static Rect scaled(const Rect& r, double s, Point origin) {
        return {origin.x + s * r.x(), origin.y + s * r.y(), s * r.width(), s * r.height()};
    }
    static void expectNear(const Rect& got, const Rect& want, const std::string& what) {
        EXPECT_NEAR(got.x(), want.x(), 1e-6) << what;
        EXPECT_NEAR(got.y(), want.y(), 1e-6) << what;
        EXPECT_NEAR(got.width(), want.width(), 1e-6) << what;
        EXPECT_NEAR(got.height(), want.height(), 1e-6) << what;
    }
    void expectArrowOnSource(PopoverPresentationController& pc, const std::string& what) {
        const Point tip = pc.arrowTipInWindow();
        const Rect src = sourceInWindow();
        EXPECT_NEAR(tip.y, src.maxY(), 1e-6) << what << ": the arrow points up at the source's bottom edge";
        EXPECT_GE(tip.x, src.minX()) << what;
        EXPECT_LE(tip.x, src.maxX()) << what;
    }

    Screen savedScreen;
    std::shared_ptr<View> canvas;
    std::shared_ptr<Button> source, behind;
    int behindTaps = 0;
};

// At every scale the popover's frame is the scale-1 frame scaled into the window: its design size
// kept, its arrow on the source, inside the window.
TEST_F(FittedPresentationTest, APopoverKeepsItsDesignFrameAtEveryScale) {
    fit(1);
    auto pop = makePopover({200, 150});
    root->present(pop, false);
    PopoverPresentationController& pc = *pop->popoverPresentationController();
    const Rect designFrame = pc.frameInCanvas();
    EXPECT_DOUBLE_EQ(designFrame.height(), 150 + PopoverPresentationController::kArrowSize);
    pop->dismiss(false);

    for (double s : {1.0, 1.5, 2.0, 2.8}) {
        const std::string what = "scale " + std::to_string(s);
        fit(s);
        auto again = makePopover({200, 150});
        root->present(again, false);
        PopoverPresentationController& p = *again->popoverPresentationController();
        expectNear(p.frameInCanvas(), designFrame, what + " (design points)");
        expectNear(p.frameInWindow(), scaled(designFrame, s, {kBar * s, 0}), what);
        EXPECT_TRUE(window().bounds().contains(p.frameInWindow().inset(1e-6, 1e-6))) << what;
        expectArrowOnSource(p, what);
        // The content view keeps its design size; the window draws it at the scale.
        EXPECT_DOUBLE_EQ(again->view()->bounds().width(), 200) << what;
        const Rect contentInWindow = again->view()->convertRectToView(again->view()->bounds(), nullptr);
        EXPECT_NEAR(contentInWindow.width(), 200 * s, 1e-6) << what;
        again->dismiss(false);
    }
}

// A popover keeps to the window's edges in design points: one whose source is at the canvas's
// left edge stops a margin from the window's edge, in the black bar beside the canvas.
TEST_F(FittedPresentationTest, MarginsAreDesignPointsFromTheWindowsEdges) {
    fit(2);
    source->setFrame({0, 30, 40, 30});
    auto pop = makePopover({200, 150});
    root->present(pop, false);
    const Rect f = pop->popoverPresentationController()->frameInWindow();
    EXPECT_NEAR(f.minX(), 2 * PopoverPresentationController::kMargin, 1e-6);
}

// A touch in the scaled box is the popover's; one outside it, where the window shows the canvas
// behind, dismisses it and goes no further.
TEST_F(FittedPresentationTest, TouchesFindTheScaledPopover) {
    fit(2);
    auto pop = makePopover({200, 150});
    root->present(pop, false);
    const Rect f = pop->popoverPresentationController()->frameInWindow();
    headless.tap({f.maxX() - 4, f.maxY() - 4});
    EXPECT_EQ(root->presentedViewController(), pop.get()) << "a touch near the box's far corner is inside it";
    headless.tap(headless.centreOf(*behind));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(behindTaps, 0);
}

// A resize while a popover and, over it, an alert are open places both again: the popover on its
// source at the new scale, the alert in the window's middle at its design size times the scale.
TEST_F(FittedPresentationTest, AResizeWhileOpenRefitsPopoversAndAlerts) {
    fit(1);
    auto pop = makePopover({200, 150});
    root->present(pop, false);
    const Rect designFrame = pop->popoverPresentationController()->frameInCanvas();

    fit(2.5);
    PopoverPresentationController& pc = *pop->popoverPresentationController();
    expectNear(pc.frameInWindow(), scaled(designFrame, 2.5, {kBar * 2.5, 0}), "after the resize");
    expectArrowOnSource(pc, "after the resize");

    auto alert = std::make_shared<AlertController>("Delete program?", "It cannot be undone.");
    alert->addAction({"OK", AlertController::ActionStyle::Cancel, {}});
    pop->present(alert, false);
    const Size design = alert->view()->bounds().size;
    for (double s : {2.5, 1.25}) {
        fit(s);
        const Rect box = alert->view()->convertRectToView(alert->view()->bounds(), nullptr);
        const Size w = window().bounds().size;
        EXPECT_NEAR(box.width(), design.width * s, 1e-6) << s;
        EXPECT_NEAR(box.height(), design.height * s, 1e-6) << s;
        EXPECT_NEAR(box.midX(), w.width / 2, 1e-6) << s;
        EXPECT_NEAR(box.midY(), w.height / 2, 1e-6) << s;
        expectNear(pc.frameInWindow(), scaled(designFrame, s, {kBar * s, 0}), "popover under the alert");
    }
    // The alert's backdrop dims the whole window, bars included.
    const View* backdrop = alert->view()->superview();
    ASSERT_NE(backdrop, nullptr);
    expectNear(backdrop->convertRectToView(backdrop->bounds(), nullptr), window().bounds(), "backdrop");
}

// A full-screen presentation fills the window: its view is the window in design points.
TEST_F(FittedPresentationTest, AScreenFillsTheWindowInDesignPoints) {
    fit(2);
    auto modal = std::make_shared<ViewController>();
    root->present(modal, false);
    EXPECT_DOUBLE_EQ(modal->view()->bounds().width(), windowFor(2).width / 2);
    expectNear(modal->view()->convertRectToView(modal->view()->bounds(), nullptr), window().bounds(), "screen");
    fit(3);
    expectNear(modal->view()->convertRectToView(modal->view()->bounds(), nullptr), window().bounds(), "after a resize");
}

// A wrapping label sized to its measured text shows every line at any scale the canvas draws it
// at: lines drawn at a fractional scale can take a little more height than measured, which must
// not make the ellipsis take the last one.
TEST(FittedLabels, AWrappedTextThatFitsShowsAllItsLinesAtEveryScale) {
    platform::RunLoop loop({true});
    platform::ScopedMainRunLoop scope(loop);
    const std::string text = "A new buffer size applies when the audio output next starts.";
    const Font font = Font::systemFont(11);
    TextStyle style{font, Color::white()};
    style.maxLines = 0;
    const double width = 180;
    const Size measured = measureText(text, style, width);
    // Lines of ink in the label's picture: runs of pixel rows with a lit pixel.
    const auto inkLines = [&](double scale) {
        HeadlessWindow headless(Size{200, 100}, scale);
        auto root = std::make_shared<ViewController>();
        headless.setRootViewController(root);
        root->view()->setBackgroundColor(Color::black());
        auto label = std::make_shared<Label>(Rect{10, 10, width, measured.height});
        label->setFont(font);
        label->setTextColor(Color::white());
        label->setNumberOfLines(0);
        label->setText(text);
        root->view()->addSubview(label);
        headless.render(true);
        const platform::gfx::Image image = headless.snapshot();
        int lines = 0;
        bool inLine = false;
        for (int y = 0; y < int(100 * scale); ++y) {
            bool lit = false;
            for (int x = 0; x < int(200 * scale) && !lit; ++x) lit = image.pixel(x, y).red > 0.5;
            if (lit && !inLine) ++lines;
            inLine = lit;
        }
        return lines;
    };
    const int atOne = inkLines(1);
    EXPECT_GE(atOne, 2) << "the text wraps";
    for (double scale : {0.906, 1.36, 2.8}) EXPECT_EQ(inkLines(scale), atOne) << "scale " << scale;
}

}  // namespace
