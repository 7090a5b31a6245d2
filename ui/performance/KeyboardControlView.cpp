/*
 * Each of the 37 relative positions gets one key plate, created on first use inside a base view
 * and placed from a fixed table scaled to the view height. Two per-note counters decide which keys
 * are lit: one for touches and one for the environment's notices. Touches map to notes through
 * pointToNoteNumber and are kept per finger in mTracking. triggerOn and triggerOff tell the
 * delegate and move the touch counter, the MIDI triggers move only their own counter, and all of
 * them end in updateKeyboard, which highlights the visible plate whose tag is the note. After each
 * layout a black plate is linked to a white plate, which then shows its shadow.
 */
#include "ui/performance/KeyboardControlView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Touch.h"
#include "ui/performance/PerformanceShared.h"

#include <algorithm>
#include <cstdio>

using namespace platform::ui;

namespace {

// The key plates of one set: position in the key artwork (pixels at a height of 388), colour and
// the number of the key's picture.
struct KeyPlate {
    double x, y;
    bool white;
    int image;
};
// Entries are in relative-position order 0..36; getKeyplatePos subtracts 73 from x, so the first
// key lands 4 artwork pixels from the left edge.
constexpr KeyPlate kPlates[KeyboardControlView::kKeysPerSet] = {
    {77, 2, true, 1},     {123, 1, false, 1},  {163, 2, true, 2},   {232, 1, false, 2},  {250, 2, true, 3},
    {335, 2, true, 4},    {374, 1, false, 3},  {421, 2, true, 5},   {475, 1, false, 4},  {507, 2, true, 6},
    {580, 1, false, 5},   {592, 2, true, 7},   {678, 2, true, 8},   {722, 1, false, 6},  {763, 2, true, 9},
    {829, 1, false, 7},   {849, 2, true, 10},  {934, 2, true, 11},  {973, 1, false, 8},  {1021, 2, true, 12},
    {1075, 1, false, 9},  {1106, 2, true, 13}, {1177, 1, false, 10}, {1192, 2, true, 14}, {1277, 2, true, 15},
    {1320, 1, false, 11}, {1363, 2, true, 16}, {1427, 1, false, 12}, {1449, 2, true, 17}, {1532, 2, true, 18},
    {1573, 1, false, 13}, {1620, 2, true, 19}, {1674, 1, false, 14}, {1705, 2, true, 20}, {1776, 1, false, 15},
    {1792, 2, true, 21},  {1873, 2, true, 22},
};

// Wraps any position into 0..36, negatives included: -1 gives ((-1 % 37) + 37) % 37 = 36, and 38
// gives 1.
int32_t relative(int32_t position) {
    return ((position % KeyboardControlView::kKeysPerSet) + KeyboardControlView::kKeysPerSet) %
           KeyboardControlView::kKeysPerSet;
}

}  // namespace

UIKeyPlate::UIKeyPlate() : Button(Type::Custom) {
    // Touches pass through to the keyboard view, which hit-tests them itself.
    setUserInteractionEnabled(false);
    setAdjustsImageWhenHighlighted(false);
}

void UIKeyPlate::setHighlighted(bool highlighted) {
    Button::setHighlighted(highlighted);
    // The white plate's selected state holds its shadow images; setting it on every call also
    // removes the shadow when the black key is released.
    if (auto shadow = whiteKeyForShadow.lock()) shadow->setSelected(highlighted);
}

KeyboardControlView::KeyboardControlView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setMultipleTouchEnabled(true);
    // Key images that reach past the view's edge are cut off.
    setClipsToBounds(true);
    mBaseView = std::make_shared<View>(Rect{0, 0, 1, 1});
    mBaseView->setUserInteractionEnabled(false);
    addSubview(mBaseView);
    // Plates exist from construction, placed for the initial frame height; layoutSubviews places
    // them again.
    layoutKeyboardView();
    auto& centre = platform::NotificationCenter::defaultCenter();
    centre.addObserver(this, performance::kNotificationOfKeyOnFromMIDI, [this](const platform::Notification& n) {
        // A notice without an integer noteNumber is ignored.
        if (auto note = n.userInfo.integer("noteNumber")) triggerOnFromMidi(static_cast<int32_t>(*note));
    });
    centre.addObserver(this, performance::kNotificationOfKeyOffFromMIDI, [this](const platform::Notification& n) {
        if (auto note = n.userInfo.integer("noteNumber")) triggerOffFromMidi(static_cast<int32_t>(*note));
    });
    // A request for all notes off and an all-keys-off notice both clear every key.
    for (const char* name : {performance::kNotificationOfRequestAllNoteOff, performance::kNotificationOfAllKeyOffFromMIDI})
        centre.addObserver(this, name, [this](const platform::Notification&) { triggerOffAllFromMidi(); });
}

KeyboardControlView::~KeyboardControlView() {
    // Observers are removed first because their lambdas capture this; noteAllOff then releases
    // whatever is still lit.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    noteAllOff();
}

