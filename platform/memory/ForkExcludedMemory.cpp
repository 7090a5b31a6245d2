#include "platform/memory/ForkExcludedMemory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDRIN_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define VELDRIN_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELDRIN_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VELDRIN_TSAN 1
#endif
#if defined(VELDRIN_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

#ifndef MADV_WIPEONFORK
#define MADV_WIPEONFORK 18
#define MADV_KEEPONFORK 19
#endif

namespace platform {

namespace {

constexpr std::uintptr_t kPage = 4096;  // the smallest page
constexpr std::size_t kRegionBytes = std::size_t(256) << 20;  // address space only, backed as used
constexpr int kRegions = 32;

std::uintptr_t PageFloor(std::uintptr_t a) { return a & ~(kPage - 1); }
[[maybe_unused]] std::uintptr_t PageCeil(std::uintptr_t a) { return (a + kPage - 1) & ~(kPage - 1); }

// One mapping that forks leave out. `holds` counts its live allocations, plus one while its
// scope is open; whoever drops it to 0 unmaps the region and frees the slot.
struct Region {
    std::atomic<bool> claimed{false};
    std::atomic<std::uintptr_t> base{0};  // 0 while unmapped
    std::atomic<std::int64_t> holds{0};
    std::size_t used = 0;  // the scope's thread only
};

Region gRegions[kRegions];
std::atomic<int> gSlotsInUse{0};  // slots below this may be mapped
thread_local int tRegion = -1;

void Drop(Region& region) noexcept {
    if (region.holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const std::uintptr_t base = region.base.exchange(0, std::memory_order_acq_rel);
#if defined(VELDRIN_ASAN)
    __lsan_unregister_root_region(reinterpret_cast<void*>(base), kRegionBytes);
#endif
    ::munmap(reinterpret_cast<void*>(base), kRegionBytes);
    region.claimed.store(false, std::memory_order_release);
}

std::atomic<detail::AdviseFunction> gAdvise{&::madvise};

int AdviseRange(std::uintptr_t lo, std::uintptr_t hi, int advice) noexcept {
    return gAdvise.load(std::memory_order_relaxed)(reinterpret_cast<void*>(lo), hi - lo, advice);
}

// Under AddressSanitizer, the shadow of [lo, hi) (which the sanitizer writes as stack frames
// are entered and left) goes with it.
void AdviseShadow([[maybe_unused]] std::uintptr_t lo, [[maybe_unused]] std::uintptr_t hi,
                  [[maybe_unused]] int advice) noexcept {
#if defined(VELDRIN_ASAN)
    std::size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    AdviseRange(PageFloor((lo >> scale) + offset), PageCeil((hi >> scale) + offset), advice);
#endif
}

// Leaves [lo, hi) out of forks; returns the advice taken (MADV_WIPEONFORK, or MADV_DONTFORK
// before Linux 4.14, where the child gets no pages there at all), or 0 when the kernel refused.
int Exclude(std::uintptr_t lo, std::uintptr_t hi) noexcept {
    for (const int advice : {MADV_WIPEONFORK, MADV_DONTFORK}) {
        if (AdviseRange(lo, hi, advice) == 0) {
            AdviseShadow(lo, hi, advice);
            return advice;
        }
        if (errno != EINVAL) return 0;
    }
    return 0;
}

// Undoes Exclude.
void Include(std::uintptr_t lo, std::uintptr_t hi, int advice) noexcept {
    const int undo = advice == MADV_WIPEONFORK ? MADV_KEEPONFORK : MADV_DOFORK;
    AdviseRange(lo, hi, undo);
    AdviseShadow(lo, hi, undo);
}

// The start of the mapping that holds `address`, read from /proc/self/maps through a fixed
// buffer (this runs on an audio thread: no allocation); 0 when not found.
std::uintptr_t MappingStart(std::uintptr_t address) noexcept {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[1024];
    std::uintptr_t found = 0, start = 0, end = 0;
    int field = 0;  // 0: start, 1: end, 2: the rest of the line
    for (ssize_t n; found == 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (start <= address && address < end) {
                    found = start;
                    break;
                }
                start = end = 0;
                field = 0;
            } else if (field < 2) {
                const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
                if (digit >= 0) (field == 0 ? start : end) = ((field == 0 ? start : end) << 4) | std::uintptr_t(digit);
                else ++field;
            }
        }
    }
    ::close(fd);
    return found;
}

// The part of a thread's stack left out of forks. When the thread ends it is put back: glibc
// keeps the stack for a later thread, which may fork.
struct StackExclusion {
    bool setUp = false;
    std::uintptr_t bottom = 0, top = 0;
    int advice = 0;
};
thread_local StackExclusion tStack;

void IncludeStackAgain(void* exclusion) {
    const auto* stack = static_cast<const StackExclusion*>(exclusion);
    Include(stack->bottom, stack->top, stack->advice);
}

// A key whose destructor runs as each thread ends (made at start-up: setting it on the audio
// thread later allocates nothing).
struct ThreadEnd {
    pthread_key_t key{};
    bool made = ::pthread_key_create(&key, &IncludeStackAgain) == 0;
};
const ThreadEnd gThreadEnd;

}  // namespace

