/*
 * Checks the allocation guard three ways: an allocation-free loop passes EXPECT_NO_ALLOC, a heap
 * allocation while a RenderScope is alive is reported as a nonfatal failure naming the render
 * scope, and nested scopes that allocate nothing both count zero violations.
 */
#include "tests/support/AllocGuard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(AllocGuard, QuietCodePasses) {
    std::vector<int> v(16);
    EXPECT_NO_ALLOC(for (int& x : v) x += 1);
}

TEST(AllocGuard, AllocationInsideScopeFails) {
    EXPECT_NONFATAL_FAILURE(
        {
            vex_test::RenderScope scope;
            auto p = std::make_unique<int>(3);
            // The pointer escapes, so an optimising build cannot drop the allocation.
            __asm__ volatile("" : : "r"(p.get()) : "memory");
        },
        "inside a render scope");
}

// Neither scope allocates, so this shows that the inner scope's opening and closing add no
// violation to the outer one.
TEST(AllocGuard, NestedScopesReportOnce) {
    vex_test::RenderScope outer;
    {
        vex_test::RenderScope inner;
        EXPECT_EQ(inner.Violations(), 0u);
    }
    EXPECT_EQ(outer.Violations(), 0u);
}

}  // namespace
