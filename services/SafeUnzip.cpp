/*
 * Unpacks a zip archive into a destination folder in two passes. The first reads every entry
 * header and rejects the whole archive on a bad name, a special entry, or declared sizes and
 * ratios over the limits. The second inflates into a new staging folder and holds the bytes
 * actually produced to the same limits. Folders are walked by descriptor with openat, never
 * following links. Only when every entry is written is the staging folder renamed onto the
 * destination, after whatever stood there has been moved aside.
 */
#include "services/SafeUnzip.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace cloud {

namespace fs = std::filesystem;

namespace {

// Bounds on a whole entry name and on each path component; the name buffer in unzipSafely is sized
// from the first.
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kMaxComponentBytes = 255;
// Host value in the upper byte of "version made by" that marks Unix mode bits in the external
// attributes.
constexpr unsigned kHostUnix = 3;

// One entry's header from the first pass, used again by the second so names need not be reread.
struct Entry {
    std::string name;
    unz_file_info64 info{};
};

// Splits a checked name into its components; a trailing "/" marks a directory.
std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string::npos ? name.size() : slash;
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isSpecial(const unz_file_info64& info) {
    if (info.flag & 1u) return true;  // encrypted: no password is used
    // Attributes from other hosts carry no Unix type, so those entries are treated as ordinary.
    if ((info.version >> 8) != kHostUnix) return false;
    const unsigned type = unsigned(info.external_fa >> 16) & 0170000u;
    // A type of 0 (no mode recorded) passes, like regular files and directories; links, devices,
    // fifos and sockets are special.
    return type != 0 && type != 0100000u && type != 0040000u;  // only plain files and folders
}

// Owns one descriptor and closes it on destruction; it is move-only, so each descriptor has one
// owner, and move assignment closes the old one first.
class Fd {
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    ~Fd() {
        if (mFd >= 0) ::close(mFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : mFd(o.mFd) { o.mFd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (mFd >= 0) ::close(mFd);
            mFd = o.mFd;
            o.mFd = -1;
        }
        return *this;
    }
    int get() const { return mFd; }

private:
    int mFd;
};

// Opens (creating when absent) the folder `name` under `parent`, never following a link.
Fd openOrMakeDir(int parent, const std::string& name) {
    // EEXIST is accepted; O_DIRECTORY with O_NOFOLLOW then makes the open fail if the name is a
    // link or a file.
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return Fd();
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The archive cursor must stay in step with entries, so the archive is walked again from its first
// file, one step per recorded entry.
UnzipResult writeEntries(unzFile zip, const std::vector<Entry>& entries, int root, const UnzipLimits& limits) {
    uint64_t total = 0;
    std::vector<char> buffer(64 * 1024);
    if (unzGoToFirstFile(zip) != UNZ_OK) return UnzipResult::Damaged;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && unzGoToNextFile(zip) != UNZ_OK) return UnzipResult::Damaged;
        const Entry& e = entries[i];
        // The first pass refused empty names, so back() is defined.
        const bool isDir = e.name.back() == '/';
        std::vector<std::string> parts = components(e.name);
        const std::string leaf = isDir ? std::string() : parts.back();
        if (!isDir) parts.pop_back();
        // A duplicate of root, because each step reassigns dir and closes the previous descriptor,
        // while root stays open for the next entry.
        Fd dir(::dup(root));
        for (const std::string& p : parts) {
            dir = openOrMakeDir(dir.get(), p);
            if (dir.get() < 0) return UnzipResult::WriteFailed;
        }
        // Folders are only created; no data is read for them.
        if (isDir) continue;

        if (unzOpenCurrentFile(zip) != UNZ_OK) return UnzipResult::Damaged;
        // An earlier entry of the same name is replaced; a link of that name is not followed.
        ::unlinkat(dir.get(), leaf.c_str(), 0);
        // With O_EXCL after the unlink, the open only succeeds by creating a new file; if
        // something took the name again, it fails instead of writing into it.
        Fd out(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.get() < 0) {
            unzCloseCurrentFile(zip);
            return UnzipResult::WriteFailed;
        }
        uint64_t written = 0;
        for (;;) {
            const int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
            if (n < 0) {
                unzCloseCurrentFile(zip);
                return UnzipResult::Damaged;
            }
            if (n == 0) break;
            written += uint64_t(n);
            total += uint64_t(n);
            // The declared sizes may lie: the bytes really inflated are held to the limits.
            if (written > e.info.uncompressed_size || total > limits.maxTotalBytes) {
                unzCloseCurrentFile(zip);
                return UnzipResult::TooLarge;
            }
            // Past the floor, the real bytes are held to the ratio; e.g. with maxRatio 100 and
            // 1000 compressed bytes, more than 100000 bytes out fails.
            if (written > limits.ratioFloorBytes &&
                double(written) > limits.maxRatio * double(std::max<uint64_t>(e.info.compressed_size, 1))) {
                unzCloseCurrentFile(zip);
                return UnzipResult::RatioTooHigh;
            }
            const char* p = buffer.data();
            std::size_t left = std::size_t(n);
            // Loops over short writes and retries on EINTR until the whole chunk is written.
            while (left > 0) {
                const ssize_t w = ::write(out.get(), p, left);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    unzCloseCurrentFile(zip);
                    return UnzipResult::WriteFailed;
                }
                p += w;
                left -= std::size_t(w);
            }
        }
        if (unzCloseCurrentFile(zip) != UNZ_OK) return UnzipResult::Damaged;  // CRC mismatch included
    }
    return UnzipResult::Ok;
}

}  // namespace

