/*
 * Runs a performance keyboard strip that sits at the bottom of a scaled design canvas. It also
 * runs two larger screens that slide up over the root view: an XY-pad screen, and a big-keyboard
 * screen that exists only when performance::isPad() holds. Touches on the keyboards, pads and
 * wheels become MIDI bytes sent through performance::sendMidi, or are passed on to mPlexo.
 * mKeyOrPadMode records which screen is showing, and mCanvas (set by setFrame) gives the scale,
 * left edge and bottom edge used to place the screens. viewDidLoad builds every view, setFrame
 * places them, and viewWillAppear adds the screens to the root view and registers the
 * notifications that drive octave, scale chooser, mode and skin.
 */
#include "ui/performance/Y3KeyboardViewController.h"

#include "engine/ParameterCatalogue.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Window.h"
#include "scale/ScaleHost.h"
#include "scale/ScaleHostEventListener.h"
#include "ui/panel/bodyViewController.h"
#include "ui/performance/PerformanceShared.h"
#include "ui/performance/Y3ScaleChooserViewController.h"
#include "ui/panel/ViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <cstdlib>

using namespace platform::ui;

namespace {

// Tags that tell the two pads apart, also pads of a screen that was replaced while a finger was
// still on it.
constexpr int kParameterPadTag = 600;
// The pad touch callbacks route on these tags: kParameterPadTag goes to the parameter pad, and any
// other tag goes to the pitch pad.
constexpr int kPitchPadTag = 601;

// The controller's view: asks the controller to place its keyboard at every layout pass.
class StripView : public View {
public:
    // loadView sets this with a weak pointer to the controller, so the view does not keep its
    // controller alive.
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

// Text colour of the scale display on the XY-pad screen.
const Color kScaleRed = Color::fromRgb255(225, 0, 0);

// Builds a 180x10 label. A vertical label is rotated by -pi/2 so it reads upwards, and is centred
// on the frame's centre, so a 10x180 frame holds it exactly. Right alignment puts the text at the
// pad's corner end. It takes no touches, so touches reach the pad below.
std::shared_ptr<Label> axisLabel(const Rect& frame, bool vertical) {
    auto label = std::make_shared<Label>(Rect{0, 0, 180, 10});
    label->setFont(Font("HelveticaNeue-Bold", 10));
    label->setAlpha(0.6);
    label->setTextColor(Color::grey(0.83));
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(TextAlignment::Right);
    label->setUserInteractionEnabled(false);
    if (vertical) {
        label->setTransform(AffineTransform::rotation(-std::numbers::pi / 2));
        label->setCenter(frame.centre());
    } else {
        label->setFrame(frame);
    }
    return label;
}

// A button that switches between an "Off" and an "On" picture by its selected state.
std::shared_ptr<Button> switchButton(const Rect& frame, const std::string& off, const std::string& on) {
    // Highlighted shows the off picture and Selected|Highlighted shows the on picture, so pressing
    // the button never changes its picture; only the selected state does.
    auto b = std::make_shared<Button>(Button::Type::Custom, frame);
    b->setBackgroundImage(off, ControlState::Normal);
    b->setBackgroundImage(on, ControlState::Selected);
    b->setBackgroundImage(off, ControlState::Highlighted);
    b->setBackgroundImage(on, ControlState::Selected | ControlState::Highlighted);
    b->setAdjustsImageWhenHighlighted(false);
    return b;
}

// Replaces only the first "%@". For example, ("A_%@_B", "On") gives "A_On_B". A pattern without
// "%@" comes back unchanged.
std::string format(const std::string& pattern, const char* value) {
    std::string s = pattern;
    const auto at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, value);
    return s;
}

}  // namespace

// Design-point sizes for the two layouts, chosen by performance::isPad(). The strip's width is
// also the canvas width that setFrame divides by.
Size Y3KeyboardViewController::stripSize() { return performance::isPad() ? Size{1024, 194} : Size{736, 75}; }
Size Y3KeyboardViewController::padScreenSize() { return performance::isPad() ? Size{1024, 310} : Size{736, 382}; }
Size Y3KeyboardViewController::canvasSize() { return performance::isPad() ? Size{1024, 768} : Size{736, 414}; }

// The skin number is read at construction; updateSkinChange compares incoming numbers against it.
Y3KeyboardViewController::Y3KeyboardViewController() { mSkinNo = performance::currentSkinNo(); }

// The screens live on the root view, not on this controller's view, so they are taken off here;
// otherwise they would stay on screen. The observers go as well, in case viewDidDisappear never
// ran.
Y3KeyboardViewController::~Y3KeyboardViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (mPlexoBackground) mPlexoBackground->removeFromSuperview();
    if (mBigKeyBackground) mBigKeyBackground->removeFromSuperview();
}

// Requires the controller to be owned by a shared_ptr; shared_from_this throws otherwise.
// Delegates and weak captures all come from here.
std::shared_ptr<Y3KeyboardViewController> Y3KeyboardViewController::self() {
    return std::static_pointer_cast<Y3KeyboardViewController>(shared_from_this());
}

// The ScaleHost is held as a raw pointer and shared with mPlexo. Keyboards take mScale when they
// are built, so it must be set before viewDidLoad for them to get it.
void Y3KeyboardViewController::setScale(ScaleHost* scale) {
    mScale = scale;
    mPlexo.setScale(scale);
}

// Prefers mRootView. Otherwise it uses the parent's view if that is loaded. With neither, it
// returns null, and putOnRootView and the slides then do nothing.
std::shared_ptr<View> Y3KeyboardViewController::rootView() const {
    if (auto root = mRootView.lock()) return root;
    if (ViewController* parent = parentViewController(); parent && parent->isViewLoaded()) return parent->view();
    return nullptr;
}

// Before setFrame has recorded a canvas, this is the factor that fits the canvas into the main
// screen. For example, a 1366x1024 screen with a 1024x768 canvas gives min(1.334, 1.333) = 1.333.
double Y3KeyboardViewController::canvasFactor() const {
    if (mCanvas) return mCanvas->scale;
    const Size screen = Screen::main().size;
    const Size canvas = canvasSize();
    return std::min(screen.width / canvas.width, screen.height / canvas.height);
}

double Y3KeyboardViewController::canvasLeft() const { return mCanvas ? mCanvas->left : 0; }

// Without a recorded canvas, the canvas is taken to start at the screen's top, so its bottom is
// height times factor. For example, 768 * 1.333 = 1024.
double Y3KeyboardViewController::canvasBottom() const {
    if (mCanvas) return mCanvas->bottom;
    return canvasSize().height * canvasFactor();
}

