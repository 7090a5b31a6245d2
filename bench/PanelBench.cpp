// The synth panel at the tablet size (1024 x 768 points) and scale 2, phone pages at scale 3:
// building each page from the layout table, redrawing the whole window, and the main thread's
// work per 1/60 s tick while the arpeggiator's motion lanes move four controls (the drain of the
// engine's notices and the redraw of what they moved).
#include <benchmark/benchmark.h>

#include "ui/panel/ViewController.h"
#include "ui/panel/arpParameterEvents.h"
#include "ui/panel/bodyInnerView.h"
#include "ui/panel/bodyViewController.h"

#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"

#include <memory>

namespace {

using namespace platform::ui;

struct PanelScreen {
    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    MessageQueue notices;
    AppEnvironment env{44100.0f, &notices};
    std::unique_ptr<HeadlessWindow> headless;
    std::shared_ptr<::ViewController> root;

    PanelScreen(bool pad, double scale) {
        gAppEnvironment = &env;
        env.host()->resetParameters();
        Screen s = pad ? Screen::tablet(scale) : Screen::phone(scale);
        if (!pad) s.size = {736, 414};
        Screen::setMain(s);
        headless = std::make_unique<HeadlessWindow>(s.size, scale);
        root = std::make_shared<::ViewController>();
        headless->setRootViewController(root);
        loop.runUntilIdle();
    }
    ~PanelScreen() {
        headless->window().setRootViewController(nullptr);
        root.reset();
        headless.reset();
        Animator::reset();
        gAppEnvironment = nullptr;
    }
    bodyViewController& body() { return *root->synthViewController(); }
};

// Page tags: 8 Synth, 9 VCF, 10 Effect, 11 Arp (the tablet has 8 and 11).
void BM_BuildPage(benchmark::State& state) {
    const bool pad = state.range(0) != 0;
    const int tag = int(state.range(1));
    PanelScreen panel(pad, pad ? 2.0 : 3.0);
    for (auto _ : state) {
        panel.body().putPage(tag, false);
        benchmark::DoNotOptimize(panel.body().pageViews().front().get());
    }
    state.SetLabel(pad ? "tablet" : "phone");
}
BENCHMARK(BM_BuildPage)->Args({1, 8})->Args({1, 11})->Args({0, 8})->Args({0, 9})->Args({0, 10})->Args({0, 11})
    ->Unit(benchmark::kMillisecond);

void BM_RedrawPage(benchmark::State& state) {
    const bool pad = state.range(0) != 0;
    const int tag = int(state.range(1));
    PanelScreen panel(pad, pad ? 2.0 : 3.0);
    panel.body().putPage(tag, false);
    panel.headless->render(true);
    for (auto _ : state) benchmark::DoNotOptimize(panel.headless->render(true));
    state.SetLabel(pad ? "tablet, full window" : "phone, full window");
}
BENCHMARK(BM_RedrawPage)->Args({1, 8})->Args({1, 11})->Args({0, 9})->Unit(benchmark::kMillisecond);

// One display tick: a render slice's worth of motion values for four faders arrives, the drain
// shows them, and the window redraws what moved.
void BM_MotionLaneTick(benchmark::State& state) {
    PanelScreen panel(true, 2.0);
    arpParameterEvents* listener = panel.body().evListener();
    const int ids[4] = {41, 42, 44, 45};
    panel.headless->render(true);
    int step = 0;
    for (auto _ : state) {
        for (int id : ids) listener->pushParameterChange(id, float((step + id) % 16) / 15.0f);
        listener->commitParameterChanges();
        ++step;
        panel.headless->advance(1.0 / 60.0);
        benchmark::DoNotOptimize(panel.headless->render());
    }
}
BENCHMARK(BM_MotionLaneTick)->Unit(benchmark::kMicrosecond);

}  // namespace
