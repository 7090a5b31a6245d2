// The 35 scale classes: tables, chord building per family, and robustness at the range edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "scale/ScaleConcept.h"
#include "scale/ScaleHost.h"

using namespace tesk::y3app::scale;

namespace {

// Copies only the first c.count notes, so unused slots of the chord never enter a comparison.
std::vector<int> notesOf(const ScaleChord& c) {
    std::vector<int> v;
    for (int j = 0; j < c.count; ++j) v.push_back(c.notes[j]);
    return v;
}

// Copies n entries from a raw table; callers pass the scale's degreeCount, which the tables are
// expected to hold.
std::vector<int> take(const int32_t* p, int n) { return std::vector<int>(p, p + n); }

// Owns one instance of each class, in menu order.
class ScaleClasses : public ::testing::Test {
protected:
    // The host is built with a null argument and holds the scales; scale(i) returns the one at
    // menu index i.
    ScaleHost host{nullptr};
    const ScaleConcept& scale(int index) const { return host.scaleAt(index); }
};

// Expected data for one menu entry: degrees are semitones above the key, and both orders list
// degree indices.
struct MenuRow {
    const char* name;
    int degreeCount;
    std::vector<int> degrees;
    std::vector<int> stepOrder;
    std::vector<int> chordOrder;
};

// One row per menu index, in order; the other tests rely on these indices, e.g. 1 to 7 for Ionian
// to Locrian, 16 to 19 for the raga family and 29 to 34 for the interval scales. Ionian row:
// degrees 0 2 4 5 7 9 11, chord order 0 3 4 5 2 1 6.
const std::vector<MenuRow> kMenu = {
    {"Chromatic", 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5}, {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5}},
    {"Ionian", 7, {0, 2, 4, 5, 7, 9, 11}, {0, 4, 5, 2, 1, 6, 3}, {0, 3, 4, 5, 2, 1, 6}},
    {"Dorian", 7, {0, 2, 3, 5, 7, 9, 10}, {0, 4, 6, 2, 3, 1, 5}, {0, 3, 4, 6, 2, 1, 5}},
    {"Phrygian", 7, {0, 1, 3, 5, 7, 8, 10}, {0, 4, 6, 2, 3, 1, 5}, {0, 3, 6, 2, 1, 5, 4}},
    {"Lydian", 7, {0, 2, 4, 6, 7, 9, 11}, {0, 4, 5, 2, 1, 6, 3}, {0, 4, 5, 2, 1, 6, 3}},
    {"Mixolydian", 7, {0, 2, 4, 5, 7, 9, 10}, {0, 4, 6, 2, 1, 5, 3}, {0, 3, 4, 6, 1, 5, 2}},
    {"Aeolian", 7, {0, 2, 3, 5, 7, 8, 10}, {0, 4, 6, 2, 3, 1, 5}, {0, 3, 4, 6, 2, 5, 1}},
    {"Locrian", 7, {0, 1, 3, 5, 6, 8, 10}, {0, 2, 4, 6, 3, 1, 5}, {0, 3, 2, 4, 6, 1, 5}},
    {"minor Harmo", 7, {0, 2, 3, 5, 7, 8, 11}, {0, 4, 5, 2, 3, 1, 6}, {0, 3, 4, 5, 2, 1, 6}},
    {"minor Melod", 7, {0, 2, 3, 5, 7, 9, 11}, {0, 4, 5, 2, 3, 1, 6}, {0, 3, 4, 5, 2, 1, 6}},
    {"Major Blues", 6, {0, 2, 3, 4, 7, 9}, {0, 4, 5, 3, 1, 2}, {0, 2, 4, 5, 1, 3}},
    {"minor Blues", 6, {0, 3, 5, 6, 7, 10}, {0, 4, 5, 1, 2, 3}, {0, 3, 4, 5, 1, 2}},
    {"Diminish", 8, {0, 2, 3, 5, 6, 8, 9, 11}, {0, 2, 4, 6, 1, 3, 5, 7}, {0, 2, 4, 6, 1, 3, 5, 7}},
    {"Com.Dim", 8, {0, 1, 3, 4, 6, 7, 9, 10}, {0, 2, 4, 6, 1, 3, 5, 7}, {0, 2, 4, 6, 1, 3, 5, 7}},
    {"Major Penta", 5, {0, 2, 4, 7, 9}, {0, 3, 4, 2, 1}, {0, 3, 4, 2, 1}},
    {"minor Penta", 5, {0, 3, 5, 7, 10}, {0, 3, 4, 1, 2}, {0, 3, 4, 1, 2}},
    {"Raga 1", 7, {0, 1, 4, 5, 7, 8, 11}, {0, 4, 5, 2, 1, 6, 3}, {0, 4, 5, 2, 1, 6, 3}},
    {"Raga 2", 7, {0, 1, 4, 6, 7, 9, 11}, {0, 4, 5, 2, 1, 6, 3}, {0, 4, 5, 2, 1, 6, 3}},
    {"Raga 3", 7, {0, 1, 3, 6, 7, 8, 11}, {0, 4, 5, 2, 1, 6, 3}, {0, 4, 5, 2, 1, 6, 3}},
    {"Arabic", 7, {0, 2, 4, 5, 6, 8, 10}, {0, 4, 6, 2, 1, 5, 3}, {0, 4, 6, 2, 1, 5, 3}},
    {"Spanish", 8, {0, 1, 3, 4, 5, 7, 8, 10}, {0, 5, 7, 2, 4, 1, 6, 3}, {0, 4, 5, 7, 2, 1, 6, 3}},
    {"Gypsy", 7, {0, 2, 3, 6, 7, 8, 11}, {0, 4, 5, 2, 1, 6, 3}, {0, 3, 4, 5, 1, 2, 6}},
    {"Egyptian", 5, {0, 2, 5, 7, 10}, {0, 3, 4, 2, 1}, {0, 2, 3, 4, 1}},
    {"Hawaiian", 5, {0, 2, 3, 7, 9}, {0, 3, 4, 2, 1}, {0, 3, 4, 2, 1}},
    {"Bali Pelog", 5, {0, 1, 3, 7, 8}, {0, 3, 4, 2, 1}, {0, 3, 4, 2, 1}},
    {"Japanese", 5, {0, 1, 5, 7, 8}, {0, 3, 4, 2, 1}, {0, 3, 4, 2, 1}},
    {"Ryukyu", 5, {0, 4, 5, 7, 11}, {0, 3, 4, 1, 2}, {0, 2, 3, 4, 1}},
    {"Chinese", 5, {0, 4, 6, 7, 11}, {0, 3, 4, 1, 2}, {0, 3, 4, 1, 2}},
    {"Bass Line", 3, {0, 7, 10}, {0, 1, 2}, {0, 1, 2}},
    {"Wholetone", 6, {0, 2, 4, 6, 8, 10}, {0, 2, 4, 5, 1, 3}, {0, 2, 4, 5, 1, 3}},
    {"minor 3rd", 4, {0, 3, 6, 9}, {0, 1, 2, 3}, {0, 1, 2, 3}},
    {"Major 3rd", 3, {0, 4, 8}, {0, 1, 2}, {0, 1, 2}},
    {"4th", 3, {0, 5, 10}, {0, 1, 2}, {0, 1, 2}},
    {"5th", 2, {0, 7}, {0, 1}, {0, 1}},
    {"Octave", 1, {0}, {0}, {0}},
};

}  // namespace

