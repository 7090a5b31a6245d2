/*
 * Replaces the global operator new and delete for the test binary, passing each request to
 * platform::OperatorNew and OperatorDelete. While a RenderScope is open on a thread, it counts
 * each allocation and each free of a non-null pointer made by that thread. RenderScope raises the
 * thread's scope depth and remembers the count at its start and whether it is the outermost scope.
 * On destruction only the outermost scope adds a test failure, with the count since it began, so
 * nested scopes are reported once.
 */
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#include "platform/memory/ForkExcludedMemory.h"

namespace {

// Thread-local, so allocations made by other threads during a scope are not counted.
thread_local int tScopeDepth = 0;
// Never reset; each scope measures the difference from the value it saw at its start.
thread_local std::size_t tViolations = 0;

inline void NoteAllocation() {
    if (tScopeDepth > 0) {
        ++tViolations;
    }
}

// Through the program's own allocation (platform/memory), so that engines made out of forks in a
// test live where they live in the program.
void* Allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
    NoteAllocation();
    return platform::OperatorNew(size, alignment);
}

void* AllocateAligned(std::size_t size, std::align_val_t align) { return Allocate(size, std::size_t(align)); }

void Release(void* p) {
    // Freeing null releases nothing and is not counted.
    if (p) NoteAllocation();
    platform::OperatorDelete(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Any exception from the allocator becomes a null return, as the nothrow forms require.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return Allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return Allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace vex_test {

RenderScope::RenderScope() : mStart(tViolations), mOuter(tScopeDepth == 0) { ++tScopeDepth; }

RenderScope::~RenderScope() {
    --tScopeDepth;
    const std::size_t seen = tViolations - mStart;
    // Inner scopes stay silent, so the outer one reports the total once.
    if (mOuter && seen > 0) {
        ADD_FAILURE() << seen << " allocation(s) or free(s) inside a render scope";
    }
}

std::size_t RenderScope::Violations() const { return tViolations - mStart; }

std::size_t RenderScopeViolations() { return tViolations; }

}  // namespace vex_test
