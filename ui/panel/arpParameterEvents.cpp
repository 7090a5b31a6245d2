#include "ui/panel/arpParameterEvents.h"

namespace {
std::size_t roundUpPow2(std::size_t n) {
    std::size_t p = 2;
    while (p < n) p <<= 1;
    return p;
}
}  // namespace

arpParameterEvents::arpParameterEvents(std::size_t capacity)
    : mRing(std::make_unique<Notice[]>(roundUpPow2(capacity))), mMask(roundUpPow2(capacity) - 1) {}

arpParameterEvents::~arpParameterEvents() = default;

void arpParameterEvents::pushParameterChange(int32_t id, float value) {
    const uint64_t read = mRead.load(std::memory_order_acquire);
    if (mWrite - read > mMask) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        if (id == SynthHost::kArpeggiatorStoppedId) mDroppedStopAt = mWrite;
        return;
    }
    mRing[mWrite & mMask] = Notice{id, value};
    ++mWrite;
}

void arpParameterEvents::commitParameterChanges() {
    if (mDroppedStopAt != kNoStop) {
        mStopAt.store(mDroppedStopAt, std::memory_order_release);
        mDroppedStopAt = kNoStop;
    }
    mCommitted.store(mWrite, std::memory_order_release);
}

std::size_t arpParameterEvents::drain(const std::function<void(const Notice&)>& fn) {
    const uint64_t end = mCommitted.load(std::memory_order_acquire);
    uint64_t read = mRead.load(std::memory_order_relaxed);
    std::size_t count = 0;
    for (;;) {
        // A dropped stop whose slice is committed stops the hand-over at its place.
        uint64_t stopAt = mStopAt.load(std::memory_order_acquire);
        const bool barrier = stopAt != kNoStop && stopAt <= end;
        const uint64_t until = barrier ? stopAt : end;
        // Copy out first and free the room before calling back, so a slow callback never holds
        // the audio thread's room.
        for (; read < until; ++read, ++count) {
            const Notice n = mRing[read & mMask];
            mRead.store(read + 1, std::memory_order_release);
            fn(n);
        }
        if (!barrier) break;
        // A later dropped stop published meanwhile moves the barrier on; look again.
        if (!mStopAt.compare_exchange_strong(stopAt, kNoStop, std::memory_order_acq_rel)) continue;
        fn(Notice{SynthHost::kArpeggiatorStoppedId, 0.0f});
        ++count;
    }
    return count;
}

std::size_t arpParameterEvents::pending() const noexcept {
    return std::size_t(mCommitted.load(std::memory_order_acquire) - mRead.load(std::memory_order_acquire));
}
