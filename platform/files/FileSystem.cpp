/*
 * Local POSIX file operations (listing, bounded reads, copies, moves that never replace, link
 * following) and a writer that publishes a file under its final name in a single rename, plus
 * FaultyFileSystem, which wraps an inner file system and returns chosen errno values instead of
 * calling it. The writers share one temporary-file scheme: createTemporaryBeside names
 * ".#<name>.XXXXXX" in the target's folder, createOwnTemporaryFile creates it exclusively, locks
 * it and marks it, and the descriptor stays open (so the lock holds) until the file is renamed
 * into place or removed. The mark is removed before the rename, and dropTemporary unlinks before
 * closing, so a marked file with no lock only ever belongs to a dead writer. FaultyFileSystem
 * keeps per-operation call counters and a list of faults that every wrapped call consults before
 * delegating.
 */
#include "platform/files/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

// Empty for success (error 0), otherwise the C library's text for the errno value.
std::string FileStatus::message() const {
    if (error == 0) return {};
    return std::strerror(error);
}

// For example ("a", "b") gives "a/b", ("a/", "b") gives "a/b" and ("", "b") gives "b".
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// stat follows links, so a link to a directory reports "a directory"; an empty result means a
// regular file can go at the path: nothing there, a dangling link, or a regular file.
std::string outputTargetObstacle(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};  // nothing there (or a dangling link)
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "a special file";
}

namespace {

// Maps an error_code to an errno value; a code from another category, or a set code whose value is
// 0, becomes EIO, so a failure never reads as 0.
int errorOf(const std::error_code& ec) {
    if (!ec) return 0;
    return ec.category() == std::generic_category() || ec.category() == std::system_category()
               ? (ec.value() != 0 ? ec.value() : EIO)
               : EIO;
}

// write() until everything is written; EINTR is retried.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write moves on past what was taken: for 10000 bytes with 4096 written, the next
        // call writes the remaining 5904 from offset 4096.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// A function-local static, built on the first call; C++ makes that first construction thread-safe.
LocalFileSystem& LocalFileSystem::shared() {
    static LocalFileSystem instance;
    return instance;
}

// An entry whose stat fails (a dangling link, a name removed meanwhile) is still listed, with its
// fields as DirectoryEntry's initialisers leave them. A readdir error sets the status but keeps
// the entries already read.
DirectoryListing LocalFileSystem::listDirectory(const std::string& path) {
    DirectoryListing listing;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        listing.status = FileStatus::failure(errno);
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // readdir returns null both at the end and on an error; resetting errno to 0 before
            // each call tells the two apart.
            if (errno != 0) listing.status = FileStatus::failure(errno);
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        DirectoryEntry item{std::move(name)};
        // stat follows a link to what it names; it never opens the entry.
        struct stat st {};
        if (::stat(joinPath(path, item.name).c_str(), &st) == 0) {
            item.isDirectory = S_ISDIR(st.st_mode);
            item.isRegularFile = S_ISREG(st.st_mode);
            item.size = item.isRegularFile ? static_cast<uint64_t>(st.st_size) : 0;
        }
        listing.entries.push_back(std::move(item));
    }
    ::closedir(dir);
    // Sorted by std::string comparison, i.e. byte order: "B" comes before "a".
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return listing;
}

FileData LocalFileSystem::readFile(const std::string& path, size_t maxBytes) {
    FileData result;
    // Look before opening: opening a device can act on it, and opening a FIFO for reading waits
    // for a writer. O_NONBLOCK keeps the open itself from waiting if the entry changes between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        result.status = FileStatus::failure(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = FileStatus::failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return result;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.status = FileStatus::failure(errno);
        return result;
    }
    // The entry may have been replaced between the stat and the open, so the opened descriptor is
    // checked again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = FileStatus::failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return result;
    }
    // A file already too big is refused before any read: maxBytes 100 and a 150-byte file give
    // EFBIG.
    if (maxBytes != kNoLimit && static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        result.status = FileStatus::failure(EFBIG);
        return result;
    }
    // The file may grow while it is read: never take more than the limit and one byte.
    const size_t cap = maxBytes == kNoLimit ? kNoLimit : maxBytes + 1;
    uint8_t buffer[16384];
    // With maxBytes 100 the cap is 101: a file that grew to 150 bytes stops being read at 101, and
    // the check after the loop turns that into EFBIG.
    while (result.bytes.size() < cap) {
        const size_t want = std::min(sizeof buffer, cap - result.bytes.size());
        ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = FileStatus::failure(errno);
            // A read error discards the bytes read so far; the caller gets the failure with no
            // data.
            result.bytes.clear();
            break;
        }
        if (n == 0) break;
        result.bytes.insert(result.bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    if (result.status.ok() && result.bytes.size() > maxBytes) {
        result.bytes.clear();
        result.status = FileStatus::failure(EFBIG);
    }
    return result;
}

