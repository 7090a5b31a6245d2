/*
 * Turns constant per-scale tables into degree notes, degree-order tables and chords for the scale
 * classes, with notes as semitone offsets from the key. ScaleConcept supplies the shared helpers:
 * it clamps degrees to the scale's range and voices to 1..4, and its rotate turns a four-note base
 * chord into an inversion with a chosen voice count. DiatonicScale builds chords by stacking scale
 * degrees. ChordScale lays a seventh-chord quality over a chord root, RagaScale pairs the degree
 * note with fixed drone notes, and the eight-note and chromatic scales use fixed interval shapes.
 * The macros at the end bind each concrete class to its table.
 */
#include <algorithm>

#include "scale/ScaleConcept.h"

namespace tesk::y3app::scale {

namespace {

// Default mask returned by ScaleConcept::fixedNoteMask: a zero flag for each of the four chord
// notes, so no note is marked fixed.
constexpr uint8_t kNoFixedNotes[4] = {0, 0, 0, 0};
// A raga chord keeps its melody note (note 0) on the octave grid; the drone notes stay put.
constexpr uint8_t kRagaFixedNotes[4] = {0, 1, 1, 1};
// Degree distances used by DiatonicScale::stackChord: every other degree, so a seven-note scale
// yields a root, third, fifth and seventh.
constexpr int32_t kStackedThirds[4] = {0, 2, 4, 6};
// Distances for the small interval scales: each chord note is simply the next degree up.
constexpr int32_t kAdjacentDegrees[4] = {0, 1, 2, 3};

// Always produces a four-note chord; the int16_t casts narrow any value that does not fit.
ScaleChord makeChord(int32_t n0, int32_t n1, int32_t n2, int32_t n3, int32_t root) {
    ScaleChord c;
    c.notes[0] = static_cast<int16_t>(n0);
    c.notes[1] = static_cast<int16_t>(n1);
    c.notes[2] = static_cast<int16_t>(n2);
    c.notes[3] = static_cast<int16_t>(n3);
    c.count = 4;
    c.root = root;
    return c;
}

// Floor division and the matching non-negative remainder (also for negative numerators).
int32_t floorDiv(int32_t a, int32_t b) {
    // Division in C++ truncates toward zero, so the quotient is one too high when the division is
    // inexact and the signs differ. For example, floorDiv(-1, 3) gets 0 from a / b; -1 % 3 is -1
    // and the signs differ, so the result becomes -1.
    int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// ---------------------------------------------------------------------------------------------
// Seventh-chord qualities in close position, semitones above the chord root.

enum Quality : uint8_t { Maj7, Min7, Dom7, Min7b5, Dim7 };

// Rows are indexed by a Quality value, so their order must match the order of the enum.
constexpr int32_t kQualityNotes[5][4] = {
    {0, 4, 7, 11},  // maj7
    {0, 3, 7, 10},  // m7
    {0, 4, 7, 10},  // dom7
    {0, 3, 6, 10},  // m7b5
    {0, 3, 6, 9},   // dim7
};

// ---------------------------------------------------------------------------------------------
// Per-scale tables. Arrays are sized for the largest scale; only the first N entries are used.

struct DiatonicTables {
    // Semitone offset of each degree from the key, ascending from 0.
    int32_t degrees[12];
    // Degree indices returned by stepOrder; in every table here they are a permutation of 0..N-1
    // that starts at 0.
    int32_t steps[12];
    // Degree indices returned by chordDegreeOrder, shaped like steps. N comes from the class's
    // degreeCount, not from this struct, so the two must agree.
    int32_t chords[12];
};

// Like DiatonicTables, plus a degree count that is returned as degreeCount, a chord root per
// degree, and a per-degree quality whose shape closeVoicing lays over that root.
struct ChordTables {
    int32_t count;
    int32_t degrees[12];
    int32_t steps[12];
    int32_t chords[12];
    int32_t roots[12];  // chord roots; equal to degrees unless the scale has its own table
    Quality qualities[12];
};

// Raga scales have seven degrees and a single order table, which serves as both the step order and
// the chord degree order.
struct RagaTables {
    int32_t degrees[7];
    int32_t order[7];
};

// Traced through DiatonicScale::stackChord, degree 1 stacks k = 1, 3, 5, 7. That gives 2, 5, 9
// and, after wrapping past the top degree, 0 + 12 = 12.
constexpr DiatonicTables kIonian{{0, 2, 4, 5, 7, 9, 11}, {0, 4, 5, 2, 1, 6, 3}, {0, 3, 4, 5, 2, 1, 6}};
constexpr DiatonicTables kDorian{{0, 2, 3, 5, 7, 9, 10}, {0, 4, 6, 2, 3, 1, 5}, {0, 3, 4, 6, 2, 1, 5}};
constexpr DiatonicTables kPhrygian{{0, 1, 3, 5, 7, 8, 10}, {0, 4, 6, 2, 3, 1, 5}, {0, 3, 6, 2, 1, 5, 4}};
constexpr DiatonicTables kLydian{{0, 2, 4, 6, 7, 9, 11}, {0, 4, 5, 2, 1, 6, 3}, {0, 4, 5, 2, 1, 6, 3}};
constexpr DiatonicTables kMixolydian{{0, 2, 4, 5, 7, 9, 10}, {0, 4, 6, 2, 1, 5, 3}, {0, 3, 4, 6, 1, 5, 2}};
constexpr DiatonicTables kAeolian{{0, 2, 3, 5, 7, 8, 10}, {0, 4, 6, 2, 3, 1, 5}, {0, 3, 4, 6, 2, 5, 1}};
constexpr DiatonicTables kLocrian{{0, 1, 3, 5, 6, 8, 10}, {0, 2, 4, 6, 3, 1, 5}, {0, 3, 2, 4, 6, 1, 5}};
constexpr DiatonicTables kWholeTone{{0, 2, 4, 6, 8, 10}, {0, 2, 4, 5, 1, 3}, {0, 2, 4, 5, 1, 3}};
constexpr DiatonicTables kMinor3rd{{0, 3, 6, 9}, {0, 1, 2, 3}, {0, 1, 2, 3}};
constexpr DiatonicTables kMajor3rd{{0, 4, 8}, {0, 1, 2}, {0, 1, 2}};
constexpr DiatonicTables kInterval4th{{0, 5, 10}, {0, 1, 2}, {0, 1, 2}};
constexpr DiatonicTables kInterval5th{{0, 7}, {0, 1}, {0, 1}};
constexpr DiatonicTables kOctave{{0}, {0}, {0}};

// Degree 4 here has note 7 and quality Dom7. The close shape 0, 4, 7, 10 opens to 0, 16, 7, 22,
// and degreeChord adds 7, giving 7, 23, 14, 29 with root 7.
constexpr ChordTables kHarmonicMinor{7,
                                     {0, 2, 3, 5, 7, 8, 11},
                                     {0, 4, 5, 2, 3, 1, 6},
                                     {0, 3, 4, 5, 2, 1, 6},
                                     {0, 2, 3, 5, 7, 8, 11},
                                     {Min7, Min7b5, Maj7, Min7, Dom7, Maj7, Dim7}};
constexpr ChordTables kMelodicMinor{7,
                                    {0, 2, 3, 5, 7, 9, 11},
                                    {0, 4, 5, 2, 3, 1, 6},
                                    {0, 3, 4, 5, 2, 1, 6},
                                    {0, 2, 3, 5, 7, 9, 11},
                                    {Min7, Min7, Maj7, Dom7, Dom7, Min7b5, Min7b5}};
// Roots differ from degrees here. Degree 2 has note 3 but chord root 5, so a single stacked voice
// plays 3, while two or more voices build a Dom7 on 5.
constexpr ChordTables kMajorBlues{6,
                                  {0, 2, 3, 4, 7, 9},
                                  {0, 4, 5, 3, 1, 2},
                                  {0, 2, 4, 5, 1, 3},
                                  {0, 2, 5, 6, 7, 9},
                                  {Dom7, Min7, Dom7, Dim7, Dom7, Dom7}};
constexpr ChordTables kMinorBlues{6,
                                  {0, 3, 5, 6, 7, 10},
                                  {0, 4, 5, 1, 2, 3},
                                  {0, 3, 4, 5, 1, 2},
                                  {0, 2, 3, 5, 7, 8},
                                  {Min7, Min7b5, Dom7, Min7, Dom7, Dom7}};
constexpr ChordTables kMajorPentatonic{5,
                                       {0, 2, 4, 7, 9},
                                       {0, 3, 4, 2, 1},
                                       {0, 3, 4, 2, 1},
                                       {0, 2, 4, 7, 9},
                                       {Maj7, Min7, Min7, Dom7, Min7}};
constexpr ChordTables kMinorPentatonic{5,
                                       {0, 3, 5, 7, 10},
                                       {0, 3, 4, 1, 2},
                                       {0, 3, 4, 1, 2},
                                       {0, 3, 5, 7, 10},
                                       {Min7, Maj7, Min7, Min7, Dom7}};
constexpr ChordTables kSpanish{8,
                               {0, 1, 3, 4, 5, 7, 8, 10},
                               {0, 5, 7, 2, 4, 1, 6, 3},
                               {0, 4, 5, 7, 2, 1, 6, 3},
                               {0, 1, 3, 4, 5, 7, 8, 10},
                               {Dom7, Maj7, Dom7, Dim7, Min7, Min7b5, Maj7, Min7}};
constexpr ChordTables kGypsy{7,
                             {0, 2, 3, 6, 7, 8, 11},
                             {0, 4, 5, 2, 1, 6, 3},
                             {0, 3, 4, 5, 1, 2, 6},
                             {0, 2, 3, 5, 7, 8, 11},
                             {Min7, Min7b5, Maj7, Min7, Dom7, Dom7, Dim7}};
constexpr ChordTables kEgyptian{5,
                                {0, 2, 5, 7, 10},
                                {0, 3, 4, 2, 1},
                                {0, 2, 3, 4, 1},
                                {0, 2, 5, 7, 10},
                                {Min7, Min7, Dom7, Min7, Maj7}};
constexpr ChordTables kHawaiian{5,
                                {0, 2, 3, 7, 9},
                                {0, 3, 4, 2, 1},
                                {0, 3, 4, 2, 1},
                                {0, 2, 3, 7, 9},
                                {Min7, Min7, Maj7, Min7, Min7b5}};
constexpr ChordTables kBaliPelog{5,
                                 {0, 1, 3, 7, 8},
                                 {0, 3, 4, 2, 1},
                                 {0, 3, 4, 2, 1},
                                 {0, 1, 3, 7, 8},
                                 {Min7, Maj7, Dom7, Min7b5, Maj7}};
constexpr ChordTables kJapanese{5,
                                {0, 1, 5, 7, 8},
                                {0, 3, 4, 2, 1},
                                {0, 3, 4, 2, 1},
                                {0, 1, 5, 7, 8},
                                {Min7, Maj7, Min7, Min7b5, Maj7}};
constexpr ChordTables kRyukyu{5,
                              {0, 4, 5, 7, 11},
                              {0, 3, 4, 1, 2},
                              {0, 2, 3, 4, 1},
                              {0, 4, 5, 7, 9},
                              {Maj7, Min7, Maj7, Dom7, Min7}};
constexpr ChordTables kChinese{5,
                               {0, 4, 6, 7, 11},
                               {0, 3, 4, 1, 2},
                               {0, 3, 4, 1, 2},
                               {0, 4, 6, 7, 11},
                               {Maj7, Min7, Min7b5, Maj7, Min7}};
// Only three degrees; the chord roots 0, 5, 7 differ from the degree notes 0, 7, 10, so this class
// also gets TESK_DEFINE_CHORD_ROOTS.
constexpr ChordTables kBassLine{3, {0, 7, 10}, {0, 1, 2}, {0, 1, 2}, {0, 5, 7}, {Min7, Dom7, Min7}};

constexpr RagaTables kRagaBhairav{{0, 1, 4, 5, 7, 8, 11}, {0, 4, 5, 2, 1, 6, 3}};
constexpr RagaTables kRagaGamanasrama{{0, 1, 4, 6, 7, 9, 11}, {0, 4, 5, 2, 1, 6, 3}};
constexpr RagaTables kRagaTodi{{0, 1, 3, 6, 7, 8, 11}, {0, 4, 5, 2, 1, 6, 3}};
constexpr RagaTables kArabic{{0, 2, 4, 5, 6, 8, 10}, {0, 4, 6, 2, 1, 5, 3}};

// The two eight-note symmetric scales share their orders: alternate degrees first.
constexpr int32_t kDiminishDegrees[8] = {0, 2, 3, 5, 6, 8, 9, 11};
constexpr int32_t kCombinationDiminishDegrees[8] = {0, 1, 3, 4, 6, 7, 9, 10};
constexpr int32_t kEightNoteOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};

// Chromatic steps in the order of the circle of fifths.
constexpr int32_t kChromaticOrder[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};

}  // namespace

// ---------------------------------------------------------------------------------------------
// ScaleConcept

int32_t ScaleConcept::maxChordSize() const { return 4; }

// Every mask has four entries, one flag per chord note; in this file only RagaScale returns a
// different one.
const uint8_t* ScaleConcept::fixedNoteMask() const { return kNoFixedNotes; }

// Out-of-range degrees snap to the nearest end rather than wrapping: degree 9 of a seven-note
// scale gives degree 6, and a one-degree scale always gives 0.
int32_t ScaleConcept::clampDegree(int32_t degree) const {
    return std::clamp(degree, int32_t{0}, degreeCount() - 1);
}

int32_t ScaleConcept::clampVoices(int32_t voices) { return std::clamp(voices, int32_t{1}, int32_t{4}); }

// Only base[0..v-1] is used, so fewer voices drop the upper notes of the base chord. Each step of
// inversion lifts the lowest used note an octave, and negative steps drop the highest note an
// octave. With base 0, 4, 7, 11 and voices 3, inversion 1 gives 4, 7, 12 and inversion -1 gives
// -5, 0, 4.
ScaleChord ScaleConcept::rotate(const int32_t base[4], int32_t inversion, int32_t voices, int32_t root) {
    const int32_t v = clampVoices(voices);
    ScaleChord c;
    for (int32_t j = 0; j < v; ++j) {
        const int32_t m = inversion + j;
        const int32_t q = floorDiv(m, v);
        // m - q * v is the floor remainder, always 0..v-1, and q counts octaves, so inversions
        // keep climbing past the voice count: with four voices, inversion 4 puts every note one
        // octave up.
        c.notes[j] = static_cast<int16_t>(base[m - q * v] + 12 * q);
    }
    c.count = v;
    c.root = root;
    return c;
}

// ---------------------------------------------------------------------------------------------
// DiatonicScale

int32_t DiatonicScale::degreeCount() const { return 7; }

int32_t DiatonicScale::degreeNote(int32_t degree) const { return degreeTable()[clampDegree(degree)]; }

const int32_t* DiatonicScale::stepOrder() const { return stepOrderTable(); }

const int32_t* DiatonicScale::chordDegreeOrder() const { return chordDegreeOrderTable(); }

// Stacking distances for this scale; the small interval scales further down return
// kAdjacentDegrees instead.
const int32_t* DiatonicScale::stackDegrees() const { return kStackedThirds; }

ScaleChord DiatonicScale::stackChord(int32_t degree, int32_t inversion, int32_t voices) const {
    const int32_t n = degreeCount();
    const int32_t d = clampDegree(degree);
    const int32_t* table = degreeTable();
    const int32_t* distance = stackDegrees();
    int32_t base[4];
    for (int32_t j = 0; j < 4; ++j) {
        // k / n adds an octave each time the stack wraps past the top degree; plain % and / are
        // enough because k is never negative.
        const int32_t k = d + distance[j];  // never negative
        base[j] = table[k % n] + 12 * (k / n);
    }
    // The root is base[0], the degree note itself, even when the inversion puts another note
    // lowest.
    return rotate(base, inversion, voices, base[0]);
}

// Returns the stacked chord relative to its own root, with a root field of 0 and the second and
// fourth notes raised an octave: Ionian degree 0 stacks 0, 4, 7, 11 and opens to 0, 16, 7, 23.
ScaleChord DiatonicScale::openVoicing(int32_t degree) const {
    const ScaleChord stacked = stackChord(degree, 0, 4);
    const int32_t r = degreeNote(degree);
    return makeChord(stacked.notes[0] - r, stacked.notes[1] - r + 12, stacked.notes[2] - r,
                     stacked.notes[3] - r + 12, 0);
}

// Adds the degree note back to the open voicing and records it as the root: Ionian degree 1 stacks
// 2, 5, 9, 12 and comes out as 2, 17, 9, 24 with root 2.
ScaleChord DiatonicScale::degreeChord(int32_t degree) const {
    const int32_t r = degreeNote(degree);
    const ScaleChord v = openVoicing(degree);
    return makeChord(v.notes[0] + r, v.notes[1] + r, v.notes[2] + r, v.notes[3] + r, r);
}

// ---------------------------------------------------------------------------------------------
// ChordScale

int32_t ChordScale::degreeNote(int32_t degree) const { return degreeTable()[clampDegree(degree)]; }

const int32_t* ChordScale::stepOrder() const { return stepOrderTable(); }

const int32_t* ChordScale::chordDegreeOrder() const { return chordDegreeOrderTable(); }

// The default chord root is the degree note; TESK_DEFINE_CHORD_ROOTS defines a chordRoot from the
// roots table for the scales that need one.
int32_t ChordScale::chordRoot(int32_t degree) const { return degreeTable()[clampDegree(degree)]; }

// Same opening as DiatonicScale: the second and fourth close-voicing notes go up an octave, still
// relative to a root of 0.
ScaleChord ChordScale::openVoicing(int32_t degree) const {
    ScaleChord c = closeVoicing(degree);
    c.notes[1] = static_cast<int16_t>(c.notes[1] + 12);
    c.notes[3] = static_cast<int16_t>(c.notes[3] + 12);
    return c;
}

ScaleChord ChordScale::degreeChord(int32_t degree) const {
    const int32_t r = chordRoot(degree);
    const ScaleChord v = openVoicing(degree);
    return makeChord(v.notes[0] + r, v.notes[1] + r, v.notes[2] + r, v.notes[3] + r, r);
}

// With two or more voices, the quality shape is placed on the chord root and rotated, and rotate
// drops any notes beyond the voice count.
ScaleChord ChordScale::stackChord(int32_t degree, int32_t inversion, int32_t voices) const {
    if (clampVoices(voices) == 1) {
        // A single voice plays the scale's own degree note, not the chord root.
        ScaleChord c;
        // The inversion moves the lone note by whole octaves; inversion -1 puts it 12 semitones
        // below the degree note.
        const int32_t note = degreeNote(degree) + 12 * inversion;
        c.notes[0] = static_cast<int16_t>(note);
        c.count = 1;
        c.root = note;
        return c;
    }
    const int32_t r = chordRoot(degree);
    const ScaleChord close = closeVoicing(degree);
    const int32_t base[4] = {close.notes[0] + r, close.notes[1] + r, close.notes[2] + r,
                             close.notes[3] + r};
    // The root recorded here is the chord root, not the degree note used in the single-voice case.
    return rotate(base, inversion, voices, r);
}

// ---------------------------------------------------------------------------------------------
// RagaScale

const int8_t RagaScale::kDroneTable[kDroneRows][3] = {
    {19, 28, 36}, {24, 31, 40}, {28, 36, 43}, {31, 40, 48}, {36, 43, 52},
    {40, 48, 55}, {43, 52, 60}, {48, 55, 64}, {52, 60, 67},
};

int32_t RagaScale::degreeCount() const { return 7; }

int32_t RagaScale::degreeNote(int32_t degree) const { return degreeTable()[clampDegree(degree)]; }

const uint8_t* RagaScale::fixedNoteMask() const { return kRagaFixedNotes; }

const int32_t* RagaScale::stepOrder() const { return orderTable(); }

const int32_t* RagaScale::chordDegreeOrder() const { return orderTable(); }

// The drone notes 36, 43, 52 are the inversion-0 row of kDroneTable, so this matches stackChord
// with inversion 0 and four voices.
ScaleChord RagaScale::degreeChord(int32_t degree) const {
    return makeChord(degreeNote(degree), 36, 43, 52, degreeNote(degree));
}

ScaleChord RagaScale::stackChord(int32_t degree, int32_t inversion, int32_t voices) const {
    const int32_t r = degreeNote(degree);
    const int32_t v = clampVoices(voices);
    ScaleChord c;
    c.root = r;
    if (v == 1) {
        // A single voice drops the drones and only moves the degree note by octaves.
        c.notes[0] = static_cast<int16_t>(r + 12 * inversion);
        c.count = 1;
        return c;
    }
    // The drone table has rows for inversions -4..4 only.
    const int32_t row = std::clamp(inversion, int32_t{-4}, int32_t{4}) + 4;
    // The degree note never moves with the inversion here; only the drone row changes. With
    // inversion 1 and three voices the row is 5, giving r, 40, 48.
    c.notes[0] = static_cast<int16_t>(r);
    // Drone notes are fixed numbers that do not depend on the degree; more voices take more of the
    // row, from left to right.
    for (int32_t j = 1; j < v; ++j) c.notes[j] = kDroneTable[row][j - 1];
    c.count = v;
    return c;
}

// ---------------------------------------------------------------------------------------------
// Eight-note symmetric scales and the chromatic scale

int32_t DiminishScale::degreeCount() const { return 8; }
int32_t DiminishScale::degreeNote(int32_t degree) const { return kDiminishDegrees[clampDegree(degree)]; }
const int32_t* DiminishScale::stepOrder() const { return kEightNoteOrder; }
const int32_t* DiminishScale::chordDegreeOrder() const { return kEightNoteOrder; }
// The stacked minor thirds h, h+3, h+6, h+9 with the second and fourth notes raised an octave;
// CombinationDiminishScale uses the same shape.
ScaleChord DiminishScale::degreeChord(int32_t degree) const {
    const int32_t h = degreeNote(degree);
    return makeChord(h, h + 15, h + 6, h + 21, h);
}
// Stacks minor thirds from the degree note, ignoring the scale's other degrees, so every degree
// gets the Dim7 shape of kQualityNotes.
ScaleChord DiminishScale::stackChord(int32_t degree, int32_t inversion, int32_t voices) const {
    const int32_t h = degreeNote(degree);
    const int32_t base[4] = {h, h + 3, h + 6, h + 9};
    return rotate(base, inversion, voices, h);
}

int32_t CombinationDiminishScale::degreeCount() const { return 8; }
int32_t CombinationDiminishScale::degreeNote(int32_t degree) const {
    return kCombinationDiminishDegrees[clampDegree(degree)];
}
const int32_t* CombinationDiminishScale::stepOrder() const { return kEightNoteOrder; }
const int32_t* CombinationDiminishScale::chordDegreeOrder() const { return kEightNoteOrder; }
ScaleChord CombinationDiminishScale::degreeChord(int32_t degree) const {
    const int32_t h = degreeNote(degree);
    return makeChord(h, h + 15, h + 6, h + 21, h);
}
ScaleChord CombinationDiminishScale::stackChord(int32_t degree, int32_t inversion, int32_t voices) const {
    const int32_t h = degreeNote(degree);
    const int32_t base[4] = {h, h + 3, h + 6, h + 9};
    return rotate(base, inversion, voices, h);
}

int32_t ChromaticScale::degreeCount() const { return 12; }
// Degree and semitone coincide here: degree 5 is note 5, and degrees past 11 clamp to 11.
int32_t ChromaticScale::degreeNote(int32_t degree) const { return clampDegree(degree); }
const int32_t* ChromaticScale::stepOrder() const { return kChromaticOrder; }
const int32_t* ChromaticScale::chordDegreeOrder() const { return kChromaticOrder; }
// The major-seventh shape 0, 4, 7, 11 above the degree, with the second and fourth notes raised an
// octave.
ScaleChord ChromaticScale::degreeChord(int32_t degree) const {
    const int32_t d = clampDegree(degree);
    return makeChord(d, d + 16, d + 7, d + 23, d);
}
ScaleChord ChromaticScale::stackChord(int32_t degree, int32_t inversion, int32_t voices) const {
    const int32_t h = clampDegree(degree);
    // Every degree gets the Maj7 close shape from kQualityNotes, rotated like the other scales.
    const int32_t base[4] = {h, h + 4, h + 7, h + 11};
    return rotate(base, inversion, voices, h);
}

// ---------------------------------------------------------------------------------------------
// Concrete classes: table accessors.

#define TESK_DEFINE_TABLES(Class, T)                                                   \
    const int32_t* Class::degreeTable() const { return T.degrees; }                    \
    const int32_t* Class::stepOrderTable() const { return T.steps; }                   \
    const int32_t* Class::chordDegreeOrderTable() const { return T.chords; }

// Each line defines degreeTable, stepOrderTable and chordDegreeOrderTable for one class, returning
// pointers into static constexpr tables that live for the whole program.
TESK_DEFINE_TABLES(IonianScale, kIonian)
TESK_DEFINE_TABLES(DorianScale, kDorian)
TESK_DEFINE_TABLES(PhrygianScale, kPhrygian)
TESK_DEFINE_TABLES(LydianScale, kLydian)
TESK_DEFINE_TABLES(MixolydianScale, kMixolydian)
TESK_DEFINE_TABLES(AeolianScale, kAeolian)
TESK_DEFINE_TABLES(LocrianScale, kLocrian)
TESK_DEFINE_TABLES(WholeToneScale, kWholeTone)
TESK_DEFINE_TABLES(Minor3rdScale, kMinor3rd)
TESK_DEFINE_TABLES(Major3rdScale, kMajor3rd)
TESK_DEFINE_TABLES(Interval4thScale, kInterval4th)
TESK_DEFINE_TABLES(Interval5thScale, kInterval5th)
TESK_DEFINE_TABLES(OctaveScale, kOctave)

int32_t WholeToneScale::degreeCount() const { return 6; }
// These counts must match the number of entries written in the matching tables; the remaining
// array slots are zero and must stay unreachable.
int32_t Minor3rdScale::degreeCount() const { return 4; }
int32_t Major3rdScale::degreeCount() const { return 3; }
int32_t Interval4thScale::degreeCount() const { return 3; }
int32_t Interval5thScale::degreeCount() const { return 2; }
int32_t OctaveScale::degreeCount() const { return 1; }

// Fixed shapes relative to the degree note, the same for every degree, which is why the parameter
// has no name.
ScaleChord WholeToneScale::openVoicing(int32_t) const { return makeChord(0, 16, 20, 12, 0); }
ScaleChord Major3rdScale::openVoicing(int32_t) const { return makeChord(0, 16, 20, 12, 0); }
ScaleChord Minor3rdScale::openVoicing(int32_t) const { return makeChord(0, 15, 6, 21, 0); }
ScaleChord Interval4thScale::openVoicing(int32_t) const { return makeChord(0, 17, 19, 12, 0); }
ScaleChord Interval5thScale::openVoicing(int32_t) const { return makeChord(0, 7, 14, 21, 0); }
ScaleChord OctaveScale::openVoicing(int32_t) const { return makeChord(0, 12, 24, 36, 0); }

// Adjacent-degree stacking: Minor3rd degree 2 stacks k = 2, 3, 4, 5, giving 6, 9, 12, 15.
const int32_t* Minor3rdScale::stackDegrees() const { return kAdjacentDegrees; }
const int32_t* Major3rdScale::stackDegrees() const { return kAdjacentDegrees; }
const int32_t* Interval4thScale::stackDegrees() const { return kAdjacentDegrees; }
const int32_t* Interval5thScale::stackDegrees() const { return kAdjacentDegrees; }
const int32_t* OctaveScale::stackDegrees() const { return kAdjacentDegrees; }

// The chord-scale variant also takes degreeCount from the table's count. It defines a closeVoicing
// that looks up the degree's quality shape with a root of 0, and degreeChord or stackChord adds
// the root later.
#define TESK_DEFINE_CHORD_TABLES(Class, T)                                             \
    TESK_DEFINE_TABLES(Class, T)                                                       \
    int32_t Class::degreeCount() const { return T.count; }                             \
    ScaleChord Class::closeVoicing(int32_t degree) const {                             \
        const int32_t* q = kQualityNotes[T.qualities[clampDegree(degree)]];            \
        return makeChord(q[0], q[1], q[2], q[3], 0);                                   \
    }

// Used only for scales whose roots row differs from their degrees row.
#define TESK_DEFINE_CHORD_ROOTS(Class, T)                                              \
    int32_t Class::chordRoot(int32_t degree) const { return T.roots[clampDegree(degree)]; }

TESK_DEFINE_CHORD_TABLES(HarmonicMinorScale, kHarmonicMinor)
TESK_DEFINE_CHORD_TABLES(MelodicMinorScale, kMelodicMinor)
TESK_DEFINE_CHORD_TABLES(MajorBluesScale, kMajorBlues)
TESK_DEFINE_CHORD_TABLES(MinorBluesScale, kMinorBlues)
TESK_DEFINE_CHORD_TABLES(MajorPentatonicScale, kMajorPentatonic)
TESK_DEFINE_CHORD_TABLES(MinorPentatonicScale, kMinorPentatonic)
TESK_DEFINE_CHORD_TABLES(SpanishScale, kSpanish)
TESK_DEFINE_CHORD_TABLES(GypsyScale, kGypsy)
TESK_DEFINE_CHORD_TABLES(EgyptianScale, kEgyptian)
TESK_DEFINE_CHORD_TABLES(HawaiianScale, kHawaiian)
TESK_DEFINE_CHORD_TABLES(BaliIslandPelogScale, kBaliPelog)
TESK_DEFINE_CHORD_TABLES(JapaneseScale, kJapanese)
TESK_DEFINE_CHORD_TABLES(RyukyuScale, kRyukyu)
TESK_DEFINE_CHORD_TABLES(ChineseScale, kChinese)
TESK_DEFINE_CHORD_TABLES(BassLineScale, kBassLine)

TESK_DEFINE_CHORD_ROOTS(MajorBluesScale, kMajorBlues)
TESK_DEFINE_CHORD_ROOTS(MinorBluesScale, kMinorBlues)
TESK_DEFINE_CHORD_ROOTS(GypsyScale, kGypsy)
TESK_DEFINE_CHORD_ROOTS(RyukyuScale, kRyukyu)
TESK_DEFINE_CHORD_ROOTS(BassLineScale, kBassLine)

#define TESK_DEFINE_RAGA_TABLES(Class, T)                                              \
    const int32_t* Class::degreeTable() const { return T.degrees; }                    \
    const int32_t* Class::orderTable() const { return T.order; }

TESK_DEFINE_RAGA_TABLES(RagaBhairavScale, kRagaBhairav)
TESK_DEFINE_RAGA_TABLES(RagaGamanasramaScale, kRagaGamanasrama)
TESK_DEFINE_RAGA_TABLES(RagaTodiScale, kRagaTodi)
TESK_DEFINE_RAGA_TABLES(ArabicScale, kArabic)

}  // namespace tesk::y3app::scale
