#include "platform/audio/RateConverter.h"

#include "platform/memory/ForkExcludedMemory.h"
#include "platform/memory/ProcessMappings.h"

#include <elf.h>
#include <link.h>
#include <soxr.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>

namespace platform {

namespace {
soxr_t handle(void* p) { return static_cast<soxr_t>(p); }

// The converter library allocates its filters and buffers with malloc, which no scope reaches,
// and the device thread writes them every cycle. Its calls of malloc, calloc, realloc and free
// are pointed at the functions below (in the library's own table of imported functions, nowhere
// else): while a ForkExcludedScope is open on the calling thread (an output opening its stream)
// they take memory from it, otherwise from malloc; a block goes back to where it came from.
//
// The library grows its buffers with realloc by a cycle's worth at a time, now and then on the
// device thread too: a block from a scope has room to grow in place (as much again as it was
// asked for, up to kGrowthRoom), so that such a growth neither allocates nor leaves the scope.
// Each such block is preceded by its size and its room.
struct BlockHeader {
    std::size_t size;
    std::size_t capacity;
};
constexpr std::size_t kBlockHeader = 16;
static_assert(sizeof(BlockHeader) <= kBlockHeader);
constexpr std::size_t kGrowthRoom = std::size_t(64) << 10;
constexpr std::size_t kLargestBlock = std::size_t(1) << 40;

BlockHeader& HeaderOf(void* p) { return *reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kBlockHeader); }

// A block from the thread's scope (zeroed), or null when none is open. A block of no bytes gets
// one all the same: it lies inside its chunk, where the lookups that free it find it, even when
// it was handed out from the chunk's last bytes.
void* ScopeBlock(std::size_t size) {
    if (size > kLargestBlock) return nullptr;
    const std::size_t capacity = std::max<std::size_t>(size + std::min(size, kGrowthRoom), 1);
    void* p = AllocateForkExcluded(capacity + kBlockHeader, 16);
    if (p == nullptr) return nullptr;
    void* block = static_cast<char*>(p) + kBlockHeader;
    HeaderOf(block) = {size, capacity};
    return block;
}

}  // namespace

namespace detail {

void* ConverterMalloc(std::size_t size) {
    if (void* p = ScopeBlock(size)) return p;
    return std::malloc(size);
}

void* ConverterCalloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::size_t(-1) / size) return nullptr;
    if (void* p = ScopeBlock(count * size)) return p;  // handed out zeroed
    return std::calloc(count, size);
}

void ConverterFree(void* p) {
    if (p == nullptr) return;
    if (!ReleaseForkExcluded(p)) std::free(p);
}

void* ConverterRealloc(void* p, std::size_t size) {
    if (p == nullptr) return ConverterMalloc(size);
    if (!IsForkExcluded(p)) return std::realloc(p, size);
    BlockHeader& header = HeaderOf(p);
    if (size <= header.capacity) {
        header.size = size;
        return p;
    }
    void* moved = ConverterMalloc(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, p, std::min(header.size, size));
    ConverterFree(p);
    return moved;
}

bool RewriteImportSlot(void** slot, void* function) noexcept {
    const auto where = reinterpret_cast<std::uintptr_t>(slot);
    // The loader write-protects a library's table once it has filled it (RELRO), but only in
    // whole pages: where pages are larger than the table's alignment (64 KiB pages), the page
    // holding its end holds writable data too and stays writable. What the page is now is
    // therefore read from the kernel, and given back as it was.
    MappingInfo mapping;
    if (!FindMapping(where, mapping)) return false;
    if ((mapping.protection & PROT_WRITE) == 0) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* pageStart = reinterpret_cast<void*>(where & ~(page - 1));
        if (::mprotect(pageStart, page, mapping.protection | PROT_WRITE) != 0) return false;
        __atomic_store_n(slot, function, __ATOMIC_RELEASE);
        ::mprotect(pageStart, page, mapping.protection);
        return true;
    }
    __atomic_store_n(slot, function, __ATOMIC_RELEASE);
    return true;
}

}  // namespace detail

