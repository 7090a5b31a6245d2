#pragma once
// A keyboard on a strip that scrolls by octaves, read from the scale engine. On the phone it is the
// main keyboard and shows only the notes of the current scale as equal keys (steps x octave range
// + 1 of them in view); on the tablet it is the big keyboard and shows notes 0..120 as a piano of
// fixed geometry. Several fingers play at once, sliding fingers change keys (the new key sounds
// before the old stops), and a key is lit while a finger plays it or the synth plays its note.
//
// Main thread only.

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class ScaleHost;
class ScaledKeyboardPad;

class ScaledKeyboardPadDelegate {
public:
    virtual ~ScaledKeyboardPadDelegate() = default;
    virtual void scaledKeyboardNoteOn(ScaledKeyboardPad& sender, int32_t note, int32_t velocity, uint64_t timeStamp) = 0;
    virtual void scaledKeyboardNoteOff(ScaledKeyboardPad& sender, int32_t note, uint64_t timeStamp) = 0;
};

// One key: its released and pressed pictures and, on some keys, a note-name label.
class ScaledKeyView : public platform::ui::ImageView {
public:
    explicit ScaledKeyView(const platform::ui::Rect& frame);
    PLATFORM_UI_CLASS(ScaledKeyView, ImageView)

    void setNoteNumber(int64_t note);
    int64_t noteNumber() const { return mNote; }
    void setKeyDown(bool down);
    bool keyDown() const { return mKeyDown; }
    void setIsKey(bool isKey);
    bool isKey() const { return mIsKey; }
    bool isWhiteKey() const;
    // A C drawn whole, without the notch of the black key beside it (the top C, or a C whose
    // C sharp the keyboard's right edge leaves out).
    void setWhole(bool whole);
    bool isWhole() const { return mWhole; }
    platform::ui::Label* label() const { return mLabel.get(); }
    // Where the note name starts, from the key's left side.
    void setLabelLeft(double left);
    void updateImages();

private:
    int64_t mNote = 0;
    bool mKeyDown = false;
    bool mIsKey = false;
    bool mWhole = false;
    double mLabelLeft = -1;  // below 0: the layout's own inset
    std::shared_ptr<platform::ui::Label> mLabel;
};

class ScaledKeyboardPad : public platform::ui::View {
public:
    static constexpr int32_t kTopNote = 120;
    static constexpr double kPadOctaveWidth = 427;

    // `scale` is the scale engine (not owned); it must outlive the keyboard.
    ScaledKeyboardPad(const platform::ui::Rect& frame, ScaleHost* scale);
    ~ScaledKeyboardPad() override;
    PLATFORM_UI_CLASS(ScaledKeyboardPad, View)

    void setDelegate(std::weak_ptr<ScaledKeyboardPadDelegate> delegate) { mDelegate = std::move(delegate); }
    ScaleHost* scale() const { return mScale; }

    void setUpScaleTable();
    void setupViews();
    void reloadKeyboardNoAnim();
    void reloadKeyboardAnimated(bool animated);
    // Scrolls the strip to the scale engine's octave position (0.5 s).
    void updateDisplay();

    int32_t numberOfKey() const;
    double keyWidth() const;
    platform::ui::Rect calcKeyRect2(int64_t index) const;
    static platform::ui::Rect calcKeyRectPad(int32_t note);
    double calcOneOctWidth() const;
    // Strip offset for an octave position (the strip's x is its negative).
    double stripShift(int64_t octavePosition) const;

    // (note, velocity) under a point of the keyboard; note -1 for none, also outside the bounds.
    std::pair<int32_t, int32_t> hitKeyboardTest(platform::ui::Point p) const;
    static int32_t calcVelocity(double) { return 100; }
    static uint64_t now();

    void triggerOn(int32_t note, int32_t velocity, uint64_t timeStamp);
    void triggerOff(int32_t note, uint64_t timeStamp);
    void triggerOnFromMidi(int32_t note);
    void triggerOffFromMidi(int32_t note);
    void triggerOffAllFromMidi();
    void noteAllOff();
    void finishTracking();

    const std::vector<int32_t>& noteTable() const { return mNoteTable; }
    int32_t noteCount(int32_t note) const { return note >= 0 && note <= kTopNote ? mNoteCount[size_t(note)] : 0; }
    int32_t midiCount(int32_t note) const { return note >= 0 && note <= kTopNote ? mMidiCount[size_t(note)] : 0; }
    bool isTracking() const { return mIsTracking; }
    int64_t octPosition() const { return mOctPosition; }
    platform::ui::View* baseView() const { return mBaseView.get(); }
    // The visible key view of a note, or null.
    ScaledKeyView* keyViewForNote(int32_t note) const;
    std::size_t keyViewCount() const { return mKeyViews.size(); }

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    void redrawNote(int32_t note);
    double stripLength() const;
    // The strip standing at x: a black key that the right edge would cut is left out, and the C
    // beside it drawn whole, so the keyboard ends on a whole key and plays what it shows.
    void fitRightEdge(double stripX);
    // The strip standing at x: the name on a key that starts at the keyboard's left end stands
    // where the end's shade has all but faded, not on the shade.
    void placeLabelsClearOfShade(double stripX);

    ScaleHost* mScale;
    std::weak_ptr<ScaledKeyboardPadDelegate> mDelegate;
    std::vector<std::pair<int32_t, int32_t>> mTriggerCount;
    std::vector<platform::ui::Touch*> mTrackingTouches;
    std::vector<int32_t> mNoteTable;
    std::array<int32_t, kTopNote + 1> mNoteCount{};
    std::array<int32_t, kTopNote + 1> mMidiCount{};
    bool mIsTracking = false;
    std::shared_ptr<platform::ui::View> mBaseView;
    // The tablet keyboard is a window onto a longer strip: shades at its ends, over the keys,
    // show the keys running on under the case instead of a key cut off at the edge.
    std::shared_ptr<platform::ui::View> mEndShades[2];
    static constexpr double kEndShadeWidth = 12;
    std::vector<std::shared_ptr<ScaledKeyView>> mKeyViews;  // by key index
    int64_t mOctPosition = 0;
};
