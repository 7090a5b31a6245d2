#include "platform/files/FolderLock.h"

#include "platform/files/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace platform {

namespace {

pid_t readHolder(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

constexpr const char* kHardLinkObstacle = "a hard link (a file that has another name too)";

// What stands at the lock file's name when it cannot be the lock file: anything but a regular
// file, or a regular file with another name too (a hard link: writing it would change that file).
const char* kindOf(const struct stat& st) {
    const mode_t mode = st.st_mode;
    if (S_ISREG(mode) && st.st_nlink > 1) return kHardLinkObstacle;
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

bool usableAsLockFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink <= 1; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

FolderLock::~FolderLock() { release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept { *this = std::move(other); }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        mFd = std::exchange(other.mFd, -1);
        mOutcome = other.mOutcome;
        mHolder = other.mHolder;
        mError = other.mError;
        mPath = std::move(other.mPath);
        mObstacle = std::move(other.mObstacle);
    }
    return *this;
}

void FolderLock::release() {
    if (mFd >= 0) {
        ::close(mFd);  // drops the flock
        mFd = -1;
    }
}

FolderLock FolderLock::acquire(const std::string& folder) {
    FolderLock lock;
    lock.mPath = joinPath(folder, kLockFileName);
    if (FileStatus made = LocalFileSystem::shared().createDirectories(folder); !made) {
        lock.mError = made.error;
        return lock;
    }
    // Look first: opening a device can act on it. Then open without following a link and
    // without waiting (a FIFO put there meanwhile), and look again at what was opened: the
    // descriptor is what gets written, so what it shows (a hard link made meanwhile) decides.
    // Nothing is written before that look (no O_TRUNC).
    struct stat st {};
    if (::lstat(lock.mPath.c_str(), &st) == 0 && !usableAsLockFile(st)) {
        lock.mOutcome = Outcome::NotALockFile;
        lock.mObstacle = kindOf(st);
        return lock;
    }
    const int fd = ::open(lock.mPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        if (::lstat(lock.mPath.c_str(), &st) == 0 && !usableAsLockFile(st)) {
            lock.mOutcome = Outcome::NotALockFile;
            lock.mObstacle = kindOf(st);
        } else {
            lock.mError = error;
        }
        return lock;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        lock.mError = errno;
        ::close(fd);
        return lock;
    }
    if (!usableAsLockFile(opened)) {
        ::close(fd);
        lock.mOutcome = Outcome::NotALockFile;
        lock.mObstacle = kindOf(opened);
        return lock;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            lock.mOutcome = Outcome::HeldElsewhere;
            lock.mHolder = readHolder(fd);
        } else {
            lock.mError = error;
        }
        ::close(fd);
        return lock;
    }
    lock.mFd = fd;
    lock.mOutcome = Outcome::Acquired;
    lock.mHolder = ::getpid();
    const std::string text = std::to_string(lock.mHolder) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, text.data(), text.size(), 0);
    return lock;
}

bool isStaleTemporaryName(const std::string& name) {
    // ".#<name>.XXXXXX" with six letters or digits
    if (name.size() < 2 + 1 + 1 + 6 || name.compare(0, 2, ".#") != 0 || name[name.size() - 7] != '.') return false;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

bool isStaleTemporaryNameOf(const std::string& name, const std::string& of) {
    return !of.empty() && isStaleTemporaryName(name) && name.size() == 2 + of.size() + 7 &&
           name.compare(2, of.size(), of) == 0;
}

bool heldByRecordLock(int fd) {
    // An open-file-description probe sees every other holder, this process's own fcntl locks
    // included; a kernel without it answers EINVAL, and the per-process probe serves.
    for (const int command : {F_OFD_GETLK, F_GETLK}) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0;
        probe.l_len = 0;  // the whole file
        probe.l_pid = 0;
        if (::fcntl(fd, command, &probe) == 0) return probe.l_type != F_UNLCK;
        if (errno != EINVAL) return true;
    }
    return true;
}

namespace {

// Removes one entry of the folder when it is a leftover of the program's own (see the header);
// true when it went.
bool removeIfLeftover(int dirFd, const std::string& name) {
    // A regular file of one name, never through a link; opening a device or a FIFO could act on it.
    struct stat before {};
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
        before.st_nlink != 1)
        return false;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {}, now {};
    // Ours (the mark), its writer gone (no flock: taking it keeps a new one out meanwhile; no
    // record lock), and still the file under that name when it is unlinked.
    if (::fstat(fd, &opened) == 0 && sameFile(before, opened) && hasTemporaryMark(fd) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && !heldByRecordLock(fd) &&
        ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, now) && now.st_nlink == 1)
        removed = ::unlinkat(dirFd, name.c_str(), 0) == 0;
    ::close(fd);
    return removed;
}

// Sweeps the open folder (the DIR owns its descriptor); returns the names removed.
std::vector<std::string> sweepFolder(DIR* dir, const std::string& of) {
    std::vector<std::string> removed;
    if (dir == nullptr) return removed;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (of.empty() ? isStaleTemporaryName(name) : isStaleTemporaryNameOf(name, of)) candidates.push_back(name);
    }
    for (const std::string& name : candidates)
        if (removeIfLeftover(::dirfd(dir), name)) removed.push_back(name);
    ::closedir(dir);
    return removed;
}

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The folder at `relative` below the open folder `rootFd`, reached one name at a time without
// following a link; -1 when a name is missing, is no folder, is a link or is "." or "..".
// *named is the path by its names, one "/" between each two.
int openFolderBelow(int rootFd, const std::string& relative, std::string* named) {
    named->clear();
    int fd = ::dup(rootFd);
    if (fd < 0) return -1;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        if (name == "." || name == "..") {
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, name.c_str(), kFolderOpenFlags | O_NOFOLLOW);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
        *named += named->empty() ? name : "/" + name;
    }
    return fd;
}

}  // namespace

std::vector<std::string> removeStaleTemporaryFiles(const std::string& folder, const std::string& of) {
    return sweepFolder(::opendir(folder.c_str()), of);
}

std::vector<std::string> removeStaleTemporaryFilesBelow(const std::string& root, const std::vector<std::string>& folders) {
    std::vector<std::string> removed;
    if (root.empty()) return removed;
    const int rootFd = ::open(root.c_str(), kFolderOpenFlags);
    if (rootFd < 0) return removed;
    for (const std::string& relative : folders) {
        std::string named;
        const int fd = openFolderBelow(rootFd, relative, &named);
        if (fd < 0) continue;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            continue;
        }
        for (const std::string& name : sweepFolder(dir, {}))
            removed.push_back(named.empty() ? name : named + "/" + name);
    }
    ::close(rootFd);
    return removed;
}

}  // namespace platform
