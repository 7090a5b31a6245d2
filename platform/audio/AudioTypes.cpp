/*
 * Turns off denormal floats for the calling thread by setting flush-to-zero bits in the x86 MXCSR
 * or the AArch64 FPCR; on other targets setting does nothing and the check reports true.
 */
#include "platform/audio/AudioTypes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace platform {

#if defined(__x86_64__) || defined(__i386__)
// MXCSR bit 15 is flush-to-zero, bit 6 denormals-are-zero.
static constexpr unsigned kFtzDaz = 0x8040u;
// OR-ing keeps the other MXCSR fields, such as rounding and exception masks, as they are.
void setDenormalsOff() noexcept { _mm_setcsr(_mm_getcsr() | kFtzDaz); }
bool denormalsAreOff() noexcept { return (_mm_getcsr() & kFtzDaz) == kFtzDaz; }
#elif defined(__aarch64__)
// FPCR bit 24 (FZ) flushes both inputs and results.
void setDenormalsOff() noexcept {
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= (uint64_t(1) << 24);
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
}
bool denormalsAreOff() noexcept {
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return (fpcr & (uint64_t(1) << 24)) != 0;
}
#else
void setDenormalsOff() noexcept {}
bool denormalsAreOff() noexcept { return true; }
#endif

}  // namespace platform
