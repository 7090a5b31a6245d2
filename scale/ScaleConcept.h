#pragma once
// The scale classes: one stateless class per scale of the scale menu.
//
// Every note value produced here is a semitone offset from the key; the scale engine adds the
// key and the octave. Offsets may be negative (a chord turned down by a negative inversion) and
// may exceed an octave.
//
// Class tree:
//   ScaleConcept
//     DiatonicScale   the seven modes and the symmetric interval scales; chords stacked in
//                     scale degrees
//     ChordScale      scales whose pad chords are fixed seventh-chord qualities per degree
//     RagaScale       melody note over a fixed three-note drone
//     DiminishScale, CombinationDiminishScale, ChromaticScale
//
// Every table is a constant shared by all instances; an instance holds no data. Every operation is
// a table look-up or a loop over at most four notes and allocates nothing.
//
// Ranges accepted: degree 0..degreeCount()-1 (values outside are clamped into it), voices 1..4
// (clamped), inversion -voices..+voices (any value works for the rotated families; the raga drone
// table has rows for -4..4 only and a value outside is clamped to it).

#include <cstdint>

#include "scale/ScaleChord.h"

namespace tesk::y3app::scale {

class ScaleConcept {
public:
    virtual ~ScaleConcept() = default;

    // Degrees per octave, N.
    virtual int32_t degreeCount() const = 0;
    // Largest chord the class builds: 4 for every class.
    virtual int32_t maxChordSize() const;
    // Semitone of degree 0..N-1 above the key.
    virtual int32_t degreeNote(int32_t degree) const = 0;
    // Four-note open chord of a degree, root = the note the chord is built on.
    virtual ScaleChord degreeChord(int32_t degree) const = 0;
    // Pitch-pad chord of `voices` notes (1..4) on a degree, turned by `inversion`.
    virtual ScaleChord stackChord(int32_t degree, int32_t inversion, int32_t voices) const = 0;
    // Four bytes; byte j non-zero marks note j of a stackChord result as fixed (not moved by
    // octave in the engine).
    virtual const uint8_t* fixedNoteMask() const;
    // N degree numbers: the first s are the degrees in use with s steps.
    virtual const int32_t* stepOrder() const = 0;
    // N degree numbers: the first s are the chord degrees in use with s steps.
    virtual const int32_t* chordDegreeOrder() const = 0;

protected:
    ScaleConcept() = default;
    ScaleConcept(const ScaleConcept&) = default;
    ScaleConcept& operator=(const ScaleConcept&) = default;

    // Degree clamped into 0..N-1.
    int32_t clampDegree(int32_t degree) const;

    // Rotation of base notes b[0..voices-1] by `inversion`: note j = b[m mod V] + 12 * floor(m / V)
    // with m = inversion + j. Inversion 1 lifts the lowest note an octave; -1 drops the top one.
    static ScaleChord rotate(const int32_t base[4], int32_t inversion, int32_t voices, int32_t root);
    static int32_t clampVoices(int32_t voices);
};

// ---------------------------------------------------------------------------------------------
// Diatonic family: chord note j lies stackDegrees()[j] scale degrees above the chord degree.

class DiatonicScale : public ScaleConcept {
public:
    int32_t degreeCount() const override;
    int32_t degreeNote(int32_t degree) const override;
    ScaleChord degreeChord(int32_t degree) const override;
    ScaleChord stackChord(int32_t degree, int32_t inversion, int32_t voices) const override;
    const int32_t* stepOrder() const override;
    const int32_t* chordDegreeOrder() const override;

