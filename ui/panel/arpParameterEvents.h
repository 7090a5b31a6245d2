#pragma once
// The synth host's listener for engine notices: the audio thread hands over what the engine
// changed by itself (motion-lane values, voice-count corrections, the arpeggiator's stop) and
// the panel drains it 60 times a second on the main thread.
//
// The hand-off is a fixed single-producer/single-consumer ring that never locks, allocates or
// waits on the audio thread. pushParameterChange writes a notice behind the last committed one
// without publishing it; commitParameterChanges publishes everything pushed since the last commit
// at once, so the main thread sees a render slice's notices together and in order. When the ring
// is full, later notices of the slice are dropped and counted; a dropped arpeggiator stop is kept
// as a barrier at its place in the sequence, published with its slice: the drain hands over
// everything queued before it, then the stop, so the restore after it still happens and no motion
// value queued before it arrives after it. Two dropped stops not yet drained make one barrier, at
// the later place.

#include "host/SynthHost.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class arpParameterEvents : public ClipParameterEventListener {
public:
    struct Notice {
        int32_t id = 0;
        float value = 0;
    };
    static constexpr std::size_t kDefaultCapacity = 8192;

    // Capacity rounded up to a power of two (at least 2).
    explicit arpParameterEvents(std::size_t capacity = kDefaultCapacity);
    ~arpParameterEvents() override;

    // ---- audio thread ----
    void pushParameterChange(int32_t id, float value) override;
    void commitParameterChanges() override;

    // ---- main thread ----
    // Calls fn for every committed notice, in order, and frees their room. Returns how many.
    // fn must not throw.
    std::size_t drain(const std::function<void(const Notice&)>& fn);
    // Committed notices not yet drained.
    std::size_t pending() const noexcept;
    // Notices dropped because the ring was full (any thread).
    uint64_t dropped() const noexcept { return mDropped.load(std::memory_order_relaxed); }
    std::size_t capacity() const noexcept { return mMask + 1; }

private:
    std::unique_ptr<Notice[]> mRing;
    std::size_t mMask;
    // Audio thread only: where the next push goes (ahead of mCommitted until the commit).
    uint64_t mWrite = 0;
    std::atomic<uint64_t> mCommitted{0};
    std::atomic<uint64_t> mRead{0};
    std::atomic<uint64_t> mDropped{0};
    static constexpr uint64_t kNoStop = UINT64_MAX;
    // Audio thread only: where a stop that found no room stood in the sequence, until its commit.
    uint64_t mDroppedStopAt = kNoStop;
    // Published with the commit of the dropped stop's slice; taken by the drain.
    std::atomic<uint64_t> mStopAt{kNoStop};
};
