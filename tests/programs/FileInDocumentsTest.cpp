// The documents file list: listing by extension and query, sorting, renaming and deleting.
#include "programs/FileInDocuments.h"

#include "tests/programs/ProgramTestSupport.h"

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using program_test::TempHomeTest;

// Observer that records each notice it hears as its name and the row of its file index path, so a
// test can compare the whole sequence of notices in one check.
struct Recorder : FileInDocumentsObserver {
    std::vector<std::pair<std::string, int>> notices;
    void fileInDocumentsFileWasUpdated(const platform::Notification& n) override { add(n); }
    void fileInDocumentsFileWasRemoved(const platform::Notification& n) override { add(n); }
    void add(const platform::Notification& n) {
        // The row is read from the FileIndexPath stored under kFileIndexPathKey; a notice without
        // one records -99, which no listed row can be.
        auto* ip = n.userInfo.object<FileIndexPath>(kFileIndexPathKey);
        notices.emplace_back(n.name, ip ? ip->row : -99);
    }
};

class FileInDocumentsTest : public TempHomeTest {
protected:
    // Each test gets its own docs folder inside the temporary home before any file is written
    // there.
    void SetUp() override {
        TempHomeTest::SetUp();
        docs = mRoot + "/docs";
        fs::create_directories(docs);
    }
    std::vector<std::string> names(const FileInDocumentsManagedContext& c) {
        std::vector<std::string> out;
        for (int i = 0; i < c.count(); ++i) out.push_back(c.fileObjectAt(i)->fileName());
        return out;
    }
    // The content is the file's own name, so a later read shows which file's bytes ended up where.
    // The time is set secondsAgo in the past, so newest-first order follows the argument and not
    // how fast the files were written: 30, 20, 10 lists the last file first.
    void touch(const std::string& name, int secondsAgo) {
        writeFile(docs + "/" + name, name);
        fs::last_write_time(docs + "/" + name, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }
    std::string docs;
};

TEST_F(FileInDocumentsTest, ListsFilesByExtensionAndQuery) {
    touch("Bass.syx", 30);
    touch("lead.SYX", 20);
    touch("Pad Bass.syx", 10);
    touch("notes.txt", 5);
    fs::create_directories(docs + "/folder.syx");  // a directory is never listed
    // The listing matches the extension whatever its letter case (lead.SYX is listed) and leaves
    // out notes.txt and the folder.
    FileInDocumentsManagedContext c({"syx"}, docs);
    ASSERT_EQ(c.locations(), std::vector<std::string>{docs});

    struct Case {
        const char* query;
        int sort;
        std::vector<std::string> expected;
    };
    // Sort 0 is newest first and sort 1 is by name. The query keeps files whose name contains it
    // once white space is trimmed.
    const Case cases[] = {
        {"", 0, {"Pad Bass.syx", "lead.SYX", "Bass.syx"}},   // newest first
        {" \t\n", 1, {"Bass.syx", "Pad Bass.syx", "lead.SYX"}},  // blank query, by name
        {"BASS", 1, {"Bass.syx", "Pad Bass.syx"}},            // any part, letter case ignored
        {"  lead ", 0, {"lead.SYX"}},                          // the query is trimmed
        {"zzz", 0, {}},
    };
    // Each fetch rebuilds the list from the folder, so every case sees only its own query and
    // sort.
    for (const Case& k : cases) {
        c.fetch(k.query, k.sort);
        EXPECT_EQ(names(c), k.expected) << "query \"" << k.query << "\"";
    }
    // The URL's folder differs from docs, so the lookup goes by file name; the "zzz" query left
    // the list empty, hence -1.
    EXPECT_EQ(c.indexForFileURL("/elsewhere/Pad Bass.syx"), -1);  // filtered out by the last query
    c.fetch("", 1);
    EXPECT_EQ(c.fileNameAt(0), "Bass");
    EXPECT_EQ(c.indexForFileURL("/elsewhere/Pad Bass.syx"), 1);
    EXPECT_TRUE(c.fileModifiedAt(0).has_value());
    // Outside the list: nothing, no crash.
    EXPECT_EQ(c.fileObjectAt(3), nullptr);
    EXPECT_EQ(c.fileUrlAt(-1), "");
    EXPECT_FALSE(c.removeFileAt(7));
    // No extensions: nothing qualifies; a path that is no folder falls back to Documents.
    FileInDocumentsManagedContext none({}, docs);
    none.fetch("", 0);
    EXPECT_EQ(none.count(), 0);
    // A path naming a file rather than a folder is replaced by the documents directory as the
    // single location.
    FileInDocumentsManagedContext fallback({"syx"}, docs + "/Bass.syx");
    EXPECT_EQ(fallback.locations(), std::vector<std::string>{FileInDocumentsManagedContext::documentsDirectory()});
}

TEST_F(FileInDocumentsTest, FilesAndTheirCopies) {
    touch("a.syx", 1);
    EXPECT_EQ(FileInDocuments::fileWithURL(docs), nullptr);
    EXPECT_EQ(FileInDocuments::fileWithURL(docs + "/missing.syx"), nullptr);
    // fileWithURL gives null for a folder and for a missing path; only an existing file gives an
    // object.
    auto f = FileInDocuments::fileWithURL(docs + "/a.syx");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->properties().time, "1");
    // copy makes a separate object with the same URL. Once the file is gone it gives null, so a
    // copy is made only of a file that still exists.
    auto copy = f->copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), f.get());
    EXPECT_EQ(copy->URL(), f->URL());
    fs::remove(docs + "/a.syx");
    EXPECT_EQ(f->copy(), nullptr);
    struct Case {
        const char* file;
        const char* ext;
        const char* base;
    };
    // The extension is the text after the last dot. A name whose only dot leads it, or which has
    // no dot, has no extension and keeps its whole name as the base.
    for (const Case& k : {Case{"a.b.syx", "syx", "a.b"}, Case{".hidden", "", ".hidden"}, Case{"plain", "", "plain"}})
        EXPECT_TRUE(FileInDocuments::pathExtension(k.file) == k.ext && FileInDocuments::deletingPathExtension(k.file) == k.base)
            << k.file;
}