TEST_F(ScaleClasses, MenuTablesMatchForEveryScale) {
    // Checked first so kMenu[i] below never indexes past the table.
    ASSERT_EQ(kMenu.size(), static_cast<size_t>(ScaleHost::kScaleCount));
    for (int i = 0; i < ScaleHost::kScaleCount; ++i) {
        const MenuRow& row = kMenu[static_cast<size_t>(i)];
        const ScaleConcept& s = scale(i);
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(ScaleHost::scaleName(i), row.name);
        // ASSERT rather than EXPECT because take() below reads degreeCount entries, so a wrong
        // count must stop the test.
        ASSERT_EQ(s.degreeCount(), row.degreeCount);
        std::vector<int> degrees;
        for (int d = 0; d < s.degreeCount(); ++d) degrees.push_back(s.degreeNote(d));
        EXPECT_EQ(degrees, row.degrees);
        EXPECT_EQ(take(s.stepOrder(), row.degreeCount), row.stepOrder);
        EXPECT_EQ(take(s.chordDegreeOrder(), row.degreeCount), row.chordOrder);
        // Every scale reports four chord voices, matching the voice clamp tested at the end.
        EXPECT_EQ(s.maxChordSize(), 4);
    }
}

TEST_F(ScaleClasses, StepAndChordOrdersArePermutationsStartingOnTheRoot) {
    for (int i = 0; i < ScaleHost::kScaleCount; ++i) {
        const ScaleConcept& s = scale(i);
        SCOPED_TRACE(ScaleHost::scaleName(i));
        const int n = s.degreeCount();
        // Each order must start on degree 0 and, once sorted, equal 0..n-1, so it is a
        // permutation; e.g. the Spanish step order 0 5 7 2 4 1 6 3 sorts to 0..7.
        for (const int32_t* order : {s.stepOrder(), s.chordDegreeOrder()}) {
            std::vector<int> sorted = take(order, n);
            EXPECT_EQ(sorted.front(), 0);
            std::sort(sorted.begin(), sorted.end());
            for (int d = 0; d < n; ++d) EXPECT_EQ(sorted[static_cast<size_t>(d)], d);
        }
        // Degrees rise strictly inside one octave from the key.
        EXPECT_EQ(s.degreeNote(0), 0);
        // A strict rise plus a last degree below 12 keeps every degree within one octave above the
        // key.
        for (int d = 1; d < n; ++d) EXPECT_GT(s.degreeNote(d), s.degreeNote(d - 1));
        EXPECT_LT(s.degreeNote(n - 1), 12);
    }
}

