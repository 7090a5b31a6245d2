/*
 * Builds the global settings panel and keeps its values (master tune, tuning mode, MIDI receive
 * channel, tempo) in the synth host and in user defaults. Each number row has down and up step
 * buttons at its ends, which step once on touch down and then repeat on a timer while held; the
 * numbers can also be dragged vertically. Tune and tempo show as an integer label and a tenth
 * label that redraw each other. Edits go straight to the host, and all four values are saved as
 * one rectangle-shaped string when a drag moves, a tap ends or a step button is released; loading
 * parses that string back or falls back to defaults.
 */
#include "ui/panel/settingView.h"

#include "engine/ParameterCatalogue.h"
#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace platform::ui;

namespace globalsettings {

namespace {
// When set, replaces the standard user defaults for every load and save here; setDefaults(nullptr)
// returns to the standard store.
platform::UserDefaults* gDefaultsOverride = nullptr;

float clampTempo(double v) { return static_cast<float>(std::clamp(v, double(kTempoMin), double(kTempoMax))); }
float clampTune(double v) { return static_cast<float>(std::clamp(v, double(kMasterTuneMin), double(kMasterTuneMax))); }
}  // namespace

// Rounds the fraction to the nearest tenth and carries into the integer: 440.34 gives {440, 3},
// while 2.96 gives r = 10 and so {3, 0}. A negative fraction shows tenth 0.
Shown shownParts(float value) {
    const float t = std::trunc(value);
    const float fraction = value - t;  // single precision
    const int32_t r = static_cast<int32_t>(std::nearbyint(static_cast<double>(fraction) * 10.0));
    if (r >= 10) return {static_cast<int32_t>(t) + 1, 0};
    return {static_cast<int32_t>(t), std::max(r, 0)};
}

// Null when there is no app environment; callers then show default values or do nothing.
SynthHost* host() { return gAppEnvironment ? gAppEnvironment->host() : nullptr; }

platform::UserDefaults& defaults() {
    return gDefaultsOverride ? *gDefaultsOverride : platform::UserDefaults::standard();
}

void setDefaults(platform::UserDefaults* d) { gDefaultsOverride = d; }

// The stored fraction of a value, or 0 when the shown number carried into the next integer: a
// new integer part never brings back a fraction that is no longer shown.
static float shownFraction(float value) {
    const Shown s = shownParts(value);
    // For 2.96, shown as 3.0, this returns 0, so setting the integer to 5 yields 5.0 rather than
    // 5.96.
    if (s.integer != static_cast<int32_t>(std::trunc(value))) return 0.0f;
    return value - std::trunc(value);
}

// New value from a tenth digit: the shown integer plus the tenth, 0.02 above it.
static float withTenth(float value, int32_t digit) {
    // The digit is clamped because a drag can produce any number. The 0.02 keeps nearbyint landing
    // back on q: shown integer 440 with digit 7 gives 440.72, which shows as .7.
    const int32_t q = std::clamp(digit, 0, 9);
    return static_cast<float>(shownParts(value).integer) + std::fma(static_cast<float>(q), 0.1f, 0.02f);
}

// Any negative channel becomes -1, shown as Omni, and anything above 15 stops at 15. Stepping down
// from 0 therefore reaches Omni and stays there, and stepping up from Omni gives channel 0, shown
// as 1.
static void setChannel(SynthHost& h, int32_t channel) { h.setMidiChannel(channel < 0 ? -1 : std::min(channel, 15)); }

// Takes the step buttons' modes: 0 is channel, 1 master tune and 3 tempo. Tune and tempo move by
// 0.1 within their clamps; other modes do nothing.
static void stepValue(int32_t mode, bool up, SynthHost& h) {
    switch (mode) {
    case 3: h.setTempo(clampTempo(static_cast<double>(h.tempo()) + (up ? 0.1 : -0.1))); break;
    case 1: h.setMasterTune(clampTune(static_cast<double>(h.masterTune()) + (up ? 0.1 : -0.1))); break;
    case 0: setChannel(h, h.midiChannel() + (up ? 1 : -1)); break;
    default: break;
    }
}

// Takes the label modes, which are numbered apart from the button modes: 0 and 1 are the master
// tune integer and tenth, 2 and 3 the tempo integer and tenth, 4 the channel. An integer write
// keeps the shown fraction, and a tenth write keeps the shown integer.
static void writeLabelValue(int32_t mode, int32_t n, SynthHost& h) {
    switch (mode) {
    case 0: h.setMasterTune(clampTune(static_cast<double>(shownFraction(h.masterTune())) + n)); break;
    case 1: h.setMasterTune(clampTune(withTenth(h.masterTune(), n))); break;
    case 2: h.setTempo(clampTempo(static_cast<double>(shownFraction(h.tempo())) + n)); break;
    case 3: h.setTempo(clampTempo(withTenth(h.tempo(), n))); break;
    case 4: setChannel(h, n); break;
    default: break;
    }
}

}  // namespace globalsettings

