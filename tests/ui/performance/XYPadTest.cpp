// The XY pads: the pad view's mapping of touches to values and its finger hand-over, the pitch
// pad's chords against the scale engine, and the parameter pad's writes, saves and restores.
#include "tests/ui/performance/PerformanceTestSupport.h"

#include "host/SynthHost.h"

#include <set>

namespace {

using namespace perf_test;

// What a pad reported, as "start x y", "move x y", "end x y".
struct PadLog : PlexoControlViewDelegate {
    // Each delegate call is stored as one string such as "move 10 10", so a test can check the
    // whole order of reports with a single EXPECT_EQ.
    void plexoControlViewStartTracking(PlexoControlView&, int32_t x, int32_t y) override { add("start", x, y); }
    void plexoControlViewMoveTracking(PlexoControlView&, int32_t x, int32_t y) override { add("move", x, y); }
    void plexoControlViewEndTracking(PlexoControlView&, int32_t x, int32_t y) override { add("end", x, y); }
    void add(const char* what, int x, int y) { calls.push_back(std::string(what) + " " + std::to_string(x) + " " + std::to_string(y)); }
    // Grows across every touch of a test; a test that checks each case on its own clears it first.
    std::vector<std::string> calls;
};

// Puts a skin-0 pad in the root view and drives it through SurfaceTest's touch(), which takes
// window points.
class XYPadViewTest : public SurfaceTest {
protected:
    XYPadViewTest() {
        // An active area of 127 x 127 points: one value per point.
        pad = std::make_shared<PlexoControlView>(Rect{100, 100, 135, 135}, 0);
        // log is a member, so it is built before this constructor body runs and hands the pad its
        // delegate.
        pad->setDelegate(log);
        root->view()->addSubview(pad);
    }
    // Turns a pad-local point into window coordinates (nullptr as the target), so touch() lands at
    // that exact spot on the pad.
    Point p(double x, double y) { return pad->convertPointToView({x, y}, nullptr); }
    std::shared_ptr<PadLog> log = std::make_shared<PadLog>();
    std::shared_ptr<PlexoControlView> pad;
};

// The cases below show pad-local 4 mapping to value 0 and 131 to 127 on each axis, with y counted
// upward: local y 131 is value 0. Points in the margins clamp, so (2, 2) gives 0, 127. Fractions
// are dropped, not rounded: 68.9 - 4 = 64.9 gives 64, and 131 - 20 = 111.
TEST_F(XYPadViewTest, PointsMapToValuesWithYUpwardAndTheBorderClamped) {
    struct Case {
        Point at;
        int x, y;
    } cases[] = {{{2, 2}, 0, 127},      {{134, 134}, 127, 0}, {{131, 4}, 127, 127},
                 {{4, 131}, 0, 0},      {{67.5, 67.5}, 63, 63}, {{68.9, 20}, 64, 111}};
    for (const Case& c : cases) {
        log->calls.clear();
        // Beginning and ending at the same point gives no move report, because the value never
        // changes.
        touch(0, TouchPhase::Began, p(c.at.x, c.at.y));
        touch(0, TouchPhase::Ended, p(c.at.x, c.at.y));
        const std::string xy = std::to_string(c.x) + " " + std::to_string(c.y);
        // Streaming the point names the failing case in the message.
        EXPECT_EQ(log->calls, (std::vector<std::string>{"start " + xy, "end " + xy})) << c.at.x << "," << c.at.y;
    }
}

TEST_F(XYPadViewTest, OnlyChangedValuesAreReportedAndTheHighlightFollowsThem) {
    touch(0, TouchPhase::Began, p(4, 131));
    const Rect h0 = pad->hilitedImageView().frame();
    // The highlight is a 114-point square centred on the touched value's point, so its origin is
    // the centre minus 57 on each axis.
    EXPECT_EQ(h0, (Rect{4 - 57, 131 - 57, 114, 114})) << "centred on the bottom-left corner of the active area";
    EXPECT_FALSE(pad->hilitedImageView().isHidden());
    // 4.5 - 4 = 0.5 and 131 - 130.8 = 0.2 both truncate to 0, so nothing is reported.
    touch(0, TouchPhase::Moved, p(4.5, 130.8));  // the same values
    // 14 - 4 = 10 and 131 - 121 = 10, so this reports "move 10 10".
    touch(0, TouchPhase::Moved, p(14, 121));
    touch(0, TouchPhase::Ended, p(14, 121));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"start 0 0", "move 10 10", "end 10 10"}));
    EXPECT_TRUE(pad->hilitedImageView().isHidden());
    EXPECT_EQ(pad->xValue(), 10) << "values stay after the end";
}

