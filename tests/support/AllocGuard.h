#pragma once
// Allocation guard for render-path tests.
//
// The test binaries replace the global operator new/delete. While a RenderScope is alive on a
// thread, every allocation or free made by that thread is counted as a violation; when the scope
// ends, the test fails with the number of violations. Use it around everything that runs on the
// audio thread:
//
//     {
//         vex_test::RenderScope scope;
//         synth.Render(buffer, 2048);
//     }   // fails the test here if Render allocated
//
// EXPECT_NO_ALLOC(statement) is the one-line form.

#include <cstddef>

namespace vex_test {

class RenderScope {
public:
    RenderScope();
    ~RenderScope();
    RenderScope(const RenderScope&) = delete;
    RenderScope& operator=(const RenderScope&) = delete;

    // Allocations and frees seen on this thread since the scope began.
    std::size_t Violations() const;

private:
    std::size_t mStart;
    bool mOuter;
};

// Allocations and frees made on this thread inside any render scope, ever.
std::size_t RenderScopeViolations();

}  // namespace vex_test

#define EXPECT_NO_ALLOC(statement)             \
    do {                                       \
        ::vex_test::RenderScope renderScope_;  \
        statement;                             \
    } while (0)