namespace {

const Font kValueFont = Font::boldSystemFont(15);

}  // namespace

// ---- UILabelOne ----

UILabelOne::UILabelOne(const Rect& frame, int32_t mode) : Label(frame), mMode(mode) {
    // Enabled so that the label receives the touches its drag editing relies on.
    setUserInteractionEnabled(true);
    setTextColor(Color::white());
    setFont(kValueFont);
}

int32_t UILabelOne::getValue() const {
    const SynthHost* h = globalsettings::host();
    // Without a host, a channel label reads -1 (Omni) and every other label reads 0.
    if (!h) return mMode == 4 ? -1 : 0;
    switch (mMode) {
    case 4: return h->midiChannel();
    case 0: return globalsettings::shownParts(h->masterTune()).integer;
    case 2: return globalsettings::shownParts(h->tempo()).integer;
    case 1: return globalsettings::shownParts(h->masterTune()).tenth;
    case 3: return globalsettings::shownParts(h->tempo()).tenth;
    default: return 0;
    }
}

void UILabelOne::setValue(int32_t value) {
    SynthHost* h = globalsettings::host();
    if (!h) return;
    globalsettings::writeLabelValue(mMode, value, *h);
    // A write through one half can change what the other half shows (an integer write drops a
    // carried fraction), so the partner is redrawn. Channel labels have no partner.
    if (mMode >= 0 && mMode <= 3) {
        if (auto linked = mLinked.lock()) linked->updateValue();
    }
}

void UILabelOne::updateValue() {
    const int32_t v = getValue();
    char text[24];
    // The channel is shown one-based, with -1 as Omni. Tenth labels get a leading dot so that the
    // pair reads as one number.
    switch (mMode) {
    case 0:
    case 2: std::snprintf(text, sizeof text, "%d", v); break;
    case 1:
    case 3: std::snprintf(text, sizeof text, ".%d", v); break;
    case 4:
        if (v == -1) {
            std::snprintf(text, sizeof text, "Omni");
        } else {
            std::snprintf(text, sizeof text, "%d", v + 1);
        }
        break;
    default: text[0] = '\0'; break;
    }
    setText(text);
}

void UILabelOne::touchesBegan(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    // The start point and start value anchor the whole drag. Each move is measured from them, so
    // rounding never builds up across moves.
    mFirstPos = touches.front()->locationInView(this);
    mFirstVal = getValue();
}

void UILabelOne::touchesMoved(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    const Point p = touches.front()->locationInView(this);
    const double down = p.y - mFirstPos.y;
    // Each 10 points down lowers the value by one and each 10 up raises it, truncated toward zero:
    // 25 points down from 440 gives 438. The write then clamps the result.
    const int32_t n = mFirstVal - static_cast<int32_t>(std::trunc(down * 0.1));
    setValue(n);
    updateValue();
    // Saves on every move, not only when the drag ends.
    settingView::saveGlobalParameter();
}

// ---- UILabelUpDown ----