TEST_F(ScaleClasses, FamiliesAndClassNamesFollowTheMenu) {
    // Family membership is tested with dynamic_cast, so a class counts for every base it derives
    // from.
    const auto isDiatonic = [](const ScaleConcept& s) { return dynamic_cast<const DiatonicScale*>(&s) != nullptr; };
    const auto isChord = [](const ScaleConcept& s) { return dynamic_cast<const ChordScale*>(&s) != nullptr; };
    const auto isRaga = [](const ScaleConcept& s) { return dynamic_cast<const RagaScale*>(&s) != nullptr; };
    EXPECT_NE(dynamic_cast<const ChromaticScale*>(&scale(0)), nullptr);
    EXPECT_NE(dynamic_cast<const IonianScale*>(&scale(1)), nullptr);
    EXPECT_NE(dynamic_cast<const DiminishScale*>(&scale(12)), nullptr);
    EXPECT_NE(dynamic_cast<const CombinationDiminishScale*>(&scale(13)), nullptr);
    EXPECT_NE(dynamic_cast<const ArabicScale*>(&scale(19)), nullptr);
    EXPECT_NE(dynamic_cast<const BassLineScale*>(&scale(28)), nullptr);
    EXPECT_NE(dynamic_cast<const OctaveScale*>(&scale(34)), nullptr);
    for (int i = 0; i < ScaleHost::kScaleCount; ++i) {
        // Expected families by index: diatonic 1 to 7 and 29 to 34, raga 16 to 19 (Arabic
        // included), no family for chromatic 0 and the diminished scales 12 and 13, and chord for
        // all the rest: 8 to 11, 14, 15 and 20 to 28.
        const bool diatonic = (i >= 1 && i <= 7) || i >= 29;
        const bool raga = i >= 16 && i <= 19;
        const bool chord = !diatonic && !raga && i != 0 && i != 12 && i != 13;
        SCOPED_TRACE(ScaleHost::scaleName(i));
        EXPECT_EQ(isDiatonic(scale(i)), diatonic);
        EXPECT_EQ(isRaga(scale(i)), raga);
        EXPECT_EQ(isChord(scale(i)), chord);
    }
}

// One stackChord call and its expected result; notes are semitones relative to the key.
struct StackCase {
    int scale;
    int degree;
    int inversion;
    int voices;
    std::vector<int> notes;
    int root;  // checked when not INT32_MIN
};

// Rows with this root skip the root comparison.
constexpr int kAnyRoot = INT32_MIN;