namespace {
using namespace detail;

// Points the converter library's imports of the allocation functions at the ones above. False
// when the library's table was not found (its memory then stays in the ordinary heap).
bool RouteConverterAllocations() {
    bool routed = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libsoxr.so") == nullptr) return 0;
            const ElfW(Addr) base = info->dlpi_addr;
            const ElfW(Dyn)* dynamic = nullptr;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + header.p_vaddr);
            }
            if (dynamic == nullptr) return 1;
            // The loader has made these addresses absolute where it may write the dynamic
            // section; where it may not, they are still relative to the library's base.
            auto address = [base](ElfW(Addr) a) { return a < base ? a + base : a; };
            const ElfW(Sym)* symbols = nullptr;
            const char* names = nullptr;
            const ElfW(Rela)* tables[2] = {nullptr, nullptr};
            std::size_t sizes[2] = {0, 0};
            for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
                switch (d->d_tag) {
                    case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
                    case DT_STRTAB: names = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
                    case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
                    case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
                    case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
                    case DT_RELASZ: sizes[1] = d->d_un.d_val; break;
                    default: break;
                }
            }
            if (symbols == nullptr || names == nullptr) return 1;
            const struct {
                const char* name;
                void* function;
            } routes[] = {{"malloc", reinterpret_cast<void*>(&ConverterMalloc)},
                          {"calloc", reinterpret_cast<void*>(&ConverterCalloc)},
                          {"realloc", reinterpret_cast<void*>(&ConverterRealloc)},
                          {"free", reinterpret_cast<void*>(&ConverterFree)}};
            int found = 0;
            for (int t = 0; t < 2; ++t) {
                for (std::size_t k = 0; tables[t] != nullptr && k < sizes[t] / sizeof(ElfW(Rela)); ++k) {
                    const ElfW(Rela)& r = tables[t][k];
                    const auto type = ELF64_R_TYPE(r.r_info);
#if defined(__x86_64__)
                    const bool slot = type == R_X86_64_JUMP_SLOT || type == R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
                    const bool slot = type == R_AARCH64_JUMP_SLOT || type == R_AARCH64_GLOB_DAT;
#else
                    const bool slot = false && type;
#endif
                    if (!slot) continue;
                    const char* name = names + symbols[ELF64_R_SYM(r.r_info)].st_name;
                    for (const auto& route : routes) {
                        if (std::strcmp(name, route.name) != 0) continue;
                        if (RewriteImportSlot(reinterpret_cast<void**>(base + r.r_offset), route.function)) ++found;
                    }
                }
            }
            *static_cast<bool*>(data) = found > 0;
            return 1;
        },
        &routed);
    return routed;
}

}  // namespace

bool RateConverter::libraryMemoryOutOfForks() {
    static std::once_flag once;
    static bool routed = false;
    std::call_once(once, [] { routed = RouteConverterAllocations(); });
    return routed;
}

namespace {
// Source frames fed per step while the lead is measured: small steps keep the measured lead
// close to what the filter really needs.
constexpr uint32_t kMeasureStep = 16;
}  // namespace

RateConverter::~RateConverter() { destroy(); }

void RateConverter::destroy() {
    if (mSoxr) soxr_delete(handle(mSoxr));
    mSoxr = nullptr;
}

uint64_t RateConverter::sourceTarget(uint64_t deviceFrames) const noexcept {
    return deviceFrames * mSourceRate / mDeviceRate + mLead;
}

bool RateConverter::create(uint32_t sourceRate, uint32_t deviceRate, uint32_t channels, uint32_t maxDeviceFrames,
                           std::string* error) {
    destroy();
    auto fail = [&](const std::string& why) {
        destroy();
        if (error) *error = why;
        return false;
    };
    if (sourceRate == 0 || deviceRate == 0 || channels == 0 || maxDeviceFrames == 0)
        return fail("the sample-rate converter needs rates, channels and a buffer size above 0");
    mSourceRate = sourceRate;
    mDeviceRate = deviceRate;
    mChannels = channels;
    mMaxDeviceFrames = maxDeviceFrames;
    mShortfalls = 0;

    libraryMemoryOutOfForks();  // before the library allocates anything
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // No helper threads; small transform blocks, which halve the lead (about 10 ms instead of
    // 21 ms at 44.1 to 48 kHz) for a little more work per frame.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 9;
    soxr_error_t e = nullptr;
    mSoxr = soxr_create(double(sourceRate), double(deviceRate), channels, &e, &io, &quality, &runtime);
    if (!mSoxr || e) return fail(std::string("cannot make the sample-rate converter: ") + soxr_strerror(e));

    // Measure how far the source must run ahead of the device: feed silence in small steps and,
    // for every device frame that comes out, note how much source it took beyond its own time.
    // One second covers many of the filter's processing blocks.
    const double ratio = double(sourceRate) / deviceRate;
    std::vector<float> zeros(size_t(kMeasureStep) * channels, 0.0f);
    const size_t scratchFrames = size_t(kMeasureStep / ratio) + 4096;
    std::vector<float> scratch(scratchFrames * channels);
    uint64_t fed = 0, produced = 0, lead = 0;
    while (fed < sourceRate) {
        size_t idone = 0, odone = 0;
        e = soxr_process(handle(mSoxr), zeros.data(), kMeasureStep, &idone, scratch.data(), scratchFrames, &odone);
        if (e) return fail(std::string("sample-rate converter: ") + e);
        fed += idone;
        if (odone > 0) {
            const uint64_t firstNew = produced + 1;
            const uint64_t ownTime = firstNew * sourceRate / deviceRate;
            if (fed > ownTime) lead = std::max(lead, fed - ownTime);
            produced += odone;
        }
        if (idone == 0 && odone == 0) return fail("the sample-rate converter takes no input");
    }
    mDeviceFrames = produced;
    mSourceFrames = fed;
    mLead = uint32_t(lead) + 2;
    if (sourceTarget(mDeviceFrames) < mSourceFrames) mLead += uint32_t(mSourceFrames - sourceTarget(mDeviceFrames));

    // Room for twice the lead and the largest cycle, and one more source chunk.
    const uint64_t capacity =
        2 * (uint64_t(mLead) + uint64_t(maxDeviceFrames) * sourceRate / deviceRate + 2) + kMaxSourceChunk;
    mPending.assign(size_t(capacity) * channels, 0.0f);
    mPendingBegin = 0;
    mPendingEnd = uint32_t(sourceTarget(mDeviceFrames) - mSourceFrames);  // silence up to the lead
    mSourceFrames = sourceTarget(mDeviceFrames);

    // Run the working path on silence, largest cycles first, so the filter's own buffers reach
    // their full size now rather than on the device thread.
    std::vector<float> cycle(size_t(maxDeviceFrames) * channels);
    auto silent = [](void* ctx, float* out, uint32_t frames, uint32_t) {
        std::memset(out, 0, sizeof(float) * frames * *static_cast<uint32_t*>(ctx));
    };
    for (uint32_t frames : {maxDeviceFrames, maxDeviceFrames, maxDeviceFrames, maxDeviceFrames, 1u, 63u,
                            maxDeviceFrames / 2 + 1, maxDeviceFrames, maxDeviceFrames, 17u, maxDeviceFrames})
        process(cycle.data(), std::max(1u, frames), silent, &mChannels);
    // Finish on a device frame whose time is a whole source frame, so device frame x plays
    // source frame x * sourceRate / deviceRate - lead exactly.
    const uint64_t period = deviceRate / std::gcd(sourceRate, deviceRate);
    for (uint64_t left = (period - mDeviceFrames % period) % period; left > 0;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, maxDeviceFrames));
        process(cycle.data(), n, silent, &mChannels);
        left -= n;
    }
    if (soxr_error(handle(mSoxr))) return fail(std::string("sample-rate converter: ") + soxr_error(handle(mSoxr)));
    if (mShortfalls != 0) return fail("the sample-rate converter fell behind while starting");
    return true;
}

