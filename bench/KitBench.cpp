// The control kit at the tablet size (1024 x 768 points) and scale 2: the cost of one finger
// movement through a fader (gesture rule, clamped change, value event, thumb placement), and a
// full redraw of a row of 16 faders over their slots, as the step panel shows them.
#include <benchmark/benchmark.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/ValueFormatters.h"

#include <memory>
#include <vector>

namespace {

using namespace platform::ui;

struct FaderRow {
    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    HeadlessWindow headless{Size{1024, 768}, 2.0};
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::vector<std::shared_ptr<JRVFader>> faders;
    int changes = 0;

    FaderRow() {
        headless.setRootViewController(root);
        View& v = *root->view();
        v.setBackgroundColor(Color::grey(0.12));
        auto formatter = std::make_shared<TestFormatter>();
        formatter->setMinValue(0);
        formatter->setMaxValue(10);
        formatter->setPitch(128);
        for (int i = 0; i < 16; ++i) {
            const double x = 24 + i * 62.0;
            auto slot = std::make_shared<ImageView>(Rect{x, 200, 36, 276});
            slot->setImage("Kit_Fader_Slot");
            v.addSubview(slot);
            auto f = std::make_shared<JRVFader>(Rect{x - 2, 208, 40, 240}, std::vector<std::string>{"Kit_Fader_Thumb"});
            f->setKnobResolution(128);
            f->setFormatter(formatter);
            f->setValueAddByRLFlick(1);
            f->setValue((i * 37) % 128);
            f->addAction([this](Control&, const Event*) { ++changes; }, ControlEvent::ValueChanged);
            v.addSubview(f);
            auto label = f->valueLabel();
            label->setFrame({x - 12, 180, 60, 20});
            v.addSubview(label);
            f->updateText();
            faders.push_back(f);
        }
        headless.advance(0.5);  // let the thumbs settle
        headless.render(true);
    }
};

void BM_FaderTouchMove(benchmark::State& state) {
    FaderRow row;
    Window& w = row.headless.window();
    const Point centre = row.headless.centreOf(*row.faders[5]);
    double t = 0;
    w.sendTouch(1, TouchPhase::Began, centre, t);
    t = 0.1;  // past the flick time: every move is applied at once
    bool up = true;
    for (auto _ : state) {
        w.sendTouch(1, TouchPhase::Moved, {centre.x, centre.y + (up ? -60 : 60)}, t);
        up = !up;
        t += 0.001;
    }
    w.sendTouch(1, TouchPhase::Ended, centre, t);
    if (row.changes < int(state.iterations())) state.SkipWithError("a move did not change the value");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaderTouchMove)->Unit(benchmark::kMicrosecond);

void BM_SixteenFaderRowRedrawTabletScale2(benchmark::State& state) {
    FaderRow row;
    for (auto _ : state) benchmark::DoNotOptimize(row.headless.render(true));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SixteenFaderRowRedrawTabletScale2)->Unit(benchmark::kMillisecond);

// One fader moved and only its dirty area redrawn, as happens at each frame of a drag.
void BM_FaderMoveAndDirtyRedraw(benchmark::State& state) {
    FaderRow row;
    Window& w = row.headless.window();
    const Point centre = row.headless.centreOf(*row.faders[8]);
    w.sendTouch(1, TouchPhase::Began, centre, 0);
    double t = 0.1;
    bool up = true;
    for (auto _ : state) {
        w.sendTouch(1, TouchPhase::Moved, {centre.x, centre.y + (up ? -60 : 60)}, t);
        benchmark::DoNotOptimize(row.headless.render());
        up = !up;
        t += 0.001;
    }
    w.sendTouch(1, TouchPhase::Ended, centre, t);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaderMoveAndDirtyRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
