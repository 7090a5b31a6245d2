// The kit demonstration's section of speed-driven sliders and house-styled controls: value
// sliders, the range control and slide value buttons, with toggles, a knob and labels made by
// the style factory, each on a real sound parameter.

#include "app/KitDemoScreen.h"

#include "engine/ParameterCatalogue.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/controls/RotaryKnob.h"
#include "ui/controls/SlideValueButton.h"
#include "ui/controls/ToggleButton.h"
#include "ui/controls/Traveler.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/controls/ValueSlider.h"
#include "ui/controls/Y3UIFactory.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace window {

namespace {

using platform::ui::Control;
using platform::ui::Event;
using platform::ui::Rect;
using platform::ui::View;
namespace ControlEvent = platform::ui::ControlEvent;

// Parameter ids this section drives.
constexpr int32_t kPortamentoMode = 2;
constexpr int32_t kLfoTempoSync = 26;
constexpr int32_t kVcfResonance = 42;
constexpr int32_t kDrive = 51;
constexpr int32_t kUnisonDetune = 65;
constexpr int32_t kUnisonNumber = 67;
constexpr int32_t kPan = 73;
constexpr int32_t kEq = 80;
constexpr int32_t kArpStepNumber = 86;
constexpr int32_t kDelayTimeLeft = 256;
constexpr int32_t kDelayTimeRight = 257;

// The style factory's sage ground, and print on it: a dark olive, 4:1 against the ground.
const platform::gfx::Color kSageGround = platform::gfx::Color::fromRgb255(178, 186, 166);
const platform::gfx::Color kSageInk = platform::gfx::Color::fromRgb255(74, 80, 62);

// The step index of a parameter's value on the host (or its default without a host).
int stepIndex(SynthHost* host, int32_t id, int steps) {
    const ParameterDescription* d = vex::GetParameterDescription(id);
    const float normalised = host ? host->getParameter(id) : vex::DefaultNormalizedValue(*d);
    return vex::NormalizedToStepIndex(steps, 0, normalised);
}

void sendStep(SynthHost* host, int32_t id, int steps, int index) {
    if (host)
        host->setParameter(id, steps > 1 ? float(index) / float(steps - 1) : 0.0f);
}

int stepsOf(int32_t id) { return std::max(1, int(vex::GetParameterDescription(id)->numSteps)); }

// Keeps this section's controls in step with their parameters when they change elsewhere (MIDI,
// a program load). It sits in the plate, invisible, and stops listening when the plate goes.
class SectionBindings : public View {
public:
    SectionBindings() : View(Rect{0, 0, 0, 0}) {
        setUserInteractionEnabled(false);
        platform::NotificationCenter::defaultCenter().addObserver(
            this, kQZEventPluginParameterUpdated, [this](const platform::Notification&) { refresh(); });
    }
    ~SectionBindings() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    void add(std::function<void()> refresher) {
        refresher();
        mRefreshers.push_back(std::move(refresher));
    }
    void refresh() {
        for (auto& r : mRefreshers) r();
    }

private:
    std::vector<std::function<void()>> mRefreshers;
};

// Shows the parameter's own value: the step index mapped onto its range, with its unit.
std::shared_ptr<TestFormatter> parameterText(int32_t id) {
    const ParameterDescription* d = vex::GetParameterDescription(id);
    auto f = std::make_shared<TestFormatter>();
    f->setMinValue(d->minValue);
    f->setMaxValue(d->maxValue);
    f->setPitch(stepsOf(id));
    f->setParameterLabel(d->unit);
    return f;
}

// A value slider on a parameter; `centred` runs it around zero (the zero marker in the middle).
void bindSlider(SectionBindings& b, SynthHost* host, const std::shared_ptr<ValueSlider>& s, int32_t id, bool centred) {
    const int steps = stepsOf(id);
    const int offset = centred ? steps / 2 : 0;
    s->setResolution(steps);
    s->setMinValue(-offset);
    if (!centred)
        s->setFormatter(parameterText(id));
    std::weak_ptr<ValueSlider> weak = s;
    s->addAction([host, id, steps, offset](Control& c, const Event*) {
        sendStep(host, id, steps, static_cast<ValueSlider&>(c).value() + offset);
    }, ControlEvent::ValueChanged);
    b.add([weak, host, id, steps, offset] {
        auto c = weak.lock();
        if (c && !c->trackingKnob()) {
            const int v = stepIndex(host, id, steps) - offset;
            if (v != c->value()) c->setValue(v);
        }
    });
}

// The range control's ends on two parameters of one range.
void bindRange(SectionBindings& b, SynthHost* host, const std::shared_ptr<Traveler>& t, int32_t lowId, int32_t highId) {
    const int steps = stepsOf(lowId);
    t->setResolution(steps);
    t->setFormatter(parameterText(lowId));
    std::weak_ptr<Traveler> weak = t;
    t->addAction([host, lowId, highId, steps](Control& c, const Event*) {
        auto& r = static_cast<Traveler&>(c);
        if (r.isLowerEdit())
            sendStep(host, lowId, steps, r.lowerValue());
        else
            sendStep(host, highId, steps, r.upperValue());
    }, ControlEvent::ValueChanged);
    b.add([weak, host, lowId, highId, steps] {
        auto c = weak.lock();
        if (!c || c->trackingKnob()) return;
        const int lo = stepIndex(host, lowId, steps), hi = stepIndex(host, highId, steps);
        if (lo != c->lowerValue()) c->setLowerValue(lo);
        if (hi != c->upperValue()) c->setUpperValue(hi);
    });
}

// A slide value button on a counted parameter, showing the parameter's own numbers (1..n).
void bindCount(SectionBindings& b, SynthHost* host, const std::shared_ptr<SlideValueButton>& button, int32_t id) {
    const ParameterDescription* d = vex::GetParameterDescription(id);
    const int steps = stepsOf(id);
    const int first = int(d->minValue);
    button->setMinValue(first);
    button->setResolution(steps);
    std::weak_ptr<SlideValueButton> weak = button;
    button->addAction([host, id, steps, first](Control& c, const Event*) {
        sendStep(host, id, steps, static_cast<SlideValueButton&>(c).value() - first);
    }, ControlEvent::ValueChanged);
    b.add([weak, host, id, steps, first] {
        if (auto c = weak.lock()) c->setValue(stepIndex(host, id, steps) + first);
    });
}

// A toggle on an on/off parameter.
void bindSwitch(SectionBindings& b, SynthHost* host, const std::shared_ptr<ToggleButton>& t, int32_t id) {
    std::weak_ptr<ToggleButton> weak = t;
    t->addAction([host, id](Control& c, const Event*) {
        sendStep(host, id, 2, static_cast<ToggleButton&>(c).isOn() ? 1 : 0);
    }, ControlEvent::ValueChanged);
    b.add([weak, host, id] {
        if (auto c = weak.lock()) c->setIsOn(stepIndex(host, id, 2) == 1);
    });
}

}  // namespace

