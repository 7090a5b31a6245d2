#pragma once
// Which sanitizer a test binary was built with, for tests that only some builds can judge.

#include <gtest/gtest.h>

namespace vex_test {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

}  // namespace vex_test

// Ends the test at once, skipped, in a ThreadSanitizer build: for a test with nothing for the race
// detector to judge (one thread) whose work the detector slows by an order of magnitude, or one
// whose measure the detector's shadow memory spoils. The other builds run it.
#define SKIP_UNDER_THREAD_SANITIZER(why)                                                \
    do {                                                                                \
        if (::vex_test::kUnderThreadSanitizer) GTEST_SKIP() << "under ThreadSanitizer: " << (why); \
    } while (0)
