#include "services/Y3Parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PopularCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = fs::temp_directory_path() / ("veldrin_cache_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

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
        client.setPrograms({{77, 77}});
        client.loadPopularSound(mDir, true);
        EXPECT_EQ(client.programs(), c.expected);
    }
}

}  // namespace
