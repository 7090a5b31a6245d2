// The scaled keyboard: as the tablet's big keyboard (notes 0..120 as a piano, scrolled by
// octaves) and as the phone's keyboard (only the notes of the scale, equal keys). Touch scripts
// against the MIDI bytes, the key tables against the scale engine, octave shifts under a held key.
#include "tests/ui/performance/PerformanceTestSupport.h"

#include <utility>

namespace {

using namespace perf_test;

class BigKeyboardTest : public SurfaceTest {
protected:
    BigKeyboardTest() {
        surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeBigKeyboard);
        headless.advance(0.3);
    }
    ScaledKeyboardPad& keys() { return *surface->keyboardViewBigKey(); }
    // Window point on a key: low on a white key, in the middle of a black key's body.
    Point keyPoint(int note) {
        ScaledKeyView* v = keys().keyViewForNote(note);
        EXPECT_NE(v, nullptr) << "no key for " << note;
        const Rect b = v->bounds();
        return v->convertPointToView({b.midX(), v->isWhiteKey() ? b.maxY() - 20 : b.midY()}, nullptr);
    }
    void press(Button& b) {
        const Point c = headless.centreOf(b);
        touch(9, TouchPhase::Began, c);
        touch(9, TouchPhase::Ended, c);
    }
};

TEST_F(BigKeyboardTest, StartsAtC3AndPlaysWithVelocity100) {
    EXPECT_EQ(keys().baseView()->frame().x(), -1708) << "octave position 4";
    touch(0, TouchPhase::Began, keyPoint(48));
    touch(0, TouchPhase::Ended, keyPoint(48));
    touch(0, TouchPhase::Began, keyPoint(49));
    touch(0, TouchPhase::Ended, keyPoint(49));
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(48), off(48), on(49), off(49)}));
}

TEST_F(BigKeyboardTest, TwoFingersOnOneKeyEachSoundAndEachRelease) {
    touch(0, TouchPhase::Began, keyPoint(52));
    touch(1, TouchPhase::Began, keyPoint(52));
    drain();
    touch(0, TouchPhase::Ended, keyPoint(52));
    drain();
    EXPECT_TRUE(keys().keyViewForNote(52)->keyDown()) << "lit until both fingers are up";
    touch(1, TouchPhase::Ended, keyPoint(52));
    drain();
    EXPECT_FALSE(keys().keyViewForNote(52)->keyDown());
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(52), on(52), off(52), off(52)}));
}

TEST_F(BigKeyboardTest, ATouchThatBeginsOffTheKeyboardNeverPlaysIt) {
    // It belongs to the screen around the keys, not to the keyboard, even when it slides onto it.
    const Point beside = keys().convertPointToView({-40, 100}, nullptr);
    touch(1, TouchPhase::Began, beside);
    touch(1, TouchPhase::Moved, keyPoint(50));
    touch(1, TouchPhase::Ended, keyPoint(50));
    EXPECT_TRUE(midi.messages.empty());
}

TEST_F(BigKeyboardTest, TheFrontOfABlackKeyAndItsEdgesPlayTheWhiteKeyBeneath) {
    ScaledKeyView* black = keys().keyViewForNote(49);
    const Rect b = black->bounds();
    struct Case {
        Point p;
        int note;
    } cases[] = {{{b.midX(), b.midY()}, 49},
                 {{b.midX(), b.maxY() - 5}, 48},   // the lowest 15 points
                 {{b.minX() + 5, b.midY()}, 48},   // within 10 of its left edge
                 {{b.maxX() - 6, b.midY()}, 50}};  // within 14 of its right edge
    for (const Case& c : cases) {
        const Point inKeys = black->convertPointToView(c.p, &keys());
        EXPECT_EQ(keys().hitKeyboardTest(inKeys).first, c.note) << c.p.x << "," << c.p.y;
    }
}

