/*
 * A keyboard view on a strip that scrolls by octaves. The pad builds a note table (the scale's
 * steps on the phone, notes 0..120 on the tablet), then lays out one ScaledKeyView per entry on
 * mBaseView and shifts that strip by the octave position. Scale notifications either rebuild the
 * layout or only scroll it. Touches are hit-tested to notes and counted in mNoteCount, which sends
 * note on and off to the delegate. MIDI notifications are counted in mMidiCount, which only
 * changes the display. A key is lit while either count for its note is above zero.
 */
#include "ui/performance/ScaledKeyboardPad.h"

#include "platform/foundation/HostClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Touch.h"
#include "scale/ScaleHost.h"
#include "scale/ScaleHostEventListener.h"
#include "ui/performance/PerformanceShared.h"

#include <algorithm>
#include <set>
#include <string>

using namespace platform::ui;
namespace scalenote = tesk::y3app::scale;

namespace {

// Left edges of the keys of one octave of the tablet's big keyboard, in half points.
constexpr double kPadOffsets[12] = {0, 48, 122, 194, 244, 366, 414, 488, 547, 610, 681, 732};
// Black keys have empty entries; the letters are used only to name the tablet's white-key images.
constexpr const char* kLetters[12] = {"C", "", "D", "", "E", "F", "", "G", "", "A", "", "B"};
// A tablet black key's image: the body starts this far in and ends this far before the right side
// (the rest is its cast shadow); the same insets bound its touch area.
constexpr double kPadBlackBodyLeft = 10;
// The same two insets trim black keys in hitKeyboardTest and in fitRightEdge.
constexpr double kPadBlackBodyRight = 14;
// The note names printed on the keys: a warm dark grey on ivory, pale on ebony.
const Color kIvoryKeyPrint = Color::fromRgb255(92, 84, 72);
const Color kEbonyKeyPrint = Color::fromRgb255(195, 192, 186);

}  // namespace

// ---- ScaledKeyView ----------------------------------------------------------------------------

ScaledKeyView::ScaledKeyView(const Rect& frame) : ImageView(frame) {
    // Key views take no touches; the pad does all hit testing itself.
    setUserInteractionEnabled(false);
    setBackgroundColor(Color::clear());
}

bool ScaledKeyView::isWhiteKey() const { return performance::isWhiteNote(static_cast<int32_t>(mNote)); }

void ScaledKeyView::setNoteNumber(int64_t note) {
    mNote = note;
    updateImages();
}

void ScaledKeyView::setKeyDown(bool down) {
    // setHighlighted is called only when the pressed state actually changes.
    if (down == mKeyDown) return;
    mKeyDown = down;
    setHighlighted(down);
}

void ScaledKeyView::updateImages() {
    std::string base;
    if (performance::isPad()) {
        // On the tablet, all black keys share one image. Note 120 and any C drawn whole use the C2
        // image. Other white keys are named by their letter, so note 62 gives
        // "Veldrin_Large_Keyboard_White_D_Off".
        if (!isWhiteKey())
            base = "Veldrin_Large_Keyboard_Black";
        else if (mNote == ScaledKeyboardPad::kTopNote || mWhole)
            base = "Veldrin_Large_Keyboard_White_C2";
        else
            base = std::string("Veldrin_Large_Keyboard_White_") + kLetters[((mNote % 12) + 12) % 12];
        setImage(base + "_Off");
        setHighlightedImage(base + "_On");
    } else {
        base = isWhiteKey() ? "Veldrin_White_Key_" : "Veldrin_Black_Key_";
        // On the phone there are only two image sets, one for white keys and one for black.
        setImage(base + "Off_iPhone");
        setHighlightedImage(base + "On_iPhone");
    }
    // Reapplies the pressed state so the new images show it.
    setHighlighted(mKeyDown);
}

void ScaledKeyView::setWhole(bool whole) {
    if (whole == mWhole) return;
    mWhole = whole;
    updateImages();
}

