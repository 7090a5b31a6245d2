#include "platform/memory/ForkExcludedMemory.h"

#include "platform/memory/ProcessMappings.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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
// A scope's memory is mapped in chunks as it is handed out: a first one when the scope opens,
// then each as large as all the region's chunks so far (from kFirstChunk up to kLargestStep, or
// the allocation that asks for more), so a region reserves about what its objects use. Whatever
// of a region's last chunk is left when a scope ends (or moves on to a new chunk) is given back.
constexpr std::size_t kFirstChunk = std::size_t(64) << 10;
constexpr std::size_t kLargestStep = std::size_t(4) << 20;
constexpr int kRegions = 32;
constexpr int kChunks = 256;

std::uintptr_t PageFloor(std::uintptr_t a) { return a & ~(kPage - 1); }
std::uintptr_t PageCeil(std::uintptr_t a) { return (a + kPage - 1) & ~(kPage - 1); }

// One mapping of a region. Any thread looks up the chunk of a pointer it frees while the owning
// thread may map, trim or unmap others: the range and owner are read as one (a sequence count,
// odd while they change).
struct Chunk {
    std::atomic<bool> claimed{false};
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uintptr_t> base{0};  // 0 while unmapped
    std::atomic<std::uintptr_t> end{0};
    std::atomic<int> region{-1};
};

Chunk gChunks[kChunks];
std::atomic<int> gChunksInUse{0};  // chunk slots below this may be mapped
std::atomic<std::size_t> gReserved{0};

// The writer makes the count odd, stores the fields and makes it even again; a reader that read
// any field stored after the count went odd (the stores release, its loads acquire) finds the
// count changed when it reads it again, and reads once more.
void SetChunk(Chunk& chunk, std::uintptr_t base, std::uintptr_t end, int region) noexcept {
    const std::uint32_t s = chunk.sequence.fetch_add(1, std::memory_order_acq_rel);
    chunk.base.store(base, std::memory_order_release);
    chunk.end.store(end, std::memory_order_release);
    chunk.region.store(region, std::memory_order_release);
    chunk.sequence.store(s + 2, std::memory_order_release);
}

struct ChunkView {
    std::uintptr_t base = 0, end = 0;
    int region = -1;
};

ChunkView ReadChunk(const Chunk& chunk) noexcept {
    for (;;) {
        const std::uint32_t before = chunk.sequence.load(std::memory_order_acquire);
        ChunkView view{chunk.base.load(std::memory_order_acquire), chunk.end.load(std::memory_order_acquire),
                       chunk.region.load(std::memory_order_acquire)};
        if ((before & 1) == 0 && chunk.sequence.load(std::memory_order_acquire) == before) return view;
    }
}

// One scope's memory. `holds` counts its live allocations, plus one while its scope is open;
// whoever drops it to 0 unmaps the region's chunks and frees the slot.
struct Region {
    std::atomic<bool> claimed{false};
    std::atomic<std::int64_t> holds{0};
    // The scope's thread only, while it is open: the chunk handed out from, and how far.
    int current = -1;
    std::uintptr_t cursor = 0, limit = 0;
    std::size_t mapped = 0;
};

Region gRegions[kRegions];
thread_local int tRegion = -1;

void UnregisterRoots([[maybe_unused]] std::uintptr_t lo, [[maybe_unused]] std::uintptr_t hi) noexcept {
#if defined(VELDRIN_ASAN)
    if (hi > lo) __lsan_unregister_root_region(reinterpret_cast<void*>(lo), hi - lo);
#endif
}

void RegisterRoots([[maybe_unused]] std::uintptr_t lo, [[maybe_unused]] std::uintptr_t hi) noexcept {
#if defined(VELDRIN_ASAN)
    // The leak checker looks for pointers to heap blocks here too.
    if (hi > lo) __lsan_register_root_region(reinterpret_cast<void*>(lo), hi - lo);
#endif
}