TEST_F(ScaleClasses, StackedChordsPerFamilyAndInversion) {
    // Worked diatonic rows: Ionian degree 0 stacks degrees 0 2 4 6 to 0 4 7 11; inversion 1 with
    // three voices moves the lowest note up an octave (4 7 12) and inversion -1 moves the top down
    // (-5 0 4). Degree 4 gives 7 11 14 17, and inversion -2 drops the top two to 2 5 7 11 with the
    // root still 7. Inversion 4 with four voices is the whole chord an octave up.
    const std::vector<StackCase> cases = {
        // Diatonic: stacked thirds, rotated.
        {1, 0, 0, 4, {0, 4, 7, 11}, 0},
        {1, 6, 0, 3, {11, 14, 17}, 11},
        {1, 0, 1, 3, {4, 7, 12}, 0},
        {1, 0, -1, 3, {-5, 0, 4}, 0},
        {1, 4, -2, 4, {2, 5, 7, 11}, 7},
        {1, 0, 4, 4, {12, 16, 19, 23}, 0},
        {1, 0, -4, 4, {-12, -8, -5, -1}, 0},
        {6, 0, 0, 4, {0, 3, 7, 10}, 0},
        // Interval scales stack adjacent degrees.
        {33, 1, 0, 4, {7, 12, 19, 24}, 7},
        {34, 0, 0, 4, {0, 12, 24, 36}, 0},
        {34, 0, 1, 4, {12, 24, 36, 12}, 0},
        {30, 3, 0, 4, {9, 12, 15, 18}, 9},
        {29, 5, 0, 4, {10, 14, 18, 22}, 10},  // whole tone keeps stacked thirds: 0 2 4 6 degrees
        // Chord scales: quality on the chord root; one voice plays the scale's own degree.
        {10, 2, 0, 4, {5, 9, 12, 15}, 5},
        {10, 2, 0, 1, {3}, kAnyRoot},
        {10, 3, 1, 3, {9, 12, 18}, 6},
        {10, 2, -1, 1, {-9}, kAnyRoot},
        {8, 6, 0, 4, {11, 14, 17, 20}, 11},
        {28, 1, 0, 2, {5, 9}, 5},
        {28, 1, -1, 2, {-3, 5}, 5},
        // Raga: melody note over the drone row of the inversion, never rotated.
        {16, 3, 0, 4, {5, 36, 43, 52}, 5},
        {16, 6, -4, 2, {11, 19}, 11},
        {16, 2, 2, 1, {28}, kAnyRoot},
        {17, 1, 4, 3, {1, 52, 60}, 1},
        // Stacked minor thirds on the degree.
        {12, 1, 2, 4, {8, 11, 14, 17}, 2},
        {13, 3, 0, 4, {4, 7, 10, 13}, 4},
        // Chromatic: major seventh on every degree.
        {0, 5, -1, 2, {-3, 5}, 5},
        {0, 11, 0, 4, {11, 15, 18, 22}, 11},
    };
    // Worked chord-scale and raga rows: Major Blues degree 2 has chord root 5 and a dom7, giving 5
    // 9 12 15, while one voice plays the degree's own note 3; Raga 1 degree 3 gives its melody
    // note 5 followed by the inversion-0 drone row 36 43 52.
    for (const StackCase& c : cases) {
        SCOPED_TRACE(std::string(ScaleHost::scaleName(c.scale)) + " degree " + std::to_string(c.degree) +
                     " inversion " + std::to_string(c.inversion) + " voices " + std::to_string(c.voices));
        const ScaleChord chord = scale(c.scale).stackChord(c.degree, c.inversion, c.voices);
        EXPECT_EQ(notesOf(chord), c.notes);
        if (c.root != kAnyRoot) {
            EXPECT_EQ(chord.root, c.root);
        }
    }
}

// With one voice, each inversion step moves that voice by exactly one octave: degreeNote(d) + 12t
// for t from -1 to 1, on every diatonic-family scale.
TEST_F(ScaleClasses, OneDiatonicVoiceMovesByOctavePerInversion) {
    for (int i = 0; i < ScaleHost::kScaleCount; ++i) {
        const auto* s = dynamic_cast<const DiatonicScale*>(&scale(i));
        // Scales outside the diatonic family are skipped.
        if (!s) continue;
        for (int d = 0; d < s->degreeCount(); ++d) {
            for (int t = -1; t <= 1; ++t) {
                const ScaleChord c = s->stackChord(d, t, 1);
                ASSERT_EQ(c.count, 1);
                EXPECT_EQ(c.notes[0], s->degreeNote(d) + 12 * t) << ScaleHost::scaleName(i) << " " << d << " " << t;
            }
        }
    }
}