// Scales the screen by the canvas factor and sizes its frame to match. For example, a 1024x310
// screen at f = 1.333 becomes about 1365x413; with a canvas bottom of 1024 it sits at y ≈ 611.
// When out, it waits at the root view's bottom edge instead.
void Y3KeyboardViewController::placeScreen(View& screen, Size size, bool out) {
    // A slide still under way would carry on to the old place; the screen goes to its new one now.
    Animator::removeAnimations(screen);
    const double f = canvasFactor();
    const double w = size.width * f, h = size.height * f;
    auto root = rootView();
    const double y = out && root ? root->bounds().maxY() : canvasBottom() - h;
    // The move happens without animation, so a re-layout never shows as a slide.
    View::performWithoutAnimation([&] {
        screen.setTransform(AffineTransform::scaling(f, f));
        screen.setFrame({canvasLeft(), y, w, h});
    });
}

void Y3KeyboardViewController::placeScreens() {
    // A screen that slid out waits below the window's bottom edge; the one showing, and one hidden
    // at once, sit on the canvas's bottom edge.
    if (mPlexoBackground)
        placeScreen(*mPlexoBackground, padScreenSize(), mKeyOrPadMode != kModeXYPad && !mPlexoBackground->isHidden());
    if (mBigKeyBackground)
        placeScreen(*mBigKeyBackground, kBigKeyboardScreenSize,
                    mKeyOrPadMode != kModeBigKeyboard && !mBigKeyBackground->isHidden());
}

// Skin-specific image name from the performance helper, for the current mSkinNo.
std::string Y3KeyboardViewController::imageNameBySkinNo(const std::string& name) const {
    return performance::imageNameBySkinNo(name, mSkinNo);
}

// ---- view life cycle ------------------------------------------------------------------------

void Y3KeyboardViewController::loadView() {
    // The strip view starts at stripSize. Each of its layout passes calls viewWillLayoutSubviews
    // through a weak pointer.
    auto v = std::make_shared<StripView>();
    v->setFrame(Rect::ofSize(stripSize()));
    std::weak_ptr<Y3KeyboardViewController> weak = self();
    v->onLayout = [weak] {
        if (auto c = weak.lock()) c->viewWillLayoutSubviews();
    };
    setView(v);
}

// Order matters: mPlexo gets its delegate, then the strip, the big keyboard (pad only) and the
// XY-pad screen are built, and updateMode shows the strip and hides both screens. The screens
// reach the root view only in viewWillAppear.
void Y3KeyboardViewController::viewDidLoad() {
    mPlexo.setDelegate(std::static_pointer_cast<Y3PlexoDelegate>(self()));
    view()->setBackgroundColor(Color::clear());
    mKeyboardBackground = makeKeyView();
    if (performance::isPad()) mBigKeyBackground = setBigkeyboard();
    mPlexoBackground = setupPlexoPadView();
    updateMode();
}

// Resizes the strip and records the canvas from the frame. For example, a frame 1365.3 wide over a
// 1024-point strip gives scale 1.333, with left = frame.x and bottom = frame.maxY. Both screens
// are then placed again.
void Y3KeyboardViewController::setFrame(const Rect& frame) {
    view()->setFrame(frame);
    if (mKeyboardBackground) mKeyboardBackground->setFrame(view()->bounds());
    // The strip is the bottom of the fitted canvas: its scale, its left edge and its bottom edge
    // are the canvas's, and the two screens are laid out in the same canvas.
    const double width = stripSize().width;
    // A zero width would record a zero scale, so nothing is recorded or placed then.
    if (frame.width() > 0 && width > 0) {
        mCanvas = CanvasPlace{frame.width() / width, frame.x(), frame.maxY()};
        placeScreens();
    }
    // An open chooser is placed again with the presentations; the top bar it keeps clear of may
    // stand elsewhere in the window now.
    if (auto* shown = dynamic_cast<NavigationController*>(presentedViewController());
        shown && shown->popoverPresentationController() &&
        dynamic_cast<Y3ScaleChooserViewController*>(shown->topViewController()))
        keepChooserClearOfTopBar(*shown->popoverPresentationController());
}

Rect Y3KeyboardViewController::keyboardViewFrame() const {
    const Rect b = const_cast<Y3KeyboardViewController*>(this)->view()->bounds();
    const double h = b.height();
    if (performance::isPad()) return {h * 36.5 / 194, b.y(), b.width() - h * 72 / 194, h};
    return {h / 3, b.y(), b.width() - 2 * h / 3, h};
}

void Y3KeyboardViewController::viewWillLayoutSubviews() {
    if (mKeyboardView) mKeyboardView->setFrame(keyboardViewFrame());
    if (mKeyboardViewPhone) {
        mKeyboardViewPhone->setFrame(keyboardViewFrame());
        // The phone keyboard rebuilds its views after every frame change.
        mKeyboardViewPhone->setupViews();
    }
}

void Y3KeyboardViewController::viewWillAppear(bool) {
    // mObserving keeps the observers from being added twice across appearances; viewDidDisappear
    // clears it.
    if (!mObserving) {
        auto& centre = platform::NotificationCenter::defaultCenter();
        std::weak_ptr<Y3KeyboardViewController> weak = self();
        centre.addObserver(this, tesk::y3app::scale::ScaleScaleChangedNotification, [weak](const platform::Notification&) {
            if (auto c = weak.lock()) c->updatePlexoUI();
        });
        centre.addObserver(this, performance::kNotificationOfChangedOctave, [weak](const platform::Notification& n) {
            // Only the sign reaches addOctave, so either value moves exactly one octave; "minus"
            // counts by presence, whatever its value.
            if (auto c = weak.lock()) c->addOctave(n.userInfo.contains("minus") ? -7 : 7);
        });
        centre.addObserver(this, performance::kNotificationOfPushedScaleButton, [weak](const platform::Notification& n) {
            auto c = weak.lock();
            if (!c) return;
            // The button itself, when the panel names it, else its rectangle in the window.
            if (View* button = n.userInfo.object<View>("view"); button && button->window()) {
                c->scaleViewPut(button->sharedFromThis(), button->bounds());
                return;
            }
            const auto text = n.userInfo.string("viewRect");
            // A missing or unparsable rectangle opens no chooser.
            if (const auto rect = parseRect(text.value_or(""))) c->scaleViewPut(*rect);
        });
        centre.addObserver(this, performance::kNotificationOfChangeKeyOrPadMode, [weak](const platform::Notification& n) {
            auto c = weak.lock();
            if (!c) return;
            // A notification without a "mode" is ignored.
            if (const auto mode = n.userInfo.integer("mode")) c->changeKeyOrPadByMode(static_cast<int32_t>(*mode));
        });
        centre.addObserver(this, performance::kNotificationOfChangedSkinNo, [weak](const platform::Notification& n) {
            // A missing "skin" counts as skin 0.
            if (auto c = weak.lock()) c->updateSkinChange(static_cast<int32_t>(n.userInfo.integer("skin").value_or(0)));
        });
        mObserving = true;
    }
    // Screens already in a superview are left alone, so repeated appearances never add them twice.
    if (mPlexoBackground && !mPlexoBackground->superview()) putOnRootView(mPlexoBackground);
    if (mBigKeyBackground && !mBigKeyBackground->superview()) putOnRootView(mBigKeyBackground);
}

