/*
 * Builds the control kit demonstration screen and ties its controls to synth parameters. loadView
 * makes a canvas of the design size and scales it to fit the screen. For each row of kSections it
 * adds a captioned Plate and runs that row's builder with a KitDemoSection holding the plate and
 * this screen. Builders place controls on the plate and call bind, which turns a control's step
 * index into a normalised host value and back; refresh pulls every bound control from the host
 * when a parameter-updated notification arrives. showValueLabel puts a value line above a control,
 * and attachPopUp shows a pop-up box while the control is held. Actions reach the screen through
 * weak_from_this, so the screen must be owned by a shared_ptr for them to act.
 */
#include "app/KitDemoScreen.h"

#include "engine/ParameterCatalogue.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"
#include "ui/controls/AnimeButton.h"
#include "ui/controls/AnimeFader.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/PopUpWithDirection.h"
#include "ui/controls/StringView.h"
#include "ui/controls/TextUtilities.h"
#include "ui/controls/ValueFormatters.h"

#include <algorithm>
#include <cmath>

namespace window {

using namespace platform::ui;
namespace gfx = platform::gfx;

namespace {

const Color kPrint = Color::grey(0.86);
const Color kDimPrint = Color::grey(0.62);
const Color kAmber = Color::fromRgb255(255, 176, 64);

// Labels are non-interactive, so a legend never takes a touch.
std::shared_ptr<Label> makeLabel(const Rect& frame, const std::string& text, double size, const Color& color,
                                 TextAlignment alignment = TextAlignment::Centre, double spacing = 1.2) {
    auto l = std::make_shared<Label>(frame);
    l->setFont(Font("HelveticaNeue-Bold", size));
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setAttributedText({text, spacing, std::nullopt, std::nullopt});
    l->setUserInteractionEnabled(false);
    return l;
}

// A captioned plate: dark painted metal, a bevelled edge lit from the top left, the caption
// printed in its top strip.
class Plate : public View {
public:
    Plate(const Rect& frame, std::string caption) : View(frame), mCaption(std::move(caption)) {}
    // Draws the shadow, the gradient body, a highlight edge inset by half a point and a dark
    // bottom line. It then draws a dark rule and a faint light rule one point apart at
    // kCaptionHeight, under the caption strip that the text fills from y 2 down to the rule.
    void draw(Canvas& canvas, const Rect&) override {
        const Rect b = bounds();
        canvas.drawShadow(b, 8, Color::black(), 0.6, {2, 3}, 5);
        canvas.fillLinearGradient(b, 8, Color::grey(0.22), Color::grey(0.13), {0.2, 0}, {0.8, 1});
        canvas.strokeRoundedRect(b.inset(0.5, 0.5), 8, 1, Color::white().withAlpha(0.14));
        canvas.strokeLine({b.x() + 8, b.maxY() - 0.5}, {b.maxX() - 8, b.maxY() - 0.5}, 1, Color::black().withAlpha(0.6));
        const double rule = KitDemoScreen::kCaptionHeight;
        canvas.strokeLine({10, rule}, {b.width() - 10, rule}, 1, Color::black().withAlpha(0.5));
        canvas.strokeLine({10, rule + 1}, {b.width() - 10, rule + 1}, 1, Color::white().withAlpha(0.08));
        TextStyle style{Font("HelveticaNeue-Bold", 11), kPrint, TextAlignment::Left, gfx::VerticalAlignment::Centre, 2.5};
        canvas.drawText(mCaption, {12, 2, b.width() - 24, rule - 2}, style);
    }

private:
    std::string mCaption;
};

// A small printed legend under a control.
void legend(View& plate, const Rect& frame, const std::string& text) {
    plate.addSubview(makeLabel(frame, text, 9, kDimPrint, TextAlignment::Centre, 1.5));
}

// The slot a fader runs in, sized to the fader's travel.
void slotBehind(View& plate, const JRVFader& fader) {
    const Rect f = fader.frame();
    const double thumb = fader.sliderSize().height;
    // Centres a 36-wide slot on the fader and makes it span the thumb centre's travel plus 8 at
    // each end: a 200-tall fader with a 40-tall thumb gets a slot starting 12 below its top, 176
    // tall. Callers add the slot before the fader so it lies beneath.
    auto slot = std::make_shared<ImageView>(Rect{f.midX() - 18, f.y() + thumb / 2 - 8, 36, f.height() - thumb + 16});
    slot->setImage("Kit_Fader_Slot");
    slot->setUserInteractionEnabled(false);
    plate.addSubview(slot);
}

// Takes range, steps and unit from the parameter's description; the id must have one.
std::shared_ptr<TestFormatter> linearFormatter(int32_t id) {
    const ParameterDescription* d = vex::GetParameterDescription(id);
    auto f = std::make_shared<TestFormatter>();
    f->setMinValue(d->minValue);
    f->setMaxValue(d->maxValue);
    f->setPitch(d->numSteps);
    f->setParameterLabel(d->unit);
    return f;
}

// Hands over the value names as strings; a parameter without names gets a count of 0, so no name
// is looked up.
std::shared_ptr<StringFormatter> nameFormatter(int32_t id) {
    const ParameterDescription* d = vex::GetParameterDescription(id);
    auto f = std::make_shared<StringFormatter>();
    f->setStrings(d->valueNames);
    f->setNumStrings(d->valueNames ? d->numSteps : 0);
    return f;
}

// Parameter ids the sections drive.
constexpr int32_t kTranspose = 3;
constexpr int32_t kVibrato = 4;
constexpr int32_t kVcfFrequency = 41;
constexpr int32_t kVcfResonance = 42;
constexpr int32_t kVcfType = 43;
constexpr int32_t kVoiceMode = 64;
constexpr int32_t kUnisonNumber = 67;
constexpr int32_t kPitchBend = 74;
constexpr int32_t kDistortion = 77;
constexpr int32_t kChorus = 79;

// The section table: caption, plate, function. Sections of other parts of the kit go in the
// free rows below.
struct SectionRow {
    const char* caption;
    Rect frame;
    KitDemoBuilder build;
};
// Plates are added and built in this order; each frame is in canvas coordinates.
const SectionRow kSections[] = {
    {"FADERS", {16, 64, 292, 330}, buildKitFaderSection},
    {"SWITCHES & BUTTONS", {320, 64, 250, 330}, buildKitSwitchSection},
    {"WHEELS", {582, 64, 200, 330}, buildKitWheelSection},
    {"PADS", {794, 64, 214, 330}, buildKitPadSection},
    {"TEXT VALUES", {16, 406, 292, 150}, buildKitTextSection},
    {"POP-UP BOX", {320, 406, 250, 150}, buildKitPopUpSection},
};

}  // namespace

// The host may be null: bind, refresh and the actions then use defaults or send nothing.
KitDemoScreen::KitDemoScreen(SynthHost* host) : mHost(host) {}

// Removes the parameter-updated observer added in loadView.
KitDemoScreen::~KitDemoScreen() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void KitDemoScreen::loadView() {
    const Screen& screen = Screen::main();
    auto root = std::make_shared<View>(Rect::ofSize(screen.size));
    root->setBackgroundColor(Color::grey(0.04));
    root->setClipsToBounds(true);
    mCanvas = std::make_shared<View>(Rect{0, 0, kDesignWidth, kDesignHeight});
    // The canvas keeps its design size and is scaled by the smaller of the two ratios, so it fits
    // whole: a screen twice the design's width and three times its height gives 2, with the spare
    // height left around the centred canvas.
    const double fit = std::min(screen.size.width / kDesignWidth, screen.size.height / kDesignHeight);
    mCanvas->setCenter({screen.size.width / 2, screen.size.height / 2});
    mCanvas->setTransform(AffineTransform::scaling(fit, fit));
    mCanvas->setLayer([] {
        LayerStyle l;
        l.gradient = true;
        l.gradientStart = Color::grey(0.11);
        l.gradientEnd = Color::grey(0.05);
        return l;
    }());
    root->addSubview(mCanvas);
    mCanvas->addSubview(makeLabel({16, 14, 600, 30}, "VELDRIN  CONTROL KIT", 17, kPrint, TextAlignment::Left, 4));
    mCanvas->addSubview(makeLabel({520, 20, 488, 20}, "drag, flick or tap the controls: they play the current sound", 10,
                                  kDimPrint, TextAlignment::Right, 0.8));
    // Each row gets a Plate on the canvas and a KitDemoSection naming that plate and this screen,
    // which the row's builder fills.
    for (const SectionRow& row : kSections) {
        auto plate = std::make_shared<Plate>(row.frame, row.caption);
        mCanvas->addSubview(plate);
        KitDemoSection section{*plate, *this};
        row.build(section);
    }

    // The observer holds only a weak pointer, so a notification after the screen is gone does
    // nothing. It is added after every section is bound, and refresh then brings all controls to
    // the host's current values once.
    std::weak_ptr<ViewController> weak = weak_from_this();
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kQZEventPluginParameterUpdated, [weak](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<KitDemoScreen>(weak.lock())) self->refresh();
        });
    setView(root);
    refresh();
}

