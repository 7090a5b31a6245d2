/*
 * Tests the platform file layer against a real folder: LocalFileSystem for atomic writes, copies,
 * moves, listings, removal and bounded reads, and FaultyFileSystem, which wraps a LocalFileSystem
 * and makes chosen calls fail or, after a count, every counted call. The fixture gives each test
 * its own fresh folder and removes it afterwards, so no test sees another's files. The last test
 * checks the free writers (writeFileThroughTemporary, createTemporaryFile, copyToNewFile) for the
 * file mode the umask leaves.
 */
#include "platform/files/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

using platform::FaultyFileSystem;
using platform::LocalFileSystem;
namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX inside the buffer, which is why the string's own
        // data is passed and then read back as the folder's name.
        std::string tmpl = (fs::temp_directory_path() / "veldrin-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        mRoot = tmpl;
    }
    void TearDown() override { fs::remove_all(mRoot); }

    std::string path(const std::string& name) const { return (fs::path(mRoot) / name).string(); }
    void put(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }
    // The read's status is ignored here, so a failed read shows up only as the bytes that came
    // back.
    std::string get(const std::string& name) {
        auto data = mFs.readFile(path(name));
        return std::string(data.bytes.begin(), data.bytes.end());
    }

    std::string mRoot;
    // FaultyFileSystem tests wrap this same object, so faulted calls and direct checks through mFs
    // see one disk.
    LocalFileSystem mFs;
};

TEST_F(FileSystemTest, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    // The old text is longer than "new", so a write that reused the file in place would leave a
    // tail; the single listing entry shows no temporary remains.
    put("a.program", "old contents that are longer");
    ASSERT_TRUE(mFs.writeFileAtomically(path("a.program"), "new", 3).ok());
    EXPECT_EQ(get("a.program"), "new");
    auto listing = mFs.listDirectory(mRoot);
    ASSERT_TRUE(listing.status.ok());
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "a.program");
}

TEST_F(FileSystemTest, WriteIntoMissingFolderFails) {
    auto status = mFs.writeFileAtomically(path("none/a.program"), "x", 1);
    EXPECT_EQ(status.error, ENOENT);
    EXPECT_FALSE(status.message().empty());
}

TEST_F(FileSystemTest, CopyAndMoveNeverReplaceTarget) {
    put("a", "A");
    put("b", "B");
    // Both calls fail with EEXIST and leave both files' text as it was.
    EXPECT_EQ(mFs.copyFile(path("a"), path("b")).error, EEXIST);
    EXPECT_EQ(mFs.moveItem(path("a"), path("b")).error, EEXIST);
    EXPECT_EQ(get("a"), "A");
    EXPECT_EQ(get("b"), "B");

    ASSERT_TRUE(mFs.copyFile(path("a"), path("c")).ok());
    EXPECT_EQ(get("c"), "A");
    ASSERT_TRUE(mFs.moveItem(path("c"), path("d")).ok());
    EXPECT_FALSE(mFs.exists(path("c")));
    EXPECT_EQ(get("d"), "A");
    // A copy from a missing source reports ENOENT and creates no target.
    EXPECT_EQ(mFs.copyFile(path("missing"), path("e")).error, ENOENT);
    EXPECT_FALSE(mFs.exists(path("e")));
}

TEST_F(FileSystemTest, DirectoriesAreCreatedListedAndRemovedRecursively) {
    ASSERT_TRUE(mFs.createDirectories(path("x/y/z")).ok());
    // Creating folders that already exist succeeds.
    ASSERT_TRUE(mFs.createDirectories(path("x/y/z")).ok());  // already there
    put("x/y/z/f", "1");
    put("x/g", "2");
    auto listing = mFs.listDirectory(path("x"));
    // The test relies on entries coming in name order: "g" before "y".
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].name, "g");
    EXPECT_FALSE(listing.entries[0].isDirectory);
    EXPECT_EQ(listing.entries[1].name, "y");
    EXPECT_TRUE(listing.entries[1].isDirectory);

    put("file", "3");
    EXPECT_FALSE(mFs.createDirectories(path("file")).ok());
    // A file in the way fails both for its own path and for any path below it.
    EXPECT_FALSE(mFs.createDirectories(path("file/sub")).ok());

    ASSERT_TRUE(mFs.removeItem(path("x")).ok());
    EXPECT_FALSE(mFs.exists(path("x")));
    // Once "x" is gone, removal, listing and reading it all fail, with ENOENT for removal and
    // reading.
    EXPECT_EQ(mFs.removeItem(path("x")).error, ENOENT);
    EXPECT_FALSE(mFs.listDirectory(path("x")).status.ok());
    EXPECT_EQ(mFs.readFile(path("x")).status.error, ENOENT);
}

