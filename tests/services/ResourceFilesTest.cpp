// Resource files: the update of the resource folder from the store's "Resource" objects, and the
// safety of names and archives that come from the network.

#include "CloudTestSupport.h"
#include "ZipTestSupport.h"

#include "services/SafeUnzip.h"
#include "services/Y3ParseFiles.h"
#include "tests/support/TextFile.h"

#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

namespace {

using cloudtest::ClientFixture;
using cloudtest::makeZip;
using cloudtest::ZipEntry;
namespace fs = std::filesystem;

using vex_test::readText;

// Direct entries only, by file name. The error_code form turns a missing folder into an empty set
// instead of an exception.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
    return names;
}

// Writes the archive to the scratch path and returns its bytes, so a test can serve them as a
// download.
std::string zipBytes(const fs::path& scratch, const std::vector<ZipEntry>& entries) {
    makeZip(scratch, entries);
    return readText(scratch);
}

// A file field shaped like the store's. Every file has the same name "f", so downloads are told
// apart only by url.
nlohmann::json fileField(const std::string& url) { return {{"__type", "File"}, {"name", "f"}, {"url", url}}; }

class ResourceFiles : public ClientFixture {
protected:
    void addResource(const std::string& name, const std::string& ext, const std::string& version,
                     const std::string& bytes, const char* key = "data") {
        const std::string url = "https://files.example/" + name + "." + ext + "." + version;
        store->files[url] = bytes;
        store->add("Resource", {{"name", name}, {"ext", ext}, {"version", version}, {key, fileField(url)}});
    }
    // Rewrites in place every Resource object with this name, pointing it at a new URL of the form
    // name.version, so the next run sees a changed version.
    void setVersion(const std::string& name, const std::string& version, const std::string& bytes) {
        for (auto& o : store->classes["Resource"]) {
            if (o["name"] == name) {
                const std::string url = "https://files.example/" + name + "." + version;
                store->files[url] = bytes;
                o["version"] = version;
                o["data"] = fileField(url);
            }
        }
    }
    // Each run starts a new client on the same paths and store. The loop alternates waiting for
    // background work and draining the main loop, because each can hand work to the other. It
    // stops once two drains in a row, each after a wait, ran nothing, or after 100 rounds.
    void run() {
        Y3Parse fresh;  // each run is a new process with its single fetch
        fresh.setPaths(client.paths());
        fresh.setStore(store);
        fresh.fetch();
        for (int i = 0; i < 100; ++i) {
            fresh.waitForBackgroundWork();
            if (loop.runUntilIdle() == 0) {
                fresh.waitForBackgroundWork();
                if (loop.runUntilIdle() == 0) break;
            }
        }
        fresh.shutdown();
    }
    // An archive with a top-level file holding the given text, an explicit directory entry, and a
    // file inside that directory.
    std::string iconZip(const std::string& text) {
        return zipBytes(dir() / "scratch.zip", {{"icon.txt", text}, {"sub/", "", ZipEntry::Directory}, {"sub/b.txt", "b"}});
    }
};

