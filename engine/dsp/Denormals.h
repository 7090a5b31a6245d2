#pragma once
// Flush-to-zero and denormals-are-zero for the calling thread, for as long as the guard lives.
// Every place that runs the engine sets them: the audio callbacks, the headless player, the
// benchmarks. Without them a decaying feedback path (a reverb tail, a resonant filter at rest)
// ends in denormal numbers, which cost tens of times a normal multiply on x86.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace vex {

class ScopedDenormalsOff {
public:
    ScopedDenormalsOff() noexcept : mSaved(Read()) { Write(mSaved | kMask); }
    ~ScopedDenormalsOff() { Write(mSaved); }
    ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
    ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

    // True when flush-to-zero (and, on x86, denormals-are-zero) is set on this thread.
    static bool Active() noexcept { return (Read() & kMask) == kMask; }

private:
#if defined(__x86_64__) || defined(__i386__)
    // MXCSR bit 15 is flush-to-zero, bit 6 denormals-are-zero.
    static constexpr uint64_t kMask = 0x8040u;
    static uint64_t Read() noexcept { return _mm_getcsr(); }
    static void Write(uint64_t value) noexcept { _mm_setcsr(static_cast<unsigned>(value)); }
#elif defined(__aarch64__)
    // FPCR bit 24 (FZ) flushes both inputs and results.
    static constexpr uint64_t kMask = uint64_t(1) << 24;
    static uint64_t Read() noexcept {
        uint64_t fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        return fpcr;
    }
    static void Write(uint64_t value) noexcept { __asm__ __volatile__("msr fpcr, %0" : : "r"(value)); }
#else
    static constexpr uint64_t kMask = 0;
    static uint64_t Read() noexcept { return 0; }
    static void Write(uint64_t) noexcept {}
#endif
    uint64_t mSaved;
};

}  // namespace vex