// Uses a default-constructed TemporaryWrite, so the target check and fsync follow whatever its
// defaults are.
FileStatus LocalFileSystem::writeFileAtomically(const std::string& path, const void* data, size_t size) {
    return writeFileThroughTemporary(path, data, size, {});
}

namespace {

// Six letters or digits for a temporary name; the kernel's random source, else the clock and a
// counter (an O_EXCL create makes a taken name harmless either way).
void fillRandomName(char* out) {
    // 62 characters; sizeof counts the terminating NUL, hence the minus one below.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    // GRND_NONBLOCK makes getrandom fail instead of waiting when the kernel's pool is not ready;
    // the fallback mixes the clock, the process id and a counter, so two calls in the same
    // nanosecond still differ.
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<uint64_t> counter{0};
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                     (static_cast<uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
        for (unsigned char& b : bytes) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            b = static_cast<unsigned char>(x >> 56);
        }
    }
    // Each byte picks a character by remainder: a byte of 200 gives 200 % 62 = 14, which is 'O'.
    for (size_t i = 0; i < sizeof bytes; ++i) out[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
}

// Creates ".#<name>.XXXXXX" beside the path (see createOwnTemporaryFile); *temp names the file.
int createTemporaryBeside(const std::string& path, unsigned mode, std::string* temp) {
    // "/tmp/out.wav" gives "/tmp/.#out.wav.XXXXXX"; a bare "out.wav" has an empty parent, so it
    // gives "./.#out.wav.XXXXXX".
    const fs::path target(path);
    const std::string folder = target.parent_path().string();
    *temp = joinPath(folder.empty() ? "." : folder, ".#" + target.filename().string() + ".XXXXXX");
    return createOwnTemporaryFile(*temp, mode);
}

// Removes a temporary that is not to be kept: unlinked before its descriptor (and so its lock)
// goes, so that a sweep never finds it marked and free.
void dropTemporary(int fd, const std::string& temp) {
    ::unlink(temp.c_str());
    ::close(fd);
}

// The device and inode pair identify a file whatever name reaches it.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

// Tries up to 16 fresh names. On success, pattern holds the name used and the descriptor holds the
// exclusive lock. On failure it returns -1 with errno set, EEXIST after 16 names.
int createOwnTemporaryFile(std::string& pattern, unsigned mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = pattern;
        const int fd = createTemporaryFile(name, mode);
        if (fd < 0) return -1;
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        // Any other flock error (a file system without locks) falls through: the file is used
        // unlocked and is never marked.
        if (rc != 0 && errno == EWOULDBLOCK) {
            // Someone holds a file made a moment ago: leave it to them and take another name.
            ::close(fd);
            continue;
        }
        // Still the file under that name (nothing removed it before the lock was taken)?
        struct stat own {}, named {};
        // st_nlink 0 means the file was unlinked between its creation and the lock; lstat checks
        // that the name still leads to this inode and not a replacement.
        if (::fstat(fd, &own) != 0 || own.st_nlink == 0 || ::lstat(name.c_str(), &named) != 0 || !sameFile(own, named)) {
            ::close(fd);
            continue;
        }
        // Marked only while locked: a marked file without a lock has lost its writer. Without a
        // lock (a file system that has none) it stays unmarked, and so out of every sweep's reach.
        if (rc == 0) (void)::fsetxattr(fd, kTemporaryMark, "1", 1, 0);
        pattern = std::move(name);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// A failure to remove the mark is ignored.
void unmarkTemporaryFile(int fd) { (void)::fremovexattr(fd, kTemporaryMark); }

// True only for the exact one-byte value "1"; a missing attribute, another value, or one longer
// than 8 bytes (fgetxattr fails with ERANGE) gives false.
bool hasTemporaryMark(int fd) {
    char value[8];
    const ssize_t n = ::fgetxattr(fd, kTemporaryMark, value, sizeof value);
    return n == 1 && value[0] == '1';
}

// Overwrites the last six characters of pattern, whatever they are. O_EXCL with O_NOFOLLOW never
// opens an existing file or follows a link at the name. The mode is cut to its permission bits,
// and the process umask still applies. Any error other than EEXIST is returned at once.
int createTemporaryFile(std::string& pattern, unsigned mode) {
    if (pattern.size() < 6) {
        errno = EINVAL;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        fillRandomName(pattern.data() + pattern.size() - 6);
        const int fd = ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode & 07777));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Steps run in order, and each runs only if everything before it succeeded. With regularTargetOnly
// the target is checked both before and after the write.
FileStatus writeFileThroughTemporary(const std::string& path, const void* data, size_t size, const TemporaryWrite& how) {
    if (how.regularTargetOnly && !outputTargetObstacle(path).empty()) return FileStatus::failure(EINVAL);
    std::string temp;
    const int fd = createTemporaryBeside(path, how.mode, &temp);
    if (fd < 0) return FileStatus::failure(errno);
    int error = 0;
    // errno is captured right after each failing call, since later calls such as unlink and close
    // may change it.
    if (!writeAll(fd, static_cast<const uint8_t*>(data), size)) error = errno;
    if (error == 0 && how.durable && ::fsync(fd) != 0) error = errno;
    // Something may have been put at the path meanwhile.
    if (error == 0 && how.regularTargetOnly && !outputTargetObstacle(path).empty()) error = EINVAL;
    // Held (the descriptor open) until it is under the path's name.
    if (error == 0) unmarkTemporaryFile(fd);
    // rename replaces an existing target in one step, so a reader of the path sees either the old
    // content or the new; if the path is a symbolic link, the link itself is replaced.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    // After any failure the temporary is removed and whatever was at the path is left as it was.
    if (error != 0) {
        dropTemporary(fd, temp);
        return FileStatus::failure(error);
    }
    ::close(fd);
    return FileStatus::success();
}

// Reads the whole source into memory (up to maxBytes), writes and syncs a temporary beside the
// destination, then moves it into place with moveItem, which fails when something is already at
// the destination.
FileStatus copyToNewFile(const std::string& from, const std::string& to, size_t maxBytes) {
    const FileData source = LocalFileSystem::shared().readFile(from, maxBytes);
    if (!source.status) return source.status;
    std::string temp;
    const int fd = createTemporaryBeside(to, 0666, &temp);
    if (fd < 0) return FileStatus::failure(errno);
    int error = 0;
    if (!writeAll(fd, source.bytes.data(), source.bytes.size())) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error == 0) unmarkTemporaryFile(fd);
    // Put in place without replacing anything, still held.
    const FileStatus status = error != 0 ? FileStatus::failure(error) : LocalFileSystem::shared().moveItem(temp, to);
    if (!status) {
        dropTemporary(fd, temp);
        return status;
    }
    ::close(fd);
    return status;
}

// Follows up to 40 links; a relative target is taken from the link's own folder, so "/a/l"
// pointing to "../b" gives "/a/../b". It returns the first path that is not a link, even one that
// does not exist; a link that cannot be read, or 40 hops, gives back the original path.
std::string followLinks(const std::string& path) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at.string();
        std::error_code ec;
        const fs::path target = fs::read_symlink(at, ec);
        if (ec || target.empty()) return path;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return path;
}

