// The cloud client against an in-memory store: the single fetch, the popular lists and their
// cache files, the usage counter, error reports, and that nothing waits on the store.

#include "CloudTestSupport.h"

#include <fstream>
#include <iterator>

namespace {

using cloudtest::ClientFixture;
using cloudtest::MemoryStore;
using Pairs = std::vector<Y3Parse::PopularPair>;
namespace fs = std::filesystem;

std::vector<int32_t> readWords(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_EQ(bytes.size() % 4, 0u) << path;
    return words;
}

TEST(Y3ParseClient, SetUpAndSharedInstance) {
    Y3Parse::prepareInstance();
    Y3Parse* first = &Y3Parse::sharedInstance();
    Y3Parse::prepareInstance();
    EXPECT_EQ(&Y3Parse::sharedInstance(), first);

    Y3Parse client;
    EXPECT_FALSE(client.isEnabled());
    EXPECT_FALSE(client.isFetched());
    EXPECT_FALSE(client.isConfigured());
    std::vector<int32_t> expected;
    for (int32_t c = 0; c <= 21; ++c) expected.push_back(c);
    for (int32_t c = 26; c <= 36; ++c) expected.push_back(c);
    expected.push_back(39);
    EXPECT_EQ(client.factoryBanks(), expected);
    EXPECT_EQ(client.factoryBanks().size() + 6, size_t(Y3Parse::kNumBanks));
}

class Y3ParseFetch : public ClientFixture {
protected:
    void seedPopular() {
        store->add("Program", {{"card", 3}, {"index", 7}, {"count", 5}});
        store->add("Program", {{"card", 26}, {"index", 1}, {"count", 40}});
        store->add("Program", {{"index", 9}, {"count", 1}});  // no card: reads as 0
        store->add("Combination", {{"card", 39}, {"index", 2}, {"count", 3}});
    }
};

TEST_F(Y3ParseFetch, FetchRunsOnceFillsTheListsWritesTheCachesAndPostsTwice) {
    seedPopular();
    client.fetch();
    client.fetch();  // a second fetch in the run starts nothing
    pump();
    EXPECT_EQ(store->finds, 3);  // Program, Combination, Resource
    EXPECT_EQ(client.programs(), (Pairs{{26, 1}, {3, 7}, {0, 9}}));
    EXPECT_EQ(client.combinations(), (Pairs{{39, 2}}));
    EXPECT_TRUE(client.isPopularProgramFetched());
    EXPECT_EQ(popularPosts, 2);
    EXPECT_EQ(readWords(dir() / "EditBuffer" / "popular.program"), (std::vector<int32_t>{3, 26, 1, 3, 7, 0, 9}));
    EXPECT_EQ(readWords(dir() / "EditBuffer" / "popular.combination"), (std::vector<int32_t>{1, 39, 2}));
    // The shared copy follows every write (the earlier copy is replaced).
    EXPECT_EQ(readWords(dir() / "shared" / "iY3" / "popular.program"), (std::vector<int32_t>{3, 26, 1, 3, 7, 0, 9}));

    // The cache comes back in the next run.
    Y3Parse next;
    next.loadPopularCache(dir() / "EditBuffer");
    EXPECT_EQ(next.programs(), client.programs());
    EXPECT_EQ(next.combinations(), client.combinations());
}

TEST_F(Y3ParseFetch, LaterWritesReplaceTheSharedCopyOnlyWithACompleteOne) {
    seedPopular();
    fs::create_directories(dir() / "shared" / "iY3");
    std::ofstream(dir() / "shared" / "iY3" / "popular.combination") << "old";
    client.fetch();
    pump();
    EXPECT_EQ(readWords(dir() / "shared" / "iY3" / "popular.combination"), (std::vector<int32_t>{1, 39, 2}));
    // No staging file is left behind.
    for (const auto& e : fs::directory_iterator(dir() / "shared" / "iY3"))
        EXPECT_EQ(e.path().filename().string().rfind("popular.", 0), 0u) << e.path();
}

TEST_F(Y3ParseFetch, AnEmptyAnswerEmptiesTheListAndWritesACountOfZero) {
    client.setPrograms({{1, 1}});
    client.fetch();
    pump();
    EXPECT_TRUE(client.programs().empty());
    EXPECT_EQ(readWords(dir() / "EditBuffer" / "popular.program"), (std::vector<int32_t>{0}));
    EXPECT_EQ(popularPosts, 2);
}

TEST_F(Y3ParseFetch, AFailedQueryKeepsTheCachedListsAndFiles) {
    fs::create_directories(dir() / "EditBuffer");
    {
        std::ofstream out(dir() / "EditBuffer" / "popular.program", std::ios::binary);
        const int32_t words[] = {1, 4, 5};
        out.write(reinterpret_cast<const char*>(words), sizeof words);
    }
    client.loadPopularCache(dir() / "EditBuffer");
    store->failFinds = true;
    client.fetch();
    pump();
    EXPECT_EQ(client.programs(), (Pairs{{4, 5}}));
    EXPECT_EQ(readWords(dir() / "EditBuffer" / "popular.program"), (std::vector<int32_t>{1, 4, 5}));
    EXPECT_FALSE(fs::exists(dir() / "EditBuffer" / "popular.combination"));
    EXPECT_EQ(popularPosts, 0);
    EXPECT_EQ(resourcePosts, 0);
}

TEST_F(Y3ParseFetch, WithoutAStoreNothingIsAskedAndNothingChanges) {
    Y3Parse bare;
    bare.setPaths(client.paths());
    fs::create_directories(resources());
    std::ofstream(resources() / "notes.txt.1") << "kept";
    bare.fetch();
    bare.fetch();
    pump();
    EXPECT_TRUE(bare.isFetched());
    EXPECT_EQ(store->finds, 0);
    EXPECT_FALSE(fs::exists(dir() / "EditBuffer" / "popular.program"));
    EXPECT_TRUE(fs::exists(resources() / "notes.txt.1"));  // not even the removal step runs
    EXPECT_EQ(popularPosts + resourcePosts, 0);
}

TEST_F(Y3ParseFetch, ReportsOffStillFetchesButSendsNothing) {
    seedPopular();
    store->add("Scale", {{"hash", 4}, {"name", "Dorian"}, {"index", 4}, {"count", 2}});
    client.setIsEnabled(false);
    client.fetch();
    client.reportScaleSelected("Dorian", 4);
    client.reportInternalError("test.test", 1467241831, "1.0");
    pump();
    EXPECT_EQ(store->finds, 3);
    EXPECT_EQ(client.programs().size(), 3u);
    EXPECT_EQ(store->objects("Scale")[0]["count"], 2);
    EXPECT_TRUE(store->objects("Error").empty());
}

// The usage counter with 0, 1 and 3 rows for the scale; duplicates are deleted and the row made
// first gains 1 (the store adds the deleted rows' counts to it; this fake store does not).
TEST_F(Y3ParseFetch, ScaleCounter) {
    client.setIsEnabled(true);

    client.reportScaleSelected("Major", 0);
    pump();
    auto rows = store->objects("Scale");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["hash"], 0);
    EXPECT_EQ(rows[0]["name"], "Major");
    EXPECT_EQ(rows[0]["index"], 0);
    EXPECT_EQ(rows[0]["count"], 1);