void ScaledKeyView::setIsKey(bool isKey) {
    // Any old label is removed first, so there is at most one label per key.
    mIsKey = isKey;
    if (mLabel) {
        mLabel->removeFromSuperview();
        mLabel.reset();
    }
    if (!isKey) return;
    const bool pad = performance::isPad();
    // The label's left is mLabelLeft when set, otherwise 4 on the tablet and 2 on the phone. Its
    // top is 8, its height 12, and its width the key's width.
    mLabel = std::make_shared<Label>(Rect{mLabelLeft >= 0 ? mLabelLeft : (pad ? 4.0 : 2.0), 8, bounds().width(), 12});
    mLabel->setFont(Font("HelveticaNeue-Bold", pad ? 14 : 10));
    // Pale print on the ebony keys, a warm dark grey on the ivory ones: 3:1 at least on either.
    mLabel->setTextColor(isWhiteKey() ? kIvoryKeyPrint : kEbonyKeyPrint);
    mLabel->setBackgroundColor(Color::clear());
    mLabel->setTextAlignment(TextAlignment::Left);
    mLabel->setClipsToBounds(true);
    mLabel->setUserInteractionEnabled(false);
    // For example, note 48 is printed "C3".
    mLabel->setText(performance::noteName(static_cast<int32_t>(mNote)));
    addSubview(mLabel);
}

void ScaledKeyView::setLabelLeft(double left) {
    // Only an existing label is moved; a later setIsKey creates its label at the stored left.
    if (left == mLabelLeft) return;
    mLabelLeft = left;
    if (mLabel) mLabel->setFrame(Rect{left, 8, bounds().width(), 12});
}

// ---- ScaledKeyboardPad ------------------------------------------------------------------------

ScaledKeyboardPad::ScaledKeyboardPad(const Rect& frame, ScaleHost* scale) : View(frame), mScale(scale) {
    setBackgroundColor(Color::clear());
    setMultipleTouchEnabled(true);
    setClipsToBounds(true);
    // All key views are added to this container, so moving its frame scrolls every key at once.
    mBaseView = std::make_shared<View>(bounds());
    mBaseView->setUserInteractionEnabled(false);
    addSubview(mBaseView);
    auto& centre = platform::NotificationCenter::defaultCenter();
    for (const char* name : {scalenote::ScaleScaleChangedNotification, scalenote::ScaleKeyChangedNotification,
                             scalenote::ScaleScaleStepChangedNotification, scalenote::ScaleOctRangeChangedNotification})
        centre.addObserver(this, name, [this](const platform::Notification&) { reloadKeyboardNoAnim(); });
    centre.addObserver(this, scalenote::ScaleOctPositionChangedNotification,
                       [this](const platform::Notification&) { updateDisplay(); });
    centre.addObserver(this, performance::kNotificationOfKeyOnFromMIDI, [this](const platform::Notification& n) {
        // A notification without an integer noteNumber is ignored.
        if (auto note = n.userInfo.integer("noteNumber")) triggerOnFromMidi(static_cast<int32_t>(*note));
    });
    centre.addObserver(this, performance::kNotificationOfKeyOffFromMIDI, [this](const platform::Notification& n) {
        if (auto note = n.userInfo.integer("noteNumber")) triggerOffFromMidi(static_cast<int32_t>(*note));
    });
    for (const char* name : {performance::kNotificationOfRequestAllNoteOff, performance::kNotificationOfAllKeyOffFromMIDI})
        centre.addObserver(this, name, [this](const platform::Notification&) { triggerOffAllFromMidi(); });
}

ScaledKeyboardPad::~ScaledKeyboardPad() {
    // Removed first, so no notification can arrive while the keyboard is being torn down.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Every lit key gets its note-off; so does every note a finger still plays whose key is no
    // longer shown (the scale changed under the finger), so nothing is left sounding.
    std::set<int32_t> released;
    if (auto delegate = mDelegate.lock()) {
        const uint64_t t = now();
        for (const auto& v : mKeyViews) {
            if (!v || v->isHidden()) continue;
            const int32_t n = static_cast<int32_t>(v->noteNumber());
            if (n < 0 || n > kTopNote || (mNoteCount[size_t(n)] == 0 && mMidiCount[size_t(n)] == 0)) continue;
            // The released set ensures that each note gets at most one note-off across both loops.
            if (!released.insert(n).second) continue;
            v->setKeyDown(false);
            delegate->scaledKeyboardNoteOff(*this, n, t);
        }
        for (const auto& [note, velocity] : mTriggerCount)
            if (note >= 0 && note <= kTopNote && released.insert(note).second)
                delegate->scaledKeyboardNoteOff(*this, note, t);
    }
    // The delegate is dropped before finishTracking, so its triggerOff calls send no second round
    // of note-offs.
    mDelegate.reset();
    finishTracking();
    for (auto& v : mKeyViews)
        if (v) v->removeFromSuperview();
    mKeyViews.clear();
    mTrackingTouches.clear();
}