UILabelUpDown::UILabelUpDown(const Rect& frame, int32_t mode) : View(frame) {
    const double w = frame.size.width, h = frame.size.height;
    // The integer half takes 60% of the width. Mode 1 selects the master tune labels (0, 1); any
    // other mode selects the tempo labels (2, 3).
    mIntLabel = std::make_shared<UILabelOne>(Rect{0, 0, 0.6 * w, h}, mode == 1 ? 0 : 2);
    mIntLabel->setTextAlignment(TextAlignment::Right);
    mFloatLabel = std::make_shared<UILabelOne>(Rect{0.6 * w, 0, 0.4 * w, h}, mode == 1 ? 1 : 3);
    mFloatLabel->setTextAlignment(TextAlignment::Left);
    // Linked both ways, so a write through either half redraws both.
    mIntLabel->setLinkedLabel(mFloatLabel);
    mFloatLabel->setLinkedLabel(mIntLabel);
    addSubview(mIntLabel);
    addSubview(mFloatLabel);
}

void UILabelUpDown::updateValueTexts() {
    mIntLabel->updateValue();
    mFloatLabel->updateValue();
}

// ---- UILabelOnOff ----

UILabelOnOff::UILabelOnOff(const Rect& frame, int32_t mode) : Label(frame), mMode(mode) {
    setUserInteractionEnabled(true);
    setTextColor(Color::white());
    setFont(kValueFont);
    setTextAlignment(TextAlignment::Centre);
}

void UILabelOnOff::didMoveToSuperview() {
    // The recognizer holds the label weakly, so it is added once the label is owned.
    if (mRecognizerAdded || !superview()) return;
    // The flag keeps a later move from adding a second recognizer.
    mRecognizerAdded = true;
    auto tap = std::make_shared<TapGestureRecognizer>();
    std::weak_ptr<View> weak = sharedFromThis();
    tap->addAction([weak](GestureRecognizer& g) {
        if (auto self = std::static_pointer_cast<UILabelOnOff>(weak.lock())) self->tapLabel(g);
    });
    addGestureRecognizer(tap);
}

void UILabelOnOff::updateValueTexts() {
    // Only mode 4 (tuning) shows text; without a host it shows Analog.
    if (mMode != 4) return;
    const SynthHost* h = globalsettings::host();
    const bool analog = h ? h->analogTuning() : true;
    setText(analog ? "Analog" : "Equal");
    // The tag records the shown state, 1 for Analog and 0 for Equal; a tap reads it to choose the
    // new state.
    setTag(analog ? 1 : 0);
}

void UILabelOnOff::tapLabel(GestureRecognizer& recognizer) {
    // Only a completed tap toggles.
    if (recognizer.state() != GestureRecognizer::State::Ended) return;
    SynthHost* h = globalsettings::host();
    if (!h) return;
    // Tag 0 (Equal shown) switches to analog, and tag 1 switches to equal.
    h->setAnalogTuning(tag() == 0);
    updateValueTexts();
    settingView::saveGlobalParameter();
}

// ---- UIButtonUpDown ----

UIButtonUpDown::UIButtonUpDown(const Rect& frame, bool up, std::shared_ptr<View> label, int32_t mode)
    : Button(Type::Custom, frame), mUp(up), mMode(mode), mEffectLab(label) {
    setBackgroundImage(up ? "extraButton_up" : "extraButton_down");
    setAdjustsImageWhenHighlighted(false);
}

// Cancels a running repeat timer so that none stays on the main queue once the button is gone.
UIButtonUpDown::~UIButtonUpDown() { inactivateTouchTimer(); }

void UIButtonUpDown::didMoveToSuperview() {
    // Wired once, on the first move into a superview, with a weak capture so that the target does
    // not keep the button alive.
    if (mWired || !superview()) return;
    mWired = true;
    std::weak_ptr<View> weak = sharedFromThis();
    addTarget(weak, [weak](Control&, const Event*) {
        if (auto self = std::static_pointer_cast<UIButtonUpDown>(weak.lock())) self->updownButton();
    }, ControlEvent::TouchDown);
}

