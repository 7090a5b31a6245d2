/*
 * Maps an app-group name to a folder under a base directory and offers guarded path building,
 * copying, reading, removal and backup exclusion for items in its subfolders. The base is a
 * process-wide override set with setBaseDirectory, else the shared-container base. rooturl creates
 * the group folder on each call, and every item operation goes through directoryPath or filePath,
 * which give empty text when any name is unusable. Copying and reading go through the platform
 * file layer, bounded by kMaxItemBytes.
 */
#include "programs/MarlowickAppGroupContainer.h"

#include "platform/files/FileSystem.h"
#include "programs/ProgramLog.h"
#include "programs/Y3ApplicationPaths.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Guards gBaseOverride across threads; an empty path means no override is set.
std::mutex gBaseMutex;
fs::path gBaseOverride;

constexpr const char* kExcludedAttribute = "user.veldrin.excluded_from_backup";

// The same test serves group ids, directory names and last components, so none of them can step
// outside its parent.
bool isUsableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

void MarlowickAppGroupContainer::setBaseDirectory(fs::path base) {
    std::lock_guard<std::mutex> lock(gBaseMutex);
    gBaseOverride = std::move(base);
}

// The override is copied under the lock; the fallback is read after releasing it, since it doesn't
// touch the override.
fs::path MarlowickAppGroupContainer::baseDirectory() {
    {
        std::lock_guard<std::mutex> lock(gBaseMutex);
        if (!gBaseOverride.empty()) return gBaseOverride;
    }
    return fs::path(Y3ApplicationPaths::sharedContainerBase());
}

// Trailing slashes go first, so "dir/file/" gives "file"; "/a/b.txt" gives "b.txt", while "/" and
// "a/.." give "".
std::string MarlowickAppGroupContainer::safeLastComponent(const std::string& name) {
    std::string last = name;
    while (!last.empty() && last.back() == '/') last.pop_back();
    const std::size_t slash = last.rfind('/');
    if (slash != std::string::npos) last = last.substr(slash + 1);
    return isUsableName(last) ? last : std::string();
}

// The result of create_directories is not checked itself, only whether a directory stands there
// afterwards, so an existing folder passes too.
std::optional<fs::path> MarlowickAppGroupContainer::rooturl() const {
    if (!isUsableName(mGroupName)) return std::nullopt;
    const fs::path base = baseDirectory();
    if (base.empty()) return std::nullopt;
    const fs::path root = base / mGroupName;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) return std::nullopt;
    return root;
}

std::string MarlowickAppGroupContainer::rootdir() const {
    const auto root = rooturl();
    return root ? root->string() : std::string();
}

// Only builds the path; copyItem is what creates the directory.
std::string MarlowickAppGroupContainer::directoryPath(const std::string& directory) const {
    const auto root = rooturl();
    if (!root || !isUsableName(directory)) return {};
    return (*root / directory).string();
}

std::string MarlowickAppGroupContainer::filePath(const std::string& directory, const std::string& name) const {
    const std::string dir = directoryPath(directory);
    const std::string last = safeLastComponent(name);
    if (dir.empty() || last.empty()) return {};
    return (fs::path(dir) / last).string();
}

bool MarlowickAppGroupContainer::hasItem(const std::string& directory, const std::string& name) const {
    const std::string path = filePath(directory, name);
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// The mark is attempted even when the copy fails, so an existing target gets marked again;
// installSharedResourceFile relies on this to re-mark a sound marker.
bool MarlowickAppGroupContainer::copyItem(const std::string& directory, const std::string& sourcePath) const {
    const std::string dir = directoryPath(directory);
    const std::string last = safeLastComponent(sourcePath);
    if (dir.empty() || last.empty()) return false;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir, ec)) return false;
    }
    const fs::path target = fs::path(dir) / last;
    // Never over an existing target; made as every file of the program is (the umask decides its
    // mode, not the source's), and complete before it appears under its name.
    const bool copied = platform::copyToNewFile(sourcePath, target.string(), kMaxItemBytes).ok();
    const bool marked = markExcludedFromBackup(target);
    return copied && marked;
}

// fs::remove deletes a file, a link itself or an empty directory; a missing path returns false, so
// it counts as failure.
bool MarlowickAppGroupContainer::removeItem(const std::string& directory, const std::string& name) const {
    const std::string path = filePath(directory, name);
    if (path.empty()) return false;
    std::error_code ec;
    return fs::remove(path, ec) && !ec;
}

bool MarlowickAppGroupContainer::excludeFromBackup(const std::string& directory, const std::string& name) const {
    const std::string path = filePath(directory, name);
    return !path.empty() && markExcludedFromBackup(path);
}

// Only EINVAL, EISDIR and EFBIG set odd and log; any other failure, such as a missing file, leaves
// bytes empty and odd false, and logs nothing.
MarlowickAppGroupContainer::ItemContent MarlowickAppGroupContainer::readItem(const std::string& path,
                                                                           const std::string& label) {
    ItemContent content;
    platform::FileData data = platform::LocalFileSystem::shared().readFile(path, kMaxItemBytes);
    if (data.status.ok()) {
        content.bytes = std::move(data.bytes);
    } else if (data.status.error == EINVAL || data.status.error == EISDIR) {
        content.odd = true;
        programLog("skipped %s:not a regular file", label.c_str());
    } else if (data.status.error == EFBIG) {
        content.odd = true;
        programLog("skipped %s:longer than %zu bytes", label.c_str(), kMaxItemBytes);
    }
    return content;
}

// The attribute's value is one byte, '1'; flags 0 creates or replaces it. Errors other than "not
// supported", such as a permission error, give false.
bool MarlowickAppGroupContainer::markExcludedFromBackup(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    const char value = '1';
    if (::setxattr(path.c_str(), kExcludedAttribute, &value, 1, 0) == 0) return true;
    // File systems without user attributes (tmpfs on older kernels, some network mounts).
    return errno == ENOTSUP || errno == EOPNOTSUPP;
}
