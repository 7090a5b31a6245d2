/*
 * Builds one panel cell from a layout record. init places the cell at the record's point with zero
 * size; initParams then picks a control by parts type, makes it mKnob (type 20 gets a picture
 * instead) and resizes the cell to it. For ids under 1000, the parameter catalogue sets the
 * formatter and resolution; ids from 1000 get a linear 0..max formatter. hitTest hands touches in
 * the widened tappable rect to mKnob. Step-lane cells open a parameter pop-up whose choice goes to
 * the synth host, and a long press on a type 16 button toggles it and posts a notification.
 */
#include "ui/panel/ParameterDisplay.h"

#include "ui/panel/PanelFormatters.h"
#include "ui/panel/PanelSkin.h"
#include "ui/panel/PartsPoss.h"
#include "ui/panel/bodyViewController.h"

#include "engine/ParameterCatalogue.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "ui/controls/AnimeButton.h"
#include "ui/controls/AnimeFader.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/KnobValueFormatter.h"
#include "ui/controls/StringView.h"
#include "ui/controls/partsBase.h"

#if __has_include("ui/controls/RotaryKnob.h")
#include "ui/controls/RotaryKnob.h"
#define PANEL_HAVE_ROTARY_KNOB 1
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace platform::ui;

namespace {

bool isPhone() { return !isPadIdiom(); }

// The record's image elements as text (numbers written as numbers).
std::vector<std::string> imagesOf(const PartsPoss& r) {
    // Numbers are written with %g, so 83 becomes "83" and 0.5 becomes "0.5", which elementFloat
    // can read back.
    std::vector<std::string> out;
    out.reserve(r.images().size());
    for (const auto& e : r.images()) {
        if (e.isString()) {
            out.push_back(e.text());
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", e.doubleValue());
            out.push_back(buf);
        }
    }
    return out;
}

// An index past the end gives 0, as does text that strtof cannot parse; elementInt truncates, so
// "3.7" gives 3.
float elementFloat(const std::vector<std::string>& images, std::size_t i) {
    return i < images.size() ? std::strtof(images[i].c_str(), nullptr) : 0.0f;
}
int elementInt(const std::vector<std::string>& images, std::size_t i) { return int(elementFloat(images, i)); }

const Color kTextRed = Color::fromRgb255(225, 0, 0);
// The step lanes' displays write their small names brighter, to read at 3:1 on the dark glass
// even at one pixel a point.
const Color kLaneRed = Color::fromRgb255(255, 48, 32);

// The arpeggiator's step count ("Arp Step Number", 1..16).
constexpr int kArpStepCountId = 86;

}  // namespace

ParameterDisplay::ParameterDisplay() = default;
ParameterDisplay::~ParameterDisplay() = default;

// initParams runs only after make_shared has given the cell an owner, because types 16 and 18 call
// shared_from_this in it.
std::shared_ptr<ParameterDisplay> ParameterDisplay::init(const PartsPoss& record) {
    auto cell = std::make_shared<ParameterDisplay>();
    cell->setFrame({record.x(), record.y(), 0, 0});
    cell->initParams(record);
    return cell;
}

// Skins 0 and 3 keep the names unchanged. Otherwise, a name containing "_Slider" but not
// "_Slider_Switch" gets "_Rev2" for skin 2 and "_Rev1" for any other skin, so "Env_Slider" with
// skin 2 becomes "Env_Slider_Rev2".
std::vector<std::string> ParameterDisplay::checkSliderForImage(const std::vector<std::string>& images, int skin) {
    if (skin == 0 || skin == 3) return images;
    const std::string suffix = skin == 2 ? "_Rev2" : "_Rev1";
    std::vector<std::string> out;
    out.reserve(images.size());
    for (const auto& s : images) {
        if (s.find("_Slider_Switch") != std::string::npos || s.find("_Slider") == std::string::npos)
            out.push_back(s);
        else
            out.push_back(s + suffix);
    }
    return out;
}

// Takes the size from the first non-empty name; if every name is empty, the result is 0×0.
Size ParameterDisplay::sizeFromImages(const std::vector<std::string>& images) {
    for (const auto& s : images)
        if (!s.empty()) return platform::gfx::imageNamed(s).size();
    return {0, 0};
}

// On a phone each side is divided by three, so a 90×249 image gives 30×83.
Size ParameterDisplay::reviseSizeFromImages(const std::vector<std::string>& images) {
    Size s = sizeFromImages(images);
    if (isPhone()) s = {s.width / 3, s.height / 3};
    return s;
}