TEST_F(FileSystemTest, FaultyFileSystemFailsChosenCallsOnly) {
    FaultyFileSystem faulty(mFs);
    put("a", "A");

    // Calls are counted per operation from 1, so the first copy passes, the second fails with
    // ENOSPC and writes nothing, and the third passes; the count of 3 includes the failed one.
    faulty.failNthCall(FaultyFileSystem::Operation::Copy, 2, ENOSPC);
    EXPECT_TRUE(faulty.copyFile(path("a"), path("b")).ok());
    EXPECT_EQ(faulty.copyFile(path("a"), path("c")).error, ENOSPC);
    EXPECT_FALSE(mFs.exists(path("c")));
    EXPECT_TRUE(faulty.copyFile(path("a"), path("d")).ok());
    EXPECT_EQ(faulty.calls(FaultyFileSystem::Operation::Copy), 3);

    // No error is given, so a move whose path contains "scratch" fails with EIO; the move to "e"
    // passes.
    faulty.failPathContaining(FaultyFileSystem::Operation::Move, "scratch");
    EXPECT_EQ(faulty.moveItem(path("b"), path("scratch-b")).error, EIO);
    EXPECT_TRUE(faulty.moveItem(path("b"), path("e")).ok());

    faulty.failAlways(FaultyFileSystem::Operation::Write, EROFS);
    EXPECT_EQ(faulty.writeFileAtomically(path("a"), "x", 1).error, EROFS);
    EXPECT_EQ(get("a"), "A");

    // clearFaults drops every rule at once: the write and the "scratch" move both pass afterwards.
    faulty.clearFaults();
    EXPECT_TRUE(faulty.writeFileAtomically(path("a"), "x", 1).ok());
    EXPECT_TRUE(faulty.moveItem(path("e"), path("scratch-e")).ok());
}

TEST_F(FileSystemTest, FaultyFileSystemStopsLikeAKilledProgram) {
    FaultyFileSystem faulty(mFs);
    put("a", "A");
    // Two counted calls pass; every later counted call fails, whatever its operation.
    faulty.stopAfter(2);
    EXPECT_TRUE(faulty.copyFile(path("a"), path("b")).ok());
    EXPECT_TRUE(faulty.createDirectories(path("d")).ok());
    // Nothing reaches the disk from here on, whatever the operation.
    EXPECT_FALSE(faulty.moveItem(path("b"), path("c")).ok());
    EXPECT_FALSE(faulty.removeItem(path("a")).ok());
    EXPECT_FALSE(faulty.readFile(path("a")).status.ok());
    EXPECT_FALSE(faulty.writeFileAtomically(path("e"), "x", 1).ok());
    EXPECT_TRUE(faulty.exists(path("b")));
    EXPECT_FALSE(mFs.exists(path("c")));
    EXPECT_FALSE(mFs.exists(path("e")));
    // Six counted calls: copy, createDirectories, move, remove, read and write; the exists() check
    // is not among them.
    EXPECT_EQ(faulty.totalCalls(), 6);
    faulty.clearFaults();
    EXPECT_TRUE(faulty.moveItem(path("b"), path("c")).ok());
}

// Only regular files are read: other kinds fail at once (nothing waits on a FIFO, nothing reads
// a device without end), and a limit bounds what is read.
TEST_F(FileSystemTest, ReadTakesRegularFilesUpToALimit) {
    put("small", "12345");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink(path("fifo"), path("link-to-fifo"));
    fs::create_symlink(path("small"), path("link-to-small"));
    fs::create_directory(path("dir"));
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root may make a device node; without it the "zero" case is passed over.
        ASSERT_EQ(::mknod(path("zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);  // like /dev/zero
    }
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("sock");
    // sun_path has a fixed size; the zeroed address supplies the terminating zero, so the path
    // must be shorter than it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding makes the socket file appear at the path.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* name;
        size_t limit;
        int error;
        const char* content;
    } cases[] = {
        {"small", 5, 0, "12345"},
        {"small", FaultyFileSystem::kNoLimit, 0, "12345"},
        {"small", 4, EFBIG, ""},
        {"link-to-small", 5, 0, "12345"},
        {"fifo", 100, EINVAL, ""},
        {"link-to-fifo", 100, EINVAL, ""},
        {"dir", 100, EISDIR, ""},
        {"sock", 100, EINVAL, ""},
        {"zero", 100, EINVAL, ""},
        {"missing", 100, ENOENT, ""},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "zero" && !root) continue;
        // With limit 4 on the 5-byte file the read fails with EFBIG and returns no bytes rather
        // than the first four.
        const platform::FileData data = mFs.readFile(path(c.name), c.limit);
        EXPECT_EQ(data.status.error, c.error) << c.name;
        EXPECT_EQ(std::string(data.bytes.begin(), data.bytes.end()), c.content) << c.name;
    }
    ::close(sock);

    // The listing tells regular files (through links too) and their lengths.
    std::map<std::string, platform::DirectoryEntry> byName;
    for (const auto& e : mFs.listDirectory(mRoot).entries) byName[e.name] = e;
    EXPECT_TRUE(byName["small"].isRegularFile);
    EXPECT_EQ(byName["small"].size, 5u);
    EXPECT_TRUE(byName["link-to-small"].isRegularFile);
    EXPECT_FALSE(byName["fifo"].isRegularFile);
    EXPECT_FALSE(byName["link-to-fifo"].isRegularFile);
    EXPECT_FALSE(byName["sock"].isRegularFile);
    EXPECT_FALSE(byName["dir"].isRegularFile);
    EXPECT_TRUE(byName["dir"].isDirectory);
}

