#pragma once
// The piano keyboard of the tablet's keyboard strip: 37 keys (three octaves and the C above them)
// drawn from key images, played with any number of fingers. Each finger plays the key it lands
// on and, sliding, the keys it crosses (the new key sounds before the old one stops); a key is
// lit while a finger holds it or while the synth plays its note (the key notices the application
// environment posts for every note it accepts). The view reports note numbers only.
//
// Main thread only.

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KeyboardControlView;

class KeyboardControlViewDelegate {
public:
    virtual ~KeyboardControlViewDelegate() = default;
    virtual void noteOn(KeyboardControlView& sender, int32_t noteNumber) = 0;
    virtual void noteOff(KeyboardControlView& sender, int32_t noteNumber) = 0;
};

// One key's picture: a button used only for its state images; it takes no touches. A pressed
// black key shows its shadow on the white key to its right (selected state of that plate).
class UIKeyPlate : public platform::ui::Button {
public:
    UIKeyPlate();
    PLATFORM_UI_CLASS(UIKeyPlate, Button)
    void setHighlighted(bool highlighted) override;
    std::weak_ptr<UIKeyPlate> whiteKeyForShadow;
};

class KeyboardControlView : public platform::ui::View {
public:
    static constexpr int32_t kKeysPerSet = 37;
    // Height of the key artwork in its own pixels; key positions scale by bounds height / this.
    static constexpr double kArtworkHeight = 388;

    explicit KeyboardControlView(const platform::ui::Rect& frame);
    ~KeyboardControlView() override;
    PLATFORM_UI_CLASS(KeyboardControlView, View)

    void setDelegate(std::weak_ptr<KeyboardControlViewDelegate> delegate) { mDelegate = std::move(delegate); }

    // The leftmost note; on the tablet every accepted value puts the keys on 48..84.
    void setBottomKey(int32_t key);
    int32_t bottomNote() const { return mBottomNote; }

    // A touch pressed / released a note: the delegate call and the touch counter.
    void triggerOn(int32_t note);
    void triggerOff(int32_t note);
    // The key notices of the application environment.
    void triggerOnFromMidi(int32_t note);
    void triggerOffFromMidi(int32_t note);
    void triggerOffAllFromMidi();
    // A note-off for every lit key, counters cleared (when the view goes away).
    void noteAllOff();

    // The note under a point of the view, or -1.
    int32_t pointToNoteNumber(platform::ui::Point p) const;
    // The rectangle of the key at a relative position 0..36 (null outside).
    platform::ui::Rect getKeyboardRect(int32_t position) const;
    platform::ui::Point getKeyplatePos(int32_t position) const;
    // Image names of a position: white keys four (released, pressed, each without and with the
    // shadow of a pressed black key), black keys two (released, pressed).
    static std::vector<std::string> getKeyplateImages(int32_t position);

    bool isLit(int32_t note) const;
    int32_t clickCount(int32_t note) const { return inRange(note) ? mClickCount[size_t(note)] : 0; }
    int32_t midiCount(int32_t note) const { return inRange(note) ? mMidiCount[size_t(note)] : 0; }
    // The plate that shows a note, or null.
    UIKeyPlate* plateForNote(int32_t note) const;
    std::size_t trackedTouchCount() const { return mTracking.size(); }

    void layoutKeyboardView();
    void layoutSubviews() override;
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    static bool inRange(int32_t note) { return note >= 0 && note <= 127; }
    void putOneKey(int32_t note);
    void updateKeyboard(int32_t note);
    void touchBegan(platform::ui::Touch& touch);
    void touchMoved(platform::ui::Touch& touch);
    void touchEnded(platform::ui::Touch& touch);

    std::array<int32_t, 128> mClickCount{};
    std::array<int32_t, 128> mMidiCount{};
    std::array<platform::ui::Size, kKeysPerSet> mKeySize{};
    int32_t mBottomNote = 0;
    std::weak_ptr<KeyboardControlViewDelegate> mDelegate;
    std::shared_ptr<platform::ui::View> mBaseView;
    std::array<std::shared_ptr<UIKeyPlate>, kKeysPerSet> mKeys;  // by relative position
    std::vector<std::pair<platform::ui::Touch*, int32_t>> mTracking;
};
