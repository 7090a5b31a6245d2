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

bool allDigits(const std::string& s, size_t begin, size_t end) {
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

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
    // "<name>.tmp.<digits>.<digits>"
    if (const size_t tmp = name.rfind(".tmp."); tmp != std::string::npos && tmp > 0) {
        const size_t dot = name.find('.', tmp + 5);
        if (dot != std::string::npos && allDigits(name, tmp + 5, dot) && allDigits(name, dot + 1, name.size()))
            return true;
    }
    // ".#<name>.XXXXXX" with six letters or digits
    if (name.size() >= 2 + 1 + 1 + 6 && name.compare(0, 2, ".#") == 0 && name[name.size() - 7] == '.') {
        for (size_t i = name.size() - 6; i < name.size(); ++i) {
            const char c = name[i];
            const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!alnum) return false;
        }
        return true;
    }
    return false;
}

bool isStaleTemporaryNameOf(const std::string& name, const std::string& of) {
    if (of.empty() || !isStaleTemporaryName(name)) return false;
    // ".#<of>.XXXXXX"
    if (name.size() == 2 + of.size() + 7 && name.compare(0, 2, ".#") == 0 && name.compare(2, of.size(), of) == 0)
        return true;
    // "<of>.tmp.<digits>.<digits>"
    return name.size() > of.size() + 5 && name.compare(0, of.size(), of) == 0 &&
           name.compare(of.size(), 5, ".tmp.") == 0 && name.find(".tmp.", of.size() + 1) == std::string::npos;
}

std::vector<std::string> removeStaleTemporaryFiles(const std::string& folder, const std::string& of) {
    std::vector<std::string> removed;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return removed;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (of.empty() ? !isStaleTemporaryName(name) : !isStaleTemporaryNameOf(name, of)) continue;
        struct stat st {};
        // Regular files only: never a link (an editor's lock link looks alike) or a folder.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) removed.push_back(name);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace platform
