// The tablet's piano keyboard played with touch scripts: the MIDI bytes that reach the synth host
// for single notes, chords, glissandos, fingers that meet on one key and touches that end by
// cancellation; lit keys from fingers and from the notes the synth plays.
#include "tests/ui/performance/PerformanceTestSupport.h"

#include <functional>
#include <utility>

namespace {

using namespace perf_test;

class PianoKeyboardTest : public SurfaceTest {
protected:
    // A message from a MIDI keyboard (not through the surface).
    void midiIn(Bytes bytes) { env.handleMidiInput(nullptr, 0, bytes.data(), bytes.size()); }
};

TEST_F(PianoKeyboardTest, EachKeySendsItsNoteOnAndOffOnTheReceiveChannel) {
    struct Case {
        int note;
        int receiveChannel;  // -1: all channels, sent on channel 0
    } cases[] = {{48, -1}, {49, -1}, {54, -1}, {71, -1}, {82, -1}, {84, -1}, {60, 9}, {61, 15}};
    for (const Case& c : cases) {
        midi.messages.clear();
        env.host()->setMidiChannel(c.receiveChannel);
        const int ch = c.receiveChannel < 0 ? 0 : c.receiveChannel;
        touch(0, TouchPhase::Began, keyPoint(c.note));
        touch(0, TouchPhase::Ended, keyPoint(c.note));
        EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(c.note, ch), off(c.note, ch)})) << "note " << c.note;
    }
}

TEST_F(PianoKeyboardTest, AChordOfThreeFingersSoundsAndLightsUntilEachFingerLifts) {
    KeyboardControlView& keys = *surface->keyboardView();
    touch(1, TouchPhase::Began, keyPoint(48));
    touch(2, TouchPhase::Began, keyPoint(52));
    touch(3, TouchPhase::Began, keyPoint(55));
    drain();
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(48), on(52), on(55)}));
    for (int n : {48, 52, 55}) {
        EXPECT_TRUE(keys.isLit(n)) << n;
        EXPECT_TRUE(keys.plateForNote(n)->isHighlighted()) << n;
        EXPECT_EQ(keys.midiCount(n), 1) << "the host echoed note " << n;
    }
    touch(2, TouchPhase::Ended, keyPoint(52));
    drain();
    EXPECT_FALSE(keys.isLit(52)) << "dark once the finger and the echo are both gone";
    EXPECT_TRUE(keys.isLit(48));
    touch(3, TouchPhase::Ended, keyPoint(55));
    touch(1, TouchPhase::Ended, keyPoint(48));
    drain();
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(48), on(52), on(55), off(52), off(55), off(48)}));
    for (int n : {48, 52, 55}) EXPECT_FALSE(keys.isLit(n)) << n;
}

TEST_F(PianoKeyboardTest, AFingerSlidingAcrossKeysStartsEachNewKeyBeforeStoppingTheOld) {
    touch(0, TouchPhase::Began, keyPoint(52));
    touch(0, TouchPhase::Moved, keyPoint(52));  // same key: nothing
    touch(0, TouchPhase::Moved, keyPoint(53));
    touch(0, TouchPhase::Moved, keyPoint(54));  // onto the black key above
    touch(0, TouchPhase::Moved, keyPoint(55));
    touch(0, TouchPhase::Ended, keyPoint(55));
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(52), on(53), off(52), on(54), off(53), on(55), off(54), off(55)}));
}

TEST_F(PianoKeyboardTest, SlidingOffTheKeysReleasesAndSlidingBackPlaysAgain) {
    KeyboardControlView& keys = *surface->keyboardView();
    const Point outside = at(keys, {-10, 180});  // left of the keyboard, on the strip's cheek
    touch(0, TouchPhase::Began, keyPoint(48));
    touch(0, TouchPhase::Moved, outside);
    touch(0, TouchPhase::Moved, keyPoint(50));
    touch(0, TouchPhase::Ended, keyPoint(50));
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(48), off(48), on(50), off(50)}));
}