Point KeyboardControlView::getKeyplatePos(int32_t position) const {
    // Example: a height of 194 gives s = 0.5, so position 0 at (77, 2) is placed at (2, 1).
    const double s = bounds().height() / kArtworkHeight;
    const KeyPlate& k = kPlates[relative(position)];
    return {(k.x - 73) * s, k.y * s};
}

Rect KeyboardControlView::getKeyboardRect(int32_t position) const {
    // Sizes are kept only for the 37 positions, so any other position gives an empty rectangle,
    // which contains no point.
    if (position < 0 || position >= kKeysPerSet) return {};
    return {getKeyplatePos(position), mKeySize[size_t(position)]};
}

std::vector<std::string> KeyboardControlView::getKeyplateImages(int32_t position) {
    const KeyPlate& k = kPlates[relative(position)];
    char base[40];
    if (k.white) {
        std::snprintf(base, sizeof base, "Veldrin_White%d", k.image);
        const std::string b = base;
        return {b + "ReleasedBlackReleasedShadow", b + "PressedBlackReleasedShadow", b + "ReleasedBlackPressedShadow",
                b + "PressedBlackPressedShadow"};
    }
    std::snprintf(base, sizeof base, "Veldrin_Black%d", k.image);
    const std::string b = base;
    return {b + "Released", b + "Pressed"};
}

bool KeyboardControlView::isLit(int32_t note) const {
    return inRange(note) && mClickCount[size_t(note)] + mMidiCount[size_t(note)] > 0;
}

UIKeyPlate* KeyboardControlView::plateForNote(int32_t note) const {
    for (const auto& plate : mKeys)
        if (plate && !plate->isHidden() && plate->tag() == note) return plate.get();
    return nullptr;
}

void KeyboardControlView::layoutSubviews() { layoutKeyboardView(); }

void KeyboardControlView::layoutKeyboardView() {
    for (auto& plate : mKeys)
        if (plate) plate->setHidden(true);
    // The order of the first layout fixes the stacking: in the lower two octaves a key lies above
    // the keys to its left, in the top octave above the keys to its right.
    for (int32_t i = 0; i <= 23; ++i) putOneKey(mBottomNote + i);
    for (int32_t i = 36; i >= 24; --i) putOneKey(mBottomNote + i);
    // Each black plate is linked to the visible plate of the next semitone; putOneKey cleared the
    // old links.
    for (auto& plate : mKeys) {
        if (!plate || plate->isHidden() || performance::isWhiteNote(plate->tag())) continue;
        for (auto& other : mKeys)
            if (other && !other->isHidden() && other->tag() == plate->tag() + 1) plate->whiteKeyForShadow = other;
    }
}

void KeyboardControlView::putOneKey(int32_t note) {
    const int32_t p = note - mBottomNote;
    if (p < 0 || p >= kKeysPerSet) return;
    auto& plate = mKeys[size_t(p)];
    const bool created = !plate;
    // A plate is created once per position and reused when the bottom note changes; only its
    // images, frame, tag and state change.
    if (created) plate = std::make_shared<UIKeyPlate>();
    const auto images = getKeyplateImages(p);
    plate->setBackgroundImage(images[0], ControlState::Normal);
    plate->setBackgroundImage(images[1], ControlState::Highlighted);
    // Only white keys have the selected and selected-highlighted shadow images.
    if (images.size() > 2) {
        plate->setBackgroundImage(images[2], ControlState::Selected);
        plate->setBackgroundImage(images[3], ControlState::Selected | ControlState::Highlighted);
    }
    // The plate takes the natural size of its released image, and mKeySize keeps it for hit tests.
    ImageView probe;
    probe.setImage(images[0]);
    const Size size = probe.imageSize();
    mKeySize[size_t(p)] = size;
    plate->setFrame({getKeyplatePos(p), size});
    // A plate is added only when it is created, so later layouts keep the stacking of the first
    // one.
    if (created) mBaseView->addSubview(plate);
    // Lit first, while the plate still knows the white key its shadow fell on, so a shadow of
    // the key it showed before is taken away; the layout links the shadows anew afterwards.
    plate->setHighlighted(isLit(note));
    plate->whiteKeyForShadow.reset();
    plate->setTag(note);
    plate->setHidden(false);
}

void KeyboardControlView::updateKeyboard(int32_t note) {
    const bool lit = isLit(note);
    for (auto& plate : mKeys)
        if (plate && !plate->isHidden() && plate->tag() == note) plate->setHighlighted(lit);
}

int32_t KeyboardControlView::pointToNoteNumber(Point p) const {
    if (!bounds().contains(p)) return -1;
    // Plates live in the base view, so the point is shifted into its coordinates.
    p.x -= mBaseView->frame().x();
    // Black keys are tried first: a point inside a black key's rectangle gives the black key even
    // where a white key's rectangle covers it too.
    for (int pass = 0; pass < 2; ++pass) {
        const bool white = pass == 1;
        for (int32_t pos = 0; pos < kKeysPerSet; ++pos) {
            const int32_t note = mBottomNote + pos;
            if (performance::isWhiteNote(note) != white) continue;
            if (getKeyboardRect(pos).contains(p)) return note;
        }
    }
    return -1;
}