    client.reportScaleSelected("Major", 0);
    pump();
    rows = store->objects("Scale");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["count"], 2);

    // Three rows for index 5 (made at different times, listed out of order) and one for another.
    store->add("Scale", {{"hash", 5}, {"name", "Minor"}, {"index", 5}, {"count", 4}, {"createdAt", "2026-03-01T00:00:00.000Z"}});
    const auto first = store->add("Scale", {{"hash", 5}, {"name", "Minor"}, {"index", 5}, {"count", 10},
                                            {"createdAt", "2026-02-01T00:00:00.000Z"}});
    store->add("Scale", {{"hash", 5}, {"name", "Minor"}, {"index", 5}, {"createdAt", "2026-04-01T00:00:00.000Z"}});
    client.reportScaleSelection("Minor", 5);
    pump();
    std::vector<nlohmann::json> minor;
    for (const auto& r : store->objects("Scale"))
        if (r["hash"] == 5) minor.push_back(r);
    ASSERT_EQ(minor.size(), 1u);
    EXPECT_EQ(minor[0]["objectId"], first["objectId"]);
    EXPECT_EQ(minor[0]["count"], 10 + 1);
    EXPECT_EQ(store->objects("Scale").size(), 2u);  // the Major row is untouched
}

// Counts come from the store, where any client can set them: the client never adds them up, it
// only ever adds 1 to the row it keeps (the store folds the counts of deleted duplicates).
TEST_F(Y3ParseFetch, TheCounterOnlyEverAddsOne) {
    client.setIsEnabled(true);
    const nlohmann::json counts[] = {5, INT64_MAX, INT64_MAX, uint64_t(UINT64_MAX), -7, 1e300, -1e300, "12"};
    int minute = 0;
    for (const auto& count : counts) {
        char at[40];
        std::snprintf(at, sizeof at, "2026-05-01T00:%02d:00.000Z", minute++);
        store->add("Scale", {{"hash", 9}, {"count", count}, {"createdAt", at}});
    }
    client.reportScaleSelection("Blues", 9);
    pump();
    const auto left = store->objects("Scale");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["count"], 6);
}

