// The scale engine: step tables, keyboard notes, pad chords, names and change announcements.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "scale/ScaleHost.h"
#include "tests/support/AllocGuard.h"

using tesk::y3app::scale::ScaleChord;
using tesk::y3app::scale::ScaleHostListener;

namespace {

// Copies only the first count entries, so unused slots of the notes array never enter a
// comparison.
std::vector<int> notesOf(const ScaleChord& c) {
    std::vector<int> v;
    for (int j = 0; j < c.count; ++j) v.push_back(c.notes[j]);
    return v;
}

// Widens the host's int32_t tables so they compare against plain int literals.
std::vector<int> asInts(const std::vector<int32_t>& v) { return std::vector<int>(v.begin(), v.end()); }

// Records each callback by name; optionally runs a probe inside the callback.
class RecordingListener : public ScaleHostListener {
public:
    std::vector<std::string> calls;
    std::function<void(const std::string&)> probe;

    void scaleChanged() override { record("scale"); }
    void keyChanged() override { record("key"); }
    void octPositionChanged() override { record("octPosition"); }
    void octRangeChanged() override { record("octRange"); }
    void scaleStepChanged() override { record("scaleStep"); }
    void chordModeChanged() override { record("chordMode"); }

private:
    // The call is recorded before the probe runs, so a probe already finds its own callback in
    // calls.
    void record(const std::string& name) {
        calls.push_back(name);
        if (probe) probe(name);
    }
};

// A host in a chosen scale, key, octave and step count, as the edit buffer would set it up.
struct HostSetup {
    // The test tables fill these fields by position: {scale, key, octave, steps, voices}.
    int scale;
    int key;
    int octave;
    int steps;
    int voices;
};

// Scale comes before the step count because setScaleStep clamps against the current scale (20 on
// scale 1 gives 7) and a later setScale only ever lowers the count; octave range and chord mode
// stay at their defaults.
void apply(ScaleHost& host, const HostSetup& s) {
    host.setScale(s.scale);
    host.setKey(s.key);
    host.setOctavePosition(s.octave);
    host.setScaleStep(s.steps);
    host.setVoiceCount(s.voices);
}

}  // namespace

TEST(ScaleHostState, ConstructionSetsDefaultsAndUsableStepTablesWithoutAnnouncing) {
    RecordingListener listener;
    ScaleHost host(&listener);
    EXPECT_EQ(host.listener(), &listener);
    EXPECT_EQ(host.scale(), 0);
    EXPECT_EQ(host.key(), 0);
    EXPECT_EQ(host.octavePosition(), 4);
    EXPECT_EQ(host.octaveRange(), 2);
    EXPECT_EQ(host.stepCount(), 12);
    EXPECT_FALSE(host.chordMode());
    EXPECT_EQ(host.voiceCount(), 1);
    EXPECT_TRUE(listener.calls.empty());

    // The chromatic tables exist before any setter runs, so queries never read an empty table.
    ASSERT_EQ(host.stepNotes().size(), 12u);
    ASSERT_EQ(host.chordDegrees().size(), 12u);
    ASSERT_EQ(host.stepChords().size(), 12u);
    // noteOfStep is 12 × octave + key + step note, carrying whole octaves: step 0 at octave 4 is
    // 48, and step 13 of 12 is one octave and step 1, 48 + 12 + 1 = 61. A pad chord sits one
    // octave higher, so cell 0 at position 4 is 60.
    EXPECT_EQ(host.noteOfStep(0, 4), 48);
    EXPECT_EQ(host.noteOfStep(13, 4), 61);
    EXPECT_EQ(notesOf(host.padChord(0, 0)), (std::vector<int>{60}));
}

TEST(ScaleHostState, StepCountIsClampedToTheScaleAndNeverBelowOne) {
    ScaleHost host(nullptr);
    host.setScale(1);
    // 20 is clamped to the 7 degrees of scale 1.
    host.setScaleStep(20);
    EXPECT_EQ(host.stepCount(), 7);

    host.setScaleStep(12);
    host.setScale(28);  // "Bass Line", 3 degrees
    EXPECT_EQ(host.stepCount(), 3);
    host.setScale(0);  // a larger scale keeps the lowered count
    EXPECT_EQ(host.stepCount(), 3);
    // Scale 0 keeps the 3 steps but rebuilds their notes from its own degrees, giving 0 2 7.
    EXPECT_EQ(asInts(host.stepNotes()), (std::vector<int>{0, 2, 7}));

    for (int request : {0, -5}) {
        host.setScaleStep(request);
        EXPECT_EQ(host.stepCount(), 1);
        EXPECT_EQ(asInts(host.stepNotes()), (std::vector<int>{0}));
        EXPECT_EQ(host.noteOfStep(3, 4), 84);  // one step per octave: no division by zero
        // Pad cell 2 rises two octaves from the pad base of 60, giving 84.
        EXPECT_EQ(notesOf(host.padChord(2, 0)), (std::vector<int>{84}));
    }
}