// Copies in place, not through a temporary, and never replaces an existing destination. The copy
// gets the source's 0777 permission bits (minus umask), and a partial copy is removed after an
// error.
FileStatus LocalFileSystem::copyFile(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FileStatus::failure(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
        ::close(in);
        return FileStatus::failure(error);
    }
    // O_EXCL: the copy never replaces what is there.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return FileStatus::failure(error);
    }
    int error = 0;
    uint8_t buffer[16384];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            error = errno;
            break;
        }
    }
    ::close(in);
    // close can report a deferred write error, so its result counts like a write failure.
    if (::close(out) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(to.c_str());
        return FileStatus::failure(error);
    }
    return FileStatus::success();
}

// RENAME_NOREPLACE fails with EEXIST when the destination exists. File systems that do not support
// the flag (EINVAL, ENOSYS) fall back to link then unlink, which keeps that guarantee for files;
// if the unlink fails, the new name is removed so only the source remains.
FileStatus LocalFileSystem::moveItem(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return FileStatus::success();
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return FileStatus::failure(error);
    // The file system cannot rename without replacing: a hard link fails when the target
    // exists, so link and unlink give the same guarantee for files.
    if (::link(from.c_str(), to.c_str()) != 0) return FileStatus::failure(errno);
    if (::unlink(from.c_str()) != 0) {
        error = errno;
        ::unlink(to.c_str());
        return FileStatus::failure(error);
    }
    return FileStatus::success();
}

