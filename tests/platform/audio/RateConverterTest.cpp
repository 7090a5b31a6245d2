#include "platform/audio/RateConverter.h"
#include "platform/memory/ForkExcludedMemory.h"
#include "tests/support/AllocGuard.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

// Under the sanitizers the C allocator can be watched too (the converter's filter is a C
// library that would call malloc, not operator new).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#define VELDRIN_WATCH_MALLOC 1
#endif

using namespace platform;

namespace {

thread_local bool tWatching = false;
std::atomic<size_t> gCAllocations{0};

#ifdef VELDRIN_WATCH_MALLOC
void onMalloc(const volatile void*, size_t) {
    if (tWatching) gCAllocations.fetch_add(1);
}
void onFree(const volatile void*) {
    if (tWatching) gCAllocations.fetch_add(1);
}
[[maybe_unused]] const bool kHooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
#endif

constexpr double kPi = 3.14159265358979323846;

// A stereo sine at the source rate; the right channel is the left negated.
struct SineSource {
    double frequency = 440.0;
    double rate = 44100.0;
    float amplitude = 0.5f;
    uint64_t frames = 0;
    static void render(void* self, float* out, uint32_t n, uint32_t) {
        auto* me = static_cast<SineSource*>(self);
        for (uint32_t k = 0; k < n; ++k) {
            const float v = me->amplitude * float(std::sin(2.0 * kPi * me->frequency * double(me->frames + k) / me->rate));
            out[2 * k] = v;
            out[2 * k + 1] = -v;
        }
        me->frames += n;
    }
};

// Device cycles of uneven sizes, as JACK and the sound servers may hand out.
const uint32_t kCycles[] = {256, 1000, 37, 2048, 1, 513, 4096, 128, 777};

std::vector<float> run(RateConverter& c, RateConverter::Source source, void* context, size_t frames) {
    std::vector<float> out(2 * frames);
    size_t done = 0;
    for (size_t i = 0; done < frames; ++i) {
        const uint32_t n = uint32_t(std::min<size_t>(kCycles[i % std::size(kCycles)], frames - done));
        c.process(out.data() + 2 * done, n, source, context);
        done += n;
    }
    return out;
}

TEST(RateConverter, SineComesOutAtItsPitchDelayedByTheReportedLead) {
    for (uint32_t deviceRate : {48000u, 96000u, 32000u, 88200u}) {
        SCOPED_TRACE(deviceRate);
        RateConverter c;
        std::string error;
        ASSERT_TRUE(c.create(44100, deviceRate, 2, 4096, &error)) << error;
        EXPECT_EQ(c.deviceRate(), deviceRate);
        EXPECT_GT(c.leadFrames(), 0u);
        EXPECT_LT(c.latencySeconds(), 0.05) << "the conversion must not add an audible delay";
        EXPECT_DOUBLE_EQ(c.latencySeconds(), c.leadFrames() / 44100.0);

        SineSource sine;
        const size_t frames = deviceRate;  // one second
        const std::vector<float> out = run(c, &SineSource::render, &sine, frames);
        EXPECT_EQ(c.shortfalls(), 0u);
        // Device frame k plays source time k / deviceRate - lead / 44100.
        const double delay = c.latencySeconds();
        double worst = 0.0;
        for (size_t k = size_t((delay + 0.05) * deviceRate); k < frames; ++k) {
            const double t = double(k) / deviceRate - delay;
            const double expected = 0.5 * std::sin(2.0 * kPi * 440.0 * t);
            worst = std::max({worst, std::abs(out[2 * k] - expected), std::abs(out[2 * k + 1] + expected)});
        }
        EXPECT_LT(worst, 2e-4) << "pitch, level and delay must match the source";
        // Nothing comes out before the source started (but the filter's faint pre-ringing).
        for (size_t k = 0; k + 64 < size_t(delay * deviceRate); ++k) ASSERT_LT(std::abs(out[2 * k]), 1e-4f) << k;
    }
}

// An event at device frame j of a cycle, placed in the source at sourceOffset(j) from the
// cycle's first source frame, sounds a fixed time after device frame j, whatever the cycle.
TEST(RateConverter, EventOffsetsMapWithoutJitter) {
    for (uint32_t deviceRate : {48000u, 96000u}) {
        SCOPED_TRACE(deviceRate);
        struct StepSource {
            uint64_t frames = 0;
            uint64_t stepAt = UINT64_MAX;  // source frame of the step
            static void render(void* self, float* out, uint32_t n, uint32_t) {
                auto* me = static_cast<StepSource*>(self);
                for (uint32_t k = 0; k < n; ++k) out[2 * k] = out[2 * k + 1] = me->frames + k >= me->stepAt ? 0.5f : 0.0f;
                me->frames += n;
            }
        };
        double firstDelay = -1.0;
        for (uint32_t j : {0u, 1u, 100u, 255u}) {
            for (uint32_t cycle : {256u, 333u}) {
                RateConverter c;
                ASSERT_TRUE(c.create(44100, deviceRate, 2, 4096));
                StepSource src;
                std::vector<float> out(2 * size_t(cycle) * 40);
                uint64_t eventDeviceFrame = 0;
                for (uint32_t i = 0; i < 40; ++i) {
                    if (i == 3) {
                        src.stepAt = src.frames + c.sourceOffset(j);
                        eventDeviceFrame = uint64_t(i) * cycle + j;
                    }
                    c.process(out.data() + 2 * size_t(i) * cycle, cycle, &StepSource::render, &src);
                }
                size_t half = 0;
                while (half < out.size() / 2 && out[2 * half] < 0.25f) ++half;
                ASSERT_LT(half, out.size() / 2) << "the step never came out";
                const double delay = double(half) - double(eventDeviceFrame);
                if (firstDelay < 0) firstDelay = delay;
                // Events land on whole source frames: within one source frame of their time.
                const double sourceFrame = deviceRate / 44100.0;
                EXPECT_NEAR(delay, firstDelay, sourceFrame + 0.5) << "j " << j << " cycle " << cycle;
                EXPECT_NEAR(delay, c.latencySeconds() * deviceRate, sourceFrame + 1.0) << "j " << j << " cycle " << cycle;
            }
        }
    }
}

TEST(RateConverter, ProcessAllocatesNothing) {
    RateConverter c;
    ASSERT_TRUE(c.create(44100, 48000, 2, 8192));
    SineSource sine;
    std::vector<float> out(2 * 8192);
    gCAllocations = 0;
    {
        vex_test::RenderScope scope;
        tWatching = true;
        for (int round = 0; round < 40; ++round)
            for (uint32_t n : {8192u, 1u, 256u, 4000u, 8192u, 64u})
                c.process(out.data(), n, &SineSource::render, &sine);
        tWatching = false;
    }
    EXPECT_EQ(gCAllocations.load(), 0u) << "the filter allocated on the device thread";
    EXPECT_EQ(c.shortfalls(), 0u);
}

TEST(RateConverter, RefusesWhatItCannotConvert) {
    RateConverter c;
    std::string error;
    EXPECT_FALSE(c.create(0, 48000, 2, 1024, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(c.create(44100, 48000, 2, 0, &error));
    EXPECT_FALSE(c.isReady());
    std::vector<float> out(64, 1.0f);
    c.process(out.data(), 32, &SineSource::render, nullptr);  // not ready: untouched, no crash
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(c.sourceOffset(17), 17u);
}

// The converter library's allocations: blocks of every size, zero included, go back to the
// scope they came from, including those handed out from the very end of a chunk.
TEST(ConverterLibraryMemory, ZeroSizeBlocksAtTheEndsOfChunksGoBackToTheirScope) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the race detector's builds take these blocks from the ordinary heap";
#endif
    const std::size_t before = platform::detail::ReservedBytes();
    // Zero-size blocks one after another fill the scope's chunks to their last bytes: some of
    // them are the last block of a chunk.
    std::vector<void*> blocks;
    blocks.reserve(12000);  // outside the scope
    {
        const ForkExcludedScope scope;
        ASSERT_TRUE(scope.active());
        for (int i = 0; i < 12000; ++i) blocks.push_back(platform::detail::ConverterMalloc(0));
    }
    size_t outside = 0;
    for (void* block : blocks) {
        if (IsForkExcluded(block)) platform::detail::ConverterFree(block);
        else ++outside;  // would be handed to free(), which never allocated it
    }
    EXPECT_EQ(outside, 0u) << "blocks handed out past the end of their chunk";
    EXPECT_EQ(platform::detail::ReservedBytes(), before) << "the scope's memory is given back with its last block";
}

// The protection of the page that holds `address`, as the kernel lists it ("rw-p", say).
std::string ProtectionOf(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream in(line);
        std::uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::string perms;
        in >> std::hex >> lo >> dash >> hi >> perms;
        if (lo <= a && a < hi) return perms.substr(0, 3);
    }
    return "not mapped";
}

// An import table's entry is rewritten in place whatever its page's protection, and the page
// keeps the protection it had: a page of the loader's read-only table stays read-only, and one
// that also holds the library's writable data (the last page of that table where pages are
// 64 KiB) stays writable.
TEST(ConverterLibraryMemory, RewritingAnImportKeepsItsPagesProtection) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        int protection;
        const char* listed;
    };
    for (const Case& c : {Case{PROT_READ | PROT_WRITE, "rw-"}, Case{PROT_READ, "r--"}}) {
        SCOPED_TRACE(c.listed);
        void* mapped = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        void** slots = static_cast<void**>(mapped);
        ASSERT_EQ(::mprotect(mapped, page, c.protection), 0);
        ASSERT_EQ(ProtectionOf(slots), c.listed);

        void** slot = slots + 3;
        EXPECT_TRUE(platform::detail::RewriteImportSlot(slot, reinterpret_cast<void*>(&platform::detail::ConverterMalloc)));
        EXPECT_EQ(*slot, reinterpret_cast<void*>(&platform::detail::ConverterMalloc));
        EXPECT_EQ(ProtectionOf(slots), c.listed);
        ::munmap(mapped, page);
    }
}

}  // namespace
