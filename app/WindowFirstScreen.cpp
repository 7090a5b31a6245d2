/*
 * Builds the first screen: a top bar with bank and program readouts, panel sections with captioned
 * knobs, a working master fader, and a drawn keyboard strip. Everything is laid out on a fixed
 * design canvas that is scaled to fit the screen. Only the fader is live. Dragging it sends its
 * value to the host's master level parameter and updates the level readout. In the other
 * direction, parameter-update notifications and viewWillAppear call refresh, which pulls the level
 * from the host and reloads both names. refresh does nothing until loadView has created the fader.
 */
#include "app/WindowFirstScreen.h"

#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace window {

using namespace platform::ui;
namespace gfx = platform::gfx;

namespace {

const Color kAmber = Color::fromRgb255(255, 176, 64);
const Color kOrange = Color::fromRgb255(255, 72, 0);
// A dark translucent grey used for engraved captions, rules, knob names and the scale numbers.
const Color kEngraving = Color::grey(0.18, 0.85);

// The spacing value goes into the attributed text together with the string, so the frame must be
// wide enough for the spaced-out text.
std::shared_ptr<Label> makeLabel(const Rect& frame, const std::string& text, const Font& font, const Color& color,
                                 TextAlignment alignment = TextAlignment::Centre, double spacing = 0) {
    auto l = std::make_shared<Label>(frame);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setAttributedText({text, spacing, std::nullopt, std::nullopt});
    return l;
}

// The top bar: graphite with a lit lower edge.
class TopBar : public View {
public:
    using View::View;
    // The bar is drawn top to bottom from lighter to darker grey, then closed with two one-point
    // lines. For a 64-point bar, the light edge is at y 63 and a dark line sits at y 62 above it.
    void draw(Canvas& canvas, const Rect&) override {
        const Rect b = bounds();
        canvas.fillLinearGradient(b, 0, Color::grey(0.17), Color::grey(0.07), {0.5, 0}, {0.5, 1});
        canvas.fillRect({0, b.maxY() - 1, b.width(), 1}, Color::grey(0.32));
        canvas.fillRect({0, b.maxY() - 2, b.width(), 1}, Color::black().withAlpha(0.6));
    }
};

// The program display: a recessed amber-on-black readout.
class ReadoutWindow : public View {
public:
    using View::View;
    // The layers are an outer near-black rounded rectangle, a brown-to-black gradient inset by 2,
    // and a one-point outline. The outline is inset by half a point so its stroke falls inside the
    // bounds.
    void draw(Canvas& canvas, const Rect&) override {
        const Rect b = bounds();
        canvas.fillRoundedRect(b, 6, Color::grey(0.02));
        canvas.fillLinearGradient(b.inset(2, 2), 5, Color::fromRgb255(36, 22, 6), Color::fromRgb255(12, 8, 3), {0.5, 0}, {0.5, 1});
        canvas.strokeRoundedRect(b.inset(0.5, 0.5), 6, 1, Color::grey(0.30));
        // Glass highlight over the top half.
        canvas.fillRoundedRect({b.x() + 3, b.y() + 3, b.width() - 6, b.height() / 2 - 3}, 4, Color::white().withAlpha(0.05));
    }
};

// An engraved caption on the panel: the text centred with a hairline rule either side.
class Caption : public View {
public:
    Caption(const Rect& frame, std::string caption) : View(frame), mCaption(std::move(caption)) {
        setUserInteractionEnabled(false);
    }
    void draw(Canvas& canvas, const Rect&) override {
        const Rect b = bounds();
        const Font font("HelveticaNeue-Bold", 11);
        // The width is measured with the same 2.5 spacing used when drawing, so each rule stops 10
        // points short of the text.
        const double textW = gfx::measureText(mCaption, font, 2.5).width;
        const double y = b.midY();
        const double gap = textW / 2 + 10;
        // There are two segments: from minX+6 to midX-gap, and from midX+gap to maxX-6. Example:
        // width 271 and text 80 give gap 50, so the rules run 6–85.5 and 185.5–265.
        for (double x0 : {b.minX() + 6, b.midX() + gap}) {
            const double x1 = x0 == b.minX() + 6 ? b.midX() - gap : b.maxX() - 6;
            // Text too wide for its caption leaves a segment empty; that segment is skipped rather
            // than drawn backwards.
            if (x1 <= x0) continue;
            canvas.strokeLine({x0, y + 1}, {x1, y + 1}, 1, Color::white().withAlpha(0.6));
            canvas.strokeLine({x0, y}, {x1, y}, 1, kEngraving.withAlpha(0.5));
        }
        TextStyle style{font, Color::white().withAlpha(0.55), TextAlignment::Centre, gfx::VerticalAlignment::Centre, 2.5};
        // The pale copy is drawn one point lower first and the dark copy goes over it, which gives
        // the engraved look. The same pair of strokes is used for the rules.
        canvas.drawText(mCaption, b.offset(0, 1), style);
        style.color = kEngraving;
        canvas.drawText(mCaption, b, style);
    }

private:
    std::string mCaption;
};

// A keyboard strip below the panel (the playable keyboards come later).
class KeyboardStrip : public View {
public:
    using View::View;
    void draw(Canvas& canvas, const Rect&) override {
        const Rect b = bounds();
        canvas.fillRect(b, Color::grey(0.05));
        // Felt strip.
        canvas.fillLinearGradient({0, 0, b.width(), 10}, 0, Color::fromRgb255(90, 14, 14), Color::fromRgb255(50, 6, 6), {0.5, 0}, {0.5, 1});
        const int whites = 21;
        // The 21 white keys share the width after an 18-point margin on each side, and each key is
        // drawn one point narrower to leave a gap.
        const double keyW = (b.width() - 36) / whites, top = 10, h = b.height() - top - 4;
        const double x0 = 18;
        for (int i = 0; i < whites; ++i) {
            const Rect k{x0 + keyW * i + 0.5, top, keyW - 1, h};
            canvas.fillLinearGradient(k, 3, Color::grey(0.99), Color::grey(0.86), {0.5, 0}, {0.5, 1});
            canvas.fillRect({k.x(), k.maxY() - 6, k.width(), 6}, Color::grey(0.78));
        }
        // In each seven-white octave, a black key follows whites 0, 1, 3, 4 and 5, and none
        // follows 2 or 6; three octaves use all 21 whites.
        static const int kBlackAfter[] = {0, 1, 3, 4, 5};  // white keys followed by a black one
        for (int octave = 0; octave < 3; ++octave)
            for (int w : kBlackAfter) {
                // The centre lies on the boundary between white w and white w+1. Example: octave 1
                // with w 3 gives x0 + 11·keyW. The key is 0.6 white keys wide and 62% of their
                // height.
                const double cx = x0 + keyW * (octave * 7 + w + 1);
                const Rect k{cx - keyW * 0.3, top, keyW * 0.6, h * 0.62};
                canvas.drawShadow(k, 2, Color::black(), 0.5, {1.5, 2}, 2);
                canvas.fillLinearGradient(k, 2, Color::grey(0.22), Color::grey(0.04), {0.5, 0}, {0.5, 1});
                canvas.fillRoundedRect({k.x() + 2, k.maxY() - 9, k.width() - 4, 6}, 2, Color::grey(0.28));
            }
        // The shadow band is drawn after the keys so it lies over their top edge.
        canvas.fillRect({0, top, b.width(), 3}, Color::black().withAlpha(0.35));
    }
};

}  // namespace