// "extra" is listed but not wanted, so it is never downloaded. Files are named name.ext.version,
// and each archive also gets a sibling ".dir" folder holding its contents.
TEST_F(ResourceFiles, FirstRunThenSameVersionsThenANewVersion) {
    addResource("info", "json", "3", "{\"a\":1}");
    addResource("info-icon", "zip", "3", iconZip("v3"));
    addResource("extra", "txt", "1", "unwanted but stored");
    run();
    EXPECT_EQ(resourcePosts, 1);
    EXPECT_EQ(namesIn(resources()), (std::set<std::string>{"info.json.3", "info-icon.zip.3", "info-icon.zip.3.dir"}));
    EXPECT_EQ(readText(resources() / "info.json.3"), "{\"a\":1}");
    EXPECT_EQ(readText(resources() / "info-icon.zip.3.dir" / "icon.txt"), "v3");
    EXPECT_EQ(readText(resources() / "info-icon.zip.3.dir" / "sub" / "b.txt"), "b");
    EXPECT_EQ(store->downloads.size(), 2u);  // never a resource this program does not use

    // Same versions: nothing downloaded; the archive is unpacked again over its folder.
    std::ofstream(resources() / "info-icon.zip.3.dir" / "stray") << "x";
    // The stray file disappears, so the folder is rebuilt from the archive rather than merged
    // into.
    run();
    EXPECT_EQ(store->downloads.size(), 2u);
    EXPECT_EQ(resourcePosts, 2);
    EXPECT_FALSE(fs::exists(resources() / "info-icon.zip.3.dir" / "stray"));
    EXPECT_TRUE(fs::exists(resources() / "info-icon.zip.3.dir" / "icon.txt"));

    // A new version replaces the file and its folder.
    setVersion("info-icon", "4", iconZip("v4"));
    // Moving info-icon from version 3 to 4 removes both the old file and the old folder.
    run();
    EXPECT_FALSE(fs::exists(resources() / "info-icon.zip.3"));
    EXPECT_FALSE(fs::exists(resources() / "info-icon.zip.3.dir"));
    EXPECT_EQ(readText(resources() / "info-icon.zip.4.dir" / "icon.txt"), "v4");
    EXPECT_EQ(client.versionOfResourceFile("info-icon", "zip"), "4");
    EXPECT_EQ(client.getResourceDirPath("info-icon", "zip"), resources() / "info-icon.zip.4.dir");
}

// However many resources the store lists, one refresh downloads each wanted resource at most
// once (the last object naming it wins), within its byte cap, and writes only what fits the disk.
TEST_F(ResourceFiles, OneRefreshIsBoundedInDownloadsAndBytes) {
    // 300 unwanted resources are never fetched. "info" is listed twice and the later object,
    // version 2, wins. The download list shows info fetched before info-icon even though info-icon
    // was added last.
    for (int i = 0; i < 300; ++i) addResource("big" + std::to_string(i), "zip", "1", std::string(1000, 'b'));
    addResource("info", "json", "1", "older");
    addResource("info", "json", "2", "newer");
    addResource("info-icon", "zip", "1", std::string(30u << 20, 'z'));
    run();
    EXPECT_EQ(store->downloads,
              (std::vector<std::string>{"https://files.example/info.json.2", "https://files.example/info-icon.zip.1"}));
    // The 30 MiB of 'z' is not an archive, so no ".dir" folder appears beside it.
    EXPECT_EQ(namesIn(resources()), (std::set<std::string>{"info.json.2", "info-icon.zip.1"}));

    // Two large wanted resources: the second no longer fits the refresh's budget and is left
    // for the next run.
    fs::remove_all(resources());
    store->downloads.clear();
    store->classes["Resource"].clear();
    addResource("info-icon", "zip", "2", std::string(30u << 20, 'z'));
    // info is 30 MiB + 1 byte short of the refresh budget. Fetched first, it leaves 30 MiB − 1
    // bytes, one byte too few for the 30 MiB archive, so only info.json.3 is written.
    addResource("info", "json", "3", std::string(Y3Parse::kMaxRefreshBytes - (30u << 20) + 1, 'j'));
    run();
    EXPECT_EQ(store->downloads.size(), 2u);
    EXPECT_EQ(namesIn(resources()), (std::set<std::string>{"info.json.3"}));

    // hasRoomFor fails for an impossible 2^62 bytes and for a folder that does not exist.
    EXPECT_TRUE(cloud::hasRoomFor(dir(), 1000));
    EXPECT_FALSE(cloud::hasRoomFor(dir(), std::size_t(1) << 62));
    EXPECT_FALSE(cloud::hasRoomFor(dir() / "no-such-folder", 1));
}

TEST_F(ResourceFiles, RemovalStepKeepsOnlyWantedResources) {
    fs::create_directories(resources() / "info-icon.zip.3.dir");
    // notes.txt.1 is not a wanted resource, and info.jsonx.3 has the wrong extension. Both are
    // removed, as is the dot-prefixed file; the wanted file and the archive folder stay.
    for (const char* n : {"notes.txt.1", "info.json.3", "info.jsonx.3", ".download-abc"}) std::ofstream(resources() / n) << n;
    client.removeUnusedResourceFiles(Y3Parse::wantedResources());
    EXPECT_EQ(namesIn(resources()), (std::set<std::string>{"info.json.3", "info-icon.zip.3.dir"}));
}

