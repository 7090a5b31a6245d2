#include "host/MidiEventQueue.h"

MidiEventQueue::MidiEventQueue(std::size_t capacity)
    : mCapacity(capacity > 0 ? capacity : 1),
      mSlots(new Slot[mCapacity]),
      mStore(new MidiEvent[mCapacity]) {}

bool MidiEventQueue::reserve(Place& place) noexcept {
    // Room first: the count never passes the capacity, so the ring never overruns the consumer.
    std::size_t held = mHeld.load(std::memory_order_relaxed);
    do {
        if (held >= mCapacity) return false;
    } while (!mHeld.compare_exchange_weak(held, held + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    // The place is taken after the room: whoever takes a later place also sees every room that
    // was given back before this one was taken, and so the consumer's reads before it.
    place.position = mNextPlace.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void MidiEventQueue::publish(const Place& place, const MidiEvent& event) noexcept {
    Slot& slot = mSlots[place.position % mCapacity];
    slot.event = event;
    slot.published.store(place.position + 1, std::memory_order_release);
}

void MidiEventQueue::takeInPublished() noexcept {
    // Held messages never exceed the capacity, so the store has room for every published one;
    // the bound only keeps a broken count from writing past it.
    while (mStoreCount < mCapacity) {
        Slot& slot = mSlots[mReadPlace % mCapacity];
        if (slot.published.load(std::memory_order_acquire) != mReadPlace + 1) return;  // still being written
        mStore[mStoreCount++] = slot.event;
        ++mReadPlace;
    }
}