TEST_F(PianoKeyboardTest, FingersMeetingOnOneKeyNeverDoubleItOrLeaveItHanging) {
    // A second finger landing on a held key stays inert for its whole life.
    touch(0, TouchPhase::Began, keyPoint(48));
    touch(1, TouchPhase::Began, keyPoint(48));
    touch(1, TouchPhase::Moved, keyPoint(50));
    touch(1, TouchPhase::Ended, keyPoint(50));
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(48)}));
    // A finger sliding onto a key another finger holds releases its own key and plays nothing
    // until it reaches a free key.
    touch(2, TouchPhase::Began, keyPoint(52));
    touch(2, TouchPhase::Moved, keyPoint(48));
    touch(2, TouchPhase::Moved, keyPoint(55));
    touch(2, TouchPhase::Ended, keyPoint(55));
    touch(0, TouchPhase::Ended, keyPoint(48));
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(48), on(52), off(52), on(55), off(55), off(48)}));
    EXPECT_TRUE(midi.sounding().empty());
}

TEST_F(PianoKeyboardTest, CancelledTouchesEndTheirNotes) {
    touch(0, TouchPhase::Began, keyPoint(48));
    touch(1, TouchPhase::Began, keyPoint(51));
    touch(0, TouchPhase::Cancelled, keyPoint(48));
    EXPECT_EQ(midi.sounding(), (std::vector<int>{51}));
    touch(2, TouchPhase::Began, keyPoint(60));
    headless.window().cancelAllTouches(headless.now());  // the window lost the focus
    EXPECT_TRUE(midi.sounding().empty());
    EXPECT_EQ(surface->keyboardView()->trackedTouchCount(), 0u);
}

TEST_F(PianoKeyboardTest, TouchesBetweenOrBelowKeysAreNeverTracked) {
    KeyboardControlView& keys = *surface->keyboardView();
    EXPECT_EQ(keys.pointToNoteNumber({keys.bounds().maxX() - 1, 100}), -1) << "right of the top C";
    EXPECT_EQ(keys.pointToNoteNumber({1, 100}), -1) << "left of the first key";
    touch(0, TouchPhase::Began, at(keys, {1, 100}));
    touch(0, TouchPhase::Moved, keyPoint(50));
    touch(0, TouchPhase::Ended, keyPoint(50));
    EXPECT_TRUE(midi.messages.empty());
}

TEST_F(PianoKeyboardTest, BlackKeysWinWhereTheyOverlapTheWhiteKeys) {
    KeyboardControlView& keys = *surface->keyboardView();
    const Rect black = keys.getKeyboardRect(1);  // C#
    EXPECT_EQ(keys.pointToNoteNumber({black.midX(), black.midY()}), 49);
    EXPECT_EQ(keys.pointToNoteNumber({black.midX(), black.maxY() + 20}), 48) << "below the black key: C or D";
}

// Lit keys follow the sound: whatever stops every note (all notes off or all sound off from MIDI,
// a program load's all-notes-off, a MIDI destination that went away) clears every lit key, one
// still under a finger included; the finger's release then sends its note-off. A control change
// the receive channel refuses stops nothing and clears nothing.
TEST_F(PianoKeyboardTest, KeysLightForTheSynthsNotesAndWhateverStopsEveryNoteClearsThem) {
    KeyboardControlView& keys = *surface->keyboardView();
    struct Case {
        const char* name;
        std::function<void()> stop;
        bool clears;
    } cases[] = {
        {"all notes off", [&] { midiIn({0xB0, 123, 0}); }, true},
        {"all sound off", [&] { midiIn({0xB0, 120, 0}); }, true},
        {"omni off (all notes off)", [&] { midiIn({0xB0, 124, 0}); }, true},
        {"program load", [&] { env.host()->allNotesOff(); }, true},
        {"lost MIDI destination",
         [] { platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfRequestAllNoteOff); }, true},
        {"all notes off on a refused channel", [&] { midiIn({0xB3, 123, 0}); }, false},
        {"another controller", [&] { midiIn({0xB0, 121, 0}); }, false},
    };
    env.host()->setMidiChannel(0);
    for (const Case& c : cases) {
        midi.messages.clear();
        midiIn({0x90, 64, 90});  // a note from a MIDI keyboard
        touch(0, TouchPhase::Began, keyPoint(48));
        drain();
        ASSERT_TRUE(keys.isLit(64)) << c.name;
        ASSERT_TRUE(keys.isLit(48)) << c.name;
        c.stop();
        drain();
        EXPECT_EQ(keys.isLit(64), !c.clears) << c.name;
        EXPECT_EQ(keys.isLit(48), !c.clears) << c.name;
        EXPECT_EQ(keys.plateForNote(48)->isHighlighted(), !c.clears) << c.name;
        touch(0, TouchPhase::Ended, keyPoint(48));
        midiIn({0x80, 64, 0});
        drain();
        EXPECT_FALSE(keys.isLit(48)) << c.name;
        EXPECT_FALSE(keys.isLit(64)) << c.name;
        EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(48), off(48)})) << c.name << ": the keys send only the finger's note";
    }
}