// Resolution defaults to the parameter's step count, at least 1; the wheel and pad sections pass
// 129 and 128. The control's value is a step index from 0 to steps - 1, set from the host's value
// (or the default without a host) and recorded in mBindings for refresh.
void KitDemoScreen::bind(const std::shared_ptr<partsBase>& control, int32_t id, int resolution) {
    const ParameterDescription* d = vex::GetParameterDescription(id);
    const int steps = resolution > 0 ? resolution : std::max(1, int(d->numSteps));
    control->setTag(id);
    control->setMinValue(0);
    control->setKnobResolution(steps);
    mBindings.push_back({control, id, steps});
    const float normalised = mHost ? mHost->getParameter(id) : vex::DefaultNormalizedValue(*d);
    control->setValue(vex::NormalizedToStepIndex(steps, 0, normalised));
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Each change sends index / (steps - 1): with 129 steps, index 64 sends 0.5 and index 128
    // sends 1. A one-step control always sends 0. Nothing is sent once the screen is gone or
    // without a host.
    control->addAction(
        [weak, id, steps](Control& c, const Event*) {
            auto self = std::static_pointer_cast<KitDemoScreen>(weak.lock());
            if (!self || !self->mHost) return;
            const int v = static_cast<partsBase&>(c).value();
            self->mHost->setParameter(id, steps > 1 ? float(v) / float(steps - 1) : 0.0f);
        },
        ControlEvent::ValueChanged);
}

