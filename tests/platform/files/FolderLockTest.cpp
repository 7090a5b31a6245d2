#include "platform/files/FolderLock.h"
#include "platform/files/FileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

TEST_F(FolderLockTest, TemporaryNamesAreRecognised) {
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {".##3#Bass.program.a1B2c3", true},
        {".#library.cards.ZZZZZZ", true},
        {".#out.wav.backup", true},  // named alike; only the mark makes it ours (below)
        {"defaults.json.tmp.1234.0", false},  // earlier versions' form: never marked, never ours
        {".#name.abc", false},
        {".#name.abc-ef", false},
        {"#3#Bass.program", false},
        {"defaults.json", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::isStaleTemporaryName(c.name), c.temporary) << c.name;
    EXPECT_TRUE(platform::isStaleTemporaryNameOf(".#defaults.json.Ab12Cd", "defaults.json"));
    for (const char* other : {".#defaults.jsonx.Ab12Cd", ".#other.conf.Ab12Cd", ".#defaults.json.abc", "defaults.json"})
        EXPECT_FALSE(platform::isStaleTemporaryNameOf(other, "defaults.json")) << other;
}

// A sweep removes only what is unmistakably a leftover of the program: named as its temporaries,
// carrying its mark, a regular file of one name, and held by nobody (no flock, no record lock of
// any kind). Everything else stays, whatever its name.
TEST_F(FolderLockTest, SweepRemovesOnlyUnheldMarkedTemporaries) {
    enum class Hold { None, Flock, Fcntl, Ofd, Lockf };
    struct Case {
        const char* name;
        bool marked;
        Hold hold;
        bool removed;
    };
    const Case cases[] = {
        {".#library.cards.ZZZZZZ", true, Hold::None, true},  // a killed writer's
        {".##3#Bass.program.a1B2c3", true, Hold::None, true},
        {".#out.wav.backup", false, Hold::None, false},       // a user's file named alike
        {".#song.wav.Runnin", true, Hold::Flock, false},      // a writer at work
        {".#song.wav.Fcntl1", true, Hold::Fcntl, false},      // someone's fcntl lock
        {".#song.wav.OfdLck", true, Hold::Ofd, false},        // an open-file-description lock
        {".#song.wav.Lockf1", true, Hold::Lockf, false},      // a lockf lock, of another process
        {"defaults.json.tmp.1234.0", true, Hold::None, false},  // not a name of ours
        {"notes.txt", true, Hold::None, false},
    };
    std::vector<int> holders;
    std::vector<pid_t> children;
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    for (const Case& c : cases) {
        const fs::path path = mRoot / c.name;
        std::ofstream(path) << "x";
        if (c.marked && ::setxattr(path.c_str(), platform::kTemporaryMark, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder keeps no extended attributes";
        if (c.hold == Hold::None) continue;
        if (c.hold == Hold::Lockf) {
            // Another process takes the lock and keeps it until the pipe closes.
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(ready[0]);
                ::close(release[1]);
                const int fd = ::open(path.c_str(), O_RDWR);
                const char ok = fd >= 0 && ::lockf(fd, F_TLOCK, 0) == 0 ? 1 : 0;
                (void)!::write(ready[1], &ok, 1);
                char byte;
                (void)!::read(release[0], &byte, 1);
                ::_exit(0);
            }
            ASSERT_GT(child, 0);
            children.push_back(child);
            ::close(ready[1]);
            char ok = 0;
            EXPECT_EQ(::read(ready[0], &ok, 1), 1);
            ::close(ready[0]);
            ASSERT_EQ(ok, 1) << c.name;
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        holders.push_back(fd);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 1;  // a part of the file is enough
        const int locked = c.hold == Hold::Flock ? ::flock(fd, LOCK_EX | LOCK_NB)
                           : c.hold == Hold::Fcntl ? ::fcntl(fd, F_SETLK, &range)
                                                   : ::fcntl(fd, F_OFD_SETLK, &range);
        ASSERT_EQ(locked, 0) << c.name;
    }
    // Marked, but not a regular file of one name: a link (to a marked file), a second name, a
    // folder, a FIFO.
    std::ofstream(mRoot / "target") << "x";
    ASSERT_EQ(::setxattr((mRoot / "target").c_str(), platform::kTemporaryMark, "1", 1, 0), 0);
    fs::create_symlink(mRoot / "target", mRoot / ".#link.wav.Linked");
    fs::create_hard_link(mRoot / "target", mRoot / ".#hard.wav.Linked");
    fs::create_directory(mRoot / ".#dir.wav.Folder");
    ASSERT_EQ(::setxattr((mRoot / ".#dir.wav.Folder").c_str(), platform::kTemporaryMark, "1", 1, 0), 0);
    ASSERT_EQ(::mkfifo((mRoot / ".#fifo.wav.FifoXX").c_str(), 0600), 0);
    fs::create_directories(mRoot / "sub");
    std::ofstream(mRoot / "sub" / ".#x.wav.AbCdEf") << "x";  // subfolders are not searched
    ASSERT_EQ(::setxattr((mRoot / "sub" / ".#x.wav.AbCdEf").c_str(), platform::kTemporaryMark, "1", 1, 0), 0);

    auto removed = platform::removeStaleTemporaryFiles(mRoot.string());
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.removed) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(mRoot / c.name), !c.removed) << c.name;
    for (const char* kept : {".#link.wav.Linked", ".#hard.wav.Linked", ".#dir.wav.Folder", ".#fifo.wav.FifoXX", "target",
                             "sub/.#x.wav.AbCdEf"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(mRoot / kept))) << kept;
    EXPECT_TRUE(platform::removeStaleTemporaryFiles((mRoot / "missing").string()).empty());

    // Let go, the held ones are leftovers like any other.
    for (int fd : holders) ::close(fd);
    ::close(release[1]);
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    ::close(release[0]);
    removed = platform::removeStaleTemporaryFiles(mRoot.string());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{".#song.wav.Fcntl1", ".#song.wav.Lockf1", ".#song.wav.OfdLck",
                                                 ".#song.wav.Runnin"}));
}