void Y3KeyboardViewController::viewDidDisappear(bool) {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Lets the next viewWillAppear register the observers again.
    mObserving = false;
}

void Y3KeyboardViewController::putOnRootView(const std::shared_ptr<View>& screen) {
    if (auto root = rootView()) root->addSubview(screen);
}

// Returns what currently takes the key or pad touches: the big keyboard screen, or both XY pads,
// or else the strip. It returns an empty list when the view is not loaded.
std::vector<std::shared_ptr<View>> Y3KeyboardViewController::getKeyOrPadViews() const {
    if (mKeyOrPadMode == kModeBigKeyboard && mBigKeyBackground) return {mBigKeyBackground};
    if (mKeyOrPadMode == kModeXYPad && mPlexo0 && mPlexo1) return {mPlexo0, mPlexo1};
    if (!isViewLoaded()) return {};
    return {const_cast<Y3KeyboardViewController*>(this)->view()};
}

// ---- the keyboard strip ---------------------------------------------------------------------

std::shared_ptr<ImageView> Y3KeyboardViewController::makeKeyView() {
    // Builds a strip covering the view's bounds and adds it to the view. On pad it holds a
    // KeyboardControlView that starts at calcBottomKey; on phone it holds a ScaledKeyboardPad over
    // mScale. Each call replaces the pointer in mKeyboardView or mKeyboardViewPhone.
    auto strip = std::make_shared<ImageView>(view()->bounds());
    if (performance::isPad()) strip->setImage("Veldrin_Keyboard_Background");
    strip->setUserInteractionEnabled(true);
    view()->addSubview(strip);
    if (performance::isPad()) {
        auto keyboard = std::make_shared<KeyboardControlView>(keyboardViewFrame());
        keyboard->setDelegate(std::static_pointer_cast<KeyboardControlViewDelegate>(self()));
        strip->addSubview(keyboard);
        keyboard->setBottomKey(calcBottomKey());
        mKeyboardView = keyboard;
    } else {
        auto keyboard = std::make_shared<ScaledKeyboardPad>(keyboardViewFrame(), mScale);
        keyboard->reloadKeyboardAnimated(false);
        keyboard->setDelegate(std::static_pointer_cast<ScaledKeyboardPadDelegate>(self()));
        strip->addSubview(keyboard);
        mKeyboardViewPhone = keyboard;
    }
    return strip;
}

// Shows the strip and its keyboard and hides both screens; mKeyOrPadMode is left as it is.
void Y3KeyboardViewController::updateMode() {
    if (mKeyboardBackground) mKeyboardBackground->setHidden(false);
    if (mKeyboardView) mKeyboardView->setHidden(false);
    if (mKeyboardViewPhone) mKeyboardViewPhone->setHidden(false);
    if (mPlexoBackground) mPlexoBackground->setHidden(true);
    if (mBigKeyBackground) mBigKeyBackground->setHidden(true);
}

// ---- MIDI -----------------------------------------------------------------------------------

int32_t Y3KeyboardViewController::currentMidiCh() { return performance::currentMidiChannel(); }

void Y3KeyboardViewController::sendMidiPacket(const uint8_t* bytes, std::size_t size) { performance::sendMidi(bytes, size); }

// Builds a three-byte note message. For example, channel 2, note 60 and velocity 100 give 0x92
// 0x3C 0x64. Note off uses 0x80 with velocity 0. The channel is ORed in as it is, so the status
// byte is right for channels 0 to 15.
void Y3KeyboardViewController::sendNote(bool on, int32_t note, int32_t velocity) {
    const uint8_t c = static_cast<uint8_t>(currentMidiCh());
    const uint8_t bytes[3] = {static_cast<uint8_t>((on ? 0x90 : 0x80) | c), static_cast<uint8_t>(note & 0x7F),
                              static_cast<uint8_t>(on ? (velocity & 0x7F) : 0)};
    sendMidiPacket(bytes, 3);
}

void Y3KeyboardViewController::midiPitchbend(int32_t bend) {
    // The bend is clamped to -8192..8191 and shifted to 0..16383. The low 7 bits are sent first,
    // then the high 7 bits. For example, bend 0 gives 8192, sent as 0x00 0x40.
    const int32_t v = std::clamp(bend, -8192, 8191) + 8192;
    const uint8_t bytes[3] = {static_cast<uint8_t>(0xE0 | currentMidiCh()), static_cast<uint8_t>(v & 0x7F),
                              static_cast<uint8_t>((v >> 7) & 0x7F)};
    sendMidiPacket(bytes, 3);
}

void Y3KeyboardViewController::midiModulation(int32_t value) {
    // Controller 1 (modulation), with the value clamped to 0..127.
    const uint8_t bytes[3] = {static_cast<uint8_t>(0xB0 | currentMidiCh()), 1,
                              static_cast<uint8_t>(std::clamp(value, 0, 127))};
    sendMidiPacket(bytes, 3);
}

// The piano strip and the Plexo play at a fixed velocity of 100.
void Y3KeyboardViewController::noteOn(KeyboardControlView&, int32_t note) { sendNote(true, note, 100); }
void Y3KeyboardViewController::noteOff(KeyboardControlView&, int32_t note) { sendNote(false, note, 0); }
void Y3KeyboardViewController::noteOn(Y3Plexo&, int32_t note) { sendNote(true, note, 100); }
void Y3KeyboardViewController::noteOff(Y3Plexo&, int32_t note) { sendNote(false, note, 0); }
// The timestamp is not used; notes go out at once.
void Y3KeyboardViewController::scaledKeyboardNoteOn(ScaledKeyboardPad&, int32_t note, int32_t velocity, uint64_t) {
    sendNote(true, note, velocity);
}
void Y3KeyboardViewController::scaledKeyboardNoteOff(ScaledKeyboardPad&, int32_t note, uint64_t) {
    sendNote(false, note, 0);
}