uint64_t ScaledKeyboardPad::now() { return platform::hostTimeNow(); }

void ScaledKeyboardPad::setUpScaleTable() {
    mNoteTable.clear();
    // On the tablet, or with no scale, the table holds every note 0..120, which is 121 entries.
    if (performance::isPad() || mScale == nullptr) {
        for (int32_t n = 0; n <= kTopNote; ++n) mNoteTable.push_back(n);
        return;
    }
    // Reads step after step, and the loop ends only when noteOfStep returns a note above kTopNote.
    for (int32_t i = 0;; ++i) {
        const int32_t n = mScale->noteOfStep(i, 0);
        if (n > kTopNote) break;
        mNoteTable.push_back(n);
    }
}

int32_t ScaledKeyboardPad::numberOfKey() const {
    // Example: 7 steps over 2 octaves give 7 x 2 + 1 = 15 keys. The result is at least 1, and 25
    // when there is no scale.
    if (mScale == nullptr) return 25;
    return std::max(1, mScale->stepCount() * mScale->octaveRange() + 1);
}

// For example, a width of 750 with 15 keys gives keys 50 wide.
double ScaledKeyboardPad::keyWidth() const { return bounds().width() / numberOfKey(); }

Rect ScaledKeyboardPad::calcKeyRect2(int64_t index) const {
    const Rect b = bounds();
    const double w = keyWidth();
    return {b.x() + w * static_cast<double>(index), b.y(), w, b.height()};
}

Rect ScaledKeyboardPad::calcKeyRectPad(int32_t note) {
    // Takes the pitch class's offset in half points, adds 854 per octave and halves the sum. Note
    // 12 gives 854 x 0.5 = 427, which is kPadOctaveWidth.
    const float x = static_cast<float>((kPadOffsets[((note % 12) + 12) % 12] + (note / 12) * 854) * 0.5);
    if (performance::isWhiteNote(note)) return {x, 0, 61, 251};
    return {x, 0, 67, 177.5};
}

double ScaledKeyboardPad::calcOneOctWidth() const {
    // On the phone an octave spans stepCount keys, or 12 keys when there is no scale.
    if (performance::isPad()) return kPadOctaveWidth;
    return keyWidth() * (mScale ? mScale->stepCount() : 12);
}

double ScaledKeyboardPad::stripLength() const {
    const auto count = static_cast<int32_t>(mNoteTable.size());
    // On the tablet the length is where the note after the last would start: 121 gives (48 + 10 x
    // 854) / 2 = 4294.
    if (performance::isPad()) return calcKeyRectPad(count).x();
    return keyWidth() * count;
}

double ScaledKeyboardPad::stripShift(int64_t octavePosition) const {
    const double octave = calcOneOctWidth();
    const double length = stripLength();
    const double width = frame().width();
    double shift = octave * static_cast<double>(octavePosition);
    // Keeps the strip's right end at the frame's right edge. Example: with width 1024 and position
    // 9, the shift is 3843, and 4294 - 3843 = 451 is less than 1024, so the shift becomes 4294 -
    // 1024 = 3270.
    if (width > length - shift) shift = length - width;
    return shift;
}