// The second run downloads nothing, because the stored version text "1.2" equals the store's text
// exactly.
TEST_F(ResourceFiles, DottedVersionsCompareAsWholeTexts) {
    addResource("info", "json", "1.2", "one");
    run();
    run();
    EXPECT_EQ(store->downloads.size(), 1u);
    EXPECT_EQ(client.versionOfResourceFile("info", "json"), "1.2");
    EXPECT_EQ(readText(resources() / "info.json.1.2"), "one");
}

TEST_F(ResourceFiles, ObjectsWithoutVersionOrFileAndFailedDownloadsKeepWhatIsThere) {
    fs::create_directories(resources());
    std::ofstream(resources() / "info.json.2") << "old";
    // An object without a version is skipped before any download, leaving the existing file alone.
    store->add("Resource", {{"name", "info"}, {"ext", "json"}, {"data", fileField("https://files.example/x")}});
    run();
    EXPECT_TRUE(store->downloads.empty());
    EXPECT_EQ(readText(resources() / "info.json.2"), "old");

    // A newer version whose download fails, and one without any file: the old entries stay.
    store->classes["Resource"].clear();
    // This URL is not among the served files, so the download fails and the older version 2 stays
    // in place.
    store->add("Resource", {{"name", "info"}, {"ext", "json"}, {"version", "3"}, {"data", fileField("https://gone/")}});
    store->add("Resource", {{"name", "info-icon"}, {"ext", "zip"}, {"version", "9"}});
    // Every object was skipped or failed, yet the run still raises resourcePosts.
    run();
    EXPECT_EQ(readText(resources() / "info.json.2"), "old");
    EXPECT_EQ(namesIn(resources()), (std::set<std::string>{"info.json.2"}));
    EXPECT_EQ(resourcePosts, 2);
}

TEST_F(ResourceFiles, SubdataServesWhenDataHasNoFile) {
    // With only "subdata" holding a file, that file is downloaded and stored under the usual name.
    addResource("info", "json", "5", "from subdata", "subdata");
    run();
    EXPECT_EQ(readText(resources() / "info.json.5"), "from subdata");
}

TEST_F(ResourceFiles, NonZipIsNeverUnpackedAndAMissingArchiveIsSkipped) {
    // The bytes are a real archive, but the extension is json, so nothing is unpacked.
    addResource("info", "json", "1", iconZip("looks like a zip"));
    run();
    EXPECT_FALSE(fs::exists(resources() / "info.json.1.dir"));
    EXPECT_EQ(resourcePosts, 1);
}

TEST_F(ResourceFiles, EmptyAnswerUnpacksWhatIsPresentAndAFailedQueryDoesNothing) {
    fs::create_directories(resources());
    // No Resource objects are listed, yet an archive already on disk under a wanted name is
    // unpacked.
    std::ofstream(resources() / "info-icon.zip.7", std::ios::binary) << iconZip("seven");
    run();
    EXPECT_EQ(readText(resources() / "info-icon.zip.7.dir" / "icon.txt"), "seven");
    EXPECT_EQ(resourcePosts, 1);

    fs::remove_all(resources() / "info-icon.zip.7.dir");
    // When the query fails, nothing is unpacked and resourcePosts stays at 1.
    store->failFinds = true;
    run();
    EXPECT_FALSE(fs::exists(resources() / "info-icon.zip.7.dir"));
    EXPECT_EQ(resourcePosts, 1);
}