// Uses each binding's own resolution, skips controls no longer alive and leaves a control alone
// when its step already matches.
void KitDemoScreen::refresh() {
    for (const Binding& b : mBindings) {
        auto c = b.control.lock();
        if (!c) continue;
        const float normalised = mHost ? mHost->getParameter(b.id) : vex::DefaultNormalizedValue(*vex::GetParameterDescription(b.id));
        const int v = vex::NormalizedToStepIndex(b.resolution, 0, normalised);
        if (v != c->value()) c->setValue(v);
    }
}

// Puts a 20-high label just above the control, centred and width wide, in the control's superview,
// so the control must already be on its plate; without a superview the label is not added.
void KitDemoScreen::showValueLabel(const std::shared_ptr<partsBase>& control, double width) {
    auto label = control->valueLabel();
    const Rect f = control->frame();
    label->setFrame({f.midX() - width / 2, f.y() - 20, width, 20});
    label->setTextColor(kAmber);
    if (control->superview()) control->superview()->addSubview(label);
    control->updateText();
}

// Shown is shared by the touch-down and hide actions, so each control has at most one pop-up of
// its own; a new touch-down removes the one still showing before making another.
void KitDemoScreen::attachPopUp(const std::shared_ptr<partsBase>& control, const std::string& title) {
    struct Shown {
        std::shared_ptr<PopUpWithDirection> popUp;
    };
    auto shown = std::make_shared<Shown>();
    std::weak_ptr<View> canvas = mCanvas;
    auto hide = [shown](Control&, const Event*) {
        if (shown->popUp) shown->popUp->removeFromSuperview();
        shown->popUp.reset();
    };
    control->addAction(
        [shown, canvas, title](Control& c, const Event*) {
            auto on = canvas.lock();
            if (!on) return;
            if (shown->popUp) shown->popUp->removeFromSuperview();
            auto& control = static_cast<partsBase&>(c);
            const Font titleFont("HelveticaNeue-Bold", 10), valueFont("Verdana-Bold", 13);
            // Width is the title's width, at least 70, plus 16: a 40-wide title gives 86.
            const double w = std::max({sizeWithFontEx(title, titleFont).width, 70.0}) + 16;
            // The anchor is the control's top middle converted to canvas coordinates, because the
            // box is added to the canvas rather than to the plate; direction 2 is the tail the
            // pop-up section places above its point.
            const Point anchor = c.convertPointToView({c.bounds().midX(), 0}, on.get());
            auto p = std::make_shared<PopUpWithDirection>(anchor, Size{w, 38}, 10.0f, 2);
            p->setFillcolor(Color::grey(0.02, 0.88));
            p->setUserInteractionEnabled(false);
            on->addSubview(p);
            p->boxview()->addSubview(makeLabel({0, 3, w, 14}, title, 10, kDimPrint));
            auto value = makeLabel({0, 17, w, 18}, control.valueText(), 13, kAmber, TextAlignment::Centre, 0.3);
            value->setFont(Font("Verdana-Bold", 13));
            p->boxview()->addSubview(value);
            control.setPopValueLabel(value);
            shown->popUp = p;
        },
        ControlEvent::TouchDown);
    // Any end of the touch removes the pop-up: lifting inside, lifting outside or a cancel.
    control->addAction(hide, ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside | ControlEvent::TouchCancel);
}