// ---- octave ---------------------------------------------------------------------------------

int32_t Y3KeyboardViewController::getKeyboardPosition() const {
    // The keyboard position counts white keys: octave * 7. Without a scale it uses octave 4, so
    // position 28, clamped to the keyboard's offset range.
    const int32_t octave = mScale ? mScale->octavePosition() : 4;
    return std::clamp(octave * 7, keyboardOffsetMinimum(), keyboardOffsetMaximum());
}

void Y3KeyboardViewController::setKeyboardPosition(int32_t position) {
    position = std::clamp(position, keyboardOffsetMinimum(), keyboardOffsetMaximum());
    // Integer division back to an octave; a position such as 34 becomes octave 4.
    if (mScale) mScale->setOctavePosition(position / 7);
}

// p % 7 picks the white key within the octave and p / 7 gives the octave. For example, p = 28
// gives kWhite[0] + 4 * 12 = 48.
int32_t Y3KeyboardViewController::calcBottomKey() const {
    static constexpr int32_t kWhite[7] = {0, 2, 4, 5, 7, 9, 11};
    const int32_t p = getKeyboardPosition();
    return kWhite[p % 7] + (p / 7) * 12;
}

// Only the sign of direction counts, so the octave buttons' tags (-1, +1) and the notification's
// ±7 each move one octave. Every keyboard that exists is then redrawn.
void Y3KeyboardViewController::addOctave(int32_t direction) {
    const int32_t p = getKeyboardPosition();
    setKeyboardPosition(direction < 0 ? p - 7 : p + 7);
    if (mKeyboardView) mKeyboardView->setBottomKey(calcBottomKey());
    if (mKeyboardViewPhone) mKeyboardViewPhone->updateDisplay();
    if (mKeyboardViewBigKey) mKeyboardViewBigKey->updateDisplay();
}

// ---- modes ----------------------------------------------------------------------------------

void Y3KeyboardViewController::changeKeyOrPadByMode(int32_t mode) {
    // Going back to the keyboard slides the open screen down; it stays unhidden below the window's
    // bottom edge. Going to a screen hides the other one at once and slides the new one up. Asking
    // for the current mode moves nothing.
    const int32_t before = mKeyOrPadMode;
    if (mode == kModeKeyboard) {
        if (before == kModeXYPad && mPlexoBackground) additionalViewMoveInOut(*mPlexoBackground, false);
        if (before == kModeBigKeyboard && mBigKeyBackground) additionalViewMoveInOut(*mBigKeyBackground, false);
    } else if (mode == kModeXYPad && before != kModeXYPad) {
        if (before == kModeBigKeyboard && mBigKeyBackground) mBigKeyBackground->setHidden(true);
        // The XY-pad screen's labels and buttons are brought up to date before it slides in.
        updatePlexoUI();
        if (mPlexoBackground) {
            additionalViewMoveInOut(*mPlexoBackground, true);
            mPlexoBackground->setHidden(false);
        }
    } else if (mode == kModeBigKeyboard && before != kModeBigKeyboard && mBigKeyBackground) {
        if (before == kModeXYPad && mPlexoBackground) mPlexoBackground->setHidden(true);
        additionalViewMoveInOut(*mBigKeyBackground, true);
        mBigKeyBackground->setHidden(false);
    }
    // The mode is stored in every case, even when no branch ran.
    mKeyOrPadMode = mode;
}

// Keeps the screen's x and size. Sliding in jumps the screen to the window's bottom edge without
// animation, then animates it up. Sliding out animates it down to that edge. Without a root view
// it does nothing.
void Y3KeyboardViewController::additionalViewMoveInOut(View& screen, bool in) {
    auto root = rootView();
    if (!root) return;
    const double bottom = root->bounds().maxY();
    Rect f = screen.frame();
    if (in) {
        // Up from below the window's bottom edge to the canvas's bottom edge (the same edge when
        // the canvas fills the window's height).
        const double top = std::min(bottom, canvasBottom()) - f.height();
        View::performWithoutAnimation([&] { screen.setFrame({f.x(), bottom, f.width(), f.height()}); });
        View::animate(kSlideDuration, [&] { screen.setFrame({f.x(), top, f.width(), f.height()}); });
    } else {
        View::animate(kSlideDuration, [&] { screen.setFrame({f.x(), bottom, f.width(), f.height()}); });
    }
}

void Y3KeyboardViewController::pushedClosePlexoOrBigkeyboard() {
    changeKeyOrPadByMode(kModeKeyboard);
    // Posted after the mode change, so the screen is already on its way out.
    platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfClosedPadOrKey);
}

// ---- scale chooser --------------------------------------------------------------------------

std::optional<Rect> Y3KeyboardViewController::parseRect(const std::string& text) {
    // Four numbers, separated by braces, commas and spaces only.
    std::vector<double> values;
    // strtod also takes signs and exponents. Any other character makes end equal p, so the text is
    // refused. For example, "{{10, 20}, {30, 40}}" gives x 10, y 20, width 30, height 40.
    const char* p = text.c_str();
    while (*p) {
        if (*p == '{' || *p == '}' || *p == ',' || *p == ' ') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod can read "inf" and "nan", so values that are not finite are refused here.
        if (end == p || !std::isfinite(v)) return std::nullopt;
        values.push_back(v);
        p = end;
    }
    // Exactly four numbers, with no negative width or height.
    if (values.size() != 4 || values[2] < 0 || values[3] < 0) return std::nullopt;
    return Rect{values[0], values[1], values[2], values[3]};
}

void Y3KeyboardViewController::scaleViewPut(const Rect& rect) {
    // The strip lies on the canvas: the rectangle in its coordinates is in design points and
    // stays where the canvas draws it.
    auto strip = view();
    // A null source view means the rectangle is in window coordinates; it is converted into the
    // strip's coordinates.
    scaleViewPut(strip, strip->convertRectFromView(rect, nullptr));
}

