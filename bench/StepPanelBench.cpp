// The step panel and a row of arc knobs at the tablet size (1024 x 768 points) and scale 2: the
// redraw of the 16-fader step panel, the redraw of a row of knobs after their values changed,
// and one finger stroke across the whole step row (every fader crossed is set).
#include <benchmark/benchmark.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/ViewController.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/KnobCell.h"
#include "ui/controls/RotaryKnob.h"
#include "ui/controls/arpParametersBaseView.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;

class StepCell : public View, public KnobCell {
public:
    StepCell(const Rect& frame, std::shared_ptr<partsBase> control) : View(frame), mControl(std::move(control)) {
        setUserInteractionEnabled(false);
        addSubview(mControl);
    }
    std::shared_ptr<partsBase> knob() const override { return mControl; }

private:
    std::shared_ptr<partsBase> mControl;
};

struct Screen {
    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    HeadlessWindow headless{Size{1024, 768}, 2.0};
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<arpParametersBaseView> steps;
    std::vector<std::shared_ptr<JRVFader>> faders;
    std::vector<std::shared_ptr<RotaryKnob>> knobs;

    Screen() {
        headless.setRootViewController(root);
        View& v = *root->view();
        v.setBackgroundColor(Color(0.16, 0.16, 0.17));
        // 16 step faders, 60 points apart, over a 140-point travel.
        steps = std::make_shared<arpParametersBaseView>(Rect{32, 560, 960, 170});
        steps->setGearRatio(0.65f);
        for (int i = 0; i < 16; ++i) {
            auto slot = std::make_shared<ImageView>(Rect{60.0 * i + 12, 8, 36, 154});
            slot->setImage("Kit_Fader_Slot");
            steps->addSubview(slot);
            auto fader = std::make_shared<JRVFader>(Rect{12, 8, 36, 140}, std::vector<std::string>{"Kit_Fader_Thumb"});
            fader->setKnobResolution(128);
            fader->setValue(i * 8);
            fader->setUserInteractionEnabled(false);
            steps->addSubview(std::make_shared<StepCell>(Rect{60.0 * i, 0, 60, 170}, fader));
            faders.push_back(fader);
        }
        v.addSubview(steps);
        // A row of twelve knobs.
        for (int i = 0; i < 12; ++i) {
            auto knob = std::make_shared<RotaryKnob>(Rect{40.0 + i * 80, 120, 64, 64});
            knob->setHoleRadius(22);
            knob->setKnobBackgroundColor(Color(0.08, 0.08, 0.09));
            knob->setKnobColor(Color(1.0, 0.42, 0.1));
            knob->setHintValue(64);
            v.addSubview(knob);
            knobs.push_back(knob);
        }
        headless.render(true);
    }
};

void BM_StepPanelRedraw(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        s.steps->setNeedsDisplay();
        for (auto& f : s.faders) f->setNeedsDisplay();
        benchmark::DoNotOptimize(s.headless.render());
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_StepPanelRedraw)->Unit(benchmark::kMicrosecond);

void BM_KnobRowRedraw(benchmark::State& state) {
    Screen s;
    int v = 0;
    for (auto _ : state) {
        v = (v + 7) % 128;
        for (auto& k : s.knobs) k->setValue(v);
        benchmark::DoNotOptimize(s.headless.render());
    }
    state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_KnobRowRedraw)->Unit(benchmark::kMicrosecond);

// One touch-down, a rest past the hold, then a single move carrying the finger across all 16
// steps (a point applied every 15 points) and the release.
void BM_StepPanelStrokeAcrossRow(benchmark::State& state) {
    Screen s;
    const Point from{32 + 10, 560 + 30}, to{32 + 950, 560 + 140};
    int64_t finger = 1;
    for (auto _ : state) {
        TouchScript script;
        script.down(finger, from, 0).move(finger, to, 0.2).up(finger, to, 0.25);
        s.headless.play(script);
        ++finger;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepPanelStrokeAcrossRow)->Unit(benchmark::kMicrosecond);

}  // namespace
