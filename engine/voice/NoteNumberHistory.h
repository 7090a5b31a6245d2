#pragma once
// The held notes, kept twice: in press order (newest last, a note pressed twice is listed twice)
// and as a multiset of note numbers giving the lowest and the highest held note.
//
// Fixed capacity: the press-order list holds kCapacity entries. A source that sends note-ons
// without note-offs cannot make it grow; when the list is full the oldest entry is forgotten
// (from the list and from the multiset) to make room. Nothing here allocates.

#include <cstdint>

namespace vex {

class NoteNumberHistory {
public:
    static constexpr int32_t kCapacity = 256;
    static constexpr int32_t kNumNotes = 128;

    virtual ~NoteNumberHistory() = default;

    // Appends a note (0..127; other values are ignored).
    void Add(uint8_t note);
    // Removes the oldest list entry equal to the note and one multiset entry; nothing when the
    // note is not held.
    void Remove(uint8_t note);
    void Clear();

    int32_t Size() const { return mSize; }
    bool IsEmpty() const { return mSize == 0; }
    // Newest held note; 0 when empty.
    uint8_t Newest() const { return mSize > 0 ? mNotes[mSize - 1] : 0; }
    // Lowest and highest held note; 0 when empty.
    uint8_t Lowest() const;
    uint8_t Highest() const;
    // How many times a note is held.
    int32_t CountOf(uint8_t note) const { return note < kNumNotes ? mCounts[note] : 0; }

private:
    void RemoveAt(int32_t position);

    uint8_t mNotes[kCapacity] = {};
    uint16_t mCounts[kNumNotes] = {};
    int32_t mSize = 0;
};

}  // namespace vex
