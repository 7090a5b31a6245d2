#pragma once
// A bounded queue of MIDI messages with any number of producing threads and one consuming
// thread (the render thread), in which no thread ever waits for another.
//
// It holds at most `capacity` messages: those handed in but not yet taken by the consumer, and
// those the consumer has taken and keeps because they are not yet due. A push while that many
// are held is refused. Messages keep the order in which producers took their places (the order
// of concurrent pushes is the order in which they reached the shared position counter).
//
// Producers: a push takes room from the count of held messages (a compare-and-swap loop among
// producers only), takes the next place in the ring, writes the message there and marks the
// place as published. No lock, no allocation.
//
// Consumer: `sweep` takes the published places in order into its own store (stopping at the
// first place still being written, whose message and those behind it come at a later sweep),
// then offers every held message, oldest first, to the caller, which either takes it or keeps
// it (and may change it while keeping it). Only loads, plain stores and one atomic subtraction:
// it never waits, whatever a producer is doing.
//
// Why a producer's place is free when it writes it: its previous occupant sits `capacity`
// places earlier; every place from that one to the producer's own holds a taken room, and no
// more than `capacity` rooms are taken at once, so the consumer has read the occupant before
// giving back the room that this producer, or one that took its place before it, then took.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// One queued MIDI message. Only messages of at most three bytes are ever played; a longer one
// (system exclusive) keeps its length and first three bytes and is discarded when due.
struct MidiEvent {
    std::array<uint8_t, 3> bytes{};  // channel nibble already cleared for channel messages
    uint32_t size = 0;               // length of the message as accepted
    uint64_t hostTime = 0;           // due time in host ticks; 0 in the offset queue
    uint32_t sampleOffset = 0;       // offset queue: frames from the next slice's start
};

class MidiEventQueue {
public:
    // A place in the order, taken by `reserve` and filled by `publish`.
    struct Place {
        uint64_t position = 0;
    };

    explicit MidiEventQueue(std::size_t capacity);
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    std::size_t capacity() const noexcept { return mCapacity; }

    // Any thread. False, with nothing changed, when `capacity` messages are held.
    bool push(const MidiEvent& event) noexcept {
        Place place;
        if (!reserve(place)) return false;
        publish(place, event);
        return true;
    }

    // The two halves of `push`. `reserve` takes room and the next place (false when full);
    // `publish` writes the message there and lets the consumer reach it and whatever was queued
    // behind it. A reserved place must be published: until it is, the consumer stops in front
    // of it.
    bool reserve(Place& place) noexcept;
    void publish(const Place& place, const MidiEvent& event) noexcept;

    // Any thread: messages held, including those still being written.
    std::size_t size() const noexcept { return mHeld.load(std::memory_order_acquire); }

    // Consumer thread only. Takes in what producers have published, then calls
    // take(MidiEvent&) -> bool for every held message, oldest first: true removes it, false keeps
    // it in place (with whatever take changed in it) for the next sweep.
    template <typename Take>
    void sweep(Take&& take) noexcept;

    // Consumer thread only: every place taken so far has been taken in by the last sweep (none
    // published since, none still being written).
    bool allTakenIn() const noexcept { return mNextPlace.load(std::memory_order_acquire) == mReadPlace; }

private:
    struct Slot {
        MidiEvent event;
        // position + 1 once the message for `position` is written (0 before the first).
        std::atomic<uint64_t> published{0};
    };

    // Moves the published places, in order, into the consumer's store.
    void takeInPublished() noexcept;

    const std::size_t mCapacity;
    std::unique_ptr<Slot[]> mSlots;
    // Shared by producers and consumer, each on its own cache line.
    alignas(64) std::atomic<std::size_t> mHeld{0};      // messages held: ring and store
    alignas(64) std::atomic<uint64_t> mNextPlace{0};    // the next place a producer takes
    // Consumer only.
    alignas(64) uint64_t mReadPlace = 0;                // the next place the consumer reads
    std::unique_ptr<MidiEvent[]> mStore;                // taken in, not yet due: oldest first
    std::size_t mStoreCount = 0;
};

template <typename Take>
void MidiEventQueue::sweep(Take&& take) noexcept {
    takeInPublished();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mStoreCount; ++i) {
        if (take(mStore[i])) continue;
        if (kept != i) mStore[kept] = mStore[i];
        ++kept;
    }
    const std::size_t removed = mStoreCount - kept;
    mStoreCount = kept;
    // Gives the rooms back; a producer that takes one after this sees the reads above done.
    if (removed > 0) mHeld.fetch_sub(removed, std::memory_order_acq_rel);
}
