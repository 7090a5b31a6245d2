// The kit demonstration's section of the arc knobs, toggle buttons, performance wheels and the
// step panel: an envelope on four knobs, effect switches on toggles, pitch bend and vibrato on
// two wheels, and the arpeggiator's velocity lane on a 16-step panel that several fingers can
// draw at once.

#include "app/KitDemoScreen.h"

#include "engine/ParameterCatalogue.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/KnobCell.h"
#include "ui/controls/ModWheelControl.h"
#include "ui/controls/RotaryKnob.h"
#include "ui/controls/ToggleButton.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/controls/arpParametersBaseView.h"

#include <algorithm>
#include <string>
#include <vector>

namespace window {

using namespace platform::ui;

namespace {

const Color kPrint = Color::grey(0.62);
const Color kAmber = Color::fromRgb255(255, 176, 64);
const Color kLime = Color::fromRgb255(216, 255, 134);

constexpr int32_t kEg1Attack = 55;
constexpr int32_t kPitchBend = 74;
constexpr int32_t kVibrato = 4;
constexpr int32_t kPhaser = 78;
constexpr int32_t kDelay = 81;
constexpr int32_t kReverb = 82;
// The velocity lane's steps are addressed as consecutive ids from here: step i is
// kFirstVelocityStep + i, so the panel's printed step 4 drives kFirstVelocityStep + 3.
constexpr int32_t kFirstVelocityStep = vex::kFirstArpeggiatorParameter + vex::kArpVelocityLaneSubIndex;

// Legends have interaction turned off so they never take a touch themselves; the 1.5 in the
// attributed text is the spacing, as in the other legends.
std::shared_ptr<Label> printed(const Rect& frame, const std::string& text, double size = 9,
                               const Color& color = kPrint) {
    auto l = std::make_shared<Label>(frame);
    l->setFont(Font("HelveticaNeue-Bold", size));
    l->setTextColor(color);
    l->setTextAlignment(TextAlignment::Centre);
    l->setAttributedText({text, 1.5, std::nullopt, std::nullopt});
    l->setUserInteractionEnabled(false);
    return l;
}

// Copies the parameter's range, step count and unit into the formatter that prints the control's
// value; the id must have a description, since d is used without a check.
std::shared_ptr<TestFormatter> unitFormatter(int32_t id) {
    const ParameterDescription* d = vex::GetParameterDescription(id);
    auto f = std::make_shared<TestFormatter>();
    f->setMinValue(d->minValue);
    f->setMaxValue(d->maxValue);
    f->setPitch(d->numSteps);
    f->setParameterLabel(d->unit);
    return f;
}

// One step of the panel: a cell holding its fader over a printed slot.
class StepCell : public View, public KnobCell {
public:
    // The cell ignores touches itself and only carries its fader; knob() hands that fader out
    // through KnobCell.
    StepCell(const Rect& frame, std::shared_ptr<JRVFader> fader) : View(frame), mFader(std::move(fader)) {
        setUserInteractionEnabled(false);
        addSubview(mFader);
    }
    std::shared_ptr<partsBase> knob() const override { return mFader; }

private:
    std::shared_ptr<JRVFader> mFader;
};

// Keeps the wheels and toggles (which hold no integer steps) in step with the synth host in both
// directions. It lives, invisible, on the plate.
class FloatLinks : public View {
public:
    // Zero-sized and non-interactive, so it takes no room and no touches; each parameter-updated
    // notification pulls every linked control back from the host. The destructor removes the
    // observer, since the callback captures this.
    explicit FloatLinks(SynthHost* host) : View(Rect{0, 0, 0, 0}), mHost(host) {
        setUserInteractionEnabled(false);
        platform::NotificationCenter::defaultCenter().addObserver(
            this, kQZEventPluginParameterUpdated, [this](const platform::Notification&) { refresh(); });
    }
    ~FloatLinks() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // Sends the wheel's position as a fraction of its span: with a range of 0 to 127, a value of
    // 64 sends 64 / 127 ≈ 0.504. The host pointer is copied into the action, and nothing is sent
    // without a host or when the span is not positive.
    void linkWheel(const std::shared_ptr<ModWheelControl>& wheel, int32_t id) {
        mWheels.push_back({wheel, id});
        SynthHost* host = mHost;
        wheel->addAction(
            [host, id](Control& c, const Event*) {
                auto& w = static_cast<ModWheelControl&>(c);
                const float span = w.maximum() - w.minimum();
                if (host && span > 0) host->setParameter(id, (w.value() - w.minimum()) / span);
            },
            ControlEvent::ValueChanged);
    }
    // An on toggle sends 1 and an off toggle sends 0, which refresh reads back with a 0.5
    // threshold.
    void linkToggle(const std::shared_ptr<ToggleButton>& toggle, int32_t id) {
        mToggles.push_back({toggle, id});
        SynthHost* host = mHost;
        toggle->addAction(
            [host, id](Control& c, const Event*) {
                if (host) host->setParameter(id, static_cast<ToggleButton&>(c).isOn() ? 1.0f : 0.0f);
            },
            ControlEvent::ValueChanged);
    }
    // Wheels under a finger are skipped so a host echo does not pull the wheel away from the
    // touch. The wheel value is truncated to a whole number: a 0 to 127 wheel at normalised 0.5
    // gives 63.5, set as 63. Controls already released are skipped through their weak pointers.
    void refresh() {
        for (auto& [weak, id] : mWheels) {
            auto w = weak.lock();
            if (!w || w->tracking()) continue;
            const float span = w->maximum() - w->minimum();
            w->setValue(float(int(w->minimum() + normalised(id) * span)));
        }
        for (auto& [weak, id] : mToggles)
            if (auto t = weak.lock()) t->setIsOn(normalised(id) >= 0.5f);
    }

private:
    // Without a host each control shows the parameter's default normalised value.
    float normalised(int32_t id) const {
        return mHost ? mHost->getParameter(id) : vex::DefaultNormalizedValue(*vex::GetParameterDescription(id));
    }
    SynthHost* mHost;
    std::vector<std::pair<std::weak_ptr<ModWheelControl>, int32_t>> mWheels;
    std::vector<std::pair<std::weak_ptr<ToggleButton>, int32_t>> mToggles;
};

// A toggle key with its printed name to the right of it.
std::shared_ptr<ToggleButton> namedToggle(const Rect& frame, const std::string& name) {
    auto t = std::make_shared<ToggleButton>(frame);
    const double h = frame.height();
    t->setOnImage("Kit_Toggle_On");
    t->setOffImage("Kit_Toggle_Off");
    // The image fills a square of the frame's height at the left and the name starts 6 points
    // after it: for a 100 × 20 frame the image takes x 0 to 20 and the text starts at 26.
    t->setImageEdgeInsets({0, 0, 0, frame.width() - h});
    t->setTextEdgeInsets({0, h + 6, 0, 0});
    auto& text = t->label();
    text->setFont(Font("HelveticaNeue-Bold", 9));
    text->setTextAlignment(TextAlignment::Left);
    text->setTextColor(kPrint);
    text->setHighlightedTextColor(kLime);
    text->setAttributedText({name, 1.5, std::nullopt, std::nullopt});
    return t;
}

// Builds a row of kNumArpSteps cells, each 26 wide; the row's frame is sized for 16 of them (416).
// Each fader has touches off, because the step view answers for the whole row, but each is still
// bound to its own velocity id, so host changes move it.
void buildSteps(KitDemoSection& s) {
    View& plate = s.plate;
    auto steps = std::make_shared<arpParametersBaseView>(Rect{14, 42, 16 * 26, 118});
    steps->setGearRatio(0.65f);
    for (int i = 0; i < vex::kNumArpSteps; ++i) {
        auto fader = std::make_shared<JRVFader>(Rect{2, 3, 22, 100}, std::vector<std::string>{"Kit_Switch_Thumb"});
        fader->setUserInteractionEnabled(false);
        auto stepCell = std::make_shared<StepCell>(Rect{26.0 * i, 0, 26, 118}, fader);
        // The slot the thumb runs in, printed on the plate.
        auto slot = std::make_shared<View>(Rect{26.0 * i + 11, 9, 4, 100});
        slot->setBackgroundColor(Color::grey(0.02));
        slot->updateLayer([](LayerStyle& l) {
            l.cornerRadius = 2;
            l.borderWidth = 0.5;
            l.borderColor = Color::white().withAlpha(0.12);
        });
        slot->setUserInteractionEnabled(false);
        // The slot goes in before its cell so the thumb draws over it; x 26i + 11 with width 4
        // centres the slot in its 26-wide cell.
        steps->addSubview(slot);
        steps->addSubview(stepCell);
        s.screen.bind(fader, kFirstVelocityStep + i);
        fader->setFormatter(unitFormatter(kFirstVelocityStep + i));
        // Pop-up titles count from 1, matching the numbers printed under the row.
        s.screen.attachPopUp(fader, "VELOCITY " + std::to_string(i + 1));
        plate.addSubview(printed({14 + 26.0 * i, 158, 26, 10}, std::to_string(i + 1), 7));
    }
    // The slots are plain views: the step view answers for the whole row, cells or not.
    plate.addSubview(steps);
    plate.addSubview(printed({14, 170, 416, 12}, "ARP VELOCITY STEPS - DRAW ACROSS, SEVERAL FINGERS AT ONCE"));
}

// Four knobs are bound to kEg1Attack through kEg1Attack + 3, named attack, decay, sustain and
// release in that order. Knob i sits at x 458 + 66i and is 50 wide; its name sits at 450 + 66i and
// is 66 wide, so both are centred on 483 + 66i.
void buildKnobs(KitDemoSection& s) {
    View& plate = s.plate;
    const char* names[] = {"ATTACK", "DECAY", "SUSTAIN", "RELEASE"};
    for (int i = 0; i < 4; ++i) {
        auto knob = std::make_shared<RotaryKnob>(Rect{458.0 + i * 66, 56, 50, 50});
        knob->setHoleRadius(17);
        knob->setKnobBackgroundColor(Color::grey(0.05));
        knob->setKnobTipColor(Color::grey(0.45));
        knob->setKnobColor(kAmber);
        plate.addSubview(knob);
        s.screen.bind(knob, kEg1Attack + i);
        knob->setFormatter(unitFormatter(kEg1Attack + i));
        s.screen.showValueLabel(knob, 64);
        // The font is set after showValueLabel, which only places the label, colours it and fills
        // its text.
        knob->valueLabel()->setFont(Font("Verdana-Bold", 9));
        s.screen.attachPopUp(knob, std::string("EG1 ") + names[i]);
        plate.addSubview(printed({450.0 + i * 66, 110, 66, 12}, names[i]));
    }
    // How the knobs turn: a session choice here; the stored "knob_gesture" setting sets it at start.
    auto gesture = namedToggle({462, 140, 240, 18}, "ROTARY KNOB GESTURE");
    // The toggle starts from the current gesture mode and changes it through RotaryKnob's static
    // setter, not on these four knobs alone.
    gesture->setIsOn(RotaryKnob::knobGestureMode() != 0);
    gesture->addAction([](Control& c, const Event*) { RotaryKnob::setKnobGestureMode(static_cast<ToggleButton&>(c).isOn() ? 1 : 0); },
                       ControlEvent::ValueChanged);
    plate.addSubview(gesture);
}

// Effect toggles are linked through FloatLinks rather than bound as steps, and stacked 32 apart at
// y 48, 80 and 112.
void buildToggles(KitDemoSection& s, FloatLinks& links) {
    struct T {
        int32_t id;
        const char* name;
    } toggles[] = {{kPhaser, "PHASER"}, {kDelay, "DELAY"}, {kReverb, "REVERB"}};
    double y = 48;
    for (const T& t : toggles) {
        auto toggle = namedToggle({744, y, 100, 20}, t.name);
        s.plate.addSubview(toggle);
        links.linkToggle(toggle, t.id);
        y += 32;
    }
    s.plate.addSubview(printed({736, 146, 110, 12}, "EFFECT SWITCHES"));
    s.plate.addSubview(printed({736, 158, 110, 12}, "FLIP ON TOUCH"));
}

// The pitch bend wheel spans the parameter's own minimum to maximum and springs back on release.
// The vibrato wheel keeps its default minimum and gets numSteps - 1 as its maximum, at least 1:
// 128 steps give 127, and a single step gives 1.
void buildWheels(KitDemoSection& s, FloatLinks& links) {
    struct W {
        int32_t id;
        const char* name;
        const char* note;
        bool springBack;
    } wheels[] = {{kPitchBend, "BEND", "SPRINGS BACK", true}, {kVibrato, "MOD", "STAYS", false}};
    double x = 868;
    for (const W& w : wheels) {
        const ParameterDescription* d = vex::GetParameterDescription(w.id);
        auto wheel = std::make_shared<ModWheelControl>(Rect{x, 36, 36, 110});
        // Pitch bend runs over its own range, so the wheel rests at the centre; the others over
        // the parameter's steps.
        if (w.springBack) {
            wheel->setMinimum(d->minValue);
            wheel->setMaximum(d->maxValue);
        } else {
            wheel->setMaximum(float(std::max(1, d->numSteps - 1)));
        }
        wheel->setRevertValueWhenTouchEnded(w.springBack);
        s.plate.addSubview(wheel);
        links.linkWheel(wheel, w.id);
        s.plate.addSubview(printed({x - 12, 150, 60, 12}, w.name));
        s.plate.addSubview(printed({x - 22, 162, 80, 12}, w.note, 7));
        x += 60;
    }
}

}  // namespace

// The links view is added to the plate, which keeps it alive, and the builders get a plain
// reference to it. refresh runs last, once every wheel and toggle is linked, so they all start at
// the host's values.
void buildKitKnobSection(KitDemoSection& s) {
    auto links = std::make_shared<FloatLinks>(s.screen.host());
    s.plate.addSubview(links);
    buildSteps(s);
    buildKnobs(s);
    buildToggles(s, *links);
    buildWheels(s, *links);
    links->refresh();
}

}  // namespace window