// ---- the sections of the first half of the kit ----

// Two long faders on the filter (relative drags at the tablet's gear ratio, flicks for fine
// steps) and one on the mix of the first oscillator in absolute mode.
void buildKitFaderSection(KitDemoSection& s) {
    struct F {
        int32_t id;
        const char* name;
        bool absolute;
    } faders[] = {{kVcfFrequency, "CUTOFF", false}, {kVcfResonance, "RESONANCE", false}, {36, "VCO1 LEVEL", true}};
    // Faders sit at x 50, 146 and 242, each 36 wide and centred on its x. The fader joins the
    // plate before showValueLabel, which needs its superview. Only the absolute one has
    // setValueAddByMove(false).
    double x = 50;
    for (const F& f : faders) {
        auto fader = std::make_shared<JRVFader>(Rect{x - 18, 62, 36, 200}, std::vector<std::string>{"Kit_Fader_Thumb", "addValue10"});
        slotBehind(s.plate, *fader);
        s.plate.addSubview(fader);
        s.screen.bind(fader, f.id);
        fader->setFormatter(linearFormatter(f.id));
        fader->setValueAddByRLFlick(1);
        fader->setGearRatio(0.65f);
        fader->setValueAddByMove(!f.absolute);
        s.screen.showValueLabel(fader, 90);
        s.screen.attachPopUp(fader, f.name);
        legend(s.plate, {x - 45, 280, 90, 14}, f.name);
        legend(s.plate, {x - 45, 294, 90, 12}, f.absolute ? "jumps to finger" : "drag / flick");
        x += 96;
    }
}

