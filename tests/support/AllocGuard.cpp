#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

thread_local int tScopeDepth = 0;
thread_local std::size_t tViolations = 0;

inline void NoteAllocation() {
    if (tScopeDepth > 0) {
        ++tViolations;
    }
}

void* Allocate(std::size_t size) {
    NoteAllocation();
    if (size == 0) size = 1;
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
    NoteAllocation();
    std::size_t a = static_cast<std::size_t>(align);
    if (a < sizeof(void*)) a = sizeof(void*);
    std::size_t rounded = (size + a - 1) / a * a;
    if (rounded == 0) rounded = a;
    void* p = std::aligned_alloc(a, rounded);
    if (!p) throw std::bad_alloc();
    return p;
}

void Release(void* p) {
    if (p) NoteAllocation();
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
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
    if (mOuter && seen > 0) {
        ADD_FAILURE() << seen << " allocation(s) or free(s) inside a render scope";
    }
}

std::size_t RenderScope::Violations() const { return tViolations - mStart; }

std::size_t RenderScopeViolations() { return tViolations; }

}  // namespace vex_test
