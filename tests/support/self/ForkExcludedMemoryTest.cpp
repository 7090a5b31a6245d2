// Memory kept out of forks: a scope reserves about what is allocated in it (address space
// counts against a process's limit, and a JACK client maps its server's shared memory within
// it), every block of it is left out of a fork, and it is given back when its last block goes.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/memory/ForkExcludedMemory.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kRaceDetector = true;
#else
constexpr bool kRaceDetector = false;
#endif

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// Blocks of the given sizes made in one scope, written with a pattern; the scope has ended when
// the constructor returns.
struct Blocks {
    explicit Blocks(const std::vector<std::size_t>& sizes) {
        const platform::ForkExcludedScope scope;
        active = scope.active();
        for (const std::size_t size : sizes) {
            blocks.push_back(std::make_unique<char[]>(size));
            std::memset(blocks.back().get(), 0x5a, size);
            reservedInScope = platform::detail::ReservedBytes();
        }
    }
    bool active = false;
    std::size_t reservedInScope = 0;
    std::vector<std::unique_ptr<char[]>> blocks;
};

// Each case: blocks allocated in one scope, and the most address space the scope may keep once
// it has ended (what the blocks need, page-rounded, plus one page per chunk).
struct ReserveCase {
    const char* name;
    std::vector<std::size_t> sizes;
    std::size_t mostKept;
};

void PrintTo(const ReserveCase& c, std::ostream* out) { *out << c.name; }

class ForkExcludedReserve : public ::testing::TestWithParam<ReserveCase> {};

// A scope reserved 256 MiB of address space whatever it held: a program with a few of them mapped
// 1.5 GB for 5.6 MB used and, under an address-space limit of a gigabyte, could no longer map a
// JACK server's shared memory.
TEST_P(ForkExcludedReserve, ReservesAboutWhatItHoldsAndGivesItAllBack) {
    if (kRaceDetector) GTEST_SKIP() << "the race detector's builds take these blocks from the ordinary heap";
    const std::size_t before = platform::detail::ReservedBytes();
    {
        const Blocks made(GetParam().sizes);
        ASSERT_TRUE(made.active) << "the kernel keeps no memory out of forks";
        std::size_t total = 0;
        for (const std::size_t size : GetParam().sizes) total += size;
        // While it is open, at most one step beyond what it holds.
        EXPECT_LE(made.reservedInScope - before, total + 4 * kMiB + 64 * kKiB);
        EXPECT_LE(platform::detail::ReservedBytes() - before, GetParam().mostKept);
        for (const auto& block : made.blocks) {
            EXPECT_TRUE(platform::IsForkExcluded(block.get()));
            EXPECT_EQ(block[0], 0x5a);
        }
    }
    EXPECT_EQ(platform::detail::ReservedBytes(), before) << "given back with its last block";
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, ForkExcludedReserve,
    ::testing::Values(ReserveCase{"OneSmallObject", {200}, 4 * kKiB},
                      ReserveCase{"AnAudioOutputsBuffers", {32 * kKiB + 100}, 40 * kKiB},
                      ReserveCase{"ManySmallBlocks", std::vector<std::size_t>(2000, 700), 1400 * kKiB + 16 * 4 * kKiB},
                      ReserveCase{"AnEngineOfLinesAndBuffers", {3 * kMiB, 100, 700 * kKiB, 5 * kMiB, 64, 9 * kMiB},
                                  17 * kMiB + 900 * kKiB + 16 * 4 * kKiB}),
    [](const auto& info) { return std::string(info.param.name); });

// Several scopes at once, as the program keeps them (its host, the output, its converter, the
// rings of the run loop and the MIDI driver): together they reserve what they hold, not a large
// fixed share each.
TEST(ForkExcludedMemory, ManyScopesAtOnceReserveWhatTheyHold) {
    if (kRaceDetector) GTEST_SKIP() << "the race detector's builds take these blocks from the ordinary heap";
    const std::size_t before = platform::detail::ReservedBytes();
    std::vector<std::unique_ptr<Blocks>> scopes;
    for (int i = 0; i < 12; ++i) scopes.push_back(std::make_unique<Blocks>(std::vector<std::size_t>{100 * kKiB}));
    EXPECT_LE(platform::detail::ReservedBytes() - before, 12 * (100 * kKiB + 4 * kKiB));
    scopes.clear();
    EXPECT_EQ(platform::detail::ReservedBytes(), before);
}

// Every block, in the first chunk and in the later ones, reads as zeros in a forked child and
// keeps its contents in this process.
TEST(ForkExcludedMemory, EveryChunkIsLeftOutOfAFork) {
    if (kRaceDetector) GTEST_SKIP() << "the race detector's builds take these blocks from the ordinary heap";
    const Blocks made({100, 300 * kKiB, 2 * kMiB, 6 * kMiB, 100});
    ASSERT_TRUE(made.active);
    // The list of blocks lives out of forks too: the child reads them through this copy.
    std::vector<const char*> addresses;
    for (const auto& block : made.blocks) addresses.push_back(block.get());
    const pid_t child = ::fork();
    if (child == 0) {
        // A child of a kernel before 4.14 has no pages there at all (mincore says so); today's
        // read zeros.
        int bad = 0;
        for (const char* block : addresses) {
            const auto page = reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(4095);
            unsigned char resident = 0;
            if (::mincore(reinterpret_cast<void*>(page), 1, &resident) != 0 && errno == ENOMEM) continue;
            bad += block[0] != 0 ? 1 : 0;
        }
        ::_exit(bad);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (const auto& block : made.blocks) EXPECT_EQ(block[0], 0x5a);
}

}  // namespace