void UIButtonUpDown::updownButton() {
    // Only the step modes 0 (channel), 1 (master tune) and 3 (tempo) act.
    if (mMode != 0 && mMode != 1 && mMode != 3) return;
    SynthHost* h = globalsettings::host();
    if (!h) return;
    // Every step starts from the value the host holds now, never from a copy taken earlier.
    globalsettings::stepValue(mMode, mUp, *h);
    if (auto label = mEffectLab.lock()) {
        // The target is either a tune/tempo pair or a single channel label, and each cast matches
        // only one of them.
        if (auto pair = std::dynamic_pointer_cast<UILabelUpDown>(label)) pair->updateValueTexts();
        if (auto one = std::dynamic_pointer_cast<UILabelOne>(label)) one->updateValue();
    }
    // The first step happens here, at touch down, and the timer repeats while the button is held.
    // The value is saved on release, not on each step.
    activateTouchTimer();
}

void UIButtonUpDown::activateTouchTimer() {
    // Only one timer runs at a time, so a touch down while it runs adds no second one.
    if (mTimer != 0) return;
    std::weak_ptr<View> weak = sharedFromThis();
    mTimerLoop = &platform::mainQueue();
    // The queue is kept so that the cancel goes to the queue that owns the timer.
    mTimer = mTimerLoop->addTimer(kRepeatInterval, true, [weak] {
        if (auto self = std::static_pointer_cast<UIButtonUpDown>(weak.lock())) self->fireTouch();
    });
}

void UIButtonUpDown::inactivateTouchTimer() {
    if (mTimer != 0 && mTimerLoop) mTimerLoop->cancelTimer(mTimer);
    mTimer = 0;
    mTimerLoop = nullptr;
    // Clears the pressed look left by the held touch.
    if (isSelected()) setSelected(false);
    if (isHighlighted()) setHighlighted(false);
}

void UIButtonUpDown::touchesEnded(const TouchSet& touches, const Event& event) {
    Button::touchesEnded(touches, event);
    inactivateTouchTimer();
    // The single save for a held press covers every step it made; a cancelled touch saves the same
    // way.
    settingView::saveGlobalParameter();
}

void UIButtonUpDown::touchesCancelled(const TouchSet& touches, const Event& event) {
    Button::touchesCancelled(touches, event);
    inactivateTouchTimer();
    settingView::saveGlobalParameter();
}

// ---- settingView ----

settingView::settingView(Size size) : View(Rect{0, 0, size.width, size.height}), mSize(size) {}

// The braces give the "{{tempo, channel}, {masterTune, flag}}" shape, where flag is 0 for analog
// and 1 for equal, and %.17g keeps enough digits for the float to read back exactly. Tempo 120,
// Omni, tune 440.5, equal gives "{{120, -1}, {440.5, 1}}".
std::string settingView::globalParameterText(float tempo, int32_t channel, float masterTune, bool analog) {
    char text[160];
    std::snprintf(text, sizeof text, "{{%.17g, %d}, {%.17g, %d}}", static_cast<double>(tempo), channel,
                  static_cast<double>(masterTune), analog ? 0 : 1);
    return text;
}

void settingView::saveGlobalParameter(platform::UserDefaults& defaults, const SynthHost& host) {
    defaults.setString(kGlobalParametersKey,
                       globalParameterText(host.tempo(), host.midiChannel(), host.masterTune(), host.analogTuning()));
}

void settingView::saveGlobalParameter() {
    // Does nothing without a host.
    if (const SynthHost* h = globalsettings::host()) saveGlobalParameter(globalsettings::defaults(), *h);
}