TEST(ScaleHostState, OnlyTheDocumentedValuesAreKeptAsGiven) {
    ScaleHost host(nullptr);
    host.setKey(14);
    host.setOctavePosition(-2);
    host.setOctaveRange(9);
    EXPECT_EQ(host.key(), 14);
    EXPECT_EQ(host.octavePosition(), -2);
    EXPECT_EQ(host.octaveRange(), 9);
    // A scale index or voice count outside the menu would index past the tables: clamped.
    host.setScale(99);
    EXPECT_EQ(host.scale(), 34);
    host.setScale(-1);
    EXPECT_EQ(host.scale(), 0);
    host.setVoiceCount(0);
    EXPECT_EQ(host.voiceCount(), 1);
    host.setVoiceCount(7);
    // Voice counts are kept within 1 to 4, as scale indices are within 0 to 34.
    EXPECT_EQ(host.voiceCount(), 4);
}

TEST(ScaleHostSteps, TablesFollowTheOrdersInPitchAndDegreeOrder) {
    struct Case {
        int scale;
        int steps;
        std::vector<int> notes;
        std::vector<int> chordDegrees;
    };
    // Each step count keeps two ascending tables of equal length, pitch offsets and the degrees
    // whose chords the pads play, and they need not match: scale 1 with 5 steps has notes 0 2 4 7
    // 9 but chord degrees 0 2 3 4 5, while in scale 0 each degree is one semitone, so both read 0
    // 2 4 7 9.
    const std::vector<Case> cases = {
        {1, 7, {0, 2, 4, 5, 7, 9, 11}, {0, 1, 2, 3, 4, 5, 6}},
        {1, 5, {0, 2, 4, 7, 9}, {0, 2, 3, 4, 5}},
        {1, 3, {0, 7, 9}, {0, 3, 4}},
        {0, 5, {0, 2, 4, 7, 9}, {0, 2, 4, 7, 9}},
        {20, 4, {0, 3, 7, 10}, {0, 4, 5, 7}},
        {12, 4, {0, 3, 6, 9}, {0, 2, 4, 6}},
        {34, 1, {0}, {0}},
    };
    for (const Case& c : cases) {
        ScaleHost host(nullptr);
        host.setScale(c.scale);
        host.setScaleStep(c.steps);
        EXPECT_EQ(asInts(host.stepNotes()), c.notes) << ScaleHost::scaleName(c.scale) << " " << c.steps;
        EXPECT_EQ(asInts(host.chordDegrees()), c.chordDegrees) << ScaleHost::scaleName(c.scale) << " " << c.steps;
    }
}

TEST(ScaleHostSteps, EveryStepChordBelongsToItsChordDegree) {
    ScaleHost host(nullptr);
    for (int s = 0; s < ScaleHost::kScaleCount; ++s) {
        host.setScale(s);
        // Every count from 1 up to the scale's degree count is visited, so each smaller table a
        // clamp could produce is checked.
        for (int n = 1; n <= host.degreeCount(); ++n) {
            host.setScaleStep(n);
            ASSERT_EQ(host.stepChords().size(), static_cast<size_t>(n));
            ASSERT_EQ(host.chordDegrees().size(), static_cast<size_t>(n));
            for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
                const ScaleChord expected = host.currentScale().degreeChord(host.chordDegrees()[i]);
                EXPECT_EQ(notesOf(host.stepChords()[i]), notesOf(expected)) << ScaleHost::scaleName(s) << " " << n;
            }
        }
    }
}