void ScaledKeyboardPad::setupViews() {
    setUpScaleTable();
    mOctPosition = mScale ? mScale->octavePosition() : 4;
    Rect strip = mBaseView->frame();
    strip.size = bounds().size;
    strip.origin.x = -stripShift(mOctPosition);
    mBaseView->setFrame(strip);
    for (auto& v : mKeyViews)
        if (v) v->setHidden(true);
    const bool pad = performance::isPad();
    if (pad) {
        const double w = kEndShadeWidth, h = bounds().height();
        // The left shade fades from dark to clear and the right one from clear to dark. They are
        // created once, then re-framed and raised above the strip on each layout.
        for (int side = 0; side < 2; ++side) {
            auto& shade = mEndShades[side];
            if (!shade) {
                shade = std::make_shared<View>(Rect{});
                shade->setUserInteractionEnabled(false);
                shade->updateLayer([side](LayerStyle& l) {
                    l.gradient = true;
                    l.gradientStart = Color::black().withAlpha(side == 0 ? 0.9 : 0.0);
                    l.gradientEnd = Color::black().withAlpha(side == 0 ? 0.0 : 0.9);
                    l.gradientStartPoint = {0, 0.5};
                    l.gradientEndPoint = {1, 0.5};
                });
                addSubview(shade);
            }
            shade->setFrame(Rect{side == 0 ? 0.0 : bounds().width() - w, 0, w, h});
            bringSubviewToFront(shade.get());
        }
    }
    // The pitch class that gets a name: C on the tablet, the scale key's class on the phone (key
    // 14 gives 2; key -1 gives 11).
    const int32_t labelClass = pad ? 0 : (mScale ? ((mScale->key() % 12) + 12) % 12 : 0);
    // With an empty table every key stays hidden.
    if (mNoteTable.empty()) return;
    // The list only grows, so views from a larger earlier table are kept, hidden.
    if (mKeyViews.size() < mNoteTable.size()) mKeyViews.resize(mNoteTable.size());
    // Black keys are placed in the first pass and white keys in the second, and new views are
    // added to the strip in that order.
    for (int pass = 0; pass < 2; ++pass) {
        const bool white = pass == 1;
        for (std::size_t i = 0; i < mNoteTable.size(); ++i) {
            const int32_t n = mNoteTable[i];
            if (performance::isWhiteNote(n) != white) continue;
            // Tablet keys are placed by note number; phone keys by their index in the table.
            const Rect r = pad ? calcKeyRectPad(n) : calcKeyRect2(static_cast<int64_t>(i));
            auto& v = mKeyViews[i];
            if (!v) {
                v = std::make_shared<ScaledKeyView>(Rect{});
                mBaseView->addSubview(v);
            }
            v->setFrame(r);
            v->setHidden(false);
            v->setNoteNumber(n);
            // The lit state is restored from both counts, so held notes stay lit across a rebuild.
            v->setKeyDown(mNoteCount[size_t(n)] + mMidiCount[size_t(n)] > 0);
            v->setIsKey(((n % 12) + 12) % 12 == labelClass);
            v->setNeedsDisplay();
        }
    }
    if (pad) {
        fitRightEdge(strip.x());
        placeLabelsClearOfShade(strip.x());
    }
}

void ScaledKeyboardPad::placeLabelsClearOfShade(double stripX) {
    // The name's usual inset, and where it starts on a key at the left end: there the shade is
    // down to a sixth of its depth, and the two points around the letters to a third.
    constexpr double kInset = 4, kClear = kEndShadeWidth * 5 / 6;
    for (const auto& v : mKeyViews) {
        if (!v || v->isHidden() || !v->isWhiteKey()) continue;
        const double keyLeft = stripX + v->frame().x();
        // Applies to keys whose left edge lies between -4 and 6. A key at 2 gets its label at 10 -
        // 2 = 8, so the name starts 10 from the keyboard's edge; a key at 7 keeps the inset of 4.
        const bool atLeftEnd = keyLeft > -kInset && keyLeft + kInset < kClear;
        v->setLabelLeft(atLeftEnd ? kClear - keyLeft : kInset);
    }
}

void ScaledKeyboardPad::fitRightEdge(double stripX) {
    const double edge = bounds().width();
    const std::size_t count = std::min(mNoteTable.size(), mKeyViews.size());
    // Indexed by note, with 122 entries, so that n + 1 stays in range for n up to 120.
    std::vector<bool> cut(kTopNote + 2, false);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& v = mKeyViews[i];
        if (!v || v->isWhiteKey()) continue;
        const double left = stripX + v->frame().x() + kPadBlackBodyLeft;
        const double right = stripX + v->frame().maxX() - kPadBlackBodyRight;
        // A black key whose body straddles the right edge is hidden, and hidden keys are skipped
        // by hit testing, so it cannot be played.
        const bool cutHere = left < edge && right > edge;
        v->setHidden(cutHere);
        cut[size_t(mNoteTable[i])] = cutHere;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto& v = mKeyViews[i];
        const int32_t n = mNoteTable[i];
        // A C below the top note is drawn whole only when its C sharp was cut. Note 120 is already
        // whole through updateImages.
        if (v && v->isWhiteKey()) v->setWhole(n % 12 == 0 && n < kTopNote && cut[size_t(n + 1)]);
    }
}

void ScaledKeyboardPad::reloadKeyboardNoAnim() { setupViews(); }