// A written file gets the asked mode less the umask, as any new file does (umask 077: owner
// only), whether it is new or replaces one; a mode of 0600 never grants more. Nothing is left
// beside it.
TEST_F(FileSystemTest, WrittenFilesFollowTheUmask) {
    struct Case {
        const char* name;
        mode_t umask;
        platform::TemporaryWrite how;
        mode_t expected;
    };
    // For the default mode the result is 0666 less the umask: 022 gives 0644, 002 gives 0664, 0
    // gives 0666; an asked 0600 stays 0600 under umask 0 or 027.
    const Case cases[] = {
        {"default mode, umask 022", 022, {}, 0644},
        {"default mode, umask 077", 077, {}, 0600},
        {"default mode, umask 002", 002, {}, 0664},
        {"default mode, umask 0", 0, {}, 0666},
        {"user's file, umask 077", 077, {.durable = false, .regularTargetOnly = true}, 0600},
        {"owner only, umask 0", 0, {.mode = 0600}, 0600},
        {"owner only, umask 027", 027, {.mode = 0600}, 0600},
    };
    // Sets 022 on construction and puts the process's earlier umask back when the test ends, also
    // when an ASSERT returns early.
    struct RestoreUmask {
        mode_t saved = ::umask(022);
        ~RestoreUmask() { ::umask(saved); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::umask(c.umask);
        // Only 5 bytes are written each time, so "second" lands as "secon".
        for (const char* text : {"first", "second"}) {  // a new file, then one replaced
            const platform::FileStatus status = platform::writeFileThroughTemporary(path("f"), text, 5, c.how);
            ASSERT_TRUE(status.ok()) << status.message();
            struct stat st {};
            ASSERT_EQ(::stat(path("f").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
        }
        EXPECT_EQ(get("f"), "secon");
        // One entry: the replaced file and no temporary.
        EXPECT_EQ(mFs.listDirectory(mRoot).entries.size(), 1u);
        fs::remove(path("f"));
    }
    ::umask(077);
    // Under umask 077 the atomic write gives 0600.
    ASSERT_TRUE(mFs.writeFileAtomically(path("g"), "x", 1).ok());
    EXPECT_EQ(fs::status(path("g")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Writers that fill a temporary file themselves (a rendered WAV file, a downloaded resource)
    // get the same: a fresh name, made exclusively, the umask applied.
    std::string temp = path(".#h.XXXXXX");
    // The XXXXXX in the template is replaced with the name actually made, so the string changes.
    const int fd = platform::createTemporaryFile(temp);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_NE(temp, path(".#h.XXXXXX"));
    EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A copy made as a new file takes the umask's mode, not its source's, and never replaces
    // what is there.
    ::umask(022);
    // The source is 0644; the copy below, made under umask 077, comes out 0600, so its mode
    // follows the umask and not the source.
    ASSERT_TRUE(mFs.writeFileAtomically(path("src"), "marker", 6).ok());  // 0644
    ::umask(077);
    ASSERT_TRUE(platform::copyToNewFile(path("src"), path("copy")).ok());
    EXPECT_EQ(fs::status(path("copy")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(mFs.writeFileAtomically(path("src"), "other", 5).ok());
    // The copy already exists, so the call fails with EEXIST and the copy keeps "marker" although
    // the source now reads "other".
    EXPECT_EQ(platform::copyToNewFile(path("src"), path("copy")).error, EEXIST);
    EXPECT_EQ(get("copy"), "marker");
    EXPECT_EQ(mFs.listDirectory(mRoot).entries.size(), 4u) << "a temporary was left";  // g, h, src, copy
}

}  // namespace