// Wraps a new scale chooser in a navigation controller and presents it as a popover that points
// down at the source rectangle, with this controller as the popover's delegate. A null source
// presents nothing.
void Y3KeyboardViewController::scaleViewPut(const std::shared_ptr<View>& source, const Rect& rect) {
    if (!source) return;
    auto chooser = std::make_shared<Y3ScaleChooserViewController>();
    chooser->setScale(mScale);
    chooser->view()->setFrame(Rect::ofSize(chooser->preferredContentSize()));
    auto navigation = std::make_shared<NavigationController>(chooser);
    navigation->setPreferredContentSize(chooser->preferredContentSize());
    navigation->navigationBar().setBarTintColor(Color::grey(33.0 / 255.0));
    navigation->setModalPresentationStyle(ModalPresentationStyle::Popover);
    if (auto* popover = navigation->popoverPresentationController()) {
        popover->setBackgroundColor(Color::grey(33.0 / 255.0));
        popover->setDelegate(std::static_pointer_cast<PopoverDelegate>(self()));
        // Placed through the presentation like every popover: anchored on its source in design
        // points, so every resize of the window places it again.
        popover->setSourceView(source);
        popover->setSourceRect(rect);
        popover->setPermittedArrowDirections(ArrowDown);
        // A window with less room than the chooser asks for gets whole rows of it.
        popover->setContentHeightFitter([](double room) {
            const double bar = NavigationBar::kHeight;
            return bar + Y3ScaleChooserViewController::wholeRowsHeight(room - bar);
        });
        keepChooserClearOfTopBar(*popover);
    }
    present(navigation, true);
}

void Y3KeyboardViewController::keepChooserClearOfTopBar(PopoverPresentationController& popover) {
    // The chooser opens upwards from the surface: it keeps clear of the top bar, whose program and
    // page buttons stay in view. Margins are design points from the window's edges; the bar's
    // frame is in window points, the canvas's scale turns it into design points.
    auto* canvas = ::ViewController::getInstance();
    // The test !(scale > 0) also rejects NaN, so the margins stay as they are without a usable
    // canvas or header.
    if (!canvas || !canvas->headerViewController() || !(canvas->baseScreenScale() > 0)) return;
    // For example, a header bottom at 80 window points over a scale of 1.333 gives 60 design
    // points, so the top margin becomes max(kMargin, 64).
    const double barBottom = canvas->headerViewController()->view()->frame().maxY() / canvas->baseScreenScale();
    EdgeInsets margins = popover.layoutMargins();
    margins.top = std::max(PopoverPresentationController::kMargin, barBottom + 4);
    popover.setLayoutMargins(margins);
}

// ---- skin -----------------------------------------------------------------------------------

void Y3KeyboardViewController::updateSkinChange(int32_t skin) {
    // The same skin again rebuilds nothing.
    if (skin == mSkinNo) return;
    mSkinNo = skin;
    // The big keyboard exists only on pad. The strip and the XY-pad screen are rebuilt on every
    // skin change.
    if (performance::isPad()) updateBigkeyboard();
    fadeInPadKey();
    updatePlexopad();
}

void Y3KeyboardViewController::postChangedKeyView() {
    platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfChangedKeyView);
}

// Builds a new strip through makeKeyView, which also replaces the keyboard pointers. The new strip
// starts one width to the right and slides into place over the old one. The old strip stops taking
// touches and is removed when the slide ends, after which the change is posted.
void Y3KeyboardViewController::fadeInPadKey() {
    auto old = mKeyboardBackground;
    const std::optional<int32_t> shownBottom =
        mKeyboardView ? std::optional<int32_t>(mKeyboardView->bottomNote()) : std::nullopt;
    auto strip = makeKeyView();
    // The new piano shows the notes the old one showed: at the ends of the octave range the
    // bottom key the position asks for is one the piano refuses.
    if (mKeyboardView && shownBottom) mKeyboardView->setBottomKey(*shownBottom);
    const Rect place = strip->frame();
    strip->setFrame(place.offset(place.width(), 0));
    if (old) old->setUserInteractionEnabled(false);
    mKeyboardBackground = strip;
    std::weak_ptr<Y3KeyboardViewController> weak = self();
    std::weak_ptr<ImageView> oldWeak = old;
    View::animate(kReskinDuration, [&] { strip->setFrame(place); }, [weak, oldWeak](bool) {
        if (auto o = oldWeak.lock()) o->removeFromSuperview();
        if (auto c = weak.lock()) c->postChangedKeyView();
    });
}

// The new screen takes the old one's frame. In XY mode it slides in from the right over the old
// screen; otherwise it stays hidden and the old one goes at once. setupPlexoPadView has already
// pointed the pads, labels and button lists at the new screen.
void Y3KeyboardViewController::updatePlexopad() {
    auto old = mPlexoBackground;
    if (!old) return;
    const Rect r = old->frame();
    auto screen = setupPlexoPadView();
    putOnRootView(screen);
    mPlexoBackground = screen;
    if (mKeyOrPadMode == kModeXYPad) {
        screen->setFrame(r.offset(r.width(), 0));
        screen->setHidden(false);
        updatePlexoUI();
        std::weak_ptr<Y3KeyboardViewController> weak = self();
        std::weak_ptr<ImageView> oldWeak = old;
        View::animate(kReskinDuration, [&] { screen->setFrame(r); }, [weak, oldWeak](bool) {
            if (auto o = oldWeak.lock()) o->removeFromSuperview();
            if (auto c = weak.lock()) c->postChangedKeyView();
        });
    } else {
        screen->setFrame(r);
        screen->setHidden(true);
        old->removeFromSuperview();
    }
}

// Same swap as the XY-pad screen. setBigkeyboard has already replaced mKeyboardViewBigKey and the
// wheels, and the old screen stops taking touches while the new one slides in.
void Y3KeyboardViewController::updateBigkeyboard() {
    auto old = mBigKeyBackground;
    if (!old) return;
    const Rect r = old->frame();
    auto screen = setBigkeyboard();
    putOnRootView(screen);
    mBigKeyBackground = screen;
    if (mKeyOrPadMode == kModeBigKeyboard) {
        old->setUserInteractionEnabled(false);
        screen->setFrame(r.offset(r.width(), 0));
        std::weak_ptr<Y3KeyboardViewController> weak = self();
        std::weak_ptr<ImageView> oldWeak = old;
        View::animate(kReskinDuration, [&] { screen->setFrame(r); }, [weak, oldWeak](bool) {
            if (auto o = oldWeak.lock()) o->removeFromSuperview();
            if (auto c = weak.lock()) c->postChangedKeyView();
        });
    } else {
        screen->setFrame(r);
        screen->setHidden(true);
        old->removeFromSuperview();
    }
}

// ---- the big keyboard screen ----------------------------------------------------------------

