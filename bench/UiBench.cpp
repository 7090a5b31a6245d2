// The view layer at the tablet size (1024 x 768 points) and scale 2: a full redraw of a
// window-sized tree of a few hundred image views and labels, and the time from a touch to the
// control's callback.
#include <benchmark/benchmark.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

namespace {

using namespace platform::ui;

// Members are built in declaration order, so the run loop and its scope exist before the window
// and the views, and are destroyed after them.
struct Panel {
    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    HeadlessWindow headless{Size{1024, 768}, 2.0};
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<Control> target;
    int hits = 0;

    // Builds the tree and renders it once at the end, so every timed redraw repeats a frame that
    // has already been drawn.
    Panel() {
        headless.setRootViewController(root);
        View& v = *root->view();
        auto body = std::make_shared<ImageView>(Rect{0, 64, 1024, 530});
        body->setImage("Veldrin_Main_Body_Background");
        v.addSubview(body);
        // 16 x 10 cells: a knob frame, a lamp and a caption each (480 views).
        for (int row = 0; row < 10; ++row)
            for (int col = 0; col < 16; ++col) {
                // Cells step 63.5 across and 69 down. Column 15 spans x 960.5 to 1020.5 and row 9
                // spans y 691 to 757, so the grid fits the 1024 x 768 window.
                const Rect cell{8.0 + col * 63.5, 70.0 + row * 69.0, 60, 66};
                auto knob = std::make_shared<ImageView>(Rect{cell.x() + 2, cell.y(), 56, 56});
                // The source rect picks one of 64 frames, each 56 tall, by cell index: cell 70
                // gives 70 % 64 = 6, an offset of 336.
                knob->setImage("Veldrin_Knob", Rect{0, 56.0 * ((row * 16 + col) % 64), 56, 56});
                auto lamp = std::make_shared<ImageView>(Rect{cell.x() + 44, cell.y(), 16, 16});
                lamp->setImage((row + col) % 2 ? "SmallLEDOn" : "SmallLEDOff");
                auto caption = std::make_shared<Label>(Rect{cell.x(), cell.y() + 54, 60, 12});
                caption->setText("PARAM " + std::to_string(row * 16 + col));
                caption->setFont(Font::boldSystemFont(8));
                caption->setTextAlignment(TextAlignment::Centre);
                v.addSubview(knob);
                v.addSubview(lamp);
                v.addSubview(caption);
            }
        target = std::make_shared<Control>(Rect{900, 700, 60, 40});
        // The action captures this, so a Panel must not be copied or moved once built; each
        // TouchDown adds one to hits.
        target->addAction([this](Control&, const Event*) { ++hits; }, ControlEvent::TouchDown);
        v.addSubview(target);
        headless.render(true);
    }
};

void BM_FullRedrawTabletScale2(benchmark::State& state) {
    Panel p;
    for (auto _ : state) benchmark::DoNotOptimize(p.headless.render(true));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullRedrawTabletScale2)->Unit(benchmark::kMillisecond);

void BM_TouchToCallback(benchmark::State& state) {
    Panel p;
    double t = 0;
    for (auto _ : state) {
        // The point (930, 720) lies inside the target's rect (900 to 960, 700 to 740). t rises by
        // 0.02 per pass, so each touch's times come after the last.
        p.headless.window().sendTouch(1, TouchPhase::Began, {930, 720}, t);
        p.headless.window().sendTouch(1, TouchPhase::Ended, {930, 720}, t + 0.01);
        t += 0.02;
    }
    // One TouchDown callback is expected per Began touch, so hits must equal the iteration count.
    if (p.hits != int(state.iterations())) state.SkipWithError("the callback did not run for every touch");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TouchToCallback)->Unit(benchmark::kMicrosecond);

}  // namespace