TEST_F(FileInDocumentsTest, RenameStaysInItsFolderAndNeverReplacesAFile) {
    touch("one.syx", 20);
    touch("two.syx", 10);
    FileInDocumentsManagedContext c({"syx"}, docs);
    auto recorder = std::make_shared<Recorder>();
    c.addObserver(recorder);
    c.fetch("", 1);
    ASSERT_EQ(names(c), (std::vector<std::string>{"one.syx", "two.syx"}));

    // Refused: the old name comes back, both files keep their content, no notice.
    for (const std::string& bad : std::vector<std::string>{"two.syx", "../one.syx", "sub/one.syx", "..", ".", "", std::string("x\0y", 3)}) {
        EXPECT_EQ(c.renameFileAt(0, bad), "one") << bad;
    }
    EXPECT_EQ(readFile(docs + "/two.syx"), "two.syx");
    EXPECT_EQ(readFile(docs + "/one.syx"), "one.syx");
    EXPECT_FALSE(fs::exists(mRoot + "/one.syx"));
    EXPECT_TRUE(recorder->notices.empty());

    // A plain new name: moved in place, the list follows, observers hear of row 1.
    EXPECT_EQ(c.renameFileAt(1, "three.syx"), docs + "/three.syx");
    EXPECT_EQ(c.fileObjectAt(1)->fileName(), "three.syx");
    EXPECT_EQ(readFile(docs + "/three.syx"), "two.syx");
    EXPECT_EQ(recorder->notices, (std::vector<std::pair<std::string, int>>{{"file_updated", 1}}));

    // A failing move changes nothing.
    platform::FaultyFileSystem faulty(platform::LocalFileSystem::shared());
    faulty.failAlways(platform::FaultyFileSystem::Operation::Move, EACCES);
    c.setFileSystem(faulty);
    EXPECT_EQ(c.renameFileAt(0, "four.syx"), "one");
    EXPECT_TRUE(fs::exists(docs + "/one.syx"));
    EXPECT_EQ(recorder->notices.size(), 1u);
}

TEST_F(FileInDocumentsTest, RemovingShiftsTheFollowingFilesDown) {
    touch("a.syx", 30);
    touch("b.syx", 20);
    touch("c.syx", 10);
    FileInDocumentsManagedContext c({"syx"}, docs);
    auto recorder = std::make_shared<Recorder>();
    c.addObserver(recorder);
    c.fetch("", 1);
    // Removing row 0 deletes the file, shifts b and c up one row and sends "file_remove" with row
    // 0.
    EXPECT_TRUE(c.removeFileAt(0));
    EXPECT_FALSE(fs::exists(docs + "/a.syx"));
    EXPECT_EQ(names(c), (std::vector<std::string>{"b.syx", "c.syx"}));
    EXPECT_EQ(recorder->notices, (std::vector<std::pair<std::string, int>>{{"file_remove", 0}}));
    // A folder put where a listed file was is left alone.
    fs::remove(docs + "/c.syx");
    fs::create_directories(docs + "/c.syx/inner");
    // Row 1 still names c.syx, but a folder stands there now; removeFileAt returns false and
    // deletes nothing inside it.
    EXPECT_FALSE(c.removeFileAt(1));
    EXPECT_TRUE(fs::exists(docs + "/c.syx/inner"));
    // After removeObserver (or once the observer is gone) nothing more is heard.
    c.removeObserver(recorder.get());
    // Row 0 (b.syx) is still removed, but the removed observer's count stays at one.
    EXPECT_TRUE(c.removeFileAt(0));
    EXPECT_EQ(recorder->notices.size(), 1u);
}

}  // namespace