std::shared_ptr<ImageView> Y3KeyboardViewController::setBigkeyboard() {
    // The screen is built at its design size and placed on the canvas's bottom edge. Attaching it
    // to the root view is left to the caller.
    auto screen = std::make_shared<ImageView>(Rect::ofSize(kBigKeyboardScreenSize));
    screen->setImage(imageNameBySkinNo("Veldrin_Large_Keyboard_Background"));
    screen->setUserInteractionEnabled(true);
    auto keyboard = std::make_shared<ScaledKeyboardPad>(Rect{96, 58, 914, 252}, mScale);
    screen->addSubview(keyboard);
    keyboard->reloadKeyboardAnimated(false);
    keyboard->setDelegate(std::static_pointer_cast<ScaledKeyboardPadDelegate>(self()));
    mKeyboardViewBigKey = keyboard;
    placeScreen(*screen, kBigKeyboardScreenSize, false);

    std::weak_ptr<Y3KeyboardViewController> weak = self();
    mBigKeyClose = std::make_shared<Button>(Button::Type::Custom, Rect{990, 12, 25, 25});
    mBigKeyClose->setBackgroundImage(imageNameBySkinNo("Veldrin_Close_Button"));
    mBigKeyClose->addAction([weak](Control&, const Event*) {
        if (auto c = weak.lock()) c->pushedClosePlexoOrBigkeyboard();
    }, ControlEvent::TouchUpInside);
    screen->addSubview(mBigKeyClose);
    auto octave = [&](const Rect& frame, const char* name, int tag) {
        auto b = std::make_shared<Button>(Button::Type::Custom, frame);
        b->setBackgroundImage(std::string("Veldrin_Octave_") + name + "_Button_Off", ControlState::Normal);
        b->setBackgroundImage(std::string("Veldrin_Octave_") + name + "_Button_On", ControlState::Highlighted);
        b->setAdjustsImageWhenHighlighted(false);
        b->setTag(tag);
        b->addAction([weak](Control& sender, const Event*) {
            // The tags -1 and +1 set the direction for addOctave.
            if (auto c = weak.lock()) c->addOctave(sender.tag());
        }, ControlEvent::TouchUpInside);
        screen->addSubview(b);
        return b;
    };
    mOctaveDown = octave({434, 20, 72, 25}, "Down", -1);
    mOctaveUp = octave({518, 20, 72, 25}, "Up", 1);
    // The wheels: pitch bend (springs back to the centre) and vibrato (stays where it is left).
    auto wheel = [&](double x, float minimum, float maximum, bool springs) {
        auto w = std::make_shared<ModWheelControl>(kWheelFrame.offset(x - kWheelFrame.x(), 0));
        w->setImageEdgeInsets({25, 0, 25, 0});
        w->setMinimum(minimum);
        w->setMaximum(maximum);
        w->setRevertValueWhenTouchEnded(springs);
        screen->addSubview(w);
        return w;
    };
    // Both wheels behave as the panel's: the bend wheel's -64..64 are the panel's wheel positions
    // 0..128 (its dead zone and scaling included), and the vibrato wheel has one position per
    // value of its parameter.
    mPitchBendWheel = wheel(kWheelFrame.x(), -64, 64, true);
    mPitchBendWheel->addAction([](Control& c, const Event*) {
        const auto v = static_cast<int>(static_cast<ModWheelControl&>(c).value());
        // The wheel's -64..64 become positions 0..128 for pitchBendMessage, on the current MIDI
        // channel.
        const auto message = pitchBendMessage(v + 64, static_cast<uint8_t>(currentMidiCh()));
        sendMidiPacket(message.data(), message.size());
    }, ControlEvent::ValueChanged);
    // One wheel position per parameter step, with at least one. For example, 11 steps give
    // positions 0..10; a stored value of 0.32 shows as position 3, and position 3 writes back 0.3.
    const float vibratoTop = float(std::max(1, vex::GetParameterDescription(kVibratoParameter)->numSteps - 1));
    mVibratoWheel = wheel(kWheelFrame.x() + kWheelSpacing, 0, vibratoTop, false);
    if (SynthHost* host = Y3Plexo::host())
        mVibratoWheel->setValue(std::nearbyint(host->getParameter(kVibratoParameter) * vibratoTop));
    mVibratoWheel->addAction([vibratoTop](Control& c, const Event*) {
        if (SynthHost* host = Y3Plexo::host())
            host->setParameter(kVibratoParameter, static_cast<ModWheelControl&>(c).value() / vibratoTop);
    }, ControlEvent::ValueChanged);
    return screen;
}

// ---- the XY-pad screen ----------------------------------------------------------------------

Rect Y3KeyboardViewController::plexoPadFrame(int32_t pad) {
    // Pad 0 is the left pad; any other index gives the right one.
    if (performance::isPad()) return pad == 0 ? Rect{156, 45, 343, 241} : Rect{526, 45, 343, 241};
    return pad == 0 ? Rect{27, 48, 330, 221} : Rect{379, 48, 329, 221};
}

Rect Y3KeyboardViewController::scaleModeButtonFrame(int32_t i) {
    // A 2x2 grid: i % 2 picks the column and i / 2 the row, with coordinates halved by integer
    // division. For example, i = 3 gives x = 1918 / 2 = 959 and y = 493 / 2 = 246. On phone the
    // buttons sit in one row, 49.5 points apart.
    if (performance::isPad())
        return {double((1796 + 122 * (i % 2)) / 2), double((380 + 113 * (i / 2)) / 2), 35, 35};
    return {383.5 + 49.5 * i, 318, 38, 40};
}

Rect Y3KeyboardViewController::assignModeButtonFrame(int32_t i) {
    // The same 2x2 grid as the voice buttons, on the screen's left side.
    if (performance::isPad()) return {double((60 + 122 * (i % 2)) / 2), double((380 + 113 * (i / 2)) / 2), 35, 35};
    return {165.5 + 49.5 * i, 318, 38, 40};
}

std::string Y3KeyboardViewController::getParameterName(int32_t id) {
    // -1 marks an unassigned axis.
    if (id == -1) return "Off";
    return vex::GetParameterDescription(id)->name;
}