// ---- MasterFader ----

MasterFader::MasterFader(const Rect& frame) : Control(frame) {}

// Travel is the height minus the thumb, using 46 when the image has no height, and never less than
// 1 so valueForThumbTop never divides by zero. Example: 256 − 46 = 210.
double MasterFader::travel() const {
    const Size thumb = gfx::imageNamed(kThumbImage).size();
    const double th = thumb.height > 0 ? thumb.height : 46;
    return std::max(1.0, bounds().height() - th);
}

Rect MasterFader::thumbFrame() const {
    Size thumb = gfx::imageNamed(kThumbImage).size();
    if (thumb.isEmpty()) thumb = {36, 46};
    // Value 1 puts the thumb's top at 0 and value 0 puts it at the full travel. The fallback size
    // 36×46 matches the 46 in travel.
    const double top = (1.0 - mValue) * travel();
    return {bounds().midX() - thumb.width / 2, top, thumb.width, thumb.height};
}

// This is the inverse of thumbFrame, clamped to 0–1. Example: y 105 with travel 210 gives 0.5.
double MasterFader::valueForThumbTop(double y) const { return std::clamp(1.0 - y / travel(), 0.0, 1.0); }

// Sends no action, so values set from the host never echo back to it; an unchanged value skips the
// redraw.
void MasterFader::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value == mValue) return;
    mValue = value;
    setNeedsDisplay();
}