void ScaledKeyboardPad::reloadKeyboardAnimated(bool animated) {
    if (!animated) {
        reloadKeyboardNoAnim();
        return;
    }
    // Fades out over 0.2 s, rebuilds, then fades in over 0.15 s. The weak pointer lets the
    // completion do nothing if the pad has gone.
    std::weak_ptr<View> weak = sharedFromThis();
    View::animate(0.2, [this] { setAlpha(0); }, [weak](bool) {
        auto self = std::static_pointer_cast<ScaledKeyboardPad>(weak.lock());
        if (!self) return;
        self->reloadKeyboardNoAnim();
        View::animate(0.15, [&] { self->setAlpha(1); });
    });
}

void ScaledKeyboardPad::updateDisplay() {
    // With no scale the position never changes, so nothing moves.
    const int64_t position = mScale ? mScale->octavePosition() : mOctPosition;
    if (position != mOctPosition) {
        Rect strip = mBaseView->frame();
        strip.origin.x = -stripShift(position);
        // The frame animates over 0.5 s, while the right-edge fit and the label insets use the
        // target x at once.
        View::animate(0.5, [&] { mBaseView->setFrame(strip); });
        if (performance::isPad()) {
            fitRightEdge(strip.x());
            placeLabelsClearOfShade(strip.x());
        }
    }
    mOctPosition = position;
}

ScaledKeyView* ScaledKeyboardPad::keyViewForNote(int32_t note) const {
    for (const auto& v : mKeyViews)
        if (v && !v->isHidden() && v->noteNumber() == note) return v.get();
    return nullptr;
}

std::pair<int32_t, int32_t> ScaledKeyboardPad::hitKeyboardTest(Point p) const {
    // Keys scrolled out of view lie beyond the bounds (under the wheels on the big keyboard).
    if (!bounds().contains(p)) return {-1, calcVelocity(0)};
    const bool pad = performance::isPad();
    // Converts the point into the strip's coordinates, which include its scroll offset.
    const Point inStrip{p.x - mBaseView->frame().x(), p.y - mBaseView->frame().y()};
    // Black keys are tested first, so a black key wins over the white key it overlaps.
    for (int pass = 0; pass < 2; ++pass) {
        const bool white = pass == 1;
        for (const auto& v : mKeyViews) {
            if (!v || v->isHidden() || v->isWhiteKey() != white) continue;
            const Rect f = v->frame();
            const Point local{inStrip.x - f.x(), inStrip.y - f.y()};
            Rect area = v->bounds();
            area.origin = {};
            if (!white && pad)
                area = Rect{kPadBlackBodyLeft, 0, area.width() - kPadBlackBodyLeft - kPadBlackBodyRight, area.height() - 15};
            // The velocity is always 100.
            if (area.contains(local)) return {static_cast<int32_t>(v->noteNumber()), calcVelocity(0)};
        }
    }
    return {-1, calcVelocity(0)};
}

void ScaledKeyboardPad::redrawNote(int32_t note) {
    // The key is lit if either a finger or the synth is playing the note.
    const bool down = mNoteCount[size_t(note)] + mMidiCount[size_t(note)] > 0;
    for (const auto& v : mKeyViews)
        if (v && !v->isHidden() && v->noteNumber() == note) v->setKeyDown(down);
}

void ScaledKeyboardPad::triggerOn(int32_t note, int32_t velocity, uint64_t timeStamp) {
    if (note < 0 || note > kTopNote) return;
    // A velocity of 0 is treated as a note-off.
    if (velocity == 0) {
        triggerOff(note, timeStamp);
        return;
    }
    // Counted, so a note held by two fingers needs two releases before its key goes dark.
    ++mNoteCount[size_t(note)];
    redrawNote(note);
    if (auto d = mDelegate.lock()) d->scaledKeyboardNoteOn(*this, note, velocity, timeStamp);
}

void ScaledKeyboardPad::triggerOff(int32_t note, uint64_t timeStamp) {
    if (note < 0 || note > kTopNote) return;
    // The count never drops below 0, but the delegate still receives the note-off when it was
    // already 0.
    if (mNoteCount[size_t(note)] > 0) --mNoteCount[size_t(note)];
    redrawNote(note);
    if (auto d = mDelegate.lock()) d->scaledKeyboardNoteOff(*this, note, timeStamp);
}

