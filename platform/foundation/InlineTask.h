/*
 * Stores a callable in an aligned byte buffer and erases its type through a pointer to a constant
 * table of invoke, move and destroy functions, one table per callable type; a null table pointer
 * means the task is empty. Moving relocates the callable into the destination buffer, destroys the
 * source's copy and leaves the source empty.
 */
#pragma once
// A move-only callable of signature void() kept in fixed inline storage: making, moving,
// calling and destroying one never allocates. A callable that does not fit is refused at
// compile time.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

template <std::size_t Capacity>
class InlineTask {
public:
    static constexpr std::size_t kCapacity = Capacity;
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);

    InlineTask() noexcept = default;

    // The enable_if keeps an InlineTask argument out of this constructor, so passing a task
    // selects the move or deleted copy constructor instead of wrapping one task inside another.
    template <typename F, typename Fn = std::decay_t<F>,
              typename = std::enable_if_t<!std::is_same_v<Fn, InlineTask>>>
    InlineTask(F&& f) noexcept(std::is_nothrow_constructible_v<Fn, F&&>) {  // NOLINT: implicit by design
        static_assert(std::is_invocable_v<Fn&>, "an InlineTask must be callable with no arguments");
        static_assert(sizeof(Fn) <= Capacity, "the callable's captures exceed the inline storage");
        static_assert(alignof(Fn) <= kAlignment, "the callable needs a stricter alignment than the storage");
        // Required because moveTo is noexcept: a throwing move there would end the program.
        static_assert(std::is_nothrow_move_constructible_v<Fn>, "the callable must be nothrow movable");
        ::new (static_cast<void*>(mStorage)) Fn(std::forward<F>(f));
        mOps = &kOpsFor<Fn>;
    }

    InlineTask(InlineTask&& other) noexcept { moveFrom(other); }
    InlineTask& operator=(InlineTask&& other) noexcept {
        if (this != &other) {
            reset();
            moveFrom(other);
        }
        return *this;
    }
    InlineTask(const InlineTask&) = delete;
    InlineTask& operator=(const InlineTask&) = delete;
    ~InlineTask() { reset(); }

    explicit operator bool() const noexcept { return mOps != nullptr; }
    // There is no emptiness check, so the task must hold a callable when called.
    void operator()() { mOps->invoke(mStorage); }

    void reset() noexcept {
        if (mOps) {
            mOps->destroy(mStorage);
            mOps = nullptr;
        }
    }

private:
    struct Ops {
        void (*invoke)(void*);
        void (*moveTo)(void* from, void* to) noexcept;
        void (*destroy)(void*) noexcept;
    };
    template <typename Fn>
    static constexpr Ops kOpsFor = {
        [](void* p) { (*static_cast<Fn*>(p))(); },
        [](void* from, void* to) noexcept {
            ::new (to) Fn(std::move(*static_cast<Fn*>(from)));
            // Destroying the source here lets moveFrom mark it empty without a later destroy.
            static_cast<Fn*>(from)->~Fn();
        },
        [](void* p) noexcept { static_cast<Fn*>(p)->~Fn(); },
    };

    void moveFrom(InlineTask& other) noexcept {
        if (other.mOps) {
            other.mOps->moveTo(other.mStorage, mStorage);
            mOps = other.mOps;
            other.mOps = nullptr;
        }
    }

    alignas(kAlignment) unsigned char mStorage[Capacity];
    const Ops* mOps = nullptr;
};

}  // namespace platform
