#pragma once
// The scale engine: the single scale state of the performance surface (scale, key, steps in use,
// octave position and range, chord mode, pitch-pad voice count) and what derives from it: the
// note of every scaled-keyboard step and the chord of every pitch-pad cell.
//
// Main thread only. The step tables exist from construction (the chromatic scale with 12 steps)
// and are rebuilt only by setScale and setScaleStep; their capacity is reserved up front, so
// neither a query nor a rebuild allocates after construction.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "scale/ScaleChord.h"
#include "scale/ScaleConcept.h"
#include "scale/ScaleHostListener.h"

class ScaleHost {
public:
    using ScaleChord = tesk::y3app::scale::ScaleChord;
    using ScaleConcept = tesk::y3app::scale::ScaleConcept;
    using ScaleHostListener = tesk::y3app::scale::ScaleHostListener;

    static constexpr int32_t kScaleCount = 35;
    // Largest degree count of any scale (the chromatic scale).
    static constexpr int32_t kMaxSteps = 12;

    // `listener` is stored, not owned, and may be null. Notifies nothing.
    explicit ScaleHost(ScaleHostListener* listener);
    ~ScaleHost();
    ScaleHost(const ScaleHost&) = delete;
    ScaleHost& operator=(const ScaleHost&) = delete;

    // --- Setters. Each one announces its change on every call (when a listener is set). ---

    // Scale menu index 0..34 (clamped into it). Lowers the step count to the new scale's degree
    // count when that is smaller, rebuilds the step tables, announces scaleChanged only.
    void setScale(int32_t index);
    // Key in semitones added to every note, 0..11 (0 = C); stored as given.
    void setKey(int32_t key);
    // Octave of the first keyboard step and of the pitch pad's lowest octave; stored as given.
    void setOctavePosition(int32_t position);
    // Octaves shown by the scaled keyboard (1..4); stored as given.
    void setOctaveRange(int32_t range);
    // Steps per octave in use, clamped to 1..degreeCount(); rebuilds the step tables.
    void setScaleStep(int32_t steps);
    void setChordMode(bool flag);
    // Notes of a pitch-pad chord, clamped to 1..4. Announces nothing.
    void setVoiceCount(int32_t count);

    // --- Queries (allocation-free). ---

    // Degree count of the current scale.
    int32_t degreeCount() const;
    // Note of keyboard step i at octave o: (o + i div S) * 12 + stepNotes[i mod S] + key, with
    // S = stepCount and floor division (a negative i reaches into the octaves below).
    int32_t noteOfStep(int32_t i, int32_t o) const;
    // padChordAtOctave(i, v, octavePosition).
    ScaleChord padChord(int32_t i, int32_t v) const;
    // Pitch-pad chord of cell i (0..2S) with variation (inversion) v (-voiceCount..+voiceCount)
    // at octave o: note numbers, sorted ascending, repeated notes dropped. Notes are not limited
    // to 0..127.
    ScaleChord padChordAtOctave(int32_t i, int32_t v, int32_t o) const;

    // Display names: k clamped to 0..11 ("C".."B"), s clamped to 0..34 (menu names).
    static const char* keyName(int32_t k);
    static const char* scaleName(int32_t s);

    // --- State. ---
    ScaleHostListener* listener() const { return mListener; }
    const ScaleConcept& scaleAt(int32_t index) const;
    const ScaleConcept& currentScale() const { return *mScales[static_cast<size_t>(mScale)]; }
    int32_t scale() const { return mScale; }
    int32_t key() const { return mKey; }
    int32_t octavePosition() const { return mOctavePosition; }
    int32_t octaveRange() const { return mOctaveRange; }
    int32_t stepCount() const { return mStepCount; }
    bool chordMode() const { return mChordMode; }
    int32_t voiceCount() const { return mVoiceCount; }
    // Chord degree of each step, ascending.
    const std::vector<int32_t>& chordDegrees() const { return mChordDegrees; }
    // Semitone of each step above the key, ascending.
    const std::vector<int32_t>& stepNotes() const { return mStepNotes; }
    // Open chord of each step's chord degree, ascending by root (so entry i belongs to
    // chordDegrees()[i]).
    const std::vector<ScaleChord>& stepChords() const { return mStepChords; }

private:
    void rebuildStepTables();

    ScaleHostListener* mListener;
    std::array<std::unique_ptr<ScaleConcept>, kScaleCount> mScales;
    int32_t mScale = 0;
    int32_t mKey = 0;
    int32_t mOctavePosition = 4;
    int32_t mOctaveRange = 2;
    int32_t mStepCount = 12;
    bool mChordMode = false;
    int32_t mVoiceCount = 1;
    std::vector<int32_t> mChordDegrees;
    std::vector<int32_t> mStepNotes;
    std::vector<ScaleChord> mStepChords;
};