// mTappableInsets is set only for types 15 and 16, with negative values that widen the rect by e
// on every side.
Rect ParameterDisplay::getTappableRect() const { return bounds().inset(mTappableInsets); }

// A touch inside the tappable rect goes to mKnob even outside the control's own frame, but only
// while the cell is shown, at least 0.01 opaque and interactive.
View* ParameterDisplay::hitTest(Point p, const Event* event) {
    if (mKnob && !isHidden() && alpha() >= 0.01 && isUserInteractionEnabled() && getTappableRect().contains(p))
        return mKnob.get();
    return View::hitTest(p, event);
}

// The label sits directly under the control's frame; initParams hides it later.
void ParameterDisplay::makeTitle(double width) {
    if (!mKnob) return;
    const Rect f = mKnob->frame();
    mTitle = std::make_shared<Label>(Rect{f.minX(), f.maxY(), width, 20});
    mTitle->setFont(Font("AvenirNextCondensed-Regular", 12));
    mTitle->setTextAlignment(TextAlignment::Centre);
    mTitle->setTextColor(Color::grey(0.94));
    addSubview(mTitle);
}

// Shared by the plain fader types: the value is set on touch-up, and a sideways flick moves it by
// 15.
void ParameterDisplay::setUpFader(const Rect& r, const std::vector<std::string>& images, bool invert) {
    auto f = std::make_shared<JRVFader>(r, images);
    f->setInverted(invert);
    f->setValueUpByTouchUp(true);
    f->setValueAddByRLFlick(15);
    mKnob = f;
    addSubview(f);
    makeTitle(100);
}