TEST_F(ScaleClasses, RotationKeepsPitchClassesAndRaisesTheBassByOneChordNote) {
    // For every rotated family: inversion t+V equals inversion t one octave higher, and the notes
    // of any inversion rise strictly.
    for (int i = 0; i < ScaleHost::kScaleCount; ++i) {
        // The raga family is skipped because its chords are not rotated.
        if (dynamic_cast<const RagaScale*>(&scale(i))) continue;
        const ScaleConcept& s = scale(i);
        for (int d = 0; d < s.degreeCount(); ++d) {
            for (int v = 2; v <= 4; ++v) {
                // Inversions from -v up to 0 are paired with t+v; e.g. for v = 3, inversion -3 and
                // inversion 0 must differ by exactly 12 in every voice.
                for (int t = -v; t <= 0; ++t) {
                    const ScaleChord low = s.stackChord(d, t, v);
                    const ScaleChord high = s.stackChord(d, t + v, v);
                    // ASSERT because the loops below read v notes from both chords.
                    ASSERT_EQ(low.count, v);
                    for (int j = 0; j < v; ++j) EXPECT_EQ(high.notes[j], low.notes[j] + 12);
                    for (int j = 1; j < v; ++j) {
                        // Chords spanning an octave or more (the interval scales) collide or
                        // cross when turned; every chord narrower than an octave keeps rising.
                        if (i < 29) {
                            EXPECT_GT(low.notes[j], low.notes[j - 1]) << ScaleHost::scaleName(i);
                        }
                    }
                }
            }
        }
    }
}

TEST_F(ScaleClasses, RagaDroneRowsAndClampedInversions) {
    // Raga 1, at menu index 16.
    const auto& raga = scale(16);
    // Nine drone rows for inversions -4 to 4, read at index t+4; degree 4 puts its melody note 7
    // first, before each row.
    const int rows[9][3] = {{19, 28, 36}, {24, 31, 40}, {28, 36, 43}, {31, 40, 48}, {36, 43, 52},
                            {40, 48, 55}, {43, 52, 60}, {48, 55, 64}, {52, 60, 67}};
    for (int t = -4; t <= 4; ++t) {
        const ScaleChord c = raga.stackChord(4, t, 4);
        EXPECT_EQ(notesOf(c), (std::vector<int>{7, rows[t + 4][0], rows[t + 4][1], rows[t + 4][2]})) << t;
    }
    // Beyond the table the nearest row is used instead of reading past it.
    EXPECT_EQ(notesOf(raga.stackChord(0, 9, 4)), (std::vector<int>{0, 52, 60, 67}));
    // Inversion -100 falls back to the first row, and with three voices only its first two drone
    // notes follow the melody: 0 19 28.
    EXPECT_EQ(notesOf(raga.stackChord(0, -100, 3)), (std::vector<int>{0, 19, 28}));
}

TEST_F(ScaleClasses, FixedNoteMaskMarksOnlyTheRagaDrone) {
    for (int i = 0; i < ScaleHost::kScaleCount; ++i) {
        // One mask entry per voice, read here at indexes 0 to 3.
        const uint8_t* mask = scale(i).fixedNoteMask();
        const bool raga = dynamic_cast<const RagaScale*>(&scale(i)) != nullptr;
        // Voice 0 is never fixed; voices 1 to 3 are fixed only in the raga family.
        EXPECT_EQ(mask[0], 0) << ScaleHost::scaleName(i);
        for (int j = 1; j < 4; ++j) EXPECT_EQ(mask[j] != 0, raga) << ScaleHost::scaleName(i);
    }
}