// Text for each result; the fallback is reached only by a value outside the enum.
const char* describe(UnzipResult result) {
    switch (result) {
        case UnzipResult::Ok: return "unpacked";
        case UnzipResult::CannotOpen: return "not a readable zip archive";
        case UnzipResult::TooManyEntries: return "too many entries";
        case UnzipResult::UnsafeName: return "an entry name leaves the folder or is not a plain path";
        case UnzipResult::SpecialEntry: return "a link, device or encrypted entry";
        case UnzipResult::TooLarge: return "too large";
        case UnzipResult::RatioTooHigh: return "compression ratio too high";
        case UnzipResult::Damaged: return "damaged archive";
        case UnzipResult::WriteFailed: return "cannot write the files";
    }
    return "?";
}

bool isSafeArchivePath(const std::string& name) {
    // Empty names, absolute names and names over kMaxNameBytes are refused before splitting.
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '/') return false;
    for (unsigned char c : name) {
        // Control characters and backslashes are refused, so "/" is the only separator a name can
        // contain.
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    }
    const std::vector<std::string> parts = components(name);
    if (parts.empty()) return false;
    for (const std::string& p : parts) {
        // Empty components, "." and ".." are refused, so every path stays inside the destination
        // and names exactly one place.
        if (p.empty() || p == "." || p == ".." || p.size() > kMaxComponentBytes) return false;
    }
    return true;
}