    virtual const int32_t* degreeTable() const = 0;
    virtual const int32_t* stepOrderTable() const = 0;
    virtual const int32_t* chordDegreeOrderTable() const = 0;
    // Four notes relative to the degree note, root 0. Default: the stacked-seventh chord of the
    // degree with its second and fourth notes raised an octave.
    virtual ScaleChord openVoicing(int32_t degree) const;
    // Four degree distances: 0 2 4 6 (stacked thirds) unless a class says otherwise.
    virtual const int32_t* stackDegrees() const;
};

// ---------------------------------------------------------------------------------------------
// Chord family: each degree carries a seventh chord of a fixed quality on chordRoot(degree).

class ChordScale : public ScaleConcept {
public:
    int32_t degreeNote(int32_t degree) const override;
    ScaleChord degreeChord(int32_t degree) const override;
    ScaleChord stackChord(int32_t degree, int32_t inversion, int32_t voices) const override;
    const int32_t* stepOrder() const override;
    const int32_t* chordDegreeOrder() const override;

    virtual const int32_t* degreeTable() const = 0;
    virtual const int32_t* stepOrderTable() const = 0;
    virtual const int32_t* chordDegreeOrderTable() const = 0;
    // Semitone of the chord built on a degree; the degree's own note unless a class says otherwise.
    virtual int32_t chordRoot(int32_t degree) const;
    // closeVoicing with its second and fourth notes raised an octave (relative to chordRoot).
    virtual ScaleChord openVoicing(int32_t degree) const;
    // The degree's chord quality in close position, relative to chordRoot, root 0.
    virtual ScaleChord closeVoicing(int32_t degree) const = 0;
};

// ---------------------------------------------------------------------------------------------
// Raga family: a melody note on the degree over a drone that ignores the octave.

class RagaScale : public ScaleConcept {
public:
    int32_t degreeCount() const override;
    int32_t degreeNote(int32_t degree) const override;
    ScaleChord degreeChord(int32_t degree) const override;
    ScaleChord stackChord(int32_t degree, int32_t inversion, int32_t voices) const override;
    const uint8_t* fixedNoteMask() const override;
    const int32_t* stepOrder() const override;
    const int32_t* chordDegreeOrder() const override;

    virtual const int32_t* degreeTable() const = 0;
    // Shared by stepOrder and chordDegreeOrder.
    virtual const int32_t* orderTable() const = 0;