// The MIDI path never calls the delegate; it only changes which keys are lit.
void ScaledKeyboardPad::triggerOnFromMidi(int32_t note) {
    if (note < 0 || note > kTopNote) return;
    ++mMidiCount[size_t(note)];
    redrawNote(note);
}

void ScaledKeyboardPad::triggerOffFromMidi(int32_t note) {
    if (note < 0 || note > kTopNote) return;
    if (mMidiCount[size_t(note)] > 0) --mMidiCount[size_t(note)];
    redrawNote(note);
}

void ScaledKeyboardPad::triggerOffAllFromMidi() {
    // Only the MIDI counts of visible keys are cleared; notes out of view keep theirs.
    for (const auto& v : mKeyViews) {
        if (!v || v->isHidden()) continue;
        const auto n = static_cast<int32_t>(v->noteNumber());
        if (n < 0 || n > kTopNote) continue;
        mMidiCount[size_t(n)] = 0;
        v->setKeyDown(mNoteCount[size_t(n)] > 0);
    }
}

// Turns off the lit state and sends a note-off for every visible sounding key, leaving both counts
// unchanged. Each note-off takes its own now().
void ScaledKeyboardPad::noteAllOff() {
    auto delegate = mDelegate.lock();
    for (const auto& v : mKeyViews) {
        if (!v || v->isHidden()) continue;
        const auto n = static_cast<int32_t>(v->noteNumber());
        if (n < 0 || n > kTopNote || (mNoteCount[size_t(n)] == 0 && mMidiCount[size_t(n)] == 0)) continue;
        v->setKeyDown(false);
        if (delegate) delegate->scaledKeyboardNoteOff(*this, n, now());
    }
}

void ScaledKeyboardPad::finishTracking() {
    if (!mIsTracking) return;
    const uint64_t t = now();
    // Taking the list leaves it empty afterwards. Each entry, including -1 misses, is passed to
    // triggerOff, which ignores notes out of range.
    const auto entries = std::move(mTriggerCount);
    mTriggerCount.clear();
    for (const auto& [note, velocity] : entries) triggerOff(note, t);
    mIsTracking = false;
}

void ScaledKeyboardPad::touchesBegan(const TouchSet& touches, const Event&) {
    const uint64_t t = now();
    for (Touch* touch : touches) {
        // Touch i in mTrackingTouches pairs with entry i in mTriggerCount. A miss still records
        // -1, so the pairing stays aligned.
        mIsTracking = true;
        mTrackingTouches.push_back(touch);
        const auto [note, velocity] = hitKeyboardTest(touch->locationInView(this));
        mTriggerCount.emplace_back(note, velocity);
        triggerOn(note, velocity, t);
    }
}

void ScaledKeyboardPad::touchesMoved(const TouchSet&, const Event&) {
    const uint64_t t = now();
    for (std::size_t i = 0; i < mTrackingTouches.size() && i < mTriggerCount.size(); ++i) {
        const auto hit = hitKeyboardTest(mTrackingTouches[i]->locationInView(this));
        if (hit.first == mTriggerCount[i].first) continue;
        const int32_t old = mTriggerCount[i].first;
        mTriggerCount[i] = hit;
        // The new note is sent first and the old note's off is stamped one tick later, so the
        // delegate sees them in that order.
        triggerOn(hit.first, hit.second, t);
        triggerOff(old, t + 1);
    }
}

void ScaledKeyboardPad::touchesEnded(const TouchSet& touches, const Event&) {
    for (Touch* touch : touches) {
        const uint64_t t = now();
        for (std::size_t i = 0; i < mTrackingTouches.size();) {
            if (mTrackingTouches[i] != touch) {
                ++i;
                continue;
            }
            // Gives -1 if the touch has no entry, and triggerOff ignores -1.
            const int32_t note = i < mTriggerCount.size() ? mTriggerCount[i].first : -1;
            mTrackingTouches.erase(mTrackingTouches.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < mTriggerCount.size()) mTriggerCount.erase(mTriggerCount.begin() + static_cast<std::ptrdiff_t>(i));
            triggerOff(note, t);
        }
    }
    // When the last finger lifts, mIsTracking is cleared and any entries left are released.
    if (mTrackingTouches.empty()) finishTracking();
}

void ScaledKeyboardPad::touchesCancelled(const TouchSet&, const Event&) {
    // Every recorded note is released, whichever touches were cancelled.
    finishTracking();
    mTrackingTouches.clear();
}