// A three-way switch that steps on a tap (the filter type), an on/off button (distortion) and
// an on-only button (chorus).
void buildKitSwitchSection(KitDemoSection& s) {
    // The switch is bound with the filter type's own step count, and its value is printed by name
    // through nameFormatter.
    auto sw = std::make_shared<JRVFader>(Rect{42, 70, 36, 60}, std::vector<std::string>{"Kit_Switch_Thumb"});
    slotBehind(s.plate, *sw);
    s.plate.addSubview(sw);
    s.screen.bind(sw, kVcfType);
    sw->setValueUpByTouchUp(true);
    sw->setValueAddByRLFlick(1);
    sw->setFormatter(nameFormatter(kVcfType));
    s.screen.showValueLabel(sw, 60);
    s.screen.attachPopUp(sw, "VCF TYPE");
    legend(s.plate, {10, 160, 100, 14}, "VCF TYPE");
    legend(s.plate, {10, 174, 100, 12}, "tap to step");

    struct B {
        int32_t id;
        const char* name;
        bool onOnly;
        double y;
    } buttons[] = {{kDistortion, "DISTORTION", false, 64}, {kChorus, "CHORUS (ON ONLY)", true, 150}};
    // The buttons sit at y 64 and 150, each with its legend 36 below; only the chorus button is
    // set on-only.
    for (const B& b : buttons) {
        auto button = std::make_shared<AnimeButton>(Rect{150, b.y, 48, 32}, std::vector<std::string>{"Kit_Button_Off", "Kit_Button_On"});
        button->setTappableInsets(EdgeInsets::all(-6));
        button->setOnOnly(b.onOnly);
        s.plate.addSubview(button);
        s.screen.bind(button, b.id);
        legend(s.plate, {114, b.y + 36, 120, 14}, b.name);
    }
    // A picture fader: the transpose selector shows one picture per value.
    auto transpose = std::make_shared<AnimeFader>(
        Rect{101, 220, 48, 40}, std::vector<std::string>{"Kit_Transpose_M2", "Kit_Transpose_0", "Kit_Transpose_P2"});
    // Bound with the transpose parameter's own step count; its value prints through the
    // parameter's value names.
    s.plate.addSubview(transpose);
    s.screen.bind(transpose, kTranspose);
    transpose->setValueAddByRLFlick(1);
    transpose->setFormatter(nameFormatter(kTranspose));
    s.screen.attachPopUp(transpose, "TRANSPOSE");
    legend(s.plate, {60, 272, 130, 14}, "TRANSPOSE (OCT)");
    legend(s.plate, {60, 286, 130, 12}, "drag or flick");
}

// A spring-back bend wheel cut from a film strip.
void buildKitWheelSection(KitDemoSection& s) {
    auto wheel = std::make_shared<AnimeFaderOnePic>(Rect{83, 70, 34, 200}, Size{34, 100}, "Kit_Wheel_Strip");
    s.plate.addSubview(wheel);
    // Uses 129 steps rather than the parameter's count, so the middle index 64 sends 0.5; the
    // formatter spreads -100 to 100 over the same 129 steps, so that index is the middle of both
    // ranges.
    s.screen.bind(wheel, kPitchBend, 129);
    wheel->setInitValueByTouchUp(true);
    wheel->setTappableInsets(EdgeInsets::all(-8));
    auto bend = std::make_shared<TestFormatter>();
    bend->setMinValue(-100);
    bend->setMaxValue(100);
    bend->setPitch(129);
    bend->setParameterLabel("%");
    wheel->setFormatter(bend);
    s.screen.showValueLabel(wheel, 100);
    s.screen.attachPopUp(wheel, "PITCH BEND");
    legend(s.plate, {40, 280, 120, 14}, "PITCH BEND");
    legend(s.plate, {40, 294, 120, 12}, "springs back");
}