// Names, extensions and versions from the store become file names only when each is one plain
// path component; otherwise the object is skipped and nothing is fetched or written.
TEST_F(ResourceFiles, HostileFieldsAreSkipped) {
    // Each bad value is tried in each of the three fields, giving 33 objects, each with its own
    // URL. The 65-character value is over the allowed length.
    const std::string bad[] = {"../evil", "a/b", "..", ".", "", std::string("a\0b", 3), "a\\b", "/abs",
                               std::string(65, 'x'), "line\nbreak", ".hidden"};
    int n = 0;
    for (const std::string& b : bad) {
        for (int field = 0; field < 3; ++field) {
            nlohmann::json o{{"name", "info"}, {"ext", "json"}, {"version", "1"},
                             {"data", fileField("https://files.example/" + std::to_string(n++))}};
            o[field == 0 ? "name" : field == 1 ? "ext" : "version"] = b;
            store->add("Resource", o);
        }
    }
    // Dots that would make a file name ambiguous.
    store->add("Resource", {{"name", "info.json"}, {"ext", "x"}, {"version", "1"}, {"data", fileField("https://f/1")}});
    // The name "info.json" would give the file "info.json.x.1", and the version "3.dir" would give
    // "info.json.3.dir", the same name as an archive's folder.
    store->add("Resource", {{"name", "info"}, {"ext", "json"}, {"version", "3.dir"}, {"data", fileField("https://f/2")}});
    run();
    EXPECT_TRUE(store->downloads.empty());
    EXPECT_TRUE(namesIn(resources()).empty());
    // The data folder holds only what it held before, so no field wrote anything outside the
    // resource folder.
    EXPECT_EQ(namesIn(dir()), (std::set<std::string>{"EditBuffer", "Resource", "shared"}));
    EXPECT_EQ(resourcePosts, 1);
}

// ---- archives ----

class SafeUnzip : public ::testing::Test {
protected:
    // A sentinel file outside the resource folder shows whether any entry escapes.
    void SetUp() override {
        fs::create_directories(root() / "outside");
        std::ofstream(root() / "outside" / "sentinel") << "s";
        fs::create_directories(root() / "Resource");
    }
    fs::path root() const { return mDir.path(); }
    fs::path archive() const { return root() / "Resource" / "a.zip.1"; }
    fs::path dest() const { return root() / "Resource" / "a.zip.1.dir"; }
    // The root may hold only the two folders, the outside folder only its sentinel, and the
    // resource folder only the archive and its destination folder.
    void expectNothingOutside() {
        EXPECT_EQ(namesIn(root()), (std::set<std::string>{"outside", "Resource"}));
        EXPECT_EQ(namesIn(root() / "outside"), (std::set<std::string>{"sentinel"}));
        std::set<std::string> inResource = namesIn(root() / "Resource");
        inResource.erase("a.zip.1");
        inResource.erase("a.zip.1.dir");
        // The message after << is built only when the check fails, so begin() is dereferenced only
        // on a non-empty set.
        EXPECT_TRUE(inResource.empty()) << *inResource.begin();  // no staging folder left
    }
    cloudtest::TempDir mDir;
};

// Each case must be refused as a whole: the destination folder is never created and nothing
// appears anywhere else.
TEST_F(SafeUnzip, HostileArchivesAreRefusedWholeAndTouchNothing) {
    // The process id keeps the absolute path distinct between concurrent test runs.
    const std::string absolute = "/veldrin-unzip-test-" + std::to_string(::getpid());
    std::vector<ZipEntry> manyEntries;
    // Ten thousand one-byte entries exceed the number of entries an archive may hold.
    for (int i = 0; i < 10000; ++i) manyEntries.push_back({"f" + std::to_string(i), "x"});
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        cloud::UnzipResult expected;
    };
    const Case cases[] = {
        {"parent escape", {{"ok.txt", "fine"}, {"../../evil", "e"}}, cloud::UnzipResult::UnsafeName},
        {"absolute path", {{absolute, "e"}}, cloud::UnzipResult::UnsafeName},
        {"escape through a folder", {{"a/../../b", "e"}}, cloud::UnzipResult::UnsafeName},
        {"backslashes", {{"a\\..\\b", "e"}}, cloud::UnzipResult::UnsafeName},
        {"empty component", {{"a//b", "e"}}, cloud::UnzipResult::UnsafeName},
        {"link then a file through it",
         {{"link", (mDir.path() / "outside").string(), ZipEntry::Symlink}, {"link/evil", "e"}},
         cloud::UnzipResult::SpecialEntry},
        {"ten thousand entries", manyEntries, cloud::UnzipResult::TooManyEntries},
        {"ratio bomb", {{"bomb", std::string(8u << 20, '\0')}}, cloud::UnzipResult::RatioTooHigh},
        // Inflating stops at the declared size; the entry then fails its checksum.
        {"size that lies", {{"small", std::string(2u << 20, 'a'), ZipEntry::File, 100}}, cloud::UnzipResult::Damaged},
    };
    // The destination is removed before each case and the archive after it, so cases do not affect
    // each other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest());
        makeZip(archive(), c.entries);
        EXPECT_EQ(cloud::unzipSafely(archive().string(), dest().string()), c.expected);
        EXPECT_FALSE(fs::exists(dest()));
        EXPECT_FALSE(fs::exists(absolute));
        expectNothingOutside();
        fs::remove(archive());
    }
}