void ParameterDisplay::initParams(const PartsPoss& record) {
    mType = record.partsType();
    // Uses the program's stored skin, not panel_skin::current(), to pick slider image names.
    const std::vector<std::string> images = checkSliderForImage(imagesOf(record), panel_skin::programSkin());
    // id can be replaced below for tempo-synchronised faders; the final id becomes the tag and
    // picks the formatter.
    int id = record.index();
    const bool pad = isPadIdiom();

    switch (mType) {
        case 1: {
#if PANEL_HAVE_ROTARY_KNOB
            const double w = bounds().width();
            auto k = std::make_shared<RotaryKnob>(Rect{0, 0, w, w});
            k->setKnobInsets({8, 8, 8, 8});
            k->setKnobColor(Color::fromRgb255(240, 69, 17));
            k->setKnobBackgroundColor(Color::grey(0.1));
            k->setHoleRadius(0.3 * w);
            mKnob = k;
            addSubview(k);
            makeTitle(w);
#endif
            break;
        }
        case 2:
        case 8: {
            auto f = std::make_shared<JRVFader>(Rect{0, 0, 30, mType == 2 ? 83.0 : 78.0}, images);
            f->setValueAddByRLFlick(id == kArpStepCountId ? 15 : 4);
            // The arpeggiator's step count is a step fader of the panel: a tap or a click sets the
            // count under the pointer, as one sets a step of the step panel.
            if (id == kArpStepCountId) f->setValueSetByTap(true);
            if (mType == 2) f->setGearRatio(0.65f);
            // Tempo-synchronised faders: the switch's stored value picks the free or the
            // synchronised parameter, and the inversion of the synchronised one.
            if (images.size() >= 4) {
                const int switchId = elementInt(images, 1);
                SynthHost* host = bodyViewController::host();
                const float sw = host ? host->getParameter(switchId) : 0.0f;
                if (sw >= 0.5f) {
                    id = elementInt(images, 3);
                    f->setInverted(images.size() >= 5 && elementFloat(images, 4) != 0.0f);
                } else {
                    id = elementInt(images, 2);
                    f->setInverted(false);
                }
            }
            mKnob = f;
            addSubview(f);
            makeTitle(30);
            break;
        }
        case 3: setUpFader({0, 0, 30, 11}, images, true); break;
        case 4: setUpFader({0, 0, 30, 11}, images, false); break;
        case 5: setUpFader({0, 0, 30, 27}, images, true); break;
        case 6: setUpFader({0, 0, 30, 20}, images, true); break;
        case 7: setUpFader({0, 0, 30, 82}, images, false); break;
        case 9: setUpFader({0, 0, 22, 15}, images, true); break;
        case 10: setUpFader({0, 0, 22, 15}, images, false); break;
        case 11: setUpFader({0, 0, 30, 38}, images, true); break;
        case 12: setUpFader({0, 0, 30, 28}, images, true); break;
        case 13: setUpFader({0, 0, 30, 57}, images, false); break;
        case 14: {
            // The height comes from the first image, thirded on a phone; a flick step of 1 is set
            // only when there are three or more elements.
            auto f = std::make_shared<AnimeFader>(Rect{0, 0, 30, reviseSizeFromImages(images).height}, images);
            if (images.size() >= 3) f->setValueAddByRLFlick(1);
            mKnob = f;
            addSubview(f);
            makeTitle(100);
            break;
        }
        case 15:
        case 16: {
            const Size s = sizeFromImages(images);
            // Type 15 widens its tappable area by element 2 (0 if that element is missing); type
            // 16 widens it by 5 on iPad and 2 otherwise. The insets are kept on both the button
            // and the cell, so the cell's hitTest uses them too.
            const double e = mType == 15 ? (images.size() >= 3 ? elementFloat(images, 2) : 0.0) : (pad ? 5.0 : 2.0);
            const EdgeInsets insets{-e, -e, -e, -e};
            auto b = std::make_shared<AnimeButton>(Rect{0, 0, s.width, s.height}, images);
            b->setTappableInsets(insets);
            mTappableInsets = insets;
            if (mType == 16) {
                b->setOnOnly(true);
                // A press of 0.75 s fires once, at Began. The weak pointer keeps the button's
                // recognizer from holding its parent cell alive.
                auto press = std::make_shared<LongPressGestureRecognizer>();
                press->setMinimumPressDuration(0.75);
                std::weak_ptr<View> weakSelf = shared_from_this();
                press->addTarget(weakSelf, [weakSelf](GestureRecognizer& g) {
                    if (g.state() != GestureRecognizer::State::Began) return;
                    if (auto self = weakSelf.lock()) static_cast<ParameterDisplay&>(*self).longpressArgParamBtn();
                });
                b->addGestureRecognizer(press);
            }
            mKnob = b;
            addSubview(b);
            makeTitle(100);
            break;
        }
        case 17: {
            const Size s = sizeFromImages(images);
            auto b = std::make_shared<PushAnimeButton>(Rect{0, 0, s.width, s.height}, images, pad ? 9 : 6);
            b->setNoMinus(id != 4);
            mKnob = b;
            addSubview(b);
            makeTitle(100);
            break;
        }
        case 18: {
            // Elements: width, height, font size, spacing, an optional up/down flag and optional
            // fixed text. With fewer than four, no control is made, and the cell stays at zero
            // size without a formatter.
            if (images.size() < 4) break;
            double w = elementFloat(images, 0), h = elementFloat(images, 1), fs = elementFloat(images, 2);
            const double spacing = elementFloat(images, 3);
            const bool updown = images.size() >= 5 && elementFloat(images, 4) != 0.0f;
            const std::string fixed = images.size() >= 6 ? images[5] : std::string();
            // Thirded on a phone, like reviseSizeFromImages.
            if (isPhone()) {
                w /= 3;
                h /= 3;
                fs /= 3;
            }
            // Step-lane cells (1009 and 90..93) use the brighter kLaneRed.
            const bool lane = id == 1009 || (id >= 90 && id <= 93);
            auto t = std::make_shared<StringView>(Rect{0, 0, w, h}, "Courier", float(fs), lane ? kLaneRed : kTextRed);
            t->textLabel()->setTextAlignment(TextAlignment::Left);
            t->setUpdownEdit(updown);
            t->setSpacing(float(spacing));
            // 1009 shows the fixed text from element 5, 67 and 68 change by flicks, and the others
            // start blank.
            if (id == 1009) {
                t->textLabel()->setText(fixed);
                t->textLabel()->setFontSpacing(spacing);
            } else if (id == 67 || id == 68) {
                t->setValueAddByRLFlick(true);
            } else {
                t->textLabel()->setText("");
            }
            // Lane cells 90..93 open the parameter pop-up on a touch that ends inside them.
            if (id >= 90 && id <= 93) {
                std::weak_ptr<View> weakSelf = shared_from_this();
                t->addAction([weakSelf](Control& c, const Event*) {
                    if (auto self = weakSelf.lock())
                        static_cast<ParameterDisplay&>(*self).touchedParameter123(static_cast<partsBase&>(c));
                }, platform::ui::ControlEvent::TouchUpInside);
            }
            mKnob = t;
            addSubview(t);
            break;
        }
        case 19: {
            // Requires a positive width and height in elements 1 and 2; otherwise there is no
            // control.
            if (images.empty() || elementInt(images, 1) <= 0 || elementInt(images, 2) <= 0) break;
            const double w = elementInt(images, 1), h = elementInt(images, 2);
            auto f = std::make_shared<AnimeFaderOnePic>(Rect{0, 0, w, h}, Size{w, h}, "Veldrin_Wheel");
            mKnob = f;
            addSubview(f);
            break;
        }
        case 20: {
            // The picture comes from element 0 and sets the cell's size; without mKnob, the setup
            // below stops after the tag.
            mPicture = std::make_shared<ImageView>(images.empty() ? std::string() : images[0]);
            mPicture->setUserInteractionEnabled(false);
            addSubview(mPicture);
            const Rect f = frame();
            setFrame({f.minX(), f.minY(), mPicture->bounds().width(), mPicture->bounds().height()});
            break;
        }
        default: break;
    }

    // The tag is set even when no control was made.
    setTag(id);
    if (mTitle) mTitle->setHidden(true);
    if (!mKnob) return;
    const Rect f = frame();
    setFrame({f.minX(), f.minY(), mKnob->bounds().width(), mKnob->bounds().height()});
    mKnob->setTag(id);
    // Catalogue ids: named values get a names formatter, 234, 246 and 266 get dry/wet, and the
    // rest are linear; numSteps sets the resolution.
    if (id < 1000) {
        const ParameterDescription& d = *vex::GetParameterDescription(id);
        std::shared_ptr<KnobValueFormatter> formatter;
        using panel_formatters::Kind;
        if (d.valueNames) formatter = panel_formatters::make(Kind::ValueNames, d);
        else if (id == 234 || id == 246 || id == 266) formatter = panel_formatters::make(Kind::DryWet, d);
        else formatter = panel_formatters::make(Kind::Linear, d);
        mKnob->setFormatter(formatter);
        mKnob->valueLabel()->setText("");
        mKnob->setMinValue(0);
        mKnob->setKnobResolution(d.numSteps);
        mKnob->setTag(id);
        if (mTitle) mTitle->setText(d.name);
    } else {
        // Panel ids: max is 1, or 64 for 1010 and 1011, or 128 for 1012. pitch is max+1, so 1012
        // has 129 steps over 0..128 and starts at 64.
        float max = 1;
        if (id == 1010 || id == 1011) max = 64;
        if (id == 1012) max = 128;
        const int pitch = int(max + 1.0f);
        mKnob->setFormatter(panel_formatters::linear(0.0f, max, pitch, nullptr));
        if (id == 1012) mKnob->setValue(64);
        mKnob->valueLabel()->setText("");
        mKnob->setMinValue(0);
        mKnob->setKnobResolution(pitch);
        mKnob->setTag(id);
        if (mTitle) mTitle->setText("");
    }
}

