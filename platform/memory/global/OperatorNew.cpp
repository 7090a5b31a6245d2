// The program's replacement of the global operator new and delete: memory from the thread's
// fork-excluded region while a ForkExcludedScope is open there, otherwise from malloc.

#include <cstddef>
#include <new>

#include "platform/memory/ForkExcludedMemory.h"

namespace {

// The nothrow forms share the throwing path and turn std::bad_alloc (or any other exception) into
// nullptr, as a nothrow operator new must.
void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return platform::OperatorNew(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// The alignment passed for the forms without std::align_val_t. Outside a scope, OperatorNew then
// uses plain malloc rather than aligned_alloc.
constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

// Every form goes through OperatorNew, so a scope open on the calling thread captures array,
// nothrow and over-aligned allocations alike.
void* operator new(std::size_t size) { return platform::OperatorNew(size, kPlain); }
void* operator new[](std::size_t size) { return platform::OperatorNew(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) { return platform::OperatorNew(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return platform::OperatorNew(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateNoThrow(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateNoThrow(size, std::size_t(a));
}
// Every delete form, sized or aligned or not, goes to OperatorDelete. That function tells region
// blocks from malloc'd ones by the pointer alone, so the size and alignment arguments are ignored.
void operator delete(void* p) noexcept { platform::OperatorDelete(p); }
void operator delete[](void* p) noexcept { platform::OperatorDelete(p); }
void operator delete(void* p, std::size_t) noexcept { platform::OperatorDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { platform::OperatorDelete(p); }
void operator delete(void* p, std::align_val_t) noexcept { platform::OperatorDelete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { platform::OperatorDelete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { platform::OperatorDelete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { platform::OperatorDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { platform::OperatorDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { platform::OperatorDelete(p); }