TEST_F(XYPadViewTest, TheNewestFingerDrivesAndLiftingItHandsBack) {
    touch(0, TouchPhase::Began, p(14, 121));  // 10, 10
    touch(1, TouchPhase::Began, p(54, 81));   // 50, 50
    // Finger 1 is the newest and drives the pad. This move by finger 0 is not reported, but the
    // pad keeps it: 24 - 4 gives x 20.
    touch(0, TouchPhase::Moved, p(24, 121));  // an older finger: ignored
    // When the driving finger lifts, control goes back to finger 0. Its last position is reported
    // as a move (20, 10), not as a new start.
    touch(1, TouchPhase::Ended, p(54, 81));
    touch(0, TouchPhase::Ended, p(24, 121));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"start 10 10", "move 50 50", "move 20 10", "end 20 10"}));
}

TEST_F(XYPadViewTest, ACancelledGestureEndsAndTheNextTouchStartsAnew) {
    touch(0, TouchPhase::Began, p(14, 121));
    // A cancel reports an end, just as a lift does, so the next finger's touch begins with a fresh
    // start.
    touch(0, TouchPhase::Cancelled, p(14, 121));
    touch(1, TouchPhase::Began, p(24, 111));
    touch(1, TouchPhase::Ended, p(24, 111));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"start 10 10", "end 10 10", "start 20 20", "end 20 20"}));
}

TEST_F(XYPadViewTest, TheHighlightFollowsTheSkin) {
    const std::pair<int, const char*> cases[] = {{0, "Veldrin_Plexo_Pad_LED"},
                                                 {1, "Veldrin_Plexo_Pad_LED_Rev1"},
                                                 {2, "Veldrin_Plexo_Pad_LED_Rev2"},
                                                 {3, "Veldrin_Plexo_Pad_LED_Rev1"}};
    // Per these cases, skin 3 uses the same highlight image as skin 1.
    for (const auto& [skin, name] : cases) {
        // A free-standing pad with no superview; only the name of its highlight image is checked.
        PlexoControlView v({0, 0, 100, 100}, skin);
        EXPECT_EQ(v.hilitedImageView().imageName(), name) << skin;
    }
}

// ---- pitch pad -------------------------------------------------------------------------------

class PitchPadTest : public SurfaceTest {
protected:
    Y3Plexo& plexo() { return surface->plexo(); }
    // The notes the scale engine gives for a position, limited to 0..127.
    std::vector<int> chordAt(int x, int y) {
        // Both the scale and plexo belong to the fixture, so the expected chord follows whatever
        // scale settings the test has made.
        const auto chord = scale.padChord(plexo().stepIndexFor(x), plexo().variationFor(y));
        // The set drops repeated notes and sorts them ascending, in the same form that
        // midi.sounding() is compared in.
        std::set<int> notes;
        for (int k = 0; k < chord.count; ++k)
            if (chord.notes[k] >= 0 && chord.notes[k] <= 127) notes.insert(chord.notes[k]);
        return {notes.begin(), notes.end()};
    }
};

