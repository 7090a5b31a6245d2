/*
 * Tests how the cloud client reads its popular-list cache files, and how its own file writes hold
 * up when cut short. The fixture gives each test a scratch folder. It writes cache files as
 * little-endian 32-bit words: a count, then pairs, optionally followed by junk bytes. The
 * cachewrite helpers probe the folder for extended attributes, read the temporary mark, and list
 * folder names in sorted order. They also run a write in a forked child that the kernel kills once
 * the file passes 4096 bytes. The last test uses them to check that the leftover temporary is
 * marked and that the sweep removes it.
 */
#include "services/Y3Parse.h"
#include "services/Y3ParseFiles.h"

#include "platform/files/FileSystem.h"
#include "platform/files/FolderLock.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

using vex_test::readText;

class PopularCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the run's random seed and the test's name, so each test of a run gets its
        // own folder.
        mDir = fs::temp_directory_path() / ("veldrin_cache_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same seed and test name left behind.
        fs::remove_all(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Writes each word low byte first, then extraBytes bytes of 0x7f; for example the word 2
    // becomes bytes 02 00 00 00. The folder is created here because SetUp leaves it absent.
    void write(const char* name, const std::vector<int32_t>& words, std::size_t extraBytes = 0) {
        fs::create_directories(mDir);
        std::ofstream out(mDir / name, std::ios::binary);
        for (int32_t w : words) {
            const uint32_t u = static_cast<uint32_t>(w);
            const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
            out.write(b, 4);
        }
        for (std::size_t i = 0; i < extraBytes; ++i) out.put('\x7f');
    }

    fs::path mDir;
};

using Pairs = std::vector<Y3Parse::PopularPair>;

TEST_F(PopularCacheTest, ReadsBothListsAndLeavesAListWhoseFileIsMissing) {
    Y3Parse client;
    client.setCombinations({{9, 9}});
    write("popular.program", {2, 5, 7, 26, -1});
    client.loadPopularCache(mDir);
    EXPECT_EQ(client.programs(), (Pairs{{5, 7}, {26, -1}}));
    EXPECT_EQ(client.combinations(), (Pairs{{9, 9}}));  // no file: unchanged

    // A count of zero with no pairs empties the list, unlike a missing file, which leaves it as it
    // was.
    write("popular.combination", {0});
    client.loadPopularCache(mDir);
    EXPECT_TRUE(client.combinations().empty());
}

TEST_F(PopularCacheTest, CreatesTheDirectoryWhenMissing) {
    Y3Parse client;
    client.loadPopularCache(mDir / "deeper");
    EXPECT_TRUE(fs::is_directory(mDir / "deeper"));
}

// Damaged files: only whole pairs that are really in the file are read.
TEST_F(PopularCacheTest, DamagedFilesNeverReadPastTheirData) {
    struct Case {
        const char* what;
        std::vector<int32_t> words;
        std::size_t extra;
        Pairs expected;
    };
    // The cases cover counts out of range in both directions, a pair cut to three bytes, and files
    // too short to hold the count itself.
    const Case cases[] = {
        {"count larger than the pairs", {1000000, 1, 2, 3, 4}, 0, {{1, 2}, {3, 4}}},
        {"half a pair at the end", {2, 1, 2}, 3, {{1, 2}}},
        {"negative count", {-5, 1, 2}, 0, {}},
        {"largest count", {INT32_MAX, 8, 9}, 0, {{8, 9}}},
        {"shorter than the count field", {}, 3, {}},
        {"empty file", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("popular.program", c.words, c.extra);
        Y3Parse client;
        // Seeded with a pair that no case expects, so an empty result shows the list was replaced
        // rather than left alone.
        client.setPrograms({{77, 77}});
        client.loadPopularSound(mDir, true);
        EXPECT_EQ(client.programs(), c.expected);
    }
}

}  // namespace

namespace cachewrite {

// Whether the folder's file system keeps extended attributes (the mark needs them).
bool keepsAttributes(const fs::path& folder) {
    const fs::path probe = folder / "probe";
    // The temporary stream closes at the end of the statement, so the probe file exists with its
    // byte before setxattr is tried.
    std::ofstream(probe) << "x";
    const bool kept = ::setxattr(probe.c_str(), "user.veldrin.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return kept;
}

bool marked(const fs::path& path) {
    char value[8];
    // True only when getxattr reports a value of at least one byte that fits the 8-byte buffer; a
    // missing attribute gives -1.
    return ::getxattr(path.c_str(), platform::kTemporaryMark, value, sizeof value) > 0;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `write` in a child process that the kernel ends (SIGXFSZ) once the file it writes grows
// past a few kilobytes: a write cut short as a killed program cuts it. True when the child ended
// that way.
bool killedWhileWriting(const std::function<void()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        // A zero core limit keeps the killed child from leaving a core file behind.
        struct rlimit none {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        // Any write that would take a file past 4096 bytes raises SIGXFSZ in the child.
        struct rlimit small {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_DFL);
        write();
        ::_exit(0);
    }
    int status = 0;
    // A failed fork or wait returns false, which fails the caller's ASSERT instead of passing for
    // a cut write.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

}  // namespace cachewrite

// The cloud client's own writes (the popular lists, the resource downloads) go through the
// program's own temporaries: a write cut short leaves a marked one that the start-up sweep
// removes, and a finished file carries no mark.
TEST_F(PopularCacheTest, AWriteCutShortLeavesATemporaryTheSweepRemoves) {
    using namespace cachewrite;
    fs::create_directories(mDir);
    if (!keepsAttributes(mDir)) GTEST_SKIP() << "the test folder keeps no extended attributes";
    // 64 KiB, sixteen times the child's file size limit, so every write case is cut short.
    const std::string big(64 * 1024, 'x');
    struct Case {
        const char* name;
        std::function<bool(const fs::path&, std::string_view)> write;
    };
    const Case cases[] = {
        {"atomic write", [](const fs::path& p, std::string_view bytes) { return cloud::writeFileAtomically(p, bytes); }},
        {"download", [](const fs::path& p, std::string_view bytes) {
             cloud::HeldTemporary temp(p, bytes);
             return temp.written() && temp.putInPlace(p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mDir / "folder");
        fs::create_directories(mDir / "folder");
        const fs::path target = mDir / "folder" / "popular.program";
        // Earlier content lets the test check that a cut write leaves the target as it was.
        std::ofstream(target) << "earlier";

        ASSERT_TRUE(killedWhileWriting([&] { c.write(target, big); }));
        const std::vector<std::string> names = namesIn(target.parent_path());
        // Exactly two names: the untouched target and one leftover temporary.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(readText(target), "earlier");
        const std::string left = names[0] == "popular.program" ? names[1] : names[0];
        EXPECT_TRUE(platform::isStaleTemporaryNameOf(left, "popular.program")) << left;
        EXPECT_TRUE(marked(target.parent_path() / left)) << left;
        // The sweep returns the names it removed, here only the leftover.
        EXPECT_EQ(platform::removeStaleTemporaryFiles(target.parent_path().string()), std::vector<std::string>{left});
        EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"popular.program"});

        // A write that finishes leaves the file alone under its name, unmarked.
        ASSERT_TRUE(c.write(target, "new"));
        EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"popular.program"});
        EXPECT_EQ(readText(target), "new");
        EXPECT_FALSE(marked(target));
    }
}
