/*
 * Keeps the press-order list and the per-note counts in step: every change to mNotes goes through
 * Add or RemoveAt, and each adjusts mCounts by one. Lowest and Highest therefore scan the 128
 * counts rather than the list.
 */
#include "engine/voice/NoteNumberHistory.h"

namespace vex {

void NoteNumberHistory::Add(uint8_t note) {
    if (note >= kNumNotes) return;
    // When the list is full, entry 0 (the oldest) is dropped, count included, before the new note
    // is appended.
    if (mSize == kCapacity) RemoveAt(0);
    mNotes[mSize++] = note;
    ++mCounts[note];
}

void NoteNumberHistory::Remove(uint8_t note) {
    if (note >= kNumNotes || mCounts[note] == 0) return;
    for (int32_t i = 0; i < mSize; ++i) {
        if (mNotes[i] == note) {
            RemoveAt(i);
            return;
        }
    }
}

void NoteNumberHistory::RemoveAt(int32_t position) {
    --mCounts[mNotes[position]];
    for (int32_t i = position + 1; i < mSize; ++i) mNotes[i - 1] = mNotes[i];
    --mSize;
}

void NoteNumberHistory::Clear() {
    // mNotes is left as it is, because mSize bounds every read of it.
    for (uint16_t& c : mCounts) c = 0;
    mSize = 0;
}

uint8_t NoteNumberHistory::Lowest() const {
    for (int32_t n = 0; n < kNumNotes; ++n)
        if (mCounts[n] != 0) return static_cast<uint8_t>(n);
    return 0;
}

uint8_t NoteNumberHistory::Highest() const {
    for (int32_t n = kNumNotes - 1; n >= 0; --n)
        if (mCounts[n] != 0) return static_cast<uint8_t>(n);
    return 0;
}

}  // namespace vex