UnzipResult unzipSafely(const std::string& archive, const std::string& destination, const UnzipLimits& limits) {
    struct stat st {};
    // lstat refuses an archive path that is a link or not a regular file.
    if (::lstat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return UnzipResult::CannotOpen;
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip) return UnzipResult::CannotOpen;
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{zip};

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return UnzipResult::CannotOpen;
    // The count in the central directory is checked first; the loop below counts again as it
    // walks.
    if (global.number_entry > limits.maxEntries) return UnzipResult::TooManyEntries;

    // First pass: every entry is checked before anything is written.
    std::vector<Entry> entries;
    uint64_t declared = 0;
    int rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
        if (entries.size() >= limits.maxEntries) return UnzipResult::TooManyEntries;
        Entry e;
        // Two bytes past the limit: one to hold a name longer than allowed, and one that stays
        // zero as the terminator.
        char name[kMaxNameBytes + 2] = {};
        if (unzGetCurrentFileInfo64(zip, &e.info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return UnzipResult::Damaged;
        if (e.info.size_filename == 0 || e.info.size_filename > kMaxNameBytes) return UnzipResult::UnsafeName;
        e.name.assign(name, std::strlen(name));
        if (e.name.size() != e.info.size_filename) return UnzipResult::UnsafeName;  // a NUL in the name
        if (!isSafeArchivePath(e.name)) return UnzipResult::UnsafeName;
        if (isSpecial(e.info)) return UnzipResult::SpecialEntry;
        // Declared sizes are summed across entries, so many moderate entries still reach
        // maxTotalBytes.
        declared += e.info.uncompressed_size;
        if (e.info.uncompressed_size > limits.maxTotalBytes || declared > limits.maxTotalBytes)
            return UnzipResult::TooLarge;
        // Same ratio rule as the second pass, on declared sizes; a compressed size of 0 counts as
        // 1.
        if (e.info.uncompressed_size > limits.ratioFloorBytes &&
            double(e.info.uncompressed_size) > limits.maxRatio * double(std::max<uint64_t>(e.info.compressed_size, 1)))
            return UnzipResult::RatioTooHigh;
        entries.push_back(std::move(e));
        rc = unzGoToNextFile(zip);
    }
    // The walk must end at the end of the list; any other code is treated as damage.
    if (rc != UNZ_END_OF_LIST_OF_FILE) return UnzipResult::Damaged;

    // Second pass into a staging folder beside the destination.
    const fs::path dest(destination);
    // Staging sits beside the destination, in the same parent folder, so the final rename does not
    // copy data.
    std::string stagingTemplate = (dest.parent_path() / ".unpack-XXXXXX").string();
    std::vector<char> buf(stagingTemplate.begin(), stagingTemplate.end());
    buf.push_back('\0');
    // mkdtemp replaces the X's in place, hence the writable buffer.
    if (!::mkdtemp(buf.data())) return UnzipResult::WriteFailed;
    const fs::path staging(buf.data());
    std::error_code ec;
    UnzipResult result;
    {
        // Scoped so the root descriptor is closed before the folder is removed or renamed.
        Fd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ::fchmod(root.get(), 0755);
        result = root.get() < 0 ? UnzipResult::WriteFailed : writeEntries(zip, entries, root.get(), limits);
    }
    // On failure everything written is removed and the destination is not touched.
    if (result != UnzipResult::Ok) {
        fs::remove_all(staging, ec);
        return result;
    }
    // Replace the destination: what stood there (a folder, a file or a link) is moved aside and
    // removed without following links.
    fs::path aside;
    // symlink_status makes a dangling link at the destination count as present.
    if (fs::exists(fs::symlink_status(dest, ec))) {
        std::string asideTemplate = (dest.parent_path() / ".replaced-XXXXXX").string();
        std::vector<char> a(asideTemplate.begin(), asideTemplate.end());
        a.push_back('\0');
        if (!::mkdtemp(a.data())) {
            fs::remove_all(staging, ec);
            return UnzipResult::WriteFailed;
        }
        // The old contents go into a fresh folder of their own, so the name cannot clash and the
        // whole folder can be removed at the end.
        aside = fs::path(a.data()) / "old";
        fs::rename(dest, aside, ec);
        if (ec) {
            fs::remove_all(staging, ec);
            fs::remove_all(aside.parent_path(), ec);
            return UnzipResult::WriteFailed;
        }
    }
    fs::rename(staging, dest, ec);
    if (ec) {
        // If the final rename fails, the old contents are moved back before cleanup.
        if (!aside.empty()) fs::rename(aside, dest, ec);
        fs::remove_all(staging, ec);
        if (!aside.empty()) fs::remove_all(aside.parent_path(), ec);
        return UnzipResult::WriteFailed;
    }
    // The aside folder is removed last, after the new contents are in place.
    if (!aside.empty()) fs::remove_all(aside.parent_path(), ec);
    return UnzipResult::Ok;
}

}  // namespace cloud