// symlink_status lets a dangling link count as present; remove_all removes a link itself, not what
// it leads to, and removes a directory with its contents.
FileStatus LocalFileSystem::removeItem(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return FileStatus::failure(ENOENT);
    fs::remove_all(path, ec);
    if (ec) return FileStatus::failure(errorOf(ec));
    return FileStatus::success();
}

// create_directories succeeds quietly when the directory already exists; the is_directory check,
// which follows links, turns any other result into ENOTDIR.
FileStatus LocalFileSystem::createDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return FileStatus::failure(errorOf(ec));
    if (!fs::is_directory(path, ec)) return FileStatus::failure(ENOTDIR);
    return FileStatus::success();
}

// lstat, so a dangling link counts as existing; isDirectory uses stat, so a link to a directory
// counts as one.
bool LocalFileSystem::exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool LocalFileSystem::isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------------------------

void FaultyFileSystem::failAlways(Operation op, int error) { mFaults.push_back({op, 0, {}, error}); }

// The call number counts from the calls already made: after 3 Read calls, nth 2 fails the 5th
// Read. An nth below 1 means the next call.
void FaultyFileSystem::failNthCall(Operation op, int nth, int error) {
    mFaults.push_back({op, mCalls[index(op)] + std::max(nth, 1), {}, error});
}

void FaultyFileSystem::failPathContaining(Operation op, std::string text, int error) {
    mFaults.push_back({op, 0, std::move(text), error});
}

// With 10 calls made and calls 2, mStopAt is 13: two more calls pass, then the 13th and every
// later call of any operation fails. An error of 0 becomes EIO.
void FaultyFileSystem::stopAfter(int calls, int error) {
    mStopAt = totalCalls() + std::max(calls, 0) + 1;
    mStopError = error != 0 ? error : EIO;
}

// Call counters are kept, so later failNthCall and stopAfter still count from every call made.
void FaultyFileSystem::clearFaults() {
    mFaults.clear();
    mStopAt = 0;
}

int FaultyFileSystem::totalCalls() const {
    int total = 0;
    for (int c : mCalls) total += c;
    return total;
}

// The counter rises before anything else, so refused calls count too. The stop takes precedence,
// then faults are tried in the order they were added and the first match wins; a fault with
// neither nth nor text matches every call of its operation. 0 means pass through.
int FaultyFileSystem::check(Operation op, const std::string& path, const std::string& other) {
    const int call = ++mCalls[index(op)];
    if (mStopAt > 0 && totalCalls() >= mStopAt) return mStopError;
    for (const Fault& fault : mFaults) {
        if (fault.op != op) continue;
        if (fault.nth > 0) {
            if (fault.nth == call) return fault.error;
        } else if (!fault.text.empty()) {
            if (path.find(fault.text) != std::string::npos || other.find(fault.text) != std::string::npos)
                return fault.error;
        } else {
            return fault.error;
        }
    }
    return 0;
}

// Every wrapper follows this shape: one check with the operation and its path (copy and move match
// the text against either path), then the inner file system.
DirectoryListing FaultyFileSystem::listDirectory(const std::string& path) {
    if (int e = check(Operation::List, path)) return {{}, FileStatus::failure(e)};
    return mInner.listDirectory(path);
}

FileData FaultyFileSystem::readFile(const std::string& path, size_t maxBytes) {
    if (int e = check(Operation::Read, path)) return {{}, FileStatus::failure(e)};
    return mInner.readFile(path, maxBytes);
}

FileStatus FaultyFileSystem::writeFileAtomically(const std::string& path, const void* data, size_t size) {
    if (int e = check(Operation::Write, path)) return FileStatus::failure(e);
    return mInner.writeFileAtomically(path, data, size);
}

FileStatus FaultyFileSystem::copyFile(const std::string& from, const std::string& to) {
    if (int e = check(Operation::Copy, from, to)) return FileStatus::failure(e);
    return mInner.copyFile(from, to);
}

FileStatus FaultyFileSystem::moveItem(const std::string& from, const std::string& to) {
    if (int e = check(Operation::Move, from, to)) return FileStatus::failure(e);
    return mInner.moveItem(from, to);
}

FileStatus FaultyFileSystem::removeItem(const std::string& path) {
    if (int e = check(Operation::Remove, path)) return FileStatus::failure(e);
    return mInner.removeItem(path);
}

FileStatus FaultyFileSystem::createDirectories(const std::string& path) {
    if (int e = check(Operation::CreateDirectories, path)) return FileStatus::failure(e);
    return mInner.createDirectories(path);
}

}  // namespace platform