TEST(ScaleHostNotes, NoteOfStepWithKeyAndOctave) {
    struct Case {
        HostSetup setup;
        int step;
        int octave;
        int note;
    };
    // Steps past the count carry into higher octaves and negative steps borrow from lower ones:
    // step 8 of 7 at octave 0 is 12 + 2 = 14; scale 28 with key 5 and notes 0 7 10 maps step 5 to
    // 12 + 10 + 5 = 27; step -13 of 12 is octave -2 and step 11, -24 + 11 = -13.
    const std::vector<Case> cases = {
        {{1, 0, 4, 7, 1}, 0, 4, 48},  {{1, 0, 4, 7, 1}, 7, 4, 60},  {{1, 0, 4, 7, 1}, 8, 0, 14},
        {{1, 2, 4, 7, 1}, 0, 4, 50},  {{1, 2, 4, 7, 1}, 6, 0, 13},  {{1, 0, 4, 5, 1}, 4, 3, 45},
        {{28, 5, 4, 3, 1}, 5, 0, 27}, {{1, 0, 4, 7, 1}, -1, 4, 47}, {{0, 0, 4, 12, 1}, -13, 0, -13},
    };
    for (const Case& c : cases) {
        ScaleHost host(nullptr);
        apply(host, c.setup);
        EXPECT_EQ(host.noteOfStep(c.step, c.octave), c.note)
            << ScaleHost::scaleName(c.setup.scale) << " key " << c.setup.key << " step " << c.step;
    }
}

TEST(ScaleHostNotes, PadChordsWithKeyOctaveAndVoices) {
    struct Case {
        HostSetup setup;
        int cell;
        int variation;
        std::vector<int> notes;
        int root;
    };
    // The pad root is 12 × (octave + 1) + key + step note: key 2, cell 0 gives 62 with three
    // voices 62 66 69, and cell 14 of 7 steps adds two octaves, 86. Variation -1 drops the top
    // note an octave (93 to 81) while the root stays 86; variation 1 on one voice lifts 65 to 77.
    const std::vector<Case> cases = {
        {{1, 2, 4, 7, 3}, 0, 0, {62, 66, 69}, 62},
        {{1, 2, 4, 7, 3}, 7, 0, {74, 78, 81}, 74},
        {{1, 2, 4, 7, 3}, 14, -1, {81, 86, 90}, 86},
        {{1, 0, 4, 7, 1}, 3, 1, {77}, 65},
        {{1, 0, 4, 3, 4}, 1, 0, {65, 69, 72, 76}, 65},  // 3 steps: chord degrees 0 3 4
        // The drone stays put; the melody note moves with the octave position.
        {{16, 0, 4, 7, 4}, 0, 0, {36, 43, 52, 60}, 60},
        {{16, 0, 2, 7, 4}, 0, 0, {36, 43, 52}, 36},  // melody note lands on the drone
        {{16, 3, 6, 7, 2}, 1, -2, {31, 88}, 88},
        // Repeated notes after turning are dropped.
        {{34, 0, 4, 1, 4}, 0, 1, {72, 84, 96}, 60},
        {{34, 0, 4, 1, 4}, 0, 0, {60, 72, 84, 96}, 60},
    };
    // For scale 34 with 4 voices, variation 1 lifts 60 to 72, where it repeats the next note, so
    // only 72 84 96 remain while the root stays 60; for scale 16 at octave 2 the melody note 36
    // equals the lowest drone note and is kept once.
    for (const Case& c : cases) {
        ScaleHost host(nullptr);
        apply(host, c.setup);
        const ScaleChord chord = host.padChord(c.cell, c.variation);
        EXPECT_EQ(notesOf(chord), c.notes) << ScaleHost::scaleName(c.setup.scale) << " cell " << c.cell;
        EXPECT_EQ(chord.root, c.root) << ScaleHost::scaleName(c.setup.scale) << " cell " << c.cell;
    }
}

TEST(ScaleHostNotes, PadChordAtOctaveOverridesThePosition) {
    ScaleHost host(nullptr);
    apply(host, {1, 0, 4, 7, 3});
    // At octave 0 the pad base is 12, so the chord is 12 16 19; at octave 4 it matches padChord,
    // whose position is 4.
    EXPECT_EQ(notesOf(host.padChordAtOctave(0, 0, 0)), (std::vector<int>{12, 16, 19}));
    EXPECT_EQ(notesOf(host.padChordAtOctave(0, 0, 4)), notesOf(host.padChord(0, 0)));
    // Extreme octaves saturate instead of wrapping around.
    const ScaleChord high = host.padChordAtOctave(0, 0, 1 << 28);
    // All three voices saturate at 32767 and, being equal, leave a single note.
    EXPECT_EQ(notesOf(high), (std::vector<int>{32767}));
    // 12 × 2^30 does not fit in int32, so the note saturates at INT32_MAX.
    EXPECT_EQ(host.noteOfStep(0, 1 << 30), INT32_MAX);
}

