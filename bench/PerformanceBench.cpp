// The performance surface at the tablet size (1024 x 768 points) and scale 2: the main-thread
// cost of one touch event through the piano keyboard until its MIDI message is handed over, and
// full redraws of the keyboard strip and of the XY-pad screen.
#include <benchmark/benchmark.h>

#include "host/AppEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/ViewController.h"
#include "scale/ScaleHost.h"
#include "ui/performance/PerformanceShared.h"
#include "ui/performance/Y3KeyboardViewController.h"

#include <memory>

namespace {

using namespace platform::ui;

// Counts the messages handed over (the synth host is not involved: the cost measured is the
// interface's own).
struct CountingOutput : MidiInputListener {
    void handleMidiInput(const void*, uint64_t, const uint8_t*, std::size_t) override { ++messages; }
    int64_t messages = 0;
};

struct Surface {
    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    ScaleHost scale{nullptr};
    CountingOutput out;
    std::unique_ptr<HeadlessWindow> headless;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<Y3KeyboardViewController> surface = std::make_shared<Y3KeyboardViewController>();

    Surface() {
        platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
        platform::gfx::setPreferredImageScale(2);
        Screen::setMain(Screen::tablet(2));
        headless = std::make_unique<HeadlessWindow>(Size{1024, 768}, 2.0);
        performance::setMidiOutputOverride(&out);
        headless->setRootViewController(root);
        surface->setScale(&scale);
        root->addChildViewController(surface);
        root->view()->addSubview(surface->view());
        surface->setFrame({0, 574, 1024, 194});
        surface->viewWillAppear(false);
        headless->render(true);
    }
    ~Surface() { performance::setMidiOutputOverride(nullptr); }
    Point key(int note) {
        KeyboardControlView& k = *surface->keyboardView();
        const Rect r = k.getKeyboardRect(note - k.bottomNote());
        return k.convertPointToView({r.midX(), r.maxY() - 20}, nullptr);
    }
};

// One touch event each: down on a key, a slide to the next key (note-on and note-off), up.
void BM_KeyboardTouchToMidi(benchmark::State& state) {
    Surface s;
    const Point a = s.key(60), b = s.key(62);
    int64_t events = 0;
    for (auto _ : state) {
        s.headless->touch(0, TouchPhase::Began, a);
        s.headless->touch(0, TouchPhase::Moved, b);
        s.headless->touch(0, TouchPhase::Ended, b);
        events += 3;
    }
    state.SetItemsProcessed(events);
    state.counters["midi_per_event"] = benchmark::Counter(double(s.out.messages) / double(events));
}

void BM_KeyboardStripRedraw(benchmark::State& state) {
    Surface s;
    for (auto _ : state) benchmark::DoNotOptimize(s.headless->render(true));
    state.SetItemsProcessed(state.iterations());
}

void BM_XYScreenRedraw(benchmark::State& state) {
    Surface s;
    s.surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeXYPad);
    s.headless->advance(0.3);
    s.headless->render(true);
    for (auto _ : state) benchmark::DoNotOptimize(s.headless->render(true));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_KeyboardTouchToMidi);
BENCHMARK(BM_KeyboardStripRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XYScreenRedraw)->Unit(benchmark::kMillisecond);