// For user input: ValueChanged is sent only when the clamped value actually differs, so dragging
// beyond either end sends nothing more.
void MasterFader::change(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value == mValue) return;
    setValue(value);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

bool MasterFader::beginTracking(Touch& touch, const Event&) {
    const Point p = touch.locationInView(this);
    Rect thumb = thumbFrame();
    // The thumb's hit area is widened by 6 points above and below.
    if (!thumb.inset(0, -6).contains(p)) {
        // A touch on the track brings the thumb's middle under the finger.
        change(valueForThumbTop(p.y - thumb.height() / 2));
        thumb = thumbFrame();
    }
    // The grab offset keeps the point touched on the thumb under the finger for the rest of the
    // drag.
    mGrabOffset = p.y - thumb.y();
    return true;
}

bool MasterFader::continueTracking(Touch& touch, const Event&) {
    change(valueForThumbTop(touch.locationInView(this).y - mGrabOffset));
    return true;
}

void MasterFader::draw(Canvas& canvas, const Rect&) {
    const Rect b = bounds();
    const gfx::Image track = gfx::imageNamed(kTrackImage);
    // Without a track image, the track is 40 points wide; in every case it is stretched to the
    // full height.
    const Size ts = track.isEmpty() ? Size{40, b.height()} : track.size();
    canvas.drawImage(kTrackImage, {b.midX() - ts.width / 2, 0, ts.width, b.height()});
    const Rect thumb = thumbFrame();
    canvas.drawShadow(thumb.inset(3, 4), 3, Color::black(), 0.55, {2, 4}, 4);
    // A missing thumb image falls back to a grey rounded rectangle with the same frame, so hit
    // testing and drawing still agree.
    if (!canvas.drawImage(kThumbImage, thumb)) canvas.fillRoundedRect(thumb, 3, Color::grey(0.2));
    if (isHighlighted()) canvas.fillRoundedRect(thumb.inset(2, 2), 3, kOrange.withAlpha(0.12));
}

// ---- FirstScreenController ----

FirstScreenController::FirstScreenController(SynthHost* host, std::function<std::string()> programName,
                                             std::function<std::string()> bankName)
    : mHost(host), mProgramName(std::move(programName)), mBankName(std::move(bankName)) {}