ForkExcludedScope::ForkExcludedScope() noexcept : mRegion(-1), mOuter(tRegion) {
    for (int i = 0; i < kRegions; ++i) {
        Region& region = gRegions[i];
        if (region.claimed.exchange(true, std::memory_order_acq_rel)) continue;
        void* data = ::mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                            -1, 0);
        if (data == MAP_FAILED || !ExcludeFromForks(data, kRegionBytes)) {
            const int error = errno;
            if (data != MAP_FAILED) ::munmap(data, kRegionBytes);
            region.claimed.store(false, std::memory_order_release);
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                std::fprintf(stderr, "veldrin: no memory kept out of forks (%s): a fork may cost the audio thread page faults\n",
                             std::strerror(error));
            break;  // the ordinary heap, then
        }
#if defined(VELDRIN_ASAN)
        // The leak checker looks for pointers to heap blocks here too.
        __lsan_register_root_region(data, kRegionBytes);
#endif
        region.used = 0;
        region.holds.store(1, std::memory_order_relaxed);
        region.base.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
        int inUse = gSlotsInUse.load(std::memory_order_relaxed);
        while (inUse < i + 1 && !gSlotsInUse.compare_exchange_weak(inUse, i + 1, std::memory_order_acq_rel)) {
        }
        mRegion = i;
        break;
    }
    tRegion = mRegion >= 0 ? mRegion : mOuter;
}

ForkExcludedScope::~ForkExcludedScope() {
    tRegion = mOuter;
    if (mRegion >= 0) Drop(gRegions[mRegion]);
}

void* AllocateForkExcluded(std::size_t size, std::size_t alignment) noexcept {
#if defined(VELDRIN_TSAN)
    // The race detector keeps a record of every byte, which forks share whatever is done here,
    // and it knows the state of its own allocator's blocks only: the ordinary heap there.
    return nullptr;
#endif
    if (tRegion < 0) return nullptr;
    Region& region = gRegions[tRegion];
    const std::uintptr_t base = region.base.load(std::memory_order_relaxed);
    if (alignment < 16) alignment = 16;
    const std::uintptr_t start = (base + region.used + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
    const std::uintptr_t end = start + (size == 0 ? 1 : size);
    if (end < start || end - base > kRegionBytes) return nullptr;
    region.used = end - base;
    // Written as it is handed out (with the zeros it holds, never having been used), so nothing
    // here faults on first use, on the render thread or anywhere: not its pages, nor the race
    // detector's record of them.
    std::memset(reinterpret_cast<void*>(start), 0, end - start);
    region.holds.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<void*>(start);
}

bool ReleaseForkExcluded(void* p) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const int inUse = gSlotsInUse.load(std::memory_order_acquire);
    for (int i = 0; i < inUse; ++i) {
        const std::uintptr_t base = gRegions[i].base.load(std::memory_order_acquire);
        if (base != 0 && address - base < kRegionBytes) {
            Drop(gRegions[i]);
            return true;
        }
    }
    return false;
}

void* OperatorNew(std::size_t size, std::size_t alignment) {
    if (void* p = AllocateForkExcluded(size, alignment)) return p;
    for (;;) {
        void* p = nullptr;
        if (alignment <= alignof(std::max_align_t)) {
            p = std::malloc(size == 0 ? 1 : size);
        } else {
            const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
            p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
        }
        if (p != nullptr) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void OperatorDelete(void* p) noexcept {
    if (p != nullptr && !ReleaseForkExcluded(p)) std::free(p);
}

bool ExcludeFromForks(void* data, std::size_t bytes) noexcept {
    const auto lo = reinterpret_cast<std::uintptr_t>(data);
    return Exclude(lo, lo + bytes) != 0;
}

namespace detail {

void SetAdviseFunction(AdviseFunction advise) noexcept {
    gAdvise.store(advise != nullptr ? advise : &::madvise, std::memory_order_relaxed);
}

std::uintptr_t ForkExcludedStackTop() noexcept {
    StackExclusion& stack = tStack;
    if (stack.setUp) return stack.top;
    stack.setUp = true;
    if (!gThreadEnd.made) return 0;
    // Everything below the calling frame's page, down to the stack's guard page.
    const std::uintptr_t top = PageFloor(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    const std::uintptr_t bottom = MappingStart(top - 1);
    if (bottom == 0 || bottom >= top) return 0;
    const int advice = Exclude(bottom, top);
    if (advice == 0) return 0;
    if (::pthread_setspecific(gThreadEnd.key, &stack) != 0) {
        Include(bottom, top, advice);
        return 0;
    }
    stack.bottom = bottom;
    stack.advice = advice;
    stack.top = top;
    return top;
}

}  // namespace detail

}  // namespace platform