// A push pad over a film strip of nine patterns: vibrato while pressed.
void buildKitPadSection(KitDemoSection& s) {
    auto pad = std::make_shared<PushAnimeButton>(Rect{79, 120, 56, 56}, std::vector<std::string>{"Kit_Push_Pad"}, 9);
    s.plate.addSubview(pad);
    // Uses 128 steps: index 127 sends 1, the top of the formatter's 0 to 100 over the same 128
    // steps.
    s.screen.bind(pad, kVibrato, 128);
    pad->setNoMinus(true);
    auto depth = std::make_shared<TestFormatter>();
    depth->setMinValue(0);
    depth->setMaxValue(100);
    depth->setPitch(128);
    depth->setParameterLabel("%");
    pad->setFormatter(depth);
    s.screen.showValueLabel(pad, 100);
    s.screen.attachPopUp(pad, "VIBRATO");
    legend(s.plate, {37, 190, 140, 14}, "VIBRATO");
    legend(s.plate, {37, 204, 140, 12}, "press and push up");
}

// Text controls: a number (unison voices) and a name (voice mode), edited by vertical drags.
void buildKitTextSection(KitDemoSection& s) {
    struct T {
        int32_t id;
        const char* name;
        double x, w;
        bool flicks;
    } texts[] = {{kUnisonNumber, "UNISON", 36, 90, false}, {kVoiceMode, "VOICE MODE", 160, 110, true}};
    // Each text value sits in a dark well 4 wider on each side and 4 above it. Both are bound with
    // their parameter's step count; only VOICE MODE takes flicks.
    for (const T& t : texts) {
        auto well = std::make_shared<View>(Rect{t.x - 4, 48, t.w + 8, 42});
        well->setBackgroundColor(Color::fromRgb255(14, 9, 4));
        well->setLayer([] {
            LayerStyle l;
            l.cornerRadius = 5;
            l.borderWidth = 1;
            l.borderColor = Color::grey(0.3);
            return l;
        }());
        well->setUserInteractionEnabled(false);
        s.plate.addSubview(well);
        auto text = std::make_shared<StringView>(Rect{t.x, 52, t.w, 34}, "Courier-Bold", 20.0f, kAmber);
        text->setSpacing(1.0f);
        text->setValueAddByRLFlick(t.flicks);
        s.plate.addSubview(text);
        s.screen.bind(text, t.id);
        legend(s.plate, {t.x - 10, 100, t.w + 20, 14}, t.name);
        legend(s.plate, {t.x - 10, 114, t.w + 20, 12}, t.flicks ? "drag or flick" : "drag up / down");
    }
}

// The pop-up box with its tail on each side of a point.
void buildKitPopUpSection(KitDemoSection& s) {
    const Point centre{125, 88};
    auto dot = std::make_shared<View>(Rect{centre.x - 4, centre.y - 4, 8, 8});
    dot->setBackgroundColor(kAmber);
    dot->setLayer([] {
        LayerStyle l;
        l.cornerRadius = 4;
        return l;
    }());
    struct P {
        int direction;
        Point anchor;
        const char* text;
    } popUps[] = {{0, {centre.x, centre.y + 8}, "0"}, {1, {centre.x - 10, centre.y}, "1"},
                  {2, {centre.x, centre.y - 8}, "2"}, {3, {centre.x + 10, centre.y}, "3"}};
    // Four boxes surround the point, one per tail direction, each anchored 8 above or below it or
    // 10 to one side; the dot is added after them so it draws on top.
    for (const P& p : popUps) {
        auto box = std::make_shared<PopUpWithDirection>(p.anchor, Size{28, 18}, 8.0f, p.direction);
        box->setFillcolor(Color::grey(0.02, 0.9));
        s.plate.addSubview(box);
        box->boxview()->addSubview(makeLabel({0, 0, 28, 18}, p.text, 11, kAmber, TextAlignment::Centre, 0));
    }
    s.plate.addSubview(dot);
    legend(s.plate, {0, 124, 250, 12}, "tails 0 - 3; shown while a control is held");
}

}  // namespace window
