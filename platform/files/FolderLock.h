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
// Stale temporaries: removeStaleTemporaryFiles(folder) deletes what an interrupted atomic write
// leaves behind in one folder (not its subfolders): regular files named "<name>.tmp.<digits>.
// <digits>" (the settings file's in earlier versions) and ".#<name>.XXXXXX" (the settings file's
// and FileSystem::writeFileAtomically's). removeStaleTemporaryFiles(folder, name) removes only
// those of one file (for the folder of a file that a link leads to, which holds other files too).
// Only the owner of the folder may call it: another process's write in progress looks the same.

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

// True for a name that an interrupted atomic write leaves (see above).
bool isStaleTemporaryName(const std::string& name);
// True for a name that an interrupted write of the file `of` leaves.
bool isStaleTemporaryNameOf(const std::string& name, const std::string& of);
// Removes such files from folder (only the ones of file `of` when it is given); returns the
// names removed.
std::vector<std::string> removeStaleTemporaryFiles(const std::string& folder, const std::string& of = {});

}  // namespace platform