TEST_F(Y3ParseFetch, ACounterQueryThatFailsDoesNothing) {
    client.setIsEnabled(true);
    store->failFinds = true;
    client.reportScaleSelected("Major", 0);
    pump();
    EXPECT_TRUE(store->objects("Scale").empty());
}

TEST_F(Y3ParseFetch, ErrorReportsCarryNameSignedCodeVersionAndInstallation) {
    client.setIsEnabled(true);
    client.reportInternalError("app_group.library_copy_fail", -42721582, "2.1");
    client.reportInternalError("app_group.library_copy_fail", -42721582, "2.1");  // no de-duplication here
    pump();
    const auto errors = store->objects("Error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]["name"], "app_group.library_copy_fail");
    EXPECT_EQ(errors[0]["code"], -42721582);
    EXPECT_EQ(errors[0]["version"], "2.1");
    EXPECT_EQ(errors[0]["installationId"], "install-1");
}

TEST_F(Y3ParseFetch, SelectionCountersOnlyForFactoryCards) {
    client.setIsEnabled(true);
    client.reportProgramSelected("Brass", 22, 1);  // card 22 is not a factory card
    client.reportProgramSelected("Brass", 26, 1);
    client.reportFxSelection(true, 1, "Hall", 3);
    client.reportInfoSelection("Help", "Manual");
    pump();
    const auto programs = store->objects("Program");
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0]["hash"], 26001);
    EXPECT_EQ(programs[0]["card"], 26);
    const auto effects = store->objects("Effect");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0]["hash"], 103);
    EXPECT_EQ(effects[0]["type"], "MFX 2");
    const auto info = store->objects("Info");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["hash"], "Help/Manual");
}

// A store that does not answer holds up nothing on the main thread; its answer, when it comes,
// is handled there; a client shut down meanwhile drops it.
TEST_F(Y3ParseFetch, AHangingStoreNeverHoldsUpTheMainLoop) {
    seedPopular();
    store->blockFinds = true;
    client.fetch();
    client.setIsEnabled(true);
    client.reportInternalError("test.test", 1, "1");
    store->waitUntilBlocked();  // the worker is inside the store's call
    bool ran = false;
    loop.post([&ran] { ran = true; });
    loop.runUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(client.programs().empty());
    store->release();
    pump();
    EXPECT_EQ(client.programs().size(), 3u);
    EXPECT_EQ(store->objects("Error").size(), 1u);
}

TEST_F(Y3ParseFetch, AnAnswerForAClientThatIsGoneIsDropped) {
    seedPopular();
    {
        Y3Parse shortLived;
        shortLived.setStore(store);
        shortLived.fetchPopularSound("Program", true);
        shortLived.waitForBackgroundWork();
    }
    loop.runUntilIdle();  // the answer arrives for a client that no longer exists
    EXPECT_EQ(popularPosts, 0);
}

}  // namespace