TEST_F(PitchPadTest, PositionsChooseStepAndVariation) {
    scale.setScale(1);  // Ionian: 7 steps
    scale.setVoiceCount(3);
    // With 7 steps, x 64 lands on index 7, one octave up. Both 126 and 127 reach the top index, 14
    // = 2 x 7.
    const std::pair<int, int> steps[] = {{0, 0}, {64, 7}, {126, 14}, {127, 14}};
    for (auto [x, i] : steps) EXPECT_EQ(plexo().stepIndexFor(x), i) << x;
    // With three voices the variation runs from -3 to 3, with 0 at the middle value 64.
    const std::pair<int, int> variations[] = {{0, -3}, {64, 0}, {127, 3}};
    for (auto [y, v] : variations) EXPECT_EQ(plexo().variationFor(y), v) << y;
    scale.setVoiceCount(1);
    // With one voice the variation has three bands: y 0..42 gives -1, 43..84 gives 0, and 85..127
    // gives 1.
    for (int y = 0; y <= 127; ++y) EXPECT_EQ(plexo().variationFor(y), y <= 42 ? -1 : (y <= 84 ? 0 : 1)) << y;
}

TEST_F(PitchPadTest, ChordsOfTwoScalesAtTwoPlacesEach) {
    // Key C, octave position 4: the pad's octave base is 12 * (step / steps + 4) + 12.
    struct Case {
        // scaleIndex and voices are set on the scale engine before the touch; notes is the
        // ascending set expected to sound.
        int scaleIndex, voices, x, y;
        std::vector<int> notes;
        const char* why;
    } cases[] = {
        // Ionian, 7 steps: x 64 is step 7 (degree 0, one octave up), y 64 variation 0: C E G.
        {1, 3, 64, 64, {72, 76, 79}, "C5 E5 G5"},
        // x 30 is step 3 (degree 3: F A C), y 0 variation -3: every note an octave down.
        {1, 3, 30, 0, {53, 57, 60}, "F3 A3 C4"},
        // Major pentatonic, 5 steps: x 0 is degree 0, a major seventh chord's first three notes.
        {14, 3, 0, 64, {60, 64, 67}, "C4 E4 G4"},
        // x 90 is step 7 (degree 2, one octave up): the minor seventh on E; two voices, y 100
        // variation 1: E moves an octave up above G.
        {14, 2, 90, 100, {79, 88}, "G5 E6"},
    };
    // Case two traced through the base: 12 * (3 / 7 + 4) + 12 = 60, because 3 / 7 is 0 in
    // integers. F is then 65, and variation -3 lowers it to 53.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        scale.setScale(c.scaleIndex);
        scale.setVoiceCount(c.voices);
        // Cleared so that only this case's messages are checked.
        midi.messages.clear();
        plexo().pitchPadTouched(c.x, c.y);
        EXPECT_EQ(midi.sounding(), c.notes);
        // Every message the touch sends must carry 100 in its third byte.
        for (const auto& m : midi.messages) EXPECT_EQ(m[2], 100);
        plexo().pitchPadTouchReleased(c.x, c.y);
        EXPECT_TRUE(midi.sounding().empty());
    }
}

TEST_F(PitchPadTest, AChordChangeStartsNewNotesFirstAndKeepsSharedOnes) {
    scale.setScale(1);
    scale.setVoiceCount(3);
    plexo().pitchPadTouched(0, 64);
    const auto first = chordAt(0, 64);
    midi.messages.clear();
    // x 3 still falls on step 0, so the unchanged chord sends nothing.
    plexo().pitchPadTouchMoved(3, 64);  // the same step and variation
    EXPECT_TRUE(midi.messages.empty());
    plexo().pitchPadTouchMoved(64, 64);
    const auto second = chordAt(64, 64);
    // The expected order is note-ons for notes new to the chord, then note-offs for notes that
    // left it, each group ascending. Notes in both chords send neither message.
    std::vector<Bytes> expected;
    for (int n : second)
        if (std::find(first.begin(), first.end(), n) == first.end()) expected.push_back(on(n));
    for (int n : first)
        if (std::find(second.begin(), second.end(), n) == second.end()) expected.push_back(off(n));
    EXPECT_EQ(midi.messages, expected);
    midi.messages.clear();
    plexo().pitchPadTouchReleased(64, 64);
    std::vector<Bytes> offs;
    for (int n : second) offs.push_back(off(n));
    EXPECT_EQ(midi.messages, offs) << "one note-off per sounding note, ascending";
    // The release resets the remembered pad position to -1.
    EXPECT_EQ(plexo().previousPad0X(), -1);
}