// The pop-up is anchored on the touched control and keyed by its tag. The delegate pointer shares
// ownership with the cell, so the pop-up keeps the cell alive while it holds it.
void ParameterDisplay::touchedParameter123(partsBase& control) {
    auto self = std::static_pointer_cast<ParameterDisplay>(shared_from_this());
    std::shared_ptr<View> anchor = control.sharedFromThis();
    mPopView = PopUpForParamSelect::init(anchor, nullptr, control.tag(), false);
    if (mPopView)
        mPopView->setDelegate(std::shared_ptr<PopUpForParamSelectDelegate>(self, static_cast<PopUpForParamSelectDelegate*>(this)));
}

// The chosen step is scaled by numSteps−1−minValue: with 5 steps and a minimum of 0, value 2 is
// sent as 0.5. A range of 0 or less sends nothing.
void ParameterDisplay::selectedPopUp(PopUpForParamSelect&, int32_t parameter, float value) {
    const ParameterDescription& d = *vex::GetParameterDescription(parameter);
    const int steps = d.numSteps - 1 - int(d.minValue);
    if (steps <= 0) return;
    if (SynthHost* host = bodyViewController::host()) host->setParameter(parameter, value / float(steps));
}

void ParameterDisplay::closePopUp() {
    if (mPopView) mPopView->close();
    mPopView.reset();
}

// An on-only button is always set to 1; others toggle. The notification carries the button as
// "view" and has no sender.
void ParameterDisplay::longpressArgParamBtn() {
    if (!mKnob) return;
    auto* b = dynamic_cast<AnimeButton*>(mKnob.get());
    if (!b) return;
    const int next = b->onOnly() ? 1 : (b->value() ? 0 : 1);
    b->changeValue(next);
    platform::UserInfo info;
    info.set("view", platform::ObjectRef::borrowed(static_cast<partsBase*>(b)));
    platform::NotificationCenter::defaultCenter().post("NotificationOfLongpressedArpSelectBtn", nullptr, info);
}