uint32_t RateConverter::drain(float* out, uint32_t frames) noexcept {
    uint32_t produced = 0;
    while (produced < frames) {
        size_t idone = 0, odone = 0;
        // Never a null input: that would tell the filter the stream has ended.
        soxr_process(handle(mSoxr), mPending.data() + size_t(mPendingBegin) * mChannels, mPendingEnd - mPendingBegin,
                     &idone, out + size_t(produced) * mChannels, frames - produced, &odone);
        mPendingBegin += uint32_t(idone);
        produced += uint32_t(odone);
        if (idone == 0 && odone == 0) break;
    }
    if (mPendingBegin == mPendingEnd) mPendingBegin = mPendingEnd = 0;
    return produced;
}

void RateConverter::process(float* out, uint32_t frames, Source source, void* context) noexcept {
    if (!mSoxr) return;
    uint32_t pulled = 0;
    while (frames > 0) {
        const uint32_t n = std::min(frames, mMaxDeviceFrames);
        processChunk(out, n, source, context, pulled);
        out += size_t(n) * mChannels;
        frames -= n;
    }
}

void RateConverter::processChunk(float* out, uint32_t frames, Source source, void* context, uint32_t& pulled) noexcept {
    const uint64_t target = sourceTarget(mDeviceFrames + frames);
    const uint32_t capacity = uint32_t(mPending.size() / mChannels);
    uint32_t produced = drain(out, frames);
    while (mSourceFrames < target) {
        if (mPendingBegin > 0 && mPendingEnd + kMaxSourceChunk > capacity) {
            std::memmove(mPending.data(), mPending.data() + size_t(mPendingBegin) * mChannels,
                         sizeof(float) * size_t(mPendingEnd - mPendingBegin) * mChannels);
            mPendingEnd -= mPendingBegin;
            mPendingBegin = 0;
        }
        const uint32_t room = capacity - mPendingEnd;
        const uint32_t n = uint32_t(std::min<uint64_t>({target - mSourceFrames, kMaxSourceChunk, room}));
        if (n == 0) break;  // cannot happen with the capacity made at set-up
        source(context, mPending.data() + size_t(mPendingEnd) * mChannels, n, pulled);
        mPendingEnd += n;
        mSourceFrames += n;
        pulled += n;
        produced += drain(out + size_t(produced) * mChannels, frames - produced);
    }
    if (produced < frames) {
        std::memset(out + size_t(produced) * mChannels, 0, sizeof(float) * size_t(frames - produced) * mChannels);
        ++mShortfalls;
    }
    mDeviceFrames += frames;
}

uint32_t RateConverter::sourceOffset(uint32_t deviceOffset) const noexcept {
    if (!mSoxr) return deviceOffset;
    const uint64_t now = mDeviceFrames * mSourceRate / mDeviceRate;
    const uint64_t then = (mDeviceFrames + deviceOffset) * mSourceRate / mDeviceRate;
    return uint32_t(then - now);
}

}  // namespace platform