TEST_F(PitchPadTest, NotesAbove127AreDroppedFromTheChord) {
    scale.setVoiceCount(4);
    // Four voices at octave position 9 push the top step's chord past the MIDI range.
    scale.setOctavePosition(9);
    plexo().pitchPadTouched(127, 127);
    // Computed straight from the scale engine, without the 0..127 filter that chordAt applies.
    const auto chord = scale.padChord(plexo().stepIndexFor(127), plexo().variationFor(127));
    int above = 0;
    for (int k = 0; k < chord.count; ++k) above += chord.notes[k] > 127;
    // Guards the test: if these settings stop reaching above 127, it fails rather than passing
    // with nothing dropped.
    ASSERT_GT(above, 0) << "the case must reach above 127";
    EXPECT_EQ(int(midi.sounding().size()), chord.count - above);
    for (int n : midi.sounding()) EXPECT_LE(n, 127);
    plexo().pitchPadTouchReleased(127, 127);
    EXPECT_TRUE(midi.sounding().empty());
}

TEST_F(PitchPadTest, TouchesOnThePitchPadPlayThroughTheSurface) {
    surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeXYPad);
    // The headless clock runs 0.3 s so that the mode change has finished before the pad is
    // touched.
    headless.advance(0.3);
    PlexoControlView& pitch = *surface->plexo1();
    const Rect a = pitch.activeArea();
    // One point inside the left edge of the active area, at mid-height.
    const Point p = pitch.convertPointToView({a.minX() + 1, a.midY()}, nullptr);
    touch(0, TouchPhase::Began, p);
    // The expected chord is built from the values the pad itself reports for that point.
    EXPECT_EQ(midi.sounding(), chordAt(pitch.xValue(), pitch.yValue()));
    touch(0, TouchPhase::Cancelled, p);
    EXPECT_TRUE(midi.sounding().empty()) << "a cancelled touch ends the chord";
}

// ---- parameter pad ---------------------------------------------------------------------------

class ParameterPadTest : public SurfaceTest {
protected:
    Y3Plexo& plexo() { return surface->plexo(); }
    SynthHost& host() { return *env.host(); }
};

TEST_F(ParameterPadTest, FilterModeWritesBothTargetsAndRestoresThemOnRelease) {
    host().setParameter(Y3Plexo::kVcfFrequency, 0.25f);
    host().setParameter(Y3Plexo::kVcfResonance, 0.75f);
    // In filter mode x drives frequency and y drives resonance, each as value / 127: x 64 gives 64
    // / 127 ≈ 0.503937, and y 127 gives 1.0.
    plexo().paramPadTouched(64, 127);
    EXPECT_FLOAT_EQ(host().getParameter(Y3Plexo::kVcfFrequency), 64.0f / 127.0f);
    EXPECT_NEAR(host().getParameter(Y3Plexo::kVcfFrequency), 0.503937f, 1e-6);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfResonance), 1.0f);
    plexo().paramPadTouchMoved(0, 127);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfFrequency), 0.0f);
    // Releasing writes back the values the parameters had when the touch began.
    plexo().paramPadTouchReleased(0, 127);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfFrequency), 0.25f);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfResonance), 0.75f);
    // A new touch at the same place writes again.
    plexo().paramPadTouched(0, 127);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfResonance), 1.0f);
    plexo().paramPadTouchReleased(0, 127);
}

TEST_F(ParameterPadTest, AModeChangeWhileDownRestoresTheOldTargetsAndSavesTheNew) {
    host().setParameter(Y3Plexo::kVco1Level, 0.1f);
    host().setParameter(Y3Plexo::kVco2Level, 0.2f);
    host().setParameter(Y3Plexo::kVcfFrequency, 0.3f);
    host().setParameter(Y3Plexo::kVcfResonance, 0.4f);
    plexo().setParamPadMode(Y3Plexo::kModeOsc);
    plexo().paramPadTouched(127, 127);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVco1Level), 1.0f);
    // Switching mode while the finger is down puts the oscillator levels back and saves the filter
    // targets as they are now (0.3, 0.4). The release then restores those values, not the ones the
    // pad wrote.
    plexo().setParamPadMode(Y3Plexo::kModeFilter);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVco1Level), 0.1f);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVco2Level), 0.2f);
    plexo().paramPadTouchMoved(0, 0);
    plexo().paramPadTouchReleased(0, 0);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfFrequency), 0.3f);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfResonance), 0.4f);
}

