#include "platform/files/FolderLock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::FolderLock;

class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "veldrin-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        mRoot = tmpl;
    }
    void TearDown() override { fs::remove_all(mRoot); }
    fs::path mRoot;
};

// flock works per open file, so a second acquire in this process stands for a second process.
TEST_F(FolderLockTest, OneOwnerAtATime) {
    const std::string folder = (mRoot / "data").string();  // created by acquire
    FolderLock first = FolderLock::acquire(folder);
    ASSERT_TRUE(first.owned());
    EXPECT_TRUE(fs::exists(mRoot / "data" / FolderLock::kLockFileName));

    FolderLock second = FolderLock::acquire(folder);
    EXPECT_EQ(second.outcome(), FolderLock::Outcome::HeldElsewhere);
    EXPECT_EQ(second.holder(), ::getpid());  // the owner wrote its process id

    FolderLock moved = std::move(first);  // a move keeps the lock
    EXPECT_EQ(FolderLock::acquire(folder).outcome(), FolderLock::Outcome::HeldElsewhere);
    moved.release();
    EXPECT_TRUE(FolderLock::acquire(folder).owned());

    // A folder that cannot exist (a file is in the way): no lock, and the reason.
    std::ofstream(mRoot / "file") << "x";
    FolderLock failed = FolderLock::acquire((mRoot / "file" / "data").string());
    EXPECT_EQ(failed.outcome(), FolderLock::Outcome::Failed);
    EXPECT_NE(failed.error(), 0);
}

TEST_F(FolderLockTest, StaleTemporariesAreRecognisedAndRemoved) {
    struct Case {
        const char* name;
        bool stale;
    };
    const Case cases[] = {
        {"defaults.json.tmp.1234.0", true},
        {"defaults.json.tmp.99.17", true},
        {".##3#Bass.program.a1B2c3", true},
        {".#library.cards.ZZZZZZ", true},
        {"defaults.json.tmp", false},
        {"defaults.json.tmp.12", false},
        {"defaults.json.tmp.12.x", false},
        {"notes.tmp.txt", false},
        {".tmp.1.2", false},
        {".#name.abc", false},
        {".#name.abc-ef", false},
        {"#3#Bass.program", false},
        {"defaults.json", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::isStaleTemporaryName(c.name), c.stale) << c.name;

    for (const Case& c : cases) std::ofstream(mRoot / c.name) << "x";
    fs::create_directory(mRoot / "dir.tmp.1.2");                          // a folder is kept
    fs::create_symlink("/nonexistent", mRoot / ".#editor.lock99");       // a link is kept
    fs::create_directories(mRoot / "sub");
    std::ofstream(mRoot / "sub" / "x.tmp.1.2") << "x";                   // subfolders are not searched

    auto removed = platform::removeStaleTemporaryFiles(mRoot.string());
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.stale) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(mRoot / c.name), !c.stale) << c.name;
    EXPECT_TRUE(fs::is_directory(mRoot / "dir.tmp.1.2"));
    EXPECT_TRUE(fs::is_symlink(mRoot / ".#editor.lock99"));
    EXPECT_TRUE(fs::exists(mRoot / "sub" / "x.tmp.1.2"));
    EXPECT_TRUE(platform::removeStaleTemporaryFiles((mRoot / "missing").string()).empty());
}

}  // namespace