// The view's right edge would cut the C sharp two octaves above the first C: the keyboard ends on
// that C drawn whole instead, and a touch anywhere on it plays it.
TEST_F(BigKeyboardTest, TheKeyboardEndsOnAWholeCWhereTheRightEdgeWouldCutABlackKey) {
    const double edge = keys().bounds().width();
    for (int position : {4, 5, 4}) {
        if (position != scale.octavePosition()) {
            press(position > scale.octavePosition() ? *surface->octaveUpButton() : *surface->octaveDownButton());
            headless.advance(0.6);
        }
        const int cut = 12 * position + 25;
        EXPECT_EQ(keys().keyViewForNote(cut), nullptr) << "the cut black key is left out";
        ScaledKeyView* c = keys().keyViewForNote(cut - 1);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->isWhole());
        EXPECT_EQ(c->imageName(), "Veldrin_Large_Keyboard_White_C2_Off");
        const Rect key = c->convertRectToView(c->bounds(), &keys());
        EXPECT_NEAR(key.maxX(), edge, 1.5) << "the C ends at the edge";
        EXPECT_EQ(keys().hitKeyboardTest({edge - 4, 40}).first, cut - 1);
        EXPECT_EQ(keys().hitKeyboardTest({edge - 4, 230}).first, cut - 1);
        // The C an octave lower keeps its black key and its notch.
        ASSERT_NE(keys().keyViewForNote(cut - 12), nullptr);
        EXPECT_FALSE(keys().keyViewForNote(cut - 13)->isWhole());
    }
}

TEST_F(BigKeyboardTest, AnOctaveShiftUnderAHeldKeyScrollsButEndsTheHeldNoteOnRelease) {
    const Point p = keyPoint(55);
    touch(0, TouchPhase::Began, p);
    press(*surface->octaveUpButton());
    EXPECT_EQ(scale.octavePosition(), 5);
    headless.advance(0.6);
    EXPECT_EQ(keys().baseView()->frame().x(), -2135);
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(55)})) << "the shift itself sends nothing";
    touch(0, TouchPhase::Ended, p);
    EXPECT_TRUE(midi.sounding().empty());

    // Held through a shift and then moved: the key now under the finger starts, the old stops.
    touch(1, TouchPhase::Began, p);  // note 67 at octave position 5
    press(*surface->octaveDownButton());
    touch(1, TouchPhase::Moved, {p.x + 1, p.y});
    touch(1, TouchPhase::Ended, {p.x + 1, p.y});
    EXPECT_EQ(std::vector<Bytes>(midi.messages.end() - 4, midi.messages.end()),
              (std::vector<Bytes>{on(67), on(55), off(67), off(55)}));
    EXPECT_TRUE(midi.sounding().empty());
}

TEST_F(BigKeyboardTest, OctaveButtonsStopAtTheEndsButStillWriteThePosition) {
    NoticeCounter notices({tesk::y3app::scale::ScaleOctPositionChangedNotification});
    for (int i = 0; i < 6; ++i) press(*surface->octaveUpButton());
    EXPECT_EQ(scale.octavePosition(), 8);
    EXPECT_EQ(notices.count(tesk::y3app::scale::ScaleOctPositionChangedNotification), 6) << "also at the end";
    for (int i = 0; i < 10; ++i) press(*surface->octaveDownButton());
    EXPECT_EQ(scale.octavePosition(), 0);
}

TEST_F(BigKeyboardTest, NotesAbove120AndOffsWithoutOnsChangeNothing) {
    keys().triggerOnFromMidi(121);
    keys().triggerOffFromMidi(60);
    EXPECT_EQ(keys().midiCount(60), 0);
    EXPECT_EQ(keys().noteCount(121), 0);
    EXPECT_FALSE(keys().keyViewForNote(60)->keyDown());
}

