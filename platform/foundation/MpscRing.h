#pragma once
// Bounded multi-producer, single-consumer queue that neither locks nor allocates after
// construction. Each cell carries a sequence number (after D. Vyukov's bounded queue): a
// producer claims a position with a compare-and-swap on the tail, fills the cell and publishes
// it by storing position + 1 into the cell's sequence; the consumer takes the cell at the head
// once that sequence has appeared and frees it for the producer one lap later by storing
// position + capacity. tryPush fails at once when the ring is full.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

template <typename T>
class MpscRing {
public:
    // capacity is rounded up to a power of two (at least 2).
    explicit MpscRing(std::size_t capacity) {
        std::size_t size = 2;
        while (size < capacity) size <<= 1;
        mMask = size - 1;
        mCells = std::make_unique<Cell[]>(size);
        for (std::size_t i = 0; i < size; ++i) mCells[i].sequence.store(i, std::memory_order_relaxed);
    }
    MpscRing(const MpscRing&) = delete;
    MpscRing& operator=(const MpscRing&) = delete;

    std::size_t capacity() const noexcept { return mMask + 1; }

    // Any thread. Moves value in and returns true, or returns false (value untouched) when full.
    bool tryPush(T& value) noexcept {
        std::size_t pos = mTail.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = mCells[pos & mMask];
            const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            const intptr_t diff = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos);
            if (diff == 0) {
                if (mTail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.value = std::move(value);
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;  // the cell one lap back is still unread: full
            } else {
                pos = mTail.load(std::memory_order_relaxed);
            }
        }
    }

    // Consumer thread only. The oldest published value, or null; valid until pop().
    T* front() noexcept {
        Cell& cell = mCells[mHead & mMask];
        const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        return seq == mHead + 1 ? &cell.value : nullptr;
    }

    // Consumer thread only, after front() gave a value: frees its cell.
    void pop() noexcept {
        Cell& cell = mCells[mHead & mMask];
        cell.sequence.store(mHead + mMask + 1, std::memory_order_release);
        ++mHead;
    }

private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };

    alignas(64) std::atomic<std::size_t> mTail{0};
    alignas(64) std::size_t mHead = 0;
    std::size_t mMask = 0;
    std::unique_ptr<Cell[]> mCells;
};

}  // namespace platform
