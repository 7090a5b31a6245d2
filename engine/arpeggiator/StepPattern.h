#pragma once
// Step pattern: the four step lanes (Note, Octave, Gate, Velocity), the list of notes to play,
// the notes now sounding, and the note events of each step.
//
// Each step plays the next listed note (type "ARP") or every listed note (type "CHORD"),
// transposed by the row's Note offset and Octave, fitted to the chosen scale, at the row's
// velocity share, for the row's gate length in ticks. Single-threaded; fixed capacity throughout.

#include <cstdint>

#include "engine/arpeggiator/ArpClock.h"
#include "engine/arpeggiator/EventList.h"
#include "engine/arpeggiator/Scale.h"

namespace vex::arpeggiator {

struct NoteRecord {
    int32_t note = 0;      // MIDI note 0-127
    int32_t velocity = 0;  // 1-127
};

// Fixed-capacity list of note records, each note at most once. Kept in insertion order; the
// owner sorts it when asked.
class NoteList {
public:
    static constexpr int32_t kCapacity = 128;

    int32_t Size() const { return mSize; }
    bool IsEmpty() const { return mSize == 0; }
    const NoteRecord& operator[](int32_t index) const { return mRecords[index]; }
    int32_t Find(int32_t note) const;
    bool Contains(int32_t note) const { return Find(note) >= 0; }
    // Appends unless the note is listed or the list is full; returns whether it was appended.
    bool Append(const NoteRecord& record);
    // Inserts keeping ascending note order (the list must already be sorted).
    bool InsertSorted(const NoteRecord& record);
    void Remove(int32_t note);
    void Clear() { mSize = 0; }

private:
    NoteRecord mRecords[kCapacity];
    int32_t mSize = 0;
};

enum StepGate : int32_t {
    kGateOff = 0,
    kGate25 = 1,
    kGate50 = 2,
    kGate75 = 3,
    kGate100 = 4,
    kGateTie = 5,
};

enum StepPatternType : int32_t {
    kPatternTypeArp = 0,
    kPatternTypeChord = 1,
};

enum ScaleIndex : int32_t {
    kScaleChromatic = 0,
    kScaleMajor = 1,
    kScaleMinor = 2,
};

class StepPattern {
public:
    static constexpr int32_t kMaxSteps = 16;
    static constexpr int32_t kMaxNotes = NoteList::kCapacity;

    // steps: 1-16 (the lanes always hold 16 rows). clock: read for the step row and step length.
    StepPattern(int32_t steps, const ArpClock* clock);

    // Lane setters, row 0-15 (others ignored), x normalised 0..1 (clamped, NaN -> 0):
    // Note -12..12 semitones, Octave -2..2, Gate 0-5 ("OFF".."Tie"), Velocity 0-6 (0%..150%).
    void SetNote(int32_t row, float x);
    void SetOctave(int32_t row, float x);
    void SetGate(int32_t row, float x);
    void SetVelocity(int32_t row, float x);

    // position 0-15 (clamped): step count position + 1.
    void SetStepCount(int32_t position);
    // x normalised: type 0 "ARP" / 1 "CHORD"; a change of type restarts the ARP position.
    void SetType(float x);
    // 0 Chromatic, 1 Major, 2 Minor; other indexes ignored.
    void SetScale(int32_t index);

    // Note-list operations. Notes outside 0-127 are not listed.
    // AddNote: a listed note keeps its first velocity; a re-pressed note is no longer released.
    bool AddNote(int32_t note, int32_t velocity);
    void RemoveNote(int32_t note);
    // Marks a listed note released (once, however often it is released).
    void ReleaseNote(int32_t note);
    // True when some listed note is not released.
    bool HasHeldNote() const;
    // Removes every released note from the list, then empties the released list.
    void ClearReleased();
    void ClearNotes();
    int32_t NoteCount() const { return mNotes.Size(); }
    const NoteList& Notes() const { return mNotes; }
    const NoteList& ReleasedNotes() const { return mReleased; }

    // Position 0, lists emptied, current row -1, sounding notes forgotten without events.
    void Reset();

    // Plays the step the clock now stands on, at sample offset o, appending note events.
    void NextStep(int32_t sampleOffset, EventList& events);
    // Once per tick: counts the sounding step's gate and ends it when it has run its length.
    void CountGate(int32_t sampleOffset, EventList& events);
    // Recomputes the sounding step's gate length for the current row and step length.
    void UpdateGateLength();

    int32_t GetCurrentRow() const { return mCurrentRow; }

    // State, for the owner and for tests.
    int32_t StepCount() const { return mStepCount; }
    int32_t StepCountPosition() const { return mStepCountPosition; }
    int32_t Type() const { return mType; }
    int32_t ScaleIndexValue() const { return mScaleIndex; }
    int32_t Position() const { return mPosition; }
    int32_t LaneNote(int32_t row) const { return mNoteLane[row & 15]; }
    int32_t LaneOctave(int32_t row) const { return mOctaveLane[row & 15]; }
    int32_t LaneGate(int32_t row) const { return mGateLane[row & 15]; }
    int32_t LaneVelocity(int32_t row) const { return mVelocityLane[row & 15]; }
    bool IsSounding() const { return mSounding; }
    int32_t SoundingCount() const { return mSoundingCount; }
    int32_t SoundingNote(int32_t index) const { return mSoundingNotes[index]; }
    int32_t GateLength() const { return mGateLength; }
    int32_t GateElapsed() const { return mGateElapsed; }
    bool IsTied() const { return mTie; }

private:
    // Gate length in ticks for a Gate value with the clock's present step length.
    int32_t GateTicks(int32_t gate) const;
    void SendNoteOffs(int32_t sampleOffset, EventList& events);
    const Scale& Quantizer() const;

    int32_t mNoteLane[kMaxSteps] = {};
    int32_t mGateLane[kMaxSteps] = {};
    int32_t mVelocityLane[kMaxSteps] = {};
    int32_t mOctaveLane[kMaxSteps] = {};
    const ArpClock* mClock;

    int32_t mSoundingNotes[kMaxNotes] = {};
    int32_t mSoundingVelocities[kMaxNotes] = {};
    int32_t mSoundingCount = 0;
    int32_t mGateLength = 0;
    int32_t mGateElapsed = 0;
    bool mTie = false;

    int32_t mPosition = 0;
    int32_t mStepCount = kMaxSteps;
    int32_t mStepCountPosition = kMaxSteps - 1;
    int32_t mCurrentRow = -1;
    NoteList mNotes;
    NoteList mReleased;

    bool mSounding = false;
    bool mSort = true;
    int32_t mType = kPatternTypeArp;
    int32_t mScaleIndex = kScaleChromatic;

    ScaleChromatic mChromatic;
    ScaleMajor mMajor;
    ScaleMinor mMinor;
};

}  // namespace vex::arpeggiator