TEST_F(ScaleClasses, OpenVoicings) {
    // openVoicing gives intervals above the chord root with the second and fourth notes an octave
    // up: Aeolian's m7 0 3 7 10 becomes 0 15 7 22, Ionian degree 4 (dom7) becomes 0 16 7 22, and
    // Locrian degree 0 (m7b5) becomes 0 15 6 22.
    EXPECT_EQ(notesOf(dynamic_cast<const DiatonicScale&>(scale(6)).openVoicing(0)), (std::vector<int>{0, 15, 7, 22}));
    EXPECT_EQ(notesOf(dynamic_cast<const DiatonicScale&>(scale(1)).openVoicing(4)), (std::vector<int>{0, 16, 7, 22}));
    EXPECT_EQ(notesOf(dynamic_cast<const DiatonicScale&>(scale(7)).openVoicing(0)), (std::vector<int>{0, 15, 6, 22}));

    // The interval scales use one constant voicing for every degree.
    const std::vector<std::pair<int, std::vector<int>>> constant = {
        {29, {0, 16, 20, 12}}, {31, {0, 16, 20, 12}}, {30, {0, 15, 6, 21}},
        {32, {0, 17, 19, 12}}, {33, {0, 7, 14, 21}},  {34, {0, 12, 24, 36}},
    };
    // For each interval scale every degree gets the listed voicing, always with root 0.
    for (const auto& [index, notes] : constant) {
        const auto& s = dynamic_cast<const DiatonicScale&>(scale(index));
        for (int d = 0; d < s.degreeCount(); ++d) {
            EXPECT_EQ(notesOf(s.openVoicing(d)), notes) << ScaleHost::scaleName(index) << " " << d;
            EXPECT_EQ(s.openVoicing(d).root, 0);
        }
    }

    // Chord scales: the close chord with its second and fourth notes an octave up.
    const auto& harmonic = dynamic_cast<const ChordScale&>(scale(8));
    // Harmonic minor degree 0 closes as an m7; degree 6 is a dim7, 0 3 6 9, opened to 0 15 6 21.
    EXPECT_EQ(notesOf(harmonic.closeVoicing(0)), (std::vector<int>{0, 3, 7, 10}));
    EXPECT_EQ(notesOf(harmonic.openVoicing(0)), (std::vector<int>{0, 15, 7, 22}));
    EXPECT_EQ(notesOf(harmonic.openVoicing(6)), (std::vector<int>{0, 15, 6, 21}));
}

TEST_F(ScaleClasses, ChordRootsAndQualitiesOfEveryChordScale) {
    // Close voicings of the five qualities, as intervals above the chord root.
    const std::map<std::string, std::vector<int>> quality = {
        {"maj7", {0, 4, 7, 11}}, {"m7", {0, 3, 7, 10}}, {"dom7", {0, 4, 7, 10}},
        {"m7b5", {0, 3, 6, 10}}, {"dim7", {0, 3, 6, 9}},
    };
    struct Row {
        int scale;
        std::vector<int> roots;
        std::vector<std::string> qualities;
    };
    // Chord roots can differ from the degree notes: Major Blues degrees are 0 2 3 4 7 9 but its
    // chord roots are 0 2 5 6 7 9.
    const std::vector<Row> rows = {
        {8, {0, 2, 3, 5, 7, 8, 11}, {"m7", "m7b5", "maj7", "m7", "dom7", "maj7", "dim7"}},
        {9, {0, 2, 3, 5, 7, 9, 11}, {"m7", "m7", "maj7", "dom7", "dom7", "m7b5", "m7b5"}},
        {10, {0, 2, 5, 6, 7, 9}, {"dom7", "m7", "dom7", "dim7", "dom7", "dom7"}},
        {11, {0, 2, 3, 5, 7, 8}, {"m7", "m7b5", "dom7", "m7", "dom7", "dom7"}},
        {14, {0, 2, 4, 7, 9}, {"maj7", "m7", "m7", "dom7", "m7"}},
        {15, {0, 3, 5, 7, 10}, {"m7", "maj7", "m7", "m7", "dom7"}},
        {20, {0, 1, 3, 4, 5, 7, 8, 10}, {"dom7", "maj7", "dom7", "dim7", "m7", "m7b5", "maj7", "m7"}},
        {21, {0, 2, 3, 5, 7, 8, 11}, {"m7", "m7b5", "maj7", "m7", "dom7", "dom7", "dim7"}},
        {22, {0, 2, 5, 7, 10}, {"m7", "m7", "dom7", "m7", "maj7"}},
        {23, {0, 2, 3, 7, 9}, {"m7", "m7", "maj7", "m7", "m7b5"}},
        {24, {0, 1, 3, 7, 8}, {"m7", "maj7", "dom7", "m7b5", "maj7"}},
        {25, {0, 1, 5, 7, 8}, {"m7", "maj7", "m7", "m7b5", "maj7"}},
        {26, {0, 4, 5, 7, 9}, {"maj7", "m7", "maj7", "dom7", "m7"}},
        {27, {0, 4, 6, 7, 11}, {"maj7", "m7", "m7b5", "maj7", "m7"}},
        {28, {0, 5, 7}, {"m7", "dom7", "m7"}},
    };
    for (const Row& row : rows) {
        // A reference dynamic_cast throws std::bad_cast if the index is not a chord scale, which
        // fails the test.
        const auto& s = dynamic_cast<const ChordScale&>(scale(row.scale));
        SCOPED_TRACE(ScaleHost::scaleName(row.scale));
        ASSERT_EQ(static_cast<size_t>(s.degreeCount()), row.roots.size());
        for (int d = 0; d < s.degreeCount(); ++d) {
            const size_t k = static_cast<size_t>(d);
            EXPECT_EQ(s.chordRoot(d), row.roots[k]) << d;
            EXPECT_EQ(notesOf(s.closeVoicing(d)), quality.at(row.qualities[k])) << d;
            // degreeChord is the open voicing on the chord root.
            const ScaleChord open = s.degreeChord(d);
            const std::vector<int>& q = quality.at(row.qualities[k]);
            const int r = row.roots[k];
            // Worked: Major Blues degree 3 has root 6 and a dim7, so degreeChord gives 6, 21, 12,
            // 27.
            EXPECT_EQ(notesOf(open), (std::vector<int>{r + q[0], r + q[1] + 12, r + q[2], r + q[3] + 12})) << d;
            EXPECT_EQ(open.root, r);
        }
    }
}

