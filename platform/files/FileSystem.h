#pragma once
// File access for the program's own data (program banks, caches, session files).
//
// Every operation reports failure as a value (an errno code); nothing throws across this API.
// Paths are plain byte strings as the operating system takes them.
//
// Guarantees of the real implementation:
//   - writeFileAtomically writes to a temporary name in the same folder (".#<name>.XXXXXX", so it
//     never carries the extension of the final file), flushes it and renames it over the target:
//     a reader sees the old file or the new one, never a part of either. The temporary is one of
//     the program's own (see createOwnTemporaryFile): locked while it is written and marked, so
//     only a write that was cut short leaves one that a sweep removes;
//   - copyFile and moveItem never replace an existing target: they fail with EEXIST;
//   - removeItem removes a file, or a directory with everything it holds;
//   - createDirectories creates missing parents and succeeds when the directory exists already;
//   - readFile reads regular files only (a link is followed only to a regular file): a FIFO,
//     device or socket fails with EINVAL without being read or waited on, and a file longer
//     than the limit fails with EFBIG after reading at most one byte more than the limit.
// FaultyFileSystem wraps another FileSystem and fails chosen operations, for tests.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Outcome of one file operation: error 0 is success, anything else an errno value.
struct FileStatus {
    int error = 0;

    bool ok() const noexcept { return error == 0; }
    explicit operator bool() const noexcept { return ok(); }
    // The system's text for the error ("No such file or directory"); "" on success.
    std::string message() const;

    static FileStatus success() noexcept { return {}; }
    static FileStatus failure(int code) noexcept { return {code != 0 ? code : EIO}; }
};

struct DirectoryEntry {
    std::string name;  // the entry's name, no folder
    bool isDirectory = false;
    // What a link leads to counts: a regular file (or a link to one), and its length in bytes.
    bool isRegularFile = false;
    uint64_t size = 0;
};

struct DirectoryListing {
    std::vector<DirectoryEntry> entries;  // sorted by name (byte order); "." and ".." left out
    FileStatus status;
};

struct FileData {
    std::vector<uint8_t> bytes;
    FileStatus status;
};

class FileSystem {
public:
    static constexpr size_t kNoLimit = SIZE_MAX;

    virtual ~FileSystem() = default;

    virtual DirectoryListing listDirectory(const std::string& path) = 0;
    virtual FileData readFile(const std::string& path, size_t maxBytes) = 0;
    FileData readFile(const std::string& path) { return readFile(path, kNoLimit); }
    virtual FileStatus writeFileAtomically(const std::string& path, const void* data, size_t size) = 0;
    virtual FileStatus copyFile(const std::string& from, const std::string& to) = 0;
    virtual FileStatus moveItem(const std::string& from, const std::string& to) = 0;
    virtual FileStatus removeItem(const std::string& path) = 0;
    virtual FileStatus createDirectories(const std::string& path) = 0;
    // Whether anything (file, directory, other) exists at the path; a dangling link counts.
    virtual bool exists(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;

    FileStatus writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
        return writeFileAtomically(path, bytes.data(), bytes.size());
    }
};