// Builds the whole XY-pad screen at its design size on the canvas's bottom edge. The button lists
// are cleared first and the member pointers are reassigned, so a rebuild leaves them pointing only
// at the new screen.
std::shared_ptr<ImageView> Y3KeyboardViewController::setupPlexoPadView() {
    const bool pad = performance::isPad();
    const Size size = padScreenSize();
    auto screen = std::make_shared<ImageView>(Rect::ofSize(size));
    screen->setImage(imageNameBySkinNo(pad ? "Veldrin_Plexo_Pad_Background" : "Veldrin_Plexo_Pad_Background_iPhone"));
    screen->setUserInteractionEnabled(true);
    placeScreen(*screen, size, false);
    mAssignModeSws.clear();
    mScaleModeSws.clear();
    std::weak_ptr<Y3KeyboardViewController> weak = self();

    // The scale display and the button over it.
    const Rect lcd = pad ? Rect{900, 85, 92, 22} : Rect{593, 322, 118, 30};
    mScaleLcd = std::make_shared<Label>(lcd);
    mScaleLcd->setFont(Font("Courier", pad ? 13 : 14));
    mScaleLcd->setTextColor(kScaleRed);
    mScaleLcd->setBackgroundColor(Color::clear());
    mScaleLcd->setTextAlignment(TextAlignment::Centre);
    mScaleLcd->setAdjustsFontSizeToFitWidth(true, 0.6);
    mScaleLcd->setUserInteractionEnabled(false);
    screen->addSubview(mScaleLcd);
    // The touch area reaches 5 points past the display on each side and reacts on touch down.
    mScaleButton = std::make_shared<Button>(Button::Type::Custom, lcd.inset(-5, -5));
    mScaleButton->addAction([weak](Control&, const Event*) {
        if (auto c = weak.lock()) c->scaleLabelPushed();
    }, ControlEvent::TouchDown);
    screen->addSubview(mScaleButton);

    auto makePad = [&](int32_t which, const char* xText, const char* yText) {
        const Rect frame = plexoPadFrame(which);
        auto p = std::make_shared<PlexoControlView>(frame, mSkinNo);
        p->setTag(which == 0 ? kParameterPadTag : kPitchPadTag);
        if (!pad) p->updateLayer([](LayerStyle& l) { l.cornerRadius = 3; });
        p->setDelegate(std::static_pointer_cast<PlexoControlViewDelegate>(self()));
        screen->addSubview(p);
        auto x = axisLabel({frame.maxX() - 187, frame.maxY() - 17, 180, 10}, false);
        auto y = axisLabel({frame.minX() + 7, frame.minY() + 7, 10, 180}, true);
        x->setText(xText);
        y->setText(yText);
        screen->addSubview(x);
        screen->addSubview(y);
        return std::tuple{p, x, y};
    };
    // The pitch pad's axis labels are fixed. The parameter pad's labels are set by updatePlexoUI
    // for its mode.
    std::tie(mPlexo1, mPad1X, mPad1Y) = makePad(1, "PITCH", "VARIATION");
    std::tie(mPlexo0, mPad0X, mPad0Y) = makePad(0, "", "");

    static const char* const kVoice[4] = {"Veldrin_Mono_Button_%@", "Veldrin_2Poly_Button_%@", "Veldrin_3Poly_Button_%@",
                                          "Veldrin_4Poly_Button_%@"};
    static const char* const kMode[4] = {"Veldrin_HoldMode_Button_%@", "Veldrin_AssignMode_Button_%@",
                                         "Veldrin_OscMode_Button_%@", "Veldrin_FilterMode_Button_%@"};
    const std::string phoneWhite = "Veldrin_Plexo_White_Button_%@_iPhone";
    for (int32_t i = 0; i < 4; ++i) {
        // On phone all four buttons share one white picture.
        const std::string name = pad ? kVoice[i] : phoneWhite;
        auto b = switchButton(scaleModeButtonFrame(i), format(name, "Off"), format(name, "On"));
        b->setImageEdgeInsets({3, 3, 3, 3});
        // Tags 1..4 are voice counts, compared with mScale->voiceCount() in updatePlexoUI.
        b->setTag(i + 1);
        b->addAction([weak](Control& sender, const Event*) {
            if (auto c = weak.lock()) c->scaleModeChanged(sender);
        }, ControlEvent::TouchDown);
        screen->addSubview(b);
        mScaleModeSws.push_back(b);
    }
    for (int32_t i = 0; i < 4; ++i) {
        const std::string name = pad ? kMode[i] : phoneWhite;
        auto b = switchButton(assignModeButtonFrame(i), format(name, "Off"), format(name, "On"));
        b->setImageEdgeInsets({3, 3, 3, 3});
        // Tag 0 toggles hold; tags 1..3 are parameter pad modes, compared with paramPadMode().
        b->setTag(i);
        b->addAction([weak](Control& sender, const Event*) {
            if (auto c = weak.lock()) c->paramAssignModeChanged(sender);
        }, ControlEvent::TouchDown);
        screen->addSubview(b);
        mAssignModeSws.push_back(b);
    }

    const std::string assignOff = pad ? "Veldrin_AssignX_Button_Off" : "Veldrin_Plexo_Black_Button_Off_iPhone";
    const std::string assignOn = pad ? "Veldrin_AssignX_Button_On" : "Veldrin_Plexo_Black_Button_On_iPhone";
    auto assign = [&](const Rect& frame, bool isX) {
        auto b = switchButton(frame, assignOff, assignOn);
        // A disabled assign button shows its on picture, darkened.
        b->setBackgroundImage(darken(assignOn), ControlState::Disabled);
        b->addAction([weak, isX](Control&, const Event*) {
            auto c = weak.lock();
            if (!c) return;
            if (isX)
                c->xAssignButtonPushed();
            else
                c->yAssignButtonPushed();
        }, ControlEvent::TouchDown);
        screen->addSubview(b);
        return b;
    };
    auto lamp = [&](const Rect& frame, const char* off, const char* on) {
        auto led = std::make_shared<ImageView>(frame);
        led->setImage(off);
        // The lamp shows its on picture when highlighted; updatePlexoUI highlights it while an
        // axis has a parameter.
        led->setHighlightedImage(on);
        led->setUserInteractionEnabled(false);
        screen->addSubview(led);
        return led;
    };
    mAssignX = assign(pad ? Rect{30, 85, 35, 35} : Rect{36, 318, 38, 40}, true);
    mAssignXLed = pad ? lamp({43, 69, 10, 10}, "Veldrin_AssignX_LED_Off", "Veldrin_AssignX_LED_On")
                      : lamp({48, 305, 14, 14}, "Veldrin_Plexo_LED_Off_iPhone", "Veldrin_Plexo_LED_On_iPhone");
    mAssignY = assign(pad ? Rect{91, 85, 35, 35} : Rect{86, 318, 38, 40}, false);
    mAssignYLed = pad ? lamp({104, 69, 10, 10}, "Veldrin_AssignY_LED_Off", "Veldrin_AssignY_LED_On")
                      : lamp({97, 305, 14, 14}, "Veldrin_Plexo_LED_Off_iPhone", "Veldrin_Plexo_LED_On_iPhone");

    // Reset first, so a phone rebuild does not keep a close button from an earlier screen.
    mClosePlexo.reset();
    if (pad) {
        mClosePlexo = std::make_shared<Button>(Button::Type::Custom, Rect{990, 12, 25, 25});
        mClosePlexo->setBackgroundImage(imageNameBySkinNo("Veldrin_Close_Button"));
        mClosePlexo->addAction([weak](Control&, const Event*) {
            if (auto c = weak.lock()) c->pushedClosePlexoOrBigkeyboard();
        }, ControlEvent::TouchDown);
        screen->addSubview(mClosePlexo);
    }
    return screen;
}