TEST_F(PianoKeyboardTest, TheTabletKeyboardStaysOnC3ToC6) {
    struct Case {
        int requested;
        int bottom;
    } cases[] = {{60, 48}, {0, 48}, {91, 48}, {96, 48}, {-12, 48}};
    for (const Case& c : cases) {
        KeyboardControlView k({0, 0, 952, 194});
        k.setBottomKey(c.requested);
        EXPECT_EQ(k.bottomNote(), c.requested == 0 || c.requested > 91 || c.requested < 0 ? 0 : c.bottom)
            << c.requested;
    }
    EXPECT_EQ(surface->keyboardView()->bottomNote(), 48);
    EXPECT_EQ(surface->keyboardView()->plateForNote(84)->tag(), 84);
    EXPECT_EQ(surface->keyboardView()->plateForNote(47), nullptr);
}

TEST_F(PianoKeyboardTest, ABottomKeyChangeLeavesNoStaleBlackKeyShadow) {
    KeyboardControlView k({0, 0, 952, 194});
    k.triggerOnFromMidi(1);  // C#0 lit: its shadow falls on D0, the plate of position 2
    ASSERT_TRUE(k.plateForNote(2)->isSelected());
    k.setBottomKey(48);  // the tablet's C3..C6; C#3 is not playing
    EXPECT_FALSE(k.plateForNote(50)->isSelected()) << "D3 shows no shadow";
    k.triggerOnFromMidi(49);
    EXPECT_TRUE(k.plateForNote(50)->isSelected());
    k.triggerOffFromMidi(49);
    EXPECT_FALSE(k.plateForNote(50)->isSelected());
}

// The 37 keys of the tablet's strip (952 x 194 points, C3..C6): each key's rectangle in the
// view and the note a touch inside it plays, low on a white key, in the middle of a black key.
TEST_F(PianoKeyboardTest, The37KeysLieWhereTheArtworkPutsThem) {
    struct Key {
        int note;
        Rect rect;
    } const keysTable[] = {
        {48, {2, 1, 43, 192}},      {49, {25, 0.5, 29, 121}},   {50, {45, 1, 43, 192}},
        {51, {79.5, 0.5, 29, 121}}, {52, {88.5, 1, 42, 192}},   {53, {131, 1, 43, 192}},
        {54, {150.5, 0.5, 29, 121}}, {55, {174, 1, 43, 192}},   {56, {201, 0.5, 29, 121}},
        {57, {217, 1, 42, 192}},    {58, {253.5, 0.5, 29, 121}}, {59, {259.5, 1, 43, 192}},
        {60, {302.5, 1, 42, 192}},  {61, {324.5, 0.5, 29, 121}}, {62, {345, 1, 43, 192}},
        {63, {378, 0.5, 29, 121}},  {64, {388, 1, 42, 192}},    {65, {430.5, 1, 43, 192}},
        {66, {450, 0.5, 29, 121}},  {67, {474, 1, 42, 192}},    {68, {501, 0.5, 29, 121}},
        {69, {516.5, 1, 43, 192}},  {70, {552, 0.5, 29, 121}},  {71, {559.5, 1, 42, 192}},
        {72, {602, 1, 43, 192}},    {73, {623.5, 0.5, 29, 121}}, {74, {645, 1, 43, 192}},
        {75, {677, 0.5, 29, 121}},  {76, {688, 1, 41, 192}},    {77, {729.5, 1, 44, 192}},
        {78, {750, 0.5, 29, 121}},  {79, {773.5, 1, 42, 192}},  {80, {800.5, 0.5, 29, 121}},
        {81, {816, 1, 43, 192}},    {82, {851.5, 0.5, 29, 121}}, {83, {859.5, 1, 40, 192}},
        {84, {900, 1, 43, 192}},
    };
    KeyboardControlView& keys = *surface->keyboardView();
    ASSERT_EQ(keys.bounds().size, (Size{952, 194}));
    for (int p = 0; p < 37; ++p) {
        const Key& k = keysTable[p];
        SCOPED_TRACE(k.note);
        EXPECT_EQ(keys.getKeyboardRect(p), k.rect);
        EXPECT_EQ(keys.plateForNote(k.note)->frame(), k.rect);
        const bool white = k.rect.height() > 150;
        const Point inside{k.rect.midX(), white ? 180.0 : 60.0};
        EXPECT_EQ(keys.pointToNoteNumber(inside), k.note);
    }
}