// The files of this machine.
class LocalFileSystem final : public FileSystem {
public:
    DirectoryListing listDirectory(const std::string& path) override;
    FileData readFile(const std::string& path, size_t maxBytes) override;
    using FileSystem::readFile;
    FileStatus writeFileAtomically(const std::string& path, const void* data, size_t size) override;
    using FileSystem::writeFileAtomically;
    FileStatus copyFile(const std::string& from, const std::string& to) override;
    FileStatus moveItem(const std::string& from, const std::string& to) override;
    FileStatus removeItem(const std::string& path) override;
    FileStatus createDirectories(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool isDirectory(const std::string& path) override;

    // The process-wide instance (stateless; safe from any thread).
    static LocalFileSystem& shared();
};

// Joins a folder and a name with one "/".
std::string joinPath(const std::string& folder, const std::string& name);

// What stands in the way of putting a finished file at the path (by renaming it over what is
// there): "" when nothing is there or a regular file is (a link counts as what it leads to),
// else the kind of thing that is there: "a directory", "a device", "a FIFO", "a socket".
std::string outputTargetObstacle(const std::string& path);

// How writeFileThroughTemporary writes.
struct TemporaryWrite {
    bool durable = true;             // fsync before the rename
    bool regularTargetOnly = false;  // only nothing or a regular file may stand at the path (a file
                                     // the user named): looked at first and again just before the
                                     // rename; else EINVAL, leaving what is there
    unsigned mode = 0666;            // the finished file's permissions, before the umask takes its
                                     // bits off (0600 stays owner-only whatever the umask)
};

// Writes to a fresh temporary name beside the path (".#<name>.XXXXXX", created exclusively, never
// through a link, as createOwnTemporaryFile makes it) and renames it over the path: a reader sees
// the old file or the new one.
// The file is created with how.mode and the kernel applies the process's umask (and a folder's
// default ACL) as for any new file: umask 077 gives 0600. Nothing reads or sets the umask, so
// threads writing at the same time never see each other's.
FileStatus writeFileThroughTemporary(const std::string& path, const void* data, size_t size, const TemporaryWrite& how);

// Creates a file at `pattern`, whose last six characters ("XXXXXX") are replaced by a fresh
// random name, exclusively and never through a link, with `mode` less the umask (as
// writeFileThroughTemporary does). The open descriptor (close-on-exec), or -1 with errno set;
// `pattern` then names the file. For writers that fill a temporary file themselves.
int createTemporaryFile(std::string& pattern, unsigned mode = 0666);

// The program's own temporaries, which a sweep (removeStaleTemporaryFiles) may remove once their
// writer is gone, and nothing else:
//   - createOwnTemporaryFile creates the file as createTemporaryFile does, takes an advisory lock
//     (flock) on it that lasts as long as the descriptor stays open, and only then marks it with
//     the extended attribute kTemporaryMark. A file system that keeps no extended attributes (or
//     no locks) leaves it unmarked, and no sweep ever touches it;
//   - the writer keeps the descriptor open until the file has been renamed into place (after
//     unmarkTemporaryFile, so the finished file carries no mark) or unlinked: a marked file
//     that nobody holds is the leftover of a writer that was killed.
inline constexpr const char* kTemporaryMark = "user.veldrin.temporary";
int createOwnTemporaryFile(std::string& pattern, unsigned mode = 0666);
// Takes the mark off before the file is renamed into place.
void unmarkTemporaryFile(int fd);
// Whether the open file carries the mark.
bool hasTemporaryMark(int fd);

// Copies the regular file `from` (read as readFile reads, at most maxBytes) to `to` as a new
// file: written to a fresh temporary beside `to` (as createOwnTemporaryFile makes it: 0666 less the
// umask, like every file the program writes, whatever the source's mode), then put at `to` only
// when nothing is there (EEXIST, leaving what is there). The copy appears whole or not at all.
FileStatus copyToNewFile(const std::string& from, const std::string& to, size_t maxBytes = FileSystem::kNoLimit);

// What a chain of symbolic links at the path leads to (a relative link counts from its own
// folder), whether or not that exists; the path itself when it is no link, and when the chain
// does not end (a loop, or more than 40 links).
std::string followLinks(const std::string& path);

// Passes every call to another FileSystem, except the ones chosen to fail.
// Not thread-safe; meant for single-threaded tests.
class FaultyFileSystem final : public FileSystem {
public:
    enum class Operation { List, Read, Write, Copy, Move, Remove, CreateDirectories, Count };

    explicit FaultyFileSystem(FileSystem& inner) : mInner(inner) {}

    // Every later call of the operation fails with error.
    void failAlways(Operation op, int error = EIO);
    // The nth later call (1 = the next one) of the operation fails with error; others pass.
    void failNthCall(Operation op, int nth, int error = EIO);
    // Calls whose path (either path for copy and move) contains the text fail with error.
    void failPathContaining(Operation op, std::string text, int error = EIO);
    // After the next `calls` calls of any operation, every call fails with error and reaches
    // nothing: the disk as a program killed at that point leaves it. Lookups (exists,
    // isDirectory) still answer.
    void stopAfter(int calls, int error = EIO);
    // Forget every chosen fault.
    void clearFaults();
    // Number of calls of the operation so far (failed ones included).
    int calls(Operation op) const { return mCalls[index(op)]; }
    // Number of calls of every operation so far.
    int totalCalls() const;

    DirectoryListing listDirectory(const std::string& path) override;
    FileData readFile(const std::string& path, size_t maxBytes) override;
    using FileSystem::readFile;
    FileStatus writeFileAtomically(const std::string& path, const void* data, size_t size) override;
    using FileSystem::writeFileAtomically;
    FileStatus copyFile(const std::string& from, const std::string& to) override;
    FileStatus moveItem(const std::string& from, const std::string& to) override;
    FileStatus removeItem(const std::string& path) override;
    FileStatus createDirectories(const std::string& path) override;
    bool exists(const std::string& path) override { return mInner.exists(path); }
    bool isDirectory(const std::string& path) override { return mInner.isDirectory(path); }

private:
    struct Fault {
        Operation op;
        int nth;           // > 0: fail that call number; 0: by path or always
        std::string text;  // non-empty: fail calls whose path contains it
        int error;
    };
    static constexpr size_t index(Operation op) { return static_cast<size_t>(op); }
    // Counts the call and returns the error to inject, or 0.
    int check(Operation op, const std::string& path, const std::string& other = {});

    FileSystem& mInner;
    std::vector<Fault> mFaults;
    int mStopAt = 0;  // > 0: calls from this total on fail
    int mStopError = EIO;
    int mCalls[static_cast<size_t>(Operation::Count)] = {};
};

}  // namespace platform