void KeyboardControlView::setBottomKey(int32_t key) {
    // Accepted keys keep all 37 notes within 0..127, so the largest is 91; for example, 60 covers
    // 60..96.
    if (key < 0 || key + 36 > 127 || key == mBottomNote) return;
    // This check runs after the range and same-key checks on the requested key.
    if (performance::isPad()) key = 48;
    mBottomNote = key;
    layoutKeyboardView();
}

void KeyboardControlView::triggerOn(int32_t note) {
    if (!inRange(note)) return;
    // The delegate hears every in-range press, before the counter rises.
    if (auto d = mDelegate.lock()) d->noteOn(*this, note);
    ++mClickCount[size_t(note)];
    updateKeyboard(note);
}

void KeyboardControlView::triggerOff(int32_t note) {
    if (!inRange(note)) return;
    // The delegate hears the release even when the counter is already zero, as after
    // triggerOffAllFromMidi; only the counter is guarded.
    if (auto d = mDelegate.lock()) d->noteOff(*this, note);
    if (mClickCount[size_t(note)] > 0) {
        --mClickCount[size_t(note)];
        updateKeyboard(note);
    }
}

void KeyboardControlView::triggerOnFromMidi(int32_t note) {
    if (!inRange(note)) return;
    ++mMidiCount[size_t(note)];
    updateKeyboard(note);
}

void KeyboardControlView::triggerOffFromMidi(int32_t note) {
    // An unmatched off is dropped, so the counter never goes below zero.
    if (!inRange(note) || mMidiCount[size_t(note)] <= 0) return;
    --mMidiCount[size_t(note)];
    updateKeyboard(note);
}

void KeyboardControlView::triggerOffAllFromMidi() {
    // Every note has stopped, a key still under a finger included: its release sends a note-off
    // that changes nothing.
    mClickCount.fill(0);
    mMidiCount.fill(0);
    for (auto& plate : mKeys)
        if (plate && !plate->isHidden()) plate->setHighlighted(isLit(plate->tag()));
}

void KeyboardControlView::noteAllOff() {
    auto delegate = mDelegate.lock();
    for (auto& plate : mKeys) {
        if (!plate) continue;
        const int32_t note = plate->tag();
        // Only notes that some plate carries as its tag are cleared, and each lit one sends a
        // single note-off however high its counts are.
        if (!inRange(note) || (mClickCount[size_t(note)] == 0 && mMidiCount[size_t(note)] == 0)) continue;
        mClickCount[size_t(note)] = 0;
        mMidiCount[size_t(note)] = 0;
        if (delegate) delegate->noteOff(*this, note);
        updateKeyboard(note);
    }
}

void KeyboardControlView::touchBegan(Touch& touch) {
    const int32_t note = pointToNoteNumber(touch.locationInView(this));
    if (!inRange(note)) return;
    for (const auto& entry : mTracking)
        if (entry.second == note) return;  // another finger holds it: this one stays inert
    triggerOn(note);
    mTracking.emplace_back(&touch, note);
}

void KeyboardControlView::touchMoved(Touch& touch) {
    for (auto& entry : mTracking) {
        if (entry.first != &touch) continue;
        int32_t note = pointToNoteNumber(touch.locationInView(this));
        if (note == entry.second) continue;
        for (const auto& other : mTracking)
            if (&other != &entry && other.second == note) note = -1;
        // Nothing changes if the finger is still off the keys, or moves from -1 onto a held key.
        if (note == entry.second) continue;
        const int32_t old = entry.second;
        entry.second = note;
        // Both calls ignore -1, so sliding off the keys only releases and sliding back on only
        // presses.
        triggerOn(note);
        triggerOff(old);
    }
}

void KeyboardControlView::touchEnded(Touch& touch) {
    // The notes are gathered and their entries erased first, then released.
    std::vector<int32_t> notes;
    for (auto it = mTracking.begin(); it != mTracking.end();) {
        if (it->first == &touch) {
            notes.push_back(it->second);
            it = mTracking.erase(it);
        } else {
            ++it;
        }
    }
    for (int32_t note : notes) triggerOff(note);
}

void KeyboardControlView::touchesBegan(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) touchBegan(*t);
}
void KeyboardControlView::touchesMoved(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) touchMoved(*t);
}
void KeyboardControlView::touchesEnded(const TouchSet& touches, const Event&) {
    for (Touch* t : touches) touchEnded(*t);
}
void KeyboardControlView::touchesCancelled(const TouchSet& touches, const Event&) {
    // A cancelled touch releases its key just as a lifted finger does.
    for (Touch* t : touches) touchEnded(*t);
}