TEST_F(BigKeyboardTest, TheBendWheelSpringsBackAndTheVibratoWheelStays) {
    ModWheelControl& bend = *surface->pitchBendWheel();
    const Point c = headless.centreOf(bend);
    touch(0, TouchPhase::Began, c);
    touch(0, TouchPhase::Moved, {c.x, c.y - 90});  // a full wheel's travel up
    ASSERT_FALSE(midi.messages.empty());
    EXPECT_EQ(midi.messages.back(), (Bytes{0xE0, 0x7F, 0x7F})) << "bend at its top: 16383";
    touch(0, TouchPhase::Ended, {c.x, c.y - 90});
    EXPECT_EQ(midi.messages.back(), (Bytes{0xE0, 0x00, 0x40})) << "back to the centre, 8192";
    EXPECT_EQ(bend.value(), 0.0f);

    // The vibrato wheel writes parameter 4 at the parameter's own resolution, as the panel does.
    ModWheelControl& vibrato = *surface->vibratoWheel();
    EXPECT_EQ(vibrato.maximum(), 1000.0f);
    const Point v = headless.centreOf(vibrato);
    touch(1, TouchPhase::Began, v);
    touch(1, TouchPhase::Moved, {v.x, v.y - 45});
    touch(1, TouchPhase::Ended, {v.x, v.y - 45});
    EXPECT_GT(vibrato.value(), 0.0f) << "stays where the finger left it";
    EXPECT_FLOAT_EQ(env.host()->getParameter(Y3KeyboardViewController::kVibratoParameter), vibrato.value() / 1000.0f);
}

TEST_F(BigKeyboardTest, TheBendWheelSendsThePanelsBendWithItsDeadZone) {
    // Wheel values -64..64 stand for the panel's positions 0..128 around the centre 64.
    struct Case {
        int value;
        Bytes bytes;
    } cases[] = {
        {0, {0xE0, 0x00, 0x40}},  {8, {0xE0, 0x00, 0x40}},   {-8, {0xE0, 0x00, 0x40}},  // the dead zone
        {9, {0xE0, 0x12, 0x41}},  {-9, {0xE0, 0x6E, 0x3E}},                              // 8338, 8046
        {64, {0xE0, 0x7F, 0x7F}}, {-64, {0xE0, 0x01, 0x00}},                             // 16383, 1
    };
    ModWheelControl& bend = *surface->pitchBendWheel();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        midi.messages.clear();
        bend.changeValue(k.value == 0 ? 1 : 0);
        bend.changeValue(k.value);
        ASSERT_FALSE(midi.messages.empty());
        EXPECT_EQ(midi.messages.back(), k.bytes);
    }
}

TEST_F(BigKeyboardTest, AFingerSlidingOffTheKeyboardPlaysNoKeyBeyondItsEdge) {
    // Keys scrolled out of view to the left lie under the wheels: sliding there only ends the note.
    const int first = 48;
    touch(0, TouchPhase::Began, keyPoint(first));
    const Point p = keyPoint(first);
    const Point edge = keys().convertPointToView({0, 0}, nullptr);
    touch(0, TouchPhase::Moved, {edge.x - 30, p.y});
    touch(0, TouchPhase::Ended, {edge.x - 30, p.y});
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(first), off(first)}));
}

// Records the keyboard's calls with their time stamps.
struct StampLog : ScaledKeyboardPadDelegate {
    void scaledKeyboardNoteOn(ScaledKeyboardPad&, int32_t n, int32_t v, uint64_t t) override {
        calls.push_back({n, v, t});
    }
    void scaledKeyboardNoteOff(ScaledKeyboardPad&, int32_t n, uint64_t t) override { calls.push_back({-n, 0, t}); }
    struct Call {
        int note, velocity;
        uint64_t time;
    };
    std::vector<Call> calls;
};

TEST_F(BigKeyboardTest, ASlideStampsTheNewNoteOneTickBeforeTheOldNoteOff) {
    auto log = std::make_shared<StampLog>();
    keys().setDelegate(log);
    touch(0, TouchPhase::Began, keyPoint(60));
    touch(0, TouchPhase::Moved, keyPoint(62));
    touch(0, TouchPhase::Ended, keyPoint(62));
    ASSERT_EQ(log->calls.size(), 4u);
    EXPECT_EQ(log->calls[1].note, 62);
    EXPECT_EQ(log->calls[1].velocity, 100);
    EXPECT_EQ(log->calls[2].note, -60);
    EXPECT_EQ(log->calls[2].time, log->calls[1].time + 1);
}

