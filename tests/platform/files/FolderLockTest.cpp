#include "platform/files/FolderLock.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Something other than a regular file of one name at the lock file's name is never opened,
// written or replaced (the file a link leads to keeps its text, a hard link to the user's notes
// keeps their text and its link count, a device node is not opened), and the folder is not owned.
TEST_F(FolderLockTest, ALockNameTakenByAnythingButAFileIsLeftAlone) {
    const fs::path data = mRoot / "data";
    const fs::path lockPath = data / FolderLock::kLockFileName;
    const fs::path notes = mRoot / "notes.txt";
    const fs::path device = mRoot / "zero";
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);  // like /dev/zero
    }
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* obstacle;
        bool needsRoot;
    };
    const Case cases[] = {
        {"link to a file", [&] { fs::create_symlink(notes, lockPath); }, "a symbolic link", false},
        {"relative link to a file", [&] { fs::create_symlink("../notes.txt", lockPath); }, "a symbolic link", false},
        {"link to a file not made yet", [&] { fs::create_symlink(mRoot / "new.txt", lockPath); }, "a symbolic link",
         false},
        {"link to a device node", [&] { fs::create_symlink(device, lockPath); }, "a symbolic link", true},
        {"device node", [&] { ASSERT_EQ(::mknod(lockPath.c_str(), S_IFCHR | 0600, makedev(1, 5)), 0); }, "a device",
         true},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); }, "a FIFO", false},
        {"directory", [&] { fs::create_directory(lockPath); }, "a directory", false},
        {"hard link to a file", [&] { fs::create_hard_link(notes, lockPath); },
         "a hard link (a file that has another name too)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;
        fs::remove_all(data);
        fs::create_directories(data);
        std::ofstream(notes) << "my notes\n";
        c.make();
        const fs::file_type kind = fs::symlink_status(lockPath).type();
        const auto links = fs::hard_link_count(notes);
        // Any open of what the name leads to shows here.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, notes.c_str(), IN_OPEN | IN_MODIFY), 0);
        if (root) {
            ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
        }
        ASSERT_GE(::inotify_add_watch(watch, lockPath.c_str(), IN_OPEN | IN_DONT_FOLLOW), 0);

        FolderLock lock = FolderLock::acquire(data.string());
        EXPECT_EQ(lock.outcome(), FolderLock::Outcome::NotALockFile);
        EXPECT_FALSE(lock.owned());
        EXPECT_EQ(lock.obstacle(), c.obstacle);
        EXPECT_EQ(lock.path(), lockPath.string());

        char events[4096];
        EXPECT_LT(::read(watch, events, sizeof events), 0) << "what the name leads to was opened";
        ::close(watch);
        EXPECT_EQ(readAll(notes), "my notes\n");
        EXPECT_FALSE(fs::exists(mRoot / "new.txt"));
        EXPECT_EQ(fs::symlink_status(lockPath).type(), kind);
        EXPECT_EQ(fs::hard_link_count(notes), links);
    }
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

// In a folder that holds other files too (where a linked settings file lives), only the
// temporaries of the one file go.
TEST_F(FolderLockTest, StaleTemporariesOfOneFile) {
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {".#defaults.json.Ab12Cd", true},
        {"defaults.json.tmp.4242.0", true},
        {".#defaults.jsonx.Ab12Cd", false},
        {".#other.conf.Ab12Cd", false},
        {"other.conf.tmp.1.2", false},
        {"xdefaults.json.tmp.1.2", false},
        {".#defaults.json.abc", false},
        {"defaults.json", false},
    };
    for (const Case& c : cases) std::ofstream(mRoot / c.name) << "x";
    auto removed = platform::removeStaleTemporaryFiles(mRoot.string(), "defaults.json");
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{".#defaults.json.Ab12Cd", "defaults.json.tmp.4242.0"}));
    for (const Case& c : cases) EXPECT_EQ(fs::exists(mRoot / c.name), !c.removed) << c.name;
}

}  // namespace