// A sequencer repeating four notes sends each note-off with the next note-on at one frame, so
// both reach the environment before the main loop runs: the strip's piano keyboard and the big
// keyboard light the four keys while they play and darken each at its last note-off, while a
// finger holding another key keeps that key lit until it lifts.
TEST_F(PianoKeyboardTest, RepeatedNotesFromMidiLeaveNoKeyLitOnEitherKeyboard) {
    KeyboardControlView& strip = *surface->keyboardView();
    ScaledKeyboardPad& big = *surface->keyboardViewBigKey();
    const auto lit = [&](int n) { return std::pair{strip.isLit(n), big.keyViewForNote(n)->keyDown()}; };
    const int notes[] = {60, 62, 64, 65};
    touch(0, TouchPhase::Began, keyPoint(67));
    for (int n : notes) midiIn(on(n));
    drain();
    for (int repeat = 0; repeat < 4; ++repeat) {
        for (int n : notes) {
            midiIn(off(n));
            midiIn(on(n));
        }
        drain();
        for (int n : notes) {
            EXPECT_EQ(lit(n), std::pair(true, true)) << n;
            EXPECT_EQ(strip.midiCount(n), 1) << n;
            EXPECT_EQ(big.midiCount(n), 1) << n;
        }
    }
    for (int n : notes) midiIn(off(n));
    drain();
    for (int n : notes) EXPECT_EQ(lit(n), std::pair(false, false)) << n;
    EXPECT_EQ(lit(67), std::pair(true, true)) << "the finger still holds it";
    touch(0, TouchPhase::Ended, keyPoint(67));
    drain();
    EXPECT_EQ(lit(67), std::pair(false, false));
}

// Records the view's note calls.
struct NoteLog : KeyboardControlViewDelegate {
    void noteOn(KeyboardControlView&, int32_t n) override { calls.push_back(n); }
    void noteOff(KeyboardControlView&, int32_t n) override { calls.push_back(-n); }
    std::vector<int> calls;
};

TEST_F(PianoKeyboardTest, AKeyboardGoingAwayReleasesEveryLitKeyOnce) {
    auto log = std::make_shared<NoteLog>();
    {
        KeyboardControlView k({0, 0, 952, 194});
        k.setDelegate(log);
        k.setBottomKey(48);
        k.triggerOn(50);
        k.triggerOnFromMidi(50);
        k.triggerOnFromMidi(60);
        log->calls.clear();
    }
    EXPECT_EQ(log->calls, (std::vector<int>{-50, -60}));
}

TEST_F(PianoKeyboardTest, AnOctaveShiftWhileAKeyIsHeldLeavesNoHangingNote) {
    touch(0, TouchPhase::Began, keyPoint(60));
    platform::NotificationCenter::defaultCenter().post(performance::kNotificationOfChangedOctave);
    EXPECT_EQ(scale.octavePosition(), 5);
    touch(0, TouchPhase::Moved, keyPoint(60));
    touch(0, TouchPhase::Ended, keyPoint(60));
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(60), off(60)}));
}

}  // namespace