// degreeChord returns absolute notes with the root added: Ionian degree 4 is 7 plus the open dom7
// 0 16 7 22, i.e. 7 23 14 29.
TEST_F(ScaleClasses, DegreeChordsOfTheOtherFamilies) {
    struct Case {
        int scale;
        int degree;
        std::vector<int> notes;
        int root;
    };
    const std::vector<Case> cases = {
        {1, 0, {0, 16, 7, 23}, 0},     // Ionian: open maj7 on the degree
        {6, 0, {0, 15, 7, 22}, 0},     // Aeolian
        {1, 4, {7, 23, 14, 29}, 7},    // Ionian degree 4: open dom7 on G
        {33, 1, {7, 14, 21, 28}, 7},   // 5th: constant voicing on the degree
        {16, 2, {4, 36, 43, 52}, 4},   // raga: melody note and the resting drone
        {12, 1, {2, 17, 8, 23}, 2},    // diminished: h, h+15, h+6, h+21
        {13, 7, {10, 25, 16, 31}, 10}, // combination diminished
        {0, 3, {3, 19, 10, 26}, 3},    // chromatic: d, d+16, d+7, d+23
    };
    for (const Case& c : cases) {
        // Diminished degree 1 (note 2) gives 2, 17, 8, 23; raga degree 2 gives melody note 4
        // followed by the inversion-0 drone row 36 43 52.
        const ScaleChord chord = scale(c.scale).degreeChord(c.degree);
        EXPECT_EQ(notesOf(chord), c.notes) << ScaleHost::scaleName(c.scale) << " " << c.degree;
        EXPECT_EQ(chord.root, c.root) << ScaleHost::scaleName(c.scale) << " " << c.degree;
    }
}

TEST_F(ScaleClasses, OutOfRangeArgumentsStayInsideTheTables) {
    // Degrees are clamped into the scale, voices to 1..4; nothing reads past a table (the
    // sanitizer build checks the reads).
    for (int i = 0; i < ScaleHost::kScaleCount; ++i) {
        const ScaleConcept& s = scale(i);
        const int n = s.degreeCount();
        // Degree -1 reads degree 0 and n+5 reads the last degree.
        EXPECT_EQ(s.degreeNote(-1), s.degreeNote(0));
        EXPECT_EQ(s.degreeNote(n + 5), s.degreeNote(n - 1));
        // degreeChord clamps too: degree 100 has the last degree's root.
        EXPECT_EQ(s.degreeChord(100).root, s.degreeChord(n - 1).root);
        for (int v : {-3, 0, 5, 100}) {
            for (int t : {-9, 0, 9}) {
                // Degree n+3 is out of range in every call; voices below 1 give a one-note chord
                // and voices above 4 give four notes, for inversions as far as ±9.
                const ScaleChord c = s.stackChord(n + 3, t, v);
                EXPECT_GE(c.count, 1);
                EXPECT_LE(c.count, 4);
                EXPECT_EQ(c.count, v < 1 ? 1 : 4) << ScaleHost::scaleName(i);
            }
        }
    }
}