void buildKitSliderSection(KitDemoSection& s) {
    View& plate = s.plate;
    SynthHost* host = s.screen.host();
    auto bindings = std::make_shared<SectionBindings>();
    plate.addSubview(bindings);
    const double top = KitDemoScreen::kCaptionHeight + 4;

    // Left: two value sliders and the range control, each under a function label.
    struct SliderRow {
        const char* caption;
        int32_t id;
        bool centred;
    } sliders[] = {{"PAN", kPan, true}, {"RESONANCE", kVcfResonance, false}};
    double y = top;
    for (const SliderRow& row : sliders) {
        plate.addSubview(Y3UIFactory::generateFunctionLabelAt(Rect{10, y, 100, 14}, row.caption));
        auto slider = Y3UIFactory::generateSliderAt(Rect{10, y, 196, 30});
        bindSlider(*bindings, host, slider, row.id, row.centred);
        plate.addSubview(slider);
        y += 32;
    }
    plate.addSubview(Y3UIFactory::generateFunctionLabelAt(Rect{10, y, 100, 14}, "DELAY L / R"));
    auto range = Y3UIFactory::generateTravelerAt(Rect{10, y, 196, 30});
    bindRange(*bindings, host, range, kDelayTimeLeft, kDelayTimeRight);
    plate.addSubview(range);
    plate.addSubview(Y3UIFactory::generateGrayFunctionLabelAt(Rect{10, y + 32, 196, 14},
                                                              "drag sideways, or swipe for one step"));

    // Right: the style factory's toggles, slide value buttons and knob on a pale sage ground: its
    // unlit olive texts and the knob's olive track are dark, and on the plate's near-black they
    // would not read at all; here they read as unlit print, and the lit lime as lit.
    const double x0 = 214;
    auto ground = Y3UIFactory::generateGroupFrameAt(Rect{x0, top, 204, 118});
    ground->setBackgroundColor(kSageGround);
    plate.addSubview(ground);
    plate.addSubview(Y3UIFactory::generateGroupTitleAt(Rect{x0, top, 204, 18}, "STYLE FACTORY"));
    struct SwitchRow {
        const char* caption;
        int32_t id;
    } switches[] = {{"EQ", kEq}, {"GLIDE", kPortamentoMode}};
    double sy = top + 24;
    for (const SwitchRow& row : switches) {
        auto t = Y3UIFactory::generateToggleButtonAt(Rect{x0 + 6, sy, 80, 20}, std::string(row.caption), 0);
        bindSwitch(*bindings, host, t, row.id);
        plate.addSubview(t);
        sy += 24;
    }
    // Alignment 1: the text centred over the check square.
    auto sync = Y3UIFactory::generateToggleButtonAt(Rect{x0 + 6, sy, 36, 20}, std::string("SYNC"), 1);
    bindSwitch(*bindings, host, sync, kLfoTempoSync);
    plate.addSubview(sync);
    auto drive = Y3UIFactory::generateTinySwitchButtonAt(Rect{x0 + 46, sy + 1, 40, 18}, "DRIVE");
    drive->setBackgroundColor(Y3UIFactory::envelopeBackgroundColor());
    bindSwitch(*bindings, host, drive, kDrive);
    plate.addSubview(drive);
    // The factory's grey hint is made for the near-black plate; on the sage ground it is printed
    // in the ground's dark olive, as its unlit texts are.
    auto hint = Y3UIFactory::generateGrayFunctionLabelAt(Rect{x0 + 6, top + 98, 80, 14}, "tap to switch");
    hint->setTextColor(kSageInk);
    plate.addSubview(hint);

    struct CountRow {
        const char* caption;
        int32_t id;
    } counts[] = {{"UNISON", kUnisonNumber}, {"STEPS", kArpStepNumber}};
    double cy = top + 22;
    for (const CountRow& row : counts) {
        plate.addSubview(Y3UIFactory::generateFunctionLabelAt(Rect{x0 + 92, cy, 48, 12}, row.caption, 1));
        auto b = Y3UIFactory::generateSlideValueButtonAt(Rect{x0 + 94, cy + 13, 44, 28});
        bindCount(*bindings, host, b, row.id);
        plate.addSubview(b);
        cy += 46;
    }

    auto knob = Y3UIFactory::generateRotaryKnobAt(Rect{x0 + 144, top + 30, 56, 56});
    s.screen.bind(knob, kUnisonDetune);
    s.screen.attachPopUp(knob, "DETUNE");
    plate.addSubview(knob);
    plate.addSubview(Y3UIFactory::generateFunctionLabelAt(Rect{x0 + 142, top + 92, 60, 12}, "DETUNE", 1));
}

}  // namespace window
