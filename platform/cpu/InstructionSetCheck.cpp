// The first thing every program does: on a processor that lacks the instructions the code was
// compiled for, say so in one line and end, rather than stop at the first of them with an
// illegal instruction.
//
// This file is compiled for plain x86-64 (see CMakeLists.txt), and its check runs as a
// constructor of the highest priority a program may use: before the static initialisers of
// every other file, which may already use AVX2.
#if defined(__AVX__) || defined(__FMA__)
#error "the processor check must be compiled for plain x86-64"
#endif

#include <cstdio>
#include <cstdlib>

#include <errno.h>

namespace {

#if VELDRIN_NEEDS_AVX2_FMA
__attribute__((constructor(101))) void CheckInstructionSet() {
    __builtin_cpu_init();  // the constructor may run before the compiler's own detection
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return;
    std::fprintf(stderr,
                 "%s: this processor lacks AVX2 and FMA, which this build needs; build it on this "
                 "machine, or with -DVELDRIN_ISA=baseline\n",
                 program_invocation_short_name);
    std::_Exit(EXIT_FAILURE);
}
#endif

}  // namespace