void Drop(int index) noexcept {
    Region& region = gRegions[index];
    if (region.holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const int inUse = gChunksInUse.load(std::memory_order_acquire);
    for (int i = 0; i < inUse; ++i) {
        Chunk& chunk = gChunks[i];
        const ChunkView view = ReadChunk(chunk);
        if (view.base == 0 || view.region != index) continue;
        SetChunk(chunk, 0, 0, -1);
        UnregisterRoots(view.base, view.end);
        ::munmap(reinterpret_cast<void*>(view.base), view.end - view.base);
        gReserved.fetch_sub(view.end - view.base, std::memory_order_relaxed);
        chunk.claimed.store(false, std::memory_order_release);
    }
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
// `shadow`: the sanitizer's shadow of the range goes too (for a stack, whose shadow the
// sanitizer writes; the shadow's pages reach past the range, into its neighbours' shadow).
int Exclude(std::uintptr_t lo, std::uintptr_t hi, bool shadow = true) noexcept {
    for (const int advice : {MADV_WIPEONFORK, MADV_DONTFORK}) {
        if (AdviseRange(lo, hi, advice) == 0) {
            if (shadow) AdviseShadow(lo, hi, advice);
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

namespace {

void SayNoMemoryKeptOut(int error) noexcept {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        std::fprintf(stderr, "veldrin: no memory kept out of forks (%s): a fork may cost the audio thread page faults\n",
                     std::strerror(error));
}

// Gives back what is left of the region's current chunk past its last allocation (whole pages);
// a chunk with nothing in it goes altogether. No more is handed out from it.
void TrimCurrent(Region& region) noexcept {
    if (region.current < 0) return;
    Chunk& chunk = gChunks[region.current];
    const std::uintptr_t base = chunk.base.load(std::memory_order_relaxed);
    const std::uintptr_t keep = PageCeil(region.cursor);
    if (keep < region.limit) {
        UnregisterRoots(base, region.limit);
        if (keep == base) {
            SetChunk(chunk, 0, 0, -1);
            chunk.claimed.store(false, std::memory_order_release);
        } else {
            SetChunk(chunk, base, keep, chunk.region.load(std::memory_order_relaxed));
            RegisterRoots(base, keep);
        }
        ::munmap(reinterpret_cast<void*>(keep), region.limit - keep);
        gReserved.fetch_sub(region.limit - keep, std::memory_order_relaxed);
        region.mapped -= region.limit - keep;
    }
    region.current = -1;
    region.cursor = region.limit = 0;
}

// Maps a chunk of `bytes` (page-rounded) for the region and hands out from it next; false (errno
// set) when the kernel gives no memory or will not keep it out of forks, or every chunk slot is
// taken.
bool MapChunk(int index, std::size_t bytes) noexcept {
    Region& region = gRegions[index];
    bytes = PageCeil(bytes);
    int slot = -1;
    for (int i = 0; i < kChunks && slot < 0; ++i)
        if (!gChunks[i].claimed.exchange(true, std::memory_order_acq_rel)) slot = i;
    if (slot < 0) {
        errno = ENOMEM;
        return false;
    }
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Without its shadow: nothing poisons a scope's blocks, so the sanitizer only reads their
    // shadow, and a child without the shadow of a neighbouring mapping (the forking thread's
    // stack) could not run.
    if (data == MAP_FAILED || Exclude(reinterpret_cast<std::uintptr_t>(data), reinterpret_cast<std::uintptr_t>(data) + bytes, false) == 0) {
        const int error = errno;
        if (data != MAP_FAILED) ::munmap(data, bytes);
        gChunks[slot].claimed.store(false, std::memory_order_release);
        errno = error;
        return false;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    RegisterRoots(base, base + bytes);
    SetChunk(gChunks[slot], base, base + bytes, index);
    int inUse = gChunksInUse.load(std::memory_order_relaxed);
    while (inUse < slot + 1 && !gChunksInUse.compare_exchange_weak(inUse, slot + 1, std::memory_order_acq_rel)) {
    }
    gReserved.fetch_add(bytes, std::memory_order_relaxed);
    region.current = slot;
    region.cursor = base;
    region.limit = base + bytes;
    region.mapped += bytes;
    return true;
}

}  // namespace

ForkExcludedScope::ForkExcludedScope() noexcept : mRegion(-1), mOuter(tRegion) {
    for (int i = 0; i < kRegions; ++i) {
        Region& region = gRegions[i];
        if (region.claimed.exchange(true, std::memory_order_acq_rel)) continue;
        region.current = -1;
        region.cursor = region.limit = 0;
        region.mapped = 0;
        // The first chunk now: a kernel that keeps nothing out of forks is found here.
        if (!MapChunk(i, kFirstChunk)) {
            SayNoMemoryKeptOut(errno);
            region.claimed.store(false, std::memory_order_release);
            break;  // the ordinary heap, then
        }
        region.holds.store(1, std::memory_order_release);
        mRegion = i;
        break;
    }
    tRegion = mRegion >= 0 ? mRegion : mOuter;
}

ForkExcludedScope::~ForkExcludedScope() {
    tRegion = mOuter;
    if (mRegion < 0) return;
    TrimCurrent(gRegions[mRegion]);
    Drop(mRegion);
}

void* AllocateForkExcluded(std::size_t size, std::size_t alignment) noexcept {
#if defined(VELDRIN_TSAN)
    // The race detector keeps a record of every byte, which forks share whatever is done here,
    // and it knows the state of its own allocator's blocks only: the ordinary heap there.
    return nullptr;
#endif
    if (tRegion < 0) return nullptr;
    Region& region = gRegions[tRegion];
    if (alignment < 16) alignment = 16;
    const std::size_t bytes = size == 0 ? 1 : size;
    if (bytes > (std::size_t(1) << 40)) return nullptr;
    auto place = [&]() -> std::uintptr_t {
        if (region.current < 0) return 0;
        const std::uintptr_t start = (region.cursor + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
        return start + bytes <= region.limit ? start : 0;
    };
    std::uintptr_t start = place();
    if (start == 0) {
        // A new chunk: as large as the region so far (within the steps), or what this asks for.
        TrimCurrent(region);
        const std::size_t step = std::min(std::max(region.mapped, kFirstChunk), kLargestStep);
        const std::size_t need = bytes + (alignment > kPage ? alignment : 0);
        if (!MapChunk(tRegion, std::max(step, need))) {
            SayNoMemoryKeptOut(errno);
            return nullptr;
        }
        start = place();
        if (start == 0) return nullptr;
    }
    region.cursor = start + bytes;
    // Written as it is handed out (with the zeros it holds, never having been used), so nothing
    // here faults on first use, on the render thread or anywhere: not its pages, nor the race
    // detector's record of them.
    std::memset(reinterpret_cast<void*>(start), 0, bytes);
    region.holds.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<void*>(start);
}

namespace {
// The region whose chunk holds `p`, or -1.
int RegionOf(const void* p) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const int inUse = gChunksInUse.load(std::memory_order_acquire);
    for (int i = 0; i < inUse; ++i) {
        const ChunkView view = ReadChunk(gChunks[i]);
        if (view.base != 0 && address - view.base < view.end - view.base) return view.region;
    }
    return -1;
}
}  // namespace

bool IsForkExcluded(const void* p) noexcept { return p != nullptr && RegionOf(p) >= 0; }

bool ReleaseForkExcluded(void* p) noexcept {
    const int region = RegionOf(p);
    if (region < 0) return false;
    Drop(region);
    return true;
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

std::size_t ReservedBytes() noexcept { return gReserved.load(std::memory_order_relaxed); }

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
    MappingInfo mapping;
    if (!FindMapping(top - 1, mapping)) return 0;
    const std::uintptr_t bottom = mapping.start;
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
