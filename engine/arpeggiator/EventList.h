#pragma once
// Fixed-capacity list of engine events for the arpeggiator's output.
//
// Storage is reserved once, at construction; Append never grows it, so nothing on the render path
// allocates. An append that finds the list full is dropped and counted.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/SynthEvent.h"

namespace vex::arpeggiator {

class EventList {
public:
    explicit EventList(std::size_t capacity) : mCapacity(capacity) { mEvents.reserve(capacity); }

    // Appends unless the list holds `Capacity()` events; returns false (and drops) when full.
    bool Append(const SynthEvent& event) {
        if (mEvents.size() >= mCapacity) {
            ++mDropped;
            return false;
        }
        mEvents.push_back(event);
        return true;
    }

    void Clear() { mEvents.clear(); }
    std::size_t Size() const { return mEvents.size(); }
    std::size_t Capacity() const { return mCapacity; }
    const SynthEvent& operator[](std::size_t index) const { return mEvents[index]; }
    const std::vector<SynthEvent>& Events() const { return mEvents; }

    // Appends dropped because the list was full, since construction.
    uint32_t DroppedCount() const { return mDropped; }

private:
    std::size_t mCapacity;
    std::vector<SynthEvent> mEvents;
    uint32_t mDropped = 0;
};

}  // namespace vex::arpeggiator