// A sweep of a set of folders inside one root reaches each one name at a time without following
// a link: a link in place of a folder, or of a folder on the way to it, leads nowhere, and "." or
// ".." never lead out of the root. Missing folders and a file named as a folder are passed over.
TEST_F(FolderLockTest, SweepBelowARootNeverFollowsALinkOutOfIt) {
    const fs::path root = mRoot / "root";
    const fs::path outside = mRoot / "outside";
    struct Case {
        const char* folder;  // as given, below root
        fs::path real;       // where a leftover is put for it (empty: none)
        bool swept;
    };
    const Case cases[] = {
        {"", root, true},
        {"a", root / "a", true},
        {"a/b", root / "a" / "b", true},
        {"a//c/", root / "a" / "c", true},
        {"linked", outside / "l", false},             // a link to a folder outside
        {"viaLink/b", outside / "v" / "b", false},    // a link on the way
        {"../outside", outside, false},
        {"a/../a/b", {}, false},
        {"missing", {}, false},
        {"file", {}, false},
    };
    for (const Case& c : cases)
        if (!c.real.empty()) fs::create_directories(c.real);
    fs::create_symlink(outside / "l", root / "linked");
    fs::create_symlink(outside / "v", root / "viaLink");
    std::ofstream(root / "file") << "x";
    const std::string stale = ".#x.cards.AbCdEf";
    for (const Case& c : cases) {
        if (c.real.empty()) continue;
        std::ofstream(c.real / stale) << "half";
        if (::setxattr((c.real / stale).c_str(), platform::kTemporaryMark, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder keeps no extended attributes";
    }
    std::vector<std::string> folders;
    for (const Case& c : cases) folders.push_back(c.folder);

    auto removed = platform::removeStaleTemporaryFilesBelow(root.string(), folders);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{stale, "a/" + stale, "a/b/" + stale, "a/c/" + stale}));
    for (const Case& c : cases) {
        if (c.real.empty()) continue;
        EXPECT_EQ(fs::exists(c.real / stale), !c.swept) << c.folder;
    }
    EXPECT_TRUE(platform::removeStaleTemporaryFilesBelow((mRoot / "missing").string(), {""}).empty());
}

// The program's own writers: a temporary is marked and held while it is written, so a sweep
// leaves it; the finished file carries no mark; a writer that is gone (its descriptor closed
// without the rename, as when it is killed) leaves a file the sweep removes.
TEST_F(FolderLockTest, OwnTemporariesAreHeldWhileWrittenAndSweptOnceTheirWriterIsGone) {
    std::string temp = (mRoot / ".#song.wav.XXXXXX").string();
    const int fd = platform::createOwnTemporaryFile(temp);
    ASSERT_GE(fd, 0);
    if (!platform::hasTemporaryMark(fd)) {
        ::close(fd);
        GTEST_SKIP() << "the test folder keeps no extended attributes";
    }
    const int other = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the writer holds it";
    ::close(other);
    EXPECT_TRUE(platform::removeStaleTemporaryFiles(mRoot.string()).empty());
    EXPECT_TRUE(fs::exists(temp));
    ::close(fd);  // the writer is gone
    EXPECT_EQ(platform::removeStaleTemporaryFiles(mRoot.string()),
              std::vector<std::string>{fs::path(temp).filename().string()});

    // Each write finishes whole, unmarked, and leaves no temporary.
    ASSERT_TRUE(platform::writeFileThroughTemporary((mRoot / "a.txt").string(), "abc", 3, {}).ok());
    std::ofstream(mRoot / "source") << "copied";
    ASSERT_TRUE(platform::copyToNewFile((mRoot / "source").string(), (mRoot / "b.txt").string()).ok());
    for (const char* name : {"a.txt", "b.txt"}) {
        const int done = ::open((mRoot / name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(done, 0);
        EXPECT_FALSE(platform::hasTemporaryMark(done)) << name;
        ::close(done);
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mRoot)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "source"})) << "a temporary was left";
}

}  // namespace