    // Drone rows for inversions -4..4 (row = inversion + 4); note numbers to which only the key
    // is added.
    static constexpr int32_t kDroneRows = 9;
    static const int8_t kDroneTable[kDroneRows][3];
};

// ---------------------------------------------------------------------------------------------
// Symmetric eight-note scales: stacked minor thirds on every degree.

class DiminishScale : public ScaleConcept {
public:
    int32_t degreeCount() const override;
    int32_t degreeNote(int32_t degree) const override;
    ScaleChord degreeChord(int32_t degree) const override;
    ScaleChord stackChord(int32_t degree, int32_t inversion, int32_t voices) const override;
    const int32_t* stepOrder() const override;
    const int32_t* chordDegreeOrder() const override;
};

class CombinationDiminishScale : public ScaleConcept {
public:
    int32_t degreeCount() const override;
    int32_t degreeNote(int32_t degree) const override;
    ScaleChord degreeChord(int32_t degree) const override;
    ScaleChord stackChord(int32_t degree, int32_t inversion, int32_t voices) const override;
    const int32_t* stepOrder() const override;
    const int32_t* chordDegreeOrder() const override;
};

// Twelve semitones; a major-seventh chord on every degree.
class ChromaticScale : public ScaleConcept {
public:
    int32_t degreeCount() const override;
    int32_t degreeNote(int32_t degree) const override;
    ScaleChord degreeChord(int32_t degree) const override;
    ScaleChord stackChord(int32_t degree, int32_t inversion, int32_t voices) const override;
    const int32_t* stepOrder() const override;
    const int32_t* chordDegreeOrder() const override;
};

// ---------------------------------------------------------------------------------------------
// The concrete scales. Their tables live in ScaleClasses.cpp.

#define TESK_SCALE_TABLES                                   \
public:                                                     \
    const int32_t* degreeTable() const override;            \
    const int32_t* stepOrderTable() const override;         \
    const int32_t* chordDegreeOrderTable() const override

#define TESK_SCALE_CONSTANT_VOICING                         \
    int32_t degreeCount() const override;                   \
    ScaleChord openVoicing(int32_t degree) const override

// Diatonic modes.
class IonianScale final : public DiatonicScale { TESK_SCALE_TABLES; };
class DorianScale final : public DiatonicScale { TESK_SCALE_TABLES; };
class PhrygianScale final : public DiatonicScale { TESK_SCALE_TABLES; };
class LydianScale final : public DiatonicScale { TESK_SCALE_TABLES; };
class MixolydianScale final : public DiatonicScale { TESK_SCALE_TABLES; };
class AeolianScale final : public DiatonicScale { TESK_SCALE_TABLES; };
class LocrianScale final : public DiatonicScale { TESK_SCALE_TABLES; };

// Symmetric interval scales: fewer degrees and one open voicing for every degree.
class WholeToneScale final : public DiatonicScale {
    TESK_SCALE_TABLES;
    TESK_SCALE_CONSTANT_VOICING;
};
class Minor3rdScale final : public DiatonicScale {
    TESK_SCALE_TABLES;
    TESK_SCALE_CONSTANT_VOICING;
    const int32_t* stackDegrees() const override;
};
class Major3rdScale final : public DiatonicScale {
    TESK_SCALE_TABLES;
    TESK_SCALE_CONSTANT_VOICING;
    const int32_t* stackDegrees() const override;
};
class Interval4thScale final : public DiatonicScale {
    TESK_SCALE_TABLES;
    TESK_SCALE_CONSTANT_VOICING;
    const int32_t* stackDegrees() const override;
};
class Interval5thScale final : public DiatonicScale {
    TESK_SCALE_TABLES;
    TESK_SCALE_CONSTANT_VOICING;
    const int32_t* stackDegrees() const override;
};
class OctaveScale final : public DiatonicScale {
    TESK_SCALE_TABLES;
    TESK_SCALE_CONSTANT_VOICING;
    const int32_t* stackDegrees() const override;
};

#define TESK_SCALE_CHORD_TABLES                             \
    TESK_SCALE_TABLES;                                      \
    int32_t degreeCount() const override;                   \
    ScaleChord closeVoicing(int32_t degree) const override

// Chord scales; the five with a chord-root table of their own override chordRoot.
class HarmonicMinorScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class MelodicMinorScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class MajorBluesScale final : public ChordScale {
    TESK_SCALE_CHORD_TABLES;
    int32_t chordRoot(int32_t degree) const override;
};
class MinorBluesScale final : public ChordScale {
    TESK_SCALE_CHORD_TABLES;
    int32_t chordRoot(int32_t degree) const override;
};
class MajorPentatonicScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class MinorPentatonicScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class SpanishScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class GypsyScale final : public ChordScale {
    TESK_SCALE_CHORD_TABLES;
    int32_t chordRoot(int32_t degree) const override;
};
class EgyptianScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class HawaiianScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class BaliIslandPelogScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class JapaneseScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class RyukyuScale final : public ChordScale {
    TESK_SCALE_CHORD_TABLES;
    int32_t chordRoot(int32_t degree) const override;
};
class ChineseScale final : public ChordScale { TESK_SCALE_CHORD_TABLES; };
class BassLineScale final : public ChordScale {
    TESK_SCALE_CHORD_TABLES;
    int32_t chordRoot(int32_t degree) const override;
};

#define TESK_SCALE_RAGA_TABLES                              \
public:                                                     \
    const int32_t* degreeTable() const override;            \
    const int32_t* orderTable() const override

class RagaBhairavScale final : public RagaScale { TESK_SCALE_RAGA_TABLES; };
class RagaGamanasramaScale final : public RagaScale { TESK_SCALE_RAGA_TABLES; };
class RagaTodiScale final : public RagaScale { TESK_SCALE_RAGA_TABLES; };
class ArabicScale final : public RagaScale { TESK_SCALE_RAGA_TABLES; };

#undef TESK_SCALE_RAGA_TABLES
#undef TESK_SCALE_CHORD_TABLES
#undef TESK_SCALE_CONSTANT_VOICING
#undef TESK_SCALE_TABLES

}  // namespace tesk::y3app::scale
