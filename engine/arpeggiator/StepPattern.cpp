/*
 * Turns a list of held keys and four per-row lanes into note events, one step at a time. NoteList
 * holds unique notes, either in arrival order or sorted. StepPattern keeps one list of listed
 * notes and another of notes released while latched. On each clock step, NextStep reads the row
 * the shared clock gives and builds new notes from the lanes and the scale. It then either extends
 * the sounding gate or replaces the sounding notes. CountGate, called once per clock tick, sends
 * their note-offs when the gate runs out, unless the step is tied.
 */
#include "engine/arpeggiator/StepPattern.h"

#include <cmath>
#include <cstdint>

#include "engine/ParameterCatalogue.h"

namespace vex::arpeggiator {

namespace {

// Velocity share per Velocity lane value 0-6 ("0%" to "150%").
constexpr float kVelocityFactor[7] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool IsRow(int32_t row) { return row >= 0 && row < StepPattern::kMaxSteps; }

SynthEvent NoteOn(int32_t note, int32_t velocity, int32_t sampleOffset) {
    SynthEvent e;
    SynthEventFromMidi(e, 0x90, static_cast<uint32_t>(note), static_cast<uint32_t>(velocity), sampleOffset);
    return e;
}

// Note-offs use release velocity 64, while note-ons carry the scaled velocity.
SynthEvent NoteOff(int32_t note, int32_t sampleOffset) {
    SynthEvent e;
    SynthEventFromMidi(e, 0x80, static_cast<uint32_t>(note), 64, sampleOffset);
    return e;
}

}  // namespace

// ---- NoteList ---------------------------------------------------------------------------------

int32_t NoteList::Find(int32_t note) const {
    for (int32_t i = 0; i < mSize; ++i) {
        if (mRecords[i].note == note) return i;
    }
    return -1;
}

bool NoteList::Append(const NoteRecord& record) {
    // Duplicates are refused, so each note appears at most once, and a full list drops the new
    // note.
    if (mSize >= kCapacity || Contains(record.note)) return false;
    mRecords[mSize++] = record;
    return true;
}

bool NoteList::InsertSorted(const NoteRecord& record) {
    if (mSize >= kCapacity || Contains(record.note)) return false;
    int32_t i = mSize;
    // Larger notes shift up one slot from the end. For example, inserting 62 into 60, 64, 67 moves
    // 67 and then 64, which places 62 at index 1.
    while (i > 0 && mRecords[i - 1].note > record.note) {
        mRecords[i] = mRecords[i - 1];
        --i;
    }
    mRecords[i] = record;
    ++mSize;
    return true;
}

void NoteList::Remove(int32_t note) {
    const int32_t index = Find(note);
    if (index < 0) return;
    // Later records shift down by one and keep their order.
    for (int32_t i = index; i + 1 < mSize; ++i) mRecords[i] = mRecords[i + 1];
    --mSize;
}

// ---- StepPattern ------------------------------------------------------------------------------

StepPattern::StepPattern(int32_t steps, const ArpClock* clock) : mClock(clock) {
    // The constructor takes a count and the setter a position, hence the minus one: 16 steps give
    // position 15.
    SetStepCount(steps - 1);
}

void StepPattern::SetNote(int32_t row, float x) {
    // Positions span -12 to 12 semitones here, -2 to 2 octaves for octave, gate indices 0-5, and
    // velocity indices 0-6 into kVelocityFactor. Out-of-range rows are ignored.
    if (IsRow(row)) mNoteLane[row] = NormalizedToStepIndex(25, -12, x);
}

void StepPattern::SetOctave(int32_t row, float x) {
    if (IsRow(row)) mOctaveLane[row] = NormalizedToStepIndex(5, -2, x);
}

void StepPattern::SetGate(int32_t row, float x) {
    if (IsRow(row)) mGateLane[row] = NormalizedToStepIndex(6, 0, x);
}

void StepPattern::SetVelocity(int32_t row, float x) {
    if (IsRow(row)) mVelocityLane[row] = NormalizedToStepIndex(7, 0, x);
}

void StepPattern::SetStepCount(int32_t position) {
    position = Clamp(position, 0, kMaxSteps - 1);
    mStepCount = position + 1;
    mStepCountPosition = position;
}

void StepPattern::SetType(float x) {
    const int32_t type = NormalizedToStepIndex(2, 0, x);
    if (type != mType) {
        mType = type;
        // Switching between arp and chord starts the arp again at the first listed note.
        mPosition = 0;
    }
}

void StepPattern::SetScale(int32_t index) {
    if (index >= kScaleChromatic && index <= kScaleMinor) mScaleIndex = index;
}

bool StepPattern::AddNote(int32_t note, int32_t velocity) {
    if (note < 0 || note > 127) return false;
    if (mNotes.Contains(note)) {
        // Pressed again while latched: the key is held, so it must not be cleared as released.
        mReleased.Remove(note);
        return false;
    }
    const NoteRecord record{note, velocity};
    return mSort ? mNotes.InsertSorted(record) : mNotes.Append(record);
}

void StepPattern::RemoveNote(int32_t note) { mNotes.Remove(note); }

void StepPattern::ReleaseNote(int32_t note) {
    const int32_t index = mNotes.Find(note);
    if (index >= 0) mReleased.Append(mNotes[index]);  // Append lists a note once
}

// A note counts as held when it is listed and not marked released, so an empty list has none.
bool StepPattern::HasHeldNote() const {
    for (int32_t i = 0; i < mNotes.Size(); ++i) {
        if (!mReleased.Contains(mNotes[i].note)) return true;
    }
    return false;
}

void StepPattern::ClearReleased() {
    // Drops every released note, leaving only the keys still down, and then forgets the releases.
    for (int32_t i = 0; i < mReleased.Size(); ++i) mNotes.Remove(mReleased[i].note);
    mReleased.Clear();
}

void StepPattern::ClearNotes() {
    mNotes.Clear();
    mReleased.Clear();
}

// Reset also empties both note lists, not just the playback state.
void StepPattern::Reset() {
    mPosition = 0;
    ClearNotes();
    mCurrentRow = -1;
    mSoundingCount = 0;
    mSounding = false;
    mGateLength = 0;
    mGateElapsed = 0;
    mTie = false;
}

const Scale& StepPattern::Quantizer() const {
    // Unknown indices fall back to chromatic.
    switch (mScaleIndex) {
        case kScaleMajor:
            return mMajor;
        case kScaleMinor:
            return mMinor;
        default:
            return mChromatic;
    }
}

int32_t StepPattern::GateTicks(int32_t gate) const {
    // Lengths are counted in ticks from the whole ticks per step. With 24 ticks, 25% gives 6, 50%
    // gives 12 and 75% gives 18. 100% gives 23, so the off comes one tick before the next step,
    // and a tie gives 24. Off and unknown gates give 0.
    const int32_t t = static_cast<int32_t>(std::trunc(mClock->mTicksPerStep));
    switch (gate) {
        case kGate25:
            return static_cast<int32_t>(std::trunc(static_cast<float>(t) * 0.25f));
        case kGate50:
            return static_cast<int32_t>(std::trunc(static_cast<float>(t) * 0.5f));
        case kGate75:
            return static_cast<int32_t>(std::trunc(static_cast<float>(t) * 0.75f));
        case kGate100:
            return t - 1;
        case kGateTie:
            return t;
        default:
            return 0;
    }
}

// Offs are sent only for notes this pattern started. The gate state is cleared, so CountGate stops
// counting.
void StepPattern::SendNoteOffs(int32_t sampleOffset, EventList& events) {
    for (int32_t i = 0; i < mSoundingCount; ++i) events.Append(NoteOff(mSoundingNotes[i], sampleOffset));
    mSoundingCount = 0;
    mSounding = false;
    mGateLength = 0;
    mGateElapsed = 0;
    mTie = false;
}

void StepPattern::NextStep(int32_t sampleOffset, EventList& events) {
    const int32_t row = mClock->StepRow(mStepCount);
    mCurrentRow = row;

    const int32_t velocityIndex = mVelocityLane[row];
    // Velocity indices out of range keep full velocity.
    const float factor = (velocityIndex >= 0 && velocityIndex < 7) ? kVelocityFactor[velocityIndex] : 1.0f;

    int32_t offset = mNoteLane[row];
    // Root of the scale: pitch class of the lowest listed note moved by the row's offset. The
    // remainder keeps the dividend's sign, as the quantizers expect.
    const int32_t root = mNotes.IsEmpty() ? 0 : (offset + mNotes[0].note) % 12;
    // Octaves are added after the root is taken, so they move the notes without changing the root.
    // For example, offset 2 with octave 1 gives 14. For the root, offset 2 with lowest note 60
    // gives 62 % 12 = 2, while offset -12 with lowest note 5 gives -7.
    offset += 12 * mOctaveLane[row];

    int32_t newNotes[kMaxNotes];
    int32_t newVelocities[kMaxNotes];
    int32_t newCount = 0;
    const Scale& scale = Quantizer();
    auto addNote = [&](int32_t note, int32_t velocity) {
        // Each note is shifted, quantized on the root and clamped to 0-127. Each velocity is
        // scaled and truncated, so 100 at 75% gives 75.
        newNotes[newCount] = Clamp(scale.quantize(offset + note, root), 0, 127);
        newVelocities[newCount] =
            Clamp(static_cast<int32_t>(std::trunc(static_cast<float>(velocity) * factor)), 0, 127);
        ++newCount;
    };
    // Chord plays every listed note on each step, while arp plays only the note at mPosition.
    if (mType == kPatternTypeChord) {
        for (int32_t i = 0; i < mNotes.Size(); ++i) addNote(mNotes[i].note, mNotes[i].velocity);
    } else if (mPosition >= 0 && mPosition < mNotes.Size()) {
        addNote(mNotes[mPosition].note, mNotes[mPosition].velocity);
    } else {
        addNote(-1, 0);  // past the end of the list: a silent step
    }

    const int32_t gate = mGateLane[row];
    const int32_t length = GateTicks(gate);
    const bool tie = gate == kGateTie;

    // An off gate ends any sounding notes and returns before the position advances, so the same
    // note is tried again on the next step.
    if (gate == kGateOff) {
        if (mSounding) SendNoteOffs(sampleOffset, events);
        return;
    }

    // A step counts as a continuation only when it has the same notes, in the same order, as those
    // sounding.
    bool same = mSounding && newCount == mSoundingCount;
    for (int32_t i = 0; same && i < newCount; ++i) same = newNotes[i] == mSoundingNotes[i];

    if (same) {
        // The same notes carry on: the gate is extended instead of re-striking them.
        // Saturating: a chord held through ties for hours must not overflow the count.
        mGateLength = mGateLength > INT32_MAX - length ? INT32_MAX : mGateLength + length;
        mTie = tie;
    } else {
        // Different notes first end the old ones, then strike and record the new ones with a fresh
        // gate.
        if (mSounding) SendNoteOffs(sampleOffset, events);
        for (int32_t i = 0; i < newCount; ++i) {
            events.Append(NoteOn(newNotes[i], newVelocities[i], sampleOffset));
            mSoundingNotes[i] = newNotes[i];
            mSoundingVelocities[i] = newVelocities[i];
        }
        mSoundingCount = newCount;
        mSounding = newCount > 0;
        mGateLength = length;
        mGateElapsed = 0;
        mTie = tie;
    }
    // The position wraps to 0 after the last note. With an empty list, Size() - 1 is -1, so the
    // position stays at 0.
    mPosition = (mPosition >= mNotes.Size() - 1) ? 0 : mPosition + 1;
}

void StepPattern::CountGate(int32_t sampleOffset, EventList& events) {
    // A tied gate is never ended by counting: the next step decides whether it carries on or ends.
    if (!mSounding) return;
    ++mGateElapsed;
    // "Reached or passed": the length may have shrunk below the elapsed count (step length change).
    if (mGateElapsed >= mGateLength && !mTie) SendNoteOffs(sampleOffset, events);
}

void StepPattern::UpdateGateLength() {
    if (!IsRow(mCurrentRow)) return;
    // The length is recomputed for the current row's gate against the new ticks per step, and the
    // elapsed ticks are kept.
    mGateLength = GateTicks(mGateLane[mCurrentRow]);
}

}  // namespace vex::arpeggiator
