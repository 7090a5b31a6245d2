// A program of the build's instruction set that uses it before main: when the build is for AVX2
// and FMA, a static initialiser runs one instruction of each. main prints "ran".
#include <cstdio>

namespace {

#if defined(__AVX2__) && defined(__FMA__)
const bool kInitialised = [] {
    __asm__ volatile(
        "vpxor %%ymm0, %%ymm0, %%ymm0\n\t"
        "vpaddd %%ymm0, %%ymm0, %%ymm0\n\t"
        "vfmadd231ps %%xmm0, %%xmm0, %%xmm0\n\t"
        "vzeroupper" ::: "xmm0");
    return true;
}();
#else
const bool kInitialised = true;
#endif

}  // namespace

int main() {
    std::puts(kInitialised ? "ran" : "not initialised");
    return 0;
}