class PhoneKeyboardTest : public SurfaceTest {
protected:
    PhoneKeyboardTest() : SurfaceTest(false) {}
    ScaledKeyboardPad& keys() { return *surface->keyboardViewPhone(); }
    // Notes of the keys whose views lie inside the keyboard's bounds, left to right.
    std::vector<int> visibleNotes() {
        std::vector<std::pair<double, int>> seen;
        const Rect bounds = keys().bounds();
        for (int n = 0; n <= 120; ++n) {
            ScaledKeyView* v = keys().keyViewForNote(n);
            if (!v) continue;
            const Rect r = v->convertRectToView(v->bounds(), &keys());
            if (r.minX() >= bounds.minX() - 0.01 && r.maxX() <= bounds.maxX() + 0.01) seen.push_back({r.minX(), n});
        }
        std::sort(seen.begin(), seen.end());
        std::vector<int> notes;
        for (auto& s : seen) notes.push_back(s.second);
        return notes;
    }
};

TEST_F(PhoneKeyboardTest, ShowsTheScalesNotesFromTheOctavePosition) {
    std::vector<int> chromatic;
    for (int n = 48; n <= 72; ++n) chromatic.push_back(n);
    EXPECT_EQ(visibleNotes(), chromatic) << "12 steps, 2 octaves from C3";
    scale.setScale(1);  // Ionian: 7 steps
    EXPECT_EQ(keys().noteTable().size(), 71u);
    EXPECT_EQ(visibleNotes(), (std::vector<int>{48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72}));
    scale.setKey(2);  // D major
    EXPECT_EQ(visibleNotes().front(), 50);
    EXPECT_EQ(keys().keyViewForNote(50)->label()->text(), "D3") << "the key's notes are labelled";
    EXPECT_EQ(keys().keyViewForNote(52)->label(), nullptr);
}

TEST_F(PhoneKeyboardTest, TheStripsEndStaysAtTheRightEdgeAtTheTopOctave) {
    scale.setOctaveRange(4);
    scale.setOctavePosition(8);
    headless.advance(0.6);
    const auto notes = visibleNotes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), 72);
    EXPECT_EQ(notes.back(), 120);
    ScaledKeyView* last = keys().keyViewForNote(120);
    EXPECT_NEAR(last->convertRectToView(last->bounds(), &keys()).maxX(), keys().bounds().maxX(), 1e-6);
}

TEST_F(PhoneKeyboardTest, AScaleChangeUnderAHeldKeySendsNothingAndTheLiftEndsTheStartedNote) {
    ScaledKeyView* v = keys().keyViewForNote(49);
    const Point p = v->convertPointToView({v->bounds().midX(), v->bounds().midY()}, nullptr);
    touch(0, TouchPhase::Began, p);
    scale.setScale(14);  // Major Penta: 49 has no key any more
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(49)}));
    touch(0, TouchPhase::Ended, p);
    EXPECT_EQ(midi.messages, (std::vector<Bytes>{on(49), off(49)}));
}

TEST_F(PhoneKeyboardTest, ACancelledGestureEndsEveryFingersNote) {
    ScaledKeyView* a = keys().keyViewForNote(48);
    ScaledKeyView* b = keys().keyViewForNote(55);
    touch(0, TouchPhase::Began, a->convertPointToView({5, 30}, nullptr));
    touch(1, TouchPhase::Began, b->convertPointToView({5, 30}, nullptr));
    touch(1, TouchPhase::Cancelled, b->convertPointToView({5, 30}, nullptr));
    EXPECT_TRUE(midi.sounding().empty());
    touch(0, TouchPhase::Ended, a->convertPointToView({5, 30}, nullptr));
    EXPECT_TRUE(midi.sounding().empty()) << "no second note-off reaches a note already ended";
    EXPECT_EQ(midi.messages.size(), 4u);
}

TEST_F(PhoneKeyboardTest, AKeyboardReplacedUnderAFingerReleasesItsNote) {
    ScaledKeyView* v = keys().keyViewForNote(50);
    const Point p = v->convertPointToView({5, 30}, nullptr);
    touch(0, TouchPhase::Began, p);
    surface->updateSkinChange(2);  // a new strip slides in; the old one goes after 0.2 s
    headless.advance(0.3);
    touch(0, TouchPhase::Ended, p);
    EXPECT_TRUE(midi.sounding().empty());
    EXPECT_NE(surface->keyboardViewPhone(), nullptr);
}

}  // namespace