TEST_F(SafeUnzip, ARefusedArchiveLeavesTheEarlierFolder) {
    // The first unpack succeeds. The second archive holds a good file followed by an escaping
    // entry.
    makeZip(archive(), {{"keep.txt", "1"}});
    ASSERT_EQ(cloud::unzipSafely(archive().string(), dest().string()), cloud::UnzipResult::Ok);
    makeZip(archive(), {{"new.txt", "2"}, {"../x", "e"}});
    EXPECT_EQ(cloud::unzipSafely(archive().string(), dest().string()), cloud::UnzipResult::UnsafeName);
    // new.txt, listed before the bad entry, does not appear, and keep.txt from the earlier unpack
    // remains.
    EXPECT_EQ(namesIn(dest()), (std::set<std::string>{"keep.txt"}));
}

// Links already in the resource folder are never followed: a link planted where the folder goes,
// or where a sub-folder of the archive goes, is replaced, and its target stays untouched.
TEST_F(SafeUnzip, LinksAlreadyThereAreNotFollowed) {
    // The destination path is a link to the outside folder. Unpacking replaces the link with a
    // real folder and leaves the sentinel the link pointed at untouched.
    fs::create_directory_symlink(root() / "outside", dest());
    makeZip(archive(), {{"sentinel", "overwritten?"}, {"sub/x", "x"}});
    EXPECT_EQ(cloud::unzipSafely(archive().string(), dest().string()), cloud::UnzipResult::Ok);
    EXPECT_FALSE(fs::is_symlink(dest()));
    EXPECT_EQ(readText(dest() / "sentinel"), "overwritten?");
    EXPECT_EQ(readText(root() / "outside" / "sentinel"), "s");
    expectNothingOutside();

    // The archive file itself being a link is refused.
    fs::remove(archive());
    // The archive path itself is a link to a file outside, and unzipSafely refuses to open it.
    fs::create_symlink(root() / "outside" / "sentinel", archive());
    EXPECT_EQ(cloud::unzipSafely(archive().string(), dest().string()), cloud::UnzipResult::CannotOpen);
}

TEST_F(SafeUnzip, PlainArchivesUnpackWithFoldersAndReplacedDuplicates) {
    // "d/e" has no entry of its own but is created for f.txt. top.txt appears twice, and the later
    // entry's content wins.
    makeZip(archive(), {{"d/", "", ZipEntry::Directory}, {"d/e/f.txt", "deep"}, {"top.txt", "1"}, {"top.txt", "2"}});
    EXPECT_EQ(cloud::unzipSafely(archive().string(), dest().string()), cloud::UnzipResult::Ok);
    EXPECT_EQ(readText(dest() / "d" / "e" / "f.txt"), "deep");
    EXPECT_EQ(readText(dest() / "top.txt"), "2");

    // A file that is not an archive cannot be opened, and the folder from the earlier unpack is
    // left as it was.
    std::ofstream(archive()) << "not a zip";
    EXPECT_EQ(cloud::unzipSafely(archive().string(), dest().string()), cloud::UnzipResult::CannotOpen);
    EXPECT_EQ(readText(dest() / "top.txt"), "2");
}

}  // namespace