TEST_F(ParameterPadTest, HoldKeepsWrittenValuesUntilItIsSwitchedOff) {
    host().setParameter(Y3Plexo::kVcfFrequency, 0.3f);
    plexo().setIsParameterHold(true);
    plexo().paramPadTouched(127, 0);
    // With hold on, the release leaves the written value in place.
    plexo().paramPadTouchReleased(127, 0);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfFrequency), 1.0f) << "held";
    plexo().setIsParameterHold(false);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfFrequency), 0.3f) << "restored";
}

TEST_F(ParameterPadTest, HoldRestoresExactlyTheParametersItHeldWithTheirOwnValues) {
    host().setParameter(Y3Plexo::kVcfFrequency, 0.3f);
    host().setParameter(10, 0.6f);
    plexo().setIsParameterHold(true);  // holds the filter's two targets
    plexo().paramPadTouched(127, 0);
    plexo().paramPadTouchReleased(127, 0);
    // Changing mode while hold is on restores the filter's held targets at once.
    plexo().setParamPadMode(Y3Plexo::kModeAssign);
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfFrequency), 0.3f) << "the old targets go back";
    // A parameter assigned while held is saved as it is assigned and comes back at the release.
    plexo().setXAssignParameter(10);
    plexo().paramPadTouched(0, 0);
    plexo().paramPadTouchReleased(0, 0);
    EXPECT_EQ(host().getParameter(10), 0.0f) << "held";
    plexo().setIsParameterHold(false);
    EXPECT_EQ(host().getParameter(10), 0.6f) << "its own value, not the filter's";
    // Turning hold off restores only parameter 10 here; frequency stays at the 0.3 it was already
    // given back.
    EXPECT_EQ(host().getParameter(Y3Plexo::kVcfFrequency), 0.3f);
}

TEST_F(ParameterPadTest, AssignModeDrivesOnlyAssignedParametersFromThePad) {
    const float before = host().getParameter(10);
    plexo().setParamPadMode(Y3Plexo::kModeAssign);
    // With no parameter assigned, the assign mode's touch writes nothing.
    plexo().paramPadTouched(127, 127);
    plexo().paramPadTouchReleased(127, 127);
    EXPECT_EQ(host().getParameter(10), before) << "nothing assigned: nothing written";

    // Through the screen: assign x to parameter 10 and drag a finger over the pad.
    surface->changeKeyOrPadByMode(Y3KeyboardViewController::kModeXYPad);
    headless.advance(0.3);
    plexo().setXAssignParameter(10);
    // plexo0 is the parameter pad; plexo1 is the pitch pad used above.
    PlexoControlView& pad = *surface->plexo0();
    const Rect a = pad.activeArea();
    // Two points past the right edge clamps x to 127, which writes 1.0.
    touch(0, TouchPhase::Began, pad.convertPointToView({a.maxX() + 2, a.midY()}, nullptr));  // the right border
    EXPECT_EQ(host().getParameter(10), 1.0f);
    touch(0, TouchPhase::Moved, pad.convertPointToView({a.minX() + a.width() * 0.5, a.midY()}, nullptr));
    // The written value is the pad's own x value divided by 127.
    EXPECT_FLOAT_EQ(host().getParameter(10), float(pad.xValue()) / 127.0f);
    touch(0, TouchPhase::Ended, pad.convertPointToView({a.minX() + a.width() * 0.5, a.midY()}, nullptr));
    EXPECT_EQ(host().getParameter(10), before) << "put back when the finger lifts";
}

}  // namespace