// Removes the observer that loadView registered with this.
FirstScreenController::~FirstScreenController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void FirstScreenController::loadView() {
    const Screen& screen = Screen::main();
    auto root = std::make_shared<View>(Rect::ofSize(screen.size));
    root->setBackgroundColor(Color::grey(0.05));
    root->setClipsToBounds(true);

    // Everything is laid out on the tablet's design canvas, scaled to fit the screen.
    auto canvas = std::make_shared<View>(Rect{0, 0, kDesignWidth, kDesignHeight});
    // The smaller ratio keeps the whole design canvas visible, leaving empty bands along the other
    // axis.
    const double fit = std::min(screen.size.width / kDesignWidth, screen.size.height / kDesignHeight);
    canvas->setCenter({screen.size.width / 2, screen.size.height / 2});
    canvas->setTransform(AffineTransform::scaling(fit, fit));
    root->addSubview(canvas);

    // Top bar.
    auto bar = std::make_shared<TopBar>(Rect{0, 0, kDesignWidth, 64});
    canvas->addSubview(bar);
    // A readout window with its small printed title; returns the label that shows the value.
    auto addReadout = [&bar](const Rect& frame, const char* title) {
        auto box = std::make_shared<ReadoutWindow>(frame);
        bar->addSubview(box);
        box->addSubview(makeLabel({10, 3, 60, 14}, title, Font("HelveticaNeue-Bold", 8), kAmber.withAlpha(0.55),
                                  TextAlignment::Left, 1.5));
        auto value = makeLabel({10, 13, frame.width() - 20, 26}, "", Font("Courier-Bold", 17), kAmber,
                               TextAlignment::Centre, 0.5);
        box->addSubview(value);
        return value;
    };
    mBank = addReadout(Rect{34, 11, 180, 42}, "BANK");
    mProgram = addReadout(Rect{342, 11, 340, 42}, "PROGRAM");
    auto power = std::make_shared<ImageView>("Veldrin_Power_LED_On");
    power->setFrame({958, 12, 28, 28});
    bar->addSubview(power);
    bar->addSubview(makeLabel({942, 42, 60, 12}, "POWER", Font("HelveticaNeue-Bold", 8), Color::grey(0.6),
                              TextAlignment::Centre, 1.5));

    // Panel body with the sections the pages will fill.
    auto body = std::make_shared<ImageView>(Rect{0, 64, kDesignWidth, 530});
    body->setImage("Veldrin_Main_Body_Background");
    body->setUserInteractionEnabled(true);  // it holds the controls
    canvas->addSubview(body);
    // The panel's three framed areas hold the sections the pages will fill; their knobs show
    // where the controls go.
    struct Section {
        const char* caption;
        Rect area;  // caption on top, knobs and their names below
        int knobs;
        // This holds at most four names, so knobs must not exceed 4.
        const char* labels[4];
    };
    const Section sections[] = {
        {"OSCILLATORS", {42, 84, 271, 120}, 4, {"WAVE", "PITCH", "DETUNE", "MIX"}},
        {"MODULATION", {42, 300, 271, 120}, 4, {"RATE", "DEPTH", "SHAPE", "DELAY"}},
        {"FILTER", {332, 84, 284, 120}, 3, {"CUTOFF", "RESO", "ENV AMT"}},
        {"EFFECTS", {332, 300, 284, 120}, 4, {"DRIVE", "CHORUS", "DELAY", "REVERB"}},
        {"ENVELOPE", {635, 84, 205, 120}, 3, {"ATTACK", "DECAY", "RELEASE"}},
        {"AMPLIFIER", {635, 300, 205, 120}, 3, {"VELOCITY", "GLIDE", "PAN"}},
    };
    for (const Section& s : sections) {
        body->addSubview(std::make_shared<Caption>(Rect{s.area.x(), s.area.y(), s.area.width(), 16}, s.caption));
        // Knobs are centred in equal slots. Example: width 271 with 4 knobs gives a step of 67.75,
        // so the first centre is at 42 + 33.875.
        const double step = s.area.width() / s.knobs;
        for (int k = 0; k < s.knobs; ++k) {
            const double cx = s.area.x() + step * (k + 0.5);
            auto knob = std::make_shared<ImageView>(Rect{cx - 28, s.area.y() + 30, 56, 56});
            // This picks one of 44 frames (10–53) from a vertical strip of 56-point frames, varied
            // by knob and section. Example: OSCILLATORS has x+y = 126; k 0 gives frame 48 and k 1
            // gives frame 21.
            const int pattern = 10 + (k * 17 + int(s.area.x() + s.area.y())) % 44;
            knob->setImage("Veldrin_Knob", Rect{0, 56.0 * pattern, 56, 56});
            body->addSubview(knob);
            body->addSubview(makeLabel({cx - 40, s.area.y() + 94, 80, 14}, s.labels[k], Font("HelveticaNeue-Bold", 9.5),
                                       kEngraving, TextAlignment::Centre, 1.2));
        }
    }

    // Master section: the working fader.
    body->addSubview(std::make_shared<Caption>(Rect{846, 84, 136, 16}, "MASTER"));
    // A height of 256 with a 46-point thumb gives a travel of 210.
    mFader = std::make_shared<MasterFader>(Rect{896, 116, 40, 256});
    mFader->setTag(kFaderTag);
    body->addSubview(mFader);
    body->addSubview(makeLabel({856, 382, 120, 14}, "LEVEL", Font("HelveticaNeue-Bold", 10), kEngraving,
                               TextAlignment::Centre, 2));
    auto levelBox = std::make_shared<ReadoutWindow>(Rect{876, 404, 80, 30});
    body->addSubview(levelBox);
    mLevel = makeLabel({0, 0, 80, 30}, "", Font("Courier-Bold", 16), kAmber, TextAlignment::Centre);
    levelBox->addSubview(mLevel);
    for (int i = 0; i <= 10; i += 2) {
        // The 23 is half the thumb height, so each mark lines up with the thumb's middle at value
        // i/10. Example: i 10 gives 139 and i 0 gives 349.
        const double y = 116 + 23 + (256 - 46) * (1.0 - i / 10.0);
        body->addSubview(makeLabel({860, y - 6, 30, 12}, std::to_string(i), Font("HelveticaNeue-Bold", 8.5), kEngraving,
                                   TextAlignment::Right));
    }

    // Both closures hold a weak pointer so they do not keep the controller alive. weak_from_this
    // requires the controller to be owned by a shared_ptr.
    std::weak_ptr<ViewController> weak = weak_from_this();
    mFader->addAction(
        [weak](Control& c, const Event*) {
            auto self = std::static_pointer_cast<FirstScreenController>(weak.lock());
            if (!self) return;
            // The cast relies on this action being added only to the fader.
            const double v = static_cast<MasterFader&>(c).value();
            // With no host, only the readout follows the fader.
            if (self->mHost) self->mHost->setParameter(kMasterLevelParameter, float(v));
            self->showLevel(v);
        },
        ControlEvent::ValueChanged);

    // Keyboard strip.
    canvas->addSubview(std::make_shared<KeyboardStrip>(Rect{0, 594, kDesignWidth, 174}));

    // Follow the parameter when it changes elsewhere (MIDI, program changes).
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kQZEventPluginParameterUpdated, [weak](const platform::Notification& n) {
            auto self = std::static_pointer_cast<FirstScreenController>(weak.lock());
            if (!self) return;
            // A notification with no index, or with the master level index, refreshes the screen;
            // other parameters are ignored.
            const auto id = n.userInfo.integer(kQZEventInfoParameterIndex);
            if (!id || *id == kMasterLevelParameter) self->refresh();
        });
    setView(root);
    // This runs after mFader, mLevel and the readouts exist, so the first frame already shows the
    // host's values.
    refresh();
}

void FirstScreenController::viewWillAppear(bool) { refresh(); }

void FirstScreenController::showLevel(double value) {
    char text[16];
    // The 0–1 value is shown on the 0–10 scale of the marks. Example: 0.5 gives "5.0".
    std::snprintf(text, sizeof text, "%.1f", value * 10.0);
    mLevel->setText(text);
}

void FirstScreenController::refresh() {
    if (!mFader) return;
    // While the finger drags, the host's value is not pulled, so the thumb does not fight the
    // finger. setValue sends no action, so this never writes back to the host.
    if (mHost && !mFader->isTracking()) mFader->setValue(mHost->getParameter(kMasterLevelParameter));
    showLevel(mFader->value());
    if (mProgramName) mProgram->setText(mProgramName());
    if (mBankName) mBank->setText(mBankName());
}

}  // namespace window
