#pragma once
// Ownership of a folder between processes: an advisory lock (flock) on a lock file in it.
//
// acquire() creates the folder and the lock file when missing and tries the lock without
// waiting. The lock file must be a regular file of one name: it is opened without following a
// link, and anything else at its name (a link, a device, a FIFO, a folder) is never opened,
// written or removed. A hard link (a file with another name too, whose content is someone's) is
// looked at on the opened descriptor before anything is written and left as it is, truncation
// included. acquire() then reports it (NotALockFile) and the folder counts as not owned. The
// owner writes its process id into the file, so a second process can name it. The lock ends
// with the FolderLock (or with the process, however it ends: the kernel drops it), so a crashed
// owner never leaves a folder locked.
//
// Stale temporaries: removeStaleTemporaryFiles(folder) deletes what an interrupted write of this
// program left behind in one folder (not its subfolders), and nothing else. A file goes only when
// it is unmistakably such a leftover: a regular file of one name (never a link), named
// ".#<name>.XXXXXX" (six letters or digits), carrying the mark that createOwnTemporaryFile puts
// on the program's own temporaries while their writer holds them, and held by nobody: no flock
// and no POSIX record lock (fcntl, lockf or open-file-description locks, of any process). A
// temporary being written (by this program or another veldrin) is locked, a user's look-alike
// carries no mark, and either stays. removeStaleTemporaryFiles(folder, name) looks only at the
// temporaries of one file; removeStaleTemporaryFilesBelow sweeps a set of the program's folders
// inside one root without following links out of it.

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class FolderLock {
public:
    static constexpr const char* kLockFileName = ".veldrin.lock";

    enum class Outcome {
        Acquired,     // this process owns the folder
        HeldElsewhere,  // another process owns it (holder() names it when known)
        NotALockFile,  // something other than a regular file of one name is at the lock file's name
                       // (obstacle() says what); it is left as it is, and the folder is not owned
        Failed,       // no lock could be made (error() tells why); ownership is unknown
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    static FolderLock acquire(const std::string& folder);

    Outcome outcome() const noexcept { return mOutcome; }
    bool owned() const noexcept { return mOutcome == Outcome::Acquired; }
    // The owner's process id as its lock file says (0 when unknown).
    pid_t holder() const noexcept { return mHolder; }
    int error() const noexcept { return mError; }
    // With NotALockFile: what is at the name ("a symbolic link", "a hard link (...)", "a device",
    // "a FIFO", ...).
    const std::string& obstacle() const noexcept { return mObstacle; }
    const std::string& path() const noexcept { return mPath; }
    // Gives the lock up now.
    void release();

private:
    int mFd = -1;
    Outcome mOutcome = Outcome::Failed;
    pid_t mHolder = 0;
    int mError = 0;
    std::string mPath;
    std::string mObstacle;
};

// True for a name of the program's temporaries (".#<name>.XXXXXX"); the name alone never makes
// a file a leftover (see above).
bool isStaleTemporaryName(const std::string& name);
// True for a name of a temporary of the file `of`.
bool isStaleTemporaryNameOf(const std::string& name, const std::string& of);
// Whether a process (this one included) holds a POSIX record lock (fcntl, lockf or an
// open-file-description lock) on any part of the open file; true when it cannot be told.
bool heldByRecordLock(int fd);
// Removes the leftovers (see above) from folder (only the temporaries of file `of` when it is
// given); returns the names removed.
std::vector<std::string> removeStaleTemporaryFiles(const std::string& folder, const std::string& of = {});
// Removes the leftovers from each of `folders` below root: paths relative to root ("" is root
// itself, "a/b" a folder in a folder), each reached from root one name at a time without
// following a link, so a link put where one of them should be never leads the sweep elsewhere.
// Root itself is taken as it is named. A folder that is missing, no folder, or named with "." or
// ".." is passed over. Returns the paths removed, relative to root.
std::vector<std::string> removeStaleTemporaryFilesBelow(const std::string& root, const std::vector<std::string>& folders);

}  // namespace platform