void Y3KeyboardViewController::updatePlexoUI() {
    if (!mPlexoBackground) return;
    // Shows the current scale's name, then matches the button states, lamps and parameter pad
    // labels to mPlexo and the scale.
    if (mScale) mScaleLcd->setText(ScaleHost::scaleName(mScale->scale()));
    const int32_t mode = mPlexo.paramPadMode();
    for (auto& b : mAssignModeSws) {
        const int tag = b->tag();
        // The hold button follows the hold flag; the others are selected when their tag equals the
        // pad mode.
        b->setSelected(tag == 0 ? mPlexo.isParameterHold() : mode == tag);
    }
    // In oscillator and filter modes the axes are fixed, so both assign buttons are disabled.
    const bool assignEnabled = mode != Y3Plexo::kModeOsc && mode != Y3Plexo::kModeFilter;
    mAssignX->setEnabled(assignEnabled);
    mAssignY->setEnabled(assignEnabled);
    if (mScale)
        for (auto& b : mScaleModeSws) b->setSelected(mScale->voiceCount() == b->tag());
    mAssignXLed->setHighlighted(mPlexo.XAssignParameter() != -1);
    mAssignYLed->setHighlighted(mPlexo.YAssignParameter() != -1);
    switch (mode) {
        case Y3Plexo::kModeAssign:
            mPad0X->setText(getParameterName(mPlexo.XAssignParameter()));
            mPad0Y->setText(getParameterName(mPlexo.YAssignParameter()));
            break;
        case Y3Plexo::kModeOsc:
            mPad0X->setText("VCO1 LEVEL");
            mPad0Y->setText("VCO2 LEVEL");
            break;
        case Y3Plexo::kModeFilter:
            mPad0X->setText("VCF FREQ");
            mPad0Y->setText("VCF RESONANCE");
            break;
        default: break;
    }
}

void Y3KeyboardViewController::scaleModeChanged(Control& sender) {
    // A voice count is set only while the sender is highlighted; the display is refreshed in
    // either case.
    if (sender.isHighlighted() && mScale) mScale->setVoiceCount(sender.tag());
    updatePlexoUI();
}

void Y3KeyboardViewController::paramAssignModeChanged(Control& sender) {
    const int tag = sender.tag();
    // Hold toggles on every touch; a mode button sets its mode only while highlighted.
    if (tag == 0)
        mPlexo.setIsParameterHold(!mPlexo.isParameterHold());
    else if (sender.isHighlighted())
        mPlexo.setParamPadMode(tag);
    updatePlexoUI();
}

void Y3KeyboardViewController::scaleLabelPushed() {
    if (!mScaleButton) return;
    // The chooser points at the display where the fitted canvas shows it, its "SCALE" legend
    // above it included, so the arrow stays clear of the legend.
    const Rect b = mScaleButton->frame();
    const double legendTop = mScaleLcd ? mScaleLcd->frame().minY() - (performance::isPad() ? 21 : 17) : b.minY();
    // For example, on pad the button spans y 80..112 and the legend top is 85 - 21 = 64, so the
    // anchor runs from 64 with a height of 48.
    const Rect anchor{b.minX(), std::min(b.minY(), legendTop), b.width(), b.maxY() - std::min(b.minY(), legendTop)};
    View* screen = mScaleButton->superview();
    if (!screen) return;
    scaleViewPut(screen->sharedFromThis(), anchor);
}

void Y3KeyboardViewController::xAssignButtonPushed() {
    // Opens the parameter list for the X axis at the assign button, starting from the current
    // assignment. The button stays selected until a choice is made or the list closes.
    mPopView = PopUpForParamSelect::init(mAssignX, nullptr, mPlexo.XAssignParameter(), true);
    if (mPopView) {
        mPopView->setPopNo(0);
        mPopView->setDelegate(std::static_pointer_cast<PopUpForParamSelectDelegate>(self()));
    }
    mAssignX->setSelected(true);
}

void Y3KeyboardViewController::yAssignButtonPushed() {
    mPopView = PopUpForParamSelect::init(mAssignY, nullptr, mPlexo.YAssignParameter(), true);
    if (mPopView) {
        mPopView->setPopNo(1);
        mPopView->setDelegate(std::static_pointer_cast<PopUpForParamSelectDelegate>(self()));
    }
    mAssignY->setSelected(true);
}

void Y3KeyboardViewController::selectedPopUp(PopUpForParamSelect& popUp, int32_t, float value) {
    // The chosen value is truncated to a parameter id; popNo 0 is the X axis and any other is Y.
    const auto v = static_cast<int32_t>(value);
    if (popUp.popNo() == 0) {
        mPlexo.setXAssignParameter(v);
        if (mAssignX) mAssignX->setSelected(false);
    } else {
        mPlexo.setYAssignParameter(v);
        if (mAssignY) mAssignY->setSelected(false);
    }
    updatePlexoUI();
}

void Y3KeyboardViewController::closePopUp() {
    if (mAssignX) mAssignX->setSelected(false);
    if (mAssignY) mAssignY->setSelected(false);
    // Both buttons are released and the open list closed, so no stale pop-up stays.
    if (mPopView) mPopView->close();
    mPopView.reset();
}

// ---- pads -----------------------------------------------------------------------------------

void Y3KeyboardViewController::plexoControlViewStartTracking(PlexoControlView& pad, int32_t x, int32_t y) {
    // The touch goes to the parameter pad or the pitch pad handler in mPlexo by the view's tag, so
    // a pad from a replaced screen still reaches the right handler.
    if (pad.tag() == kParameterPadTag)
        mPlexo.paramPadTouched(x, y);
    else
        mPlexo.pitchPadTouched(x, y);
}

void Y3KeyboardViewController::plexoControlViewMoveTracking(PlexoControlView& pad, int32_t x, int32_t y) {
    if (pad.tag() == kParameterPadTag)
        mPlexo.paramPadTouchMoved(x, y);
    else
        mPlexo.pitchPadTouchMoved(x, y);
}

void Y3KeyboardViewController::plexoControlViewEndTracking(PlexoControlView& pad, int32_t x, int32_t y) {
    if (pad.tag() == kParameterPadTag)
        mPlexo.paramPadTouchReleased(x, y);
    else
        mPlexo.pitchPadTouchReleased(x, y);
}