namespace {

// The four numbers of a rectangle in text form, "{{x, y}, {w, h}}". Anything else (a missing or
// extra number, text, a NaN or infinity, a number beyond any sensible setting) is refused.
bool parseRectangle(const std::string& text, double out[4]) {
    const char* p = text.c_str();
    int count = 0;
    while (*p != '\0') {
        // Braces, commas, spaces and tabs only separate; any other character must start a number
        // that strtod can read.
        if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        if (count == 4) return false;
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // end == p means no number could be read. NaN, infinities and magnitudes above 1e6 are
        // refused.
        if (end == p || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
        out[count++] = v;
        p = end;
    }
    // Fewer than four numbers also fail. On failure out may be partly written, so callers parse
    // into scratch space.
    return count == 4;
}

}  // namespace

void settingView::loadGlobalParameter(platform::UserDefaults& defaults, SynthHost& host) {
    // The fallbacks are the default tempo, Omni, the default tune and analog. A successful parse
    // replaces all four together, and a failed one replaces none.
    double v[4] = {globalsettings::kTempoDefault, -1.0, globalsettings::kMasterTuneDefault, 0.0};
    if (const auto text = defaults.stringForKey(kGlobalParametersKey)) {
        double stored[4];
        if (parseRectangle(*text, stored)) std::copy(stored, stored + 4, v);
    }
    int32_t channel = static_cast<int32_t>(v[1]);
    // A channel outside -1..15 falls back to Omni. Fractions truncate, so a stored 3.7 becomes
    // channel 3, shown as 4.
    if (channel < -1 || channel > 15) channel = -1;
    host.setTempo(static_cast<float>(std::clamp(v[0], double(globalsettings::kTempoMin), double(globalsettings::kTempoMax))));
    host.setMidiChannel(channel);
    host.setMasterTune(static_cast<float>(
        std::clamp(v[2], double(globalsettings::kMasterTuneMin), double(globalsettings::kMasterTuneMax))));
    // The flag truncates toward zero, so only stored values strictly between -1 and 1 mean analog.
    host.setAnalogTuning(static_cast<int32_t>(v[3]) == 0);
}

void settingView::loadGlobalParameter() {
    if (SynthHost* h = globalsettings::host()) loadGlobalParameter(globalsettings::defaults(), *h);
}

void settingView::willMoveToSuperview(View* newSuperview) {
    // The rows are built on the first move into a superview only; removing the panel and adding it
    // again keeps them.
    if (newSuperview && !mBuilt) {
        mBuilt = true;
        build();
    }
}

void settingView::columnName(const std::string& name, const Rect& rect) {
    auto label = std::make_shared<Label>(rect);
    label->setTextColor(Color::white());
    label->setFont(Font::boldSystemFont(15));
    label->setTextAlignment(TextAlignment::Left);
    label->setText(name);
    addSubview(label);
}

std::shared_ptr<View> settingView::putBox(const Rect& rect) {
    // A transparent box with a rounded white outline, which holds each row's value or text button.
    auto box = std::make_shared<View>(rect.inset(10, 0));
    box->updateLayer([](LayerStyle& l) {
        l.cornerRadius = 4;
        l.borderWidth = 1;
        l.borderColor = Color::white();
    });
    box->setBackgroundColor(Color::clear());
    addSubview(box);
    return box;
}

std::shared_ptr<Button> settingView::putTextBtn(const std::string& title, const Rect& rect, int32_t command) {
    // The button fills the box, whose outline serves as its border. Its tag carries the command
    // handed to the delegate.
    auto box = putBox(rect.inset(2, 5));
    box->setUserInteractionEnabled(true);
    auto button = std::make_shared<Button>(Button::Type::Custom, box->bounds());
    button->titleLabel().setFont(Font::boldSystemFont(15));
    button->setTitle(title);
    button->setTitleColor(Color::white());
    button->setTitleColor(Color::grey(0.75), ControlState::Highlighted);
    button->titleLabel().setTextAlignment(TextAlignment::Centre);
    button->setTag(command);
    std::weak_ptr<View> weak = sharedFromThis();
    button->addTarget(weak, [weak](Control& sender, const Event*) {
        if (auto self = std::static_pointer_cast<settingView>(weak.lock())) self->pushedBtn(sender);
    }, ControlEvent::TouchUpInside);
    box->addSubview(button);
    return button;
}

void settingView::pushedBtn(Control& sender) {
    // Passes the pressed button's tag to the delegate as the command; nothing happens once the
    // delegate is gone.
    if (auto d = mDelegate.lock()) d->returnFromSettingView(sender.tag());
}

void settingView::build() {
    const bool pad = isPadIdiom();
    const float W = static_cast<float>(mSize.width);
    // e is the row height, v the row pitch and d the value column width (46% of the panel). The
    // tablet sizes are 1.3 times the phone's.
    const float e = pad ? 46.8f : 36.0f;
    const float v = pad ? 57.2f : 44.0f;
    const float d = W * 0.46f;
    // On the phone, row 2 starts at 10 + 2 * 44 = 98.
    auto rowTop = [v](int k) { return static_cast<double>(10.0f + static_cast<float>(k) * v); };
    // The value column ends 16 points from the right edge.
    auto valueRect = [&](int k) { return Rect{double(W - 16.0f - d), rowTop(k), double(d), double(e)}; };
    auto numberBox = [&](int k) { return putBox(valueRect(k).inset(2, 5)); };
    const char* names[5] = {"Master Tune", "Tuning", "MIDI Channel", "Bluetooth MIDI", "Tempo"};
    for (int k = 0; k < 5; ++k) columnName(names[k], Rect{0, rowTop(k), W / 2.0, double(e)}.inset(20, 10));

    // Up and down buttons at the ends of a number box, the value between them.
    auto addButtons = [](View& box, const std::shared_ptr<View>& label, int32_t mode) {
        const double b = box.bounds().size.width, h = box.bounds().size.height;
        // Square step buttons of side h - 4, down at the left end and up at the right; valueFrame
        // gives the value the width between them.
        box.addSubview(std::make_shared<UIButtonUpDown>(Rect{2, 2, h - 4, h - 4}, false, label, mode));
        box.addSubview(std::make_shared<UIButtonUpDown>(Rect{b - h + 2, 2, h - 4, h - 4}, true, label, mode));
    };
    auto valueFrame = [](View& box) {
        const double b = box.bounds().size.width, h = box.bounds().size.height;
        return Rect{h, 0, b - 2 * h, h};
    };

    // Row 0: master tune.
    {
        auto box = numberBox(0);
        box->setUserInteractionEnabled(true);
        // Label mode 1 selects the master tune pair, and button mode 1 steps master tune.
        auto label = std::make_shared<UILabelUpDown>(valueFrame(*box), 1);
        label->updateValueTexts();
        box->addSubview(label);
        addButtons(*box, label, 1);
    }
    // Row 1: tuning mode.
    {
        auto box = numberBox(1);
        box->setUserInteractionEnabled(true);
        // The tuning label fills the whole box and has no step buttons; a tap toggles it.
        auto label = std::make_shared<UILabelOnOff>(box->bounds(), 4);
        label->updateValueTexts();
        box->addSubview(label);
    }
    // Row 2: receive channel.
    {
        auto box = numberBox(2);
        box->setUserInteractionEnabled(true);
        // Label mode 4 shows the channel, while button mode 0 steps it.
        auto label = std::make_shared<UILabelOne>(valueFrame(*box), 4);
        label->setTextAlignment(TextAlignment::Centre);
        label->updateValue();
        box->addSubview(label);
        addButtons(*box, label, 0);
    }
    // Row 3: the MIDI connection page.
    putTextBtn("Settings", valueRect(3), 2);
    // Row 4: tempo.
    {
        auto box = numberBox(4);
        box->setUserInteractionEnabled(true);
        // Mode 3 selects the tempo pair, and button mode 3 steps tempo.
        auto label = std::make_shared<UILabelUpDown>(valueFrame(*box), 3);
        label->updateValueTexts();
        box->addSubview(label);
        addButtons(*box, label, 3);
    }
}