TEST(ScaleHostNames, KeyAndScaleNamesAreClamped) {
    // Out-of-range keys clamp to the nearest end, -3 to C and 12 to B, and scale indices likewise
    // to Chromatic and Octave.
    const std::vector<std::pair<int, const char*>> keys = {{-3, "C"}, {0, "C"}, {1, "C#"}, {6, "F#"}, {11, "B"}, {12, "B"}};
    for (const auto& [k, name] : keys) EXPECT_STREQ(ScaleHost::keyName(k), name) << k;
    const std::vector<std::pair<int, const char*>> scales = {
        {-1, "Chromatic"}, {0, "Chromatic"}, {13, "Com.Dim"}, {24, "Bali Pelog"}, {34, "Octave"}, {99, "Octave"}};
    for (const auto& [s, name] : scales) EXPECT_STREQ(ScaleHost::scaleName(s), name) << s;
}

TEST(ScaleHostListener, EverySetterCallAnnouncesEvenWithoutAChange) {
    RecordingListener listener;
    ScaleHost host(&listener);
    // The edit buffer's start-up sequence.
    host.setScale(0);
    host.setKey(0);
    host.setOctavePosition(4);
    host.setOctaveRange(2);
    host.setScaleStep(12);
    host.setChordMode(true);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"scale", "key", "octPosition", "octRange", "scaleStep", "chordMode"}));

    listener.calls.clear();
    host.setKey(5);
    host.setKey(5);
    host.setVoiceCount(3);  // never announced
    host.setScale(28);      // lowers the step count: only the scale change is announced
    host.setScaleStep(3);
    host.setChordMode(true);
    // Both setKey(5) calls are reported; setScaleStep(3) is reported although setScale(28) had
    // already brought the count to 3, and chord mode although it was already on.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"key", "key", "scale", "scaleStep", "chordMode"}));
}

TEST(ScaleHostListener, AHandlerSeesTheUpdatedStateAndRebuiltTables) {
    RecordingListener listener;
    ScaleHost host(&listener);
    std::vector<int> seenNotes;
    int seenSteps = 0;
    int seenScale = -1;
    // The probe runs for every callback, so the values kept are those seen in the last setter's
    // callback.
    listener.probe = [&](const std::string&) {
        seenScale = host.scale();
        seenSteps = host.stepCount();
        seenNotes = asInts(host.stepNotes());
    };
    host.setScale(28);
    EXPECT_EQ(seenScale, 28);
    EXPECT_EQ(seenSteps, 3);
    // Scale 28 clamps the 12 default steps to its 3 degrees, whose notes 0 7 10 are already
    // rebuilt when scaleChanged fires.
    EXPECT_EQ(seenNotes, (std::vector<int>{0, 7, 10}));
    host.setScale(1);
    // Scale 1 keeps the 3 steps because it has more degrees; asking for 2 then leaves 0 7.
    host.setScaleStep(2);
    EXPECT_EQ(seenSteps, 2);
    EXPECT_EQ(seenNotes, (std::vector<int>{0, 7}));
}

TEST(ScaleHostRealTime, QueriesAndRebuildsDoNotAllocate) {
    ScaleHost host(nullptr);
    apply(host, {16, 3, 4, 7, 4});
    int sink = 0;
    {
        vex_test::RenderScope scope;
        for (int i = 0; i <= 14; ++i) {
            // Cells 0 to 14 with variations -4 to 4 are queried, covering cells beyond the 7 steps
            // and turns in both directions.
            for (int v = -4; v <= 4; ++v) sink += host.padChord(i, v).count;
            sink += host.noteOfStep(i, 3);
        }
        sink += ScaleHost::keyName(3)[0] + ScaleHost::scaleName(5)[0];
        // After construction even a rebuild stays inside the reserved tables.
        for (int s = 0; s < ScaleHost::kScaleCount; ++s) {
            // Resetting to 12 before each scale makes every rebuild start from the largest count;
            // otherwise scale 28's count of 3 would carry on to every later scale and their full
            // tables would never be built inside the scope.
            host.setScaleStep(12);
            host.setScale(s);
        }
    }
    // The sums keep every result in use, and a positive total shows the queries returned notes.
    EXPECT_GT(sink, 0);
}
