/*
 * Finds and manages the program's shared-data folder under the Documents directory and the files
 * kept in it. Every public operation first asks URLForSharedContainerDirectoryWithGroupID for the
 * root. That call creates the folder with its parents each time and gives nothing when the
 * Documents directory is empty or the folder cannot be made. The group argument is never read.
 * Item paths join the root, a folder name that isFixedFolderName accepts and the name returned by
 * safeLastComponent. The Documents directory is an in-code setting read under a mutex, else the
 * one from Y3ApplicationPaths.
 */
#include "programs/Y3AppGroupDataUtil.h"

#include "platform/files/FileSystem.h"
#include "programs/MarlowickAppGroupContainer.h"
#include "programs/ProgramLog.h"
#include "programs/Y3ApplicationPaths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// The in-code Documents setting, written and read only under gDocumentsMutex; empty means that
// Y3ApplicationPaths decides.
std::mutex gDocumentsMutex;
fs::path gDocuments;

// Accepts only a single plain name: "", ".", ".." and anything with a slash are refused. So "iY3"
// passes, while "a/b" or ".." make itemPath and the copy give no path.
bool isFixedFolderName(const std::string& directory) {
    return !directory.empty() && directory != "." && directory != ".." && directory.find('/') == std::string::npos;
}
}  // namespace

void Y3AppGroupDataUtil::setDocumentsDirectory(fs::path documents) {
    std::lock_guard<std::mutex> lock(gDocumentsMutex);
    gDocuments = std::move(documents);
}

fs::path Y3AppGroupDataUtil::documentsDirectory() {
    {
        std::lock_guard<std::mutex> lock(gDocumentsMutex);
        // The setting is copied out under the lock, and the lock is released before
        // Y3ApplicationPaths reads the environment.
        if (!gDocuments.empty()) return gDocuments;
    }
    // The program's own Documents directory, wherever the data home is.
    return fs::path(Y3ApplicationPaths::documentsDirectory());
}

std::optional<fs::path> Y3AppGroupDataUtil::URLForSharedContainerDirectoryWithGroupID(const std::string&) {
    const fs::path documents = documentsDirectory();
    if (documents.empty()) return std::nullopt;
    const fs::path root = documents / kFolderName;
    std::error_code ec;
    // Its error is not checked. The is_directory test below decides: an existing folder or a new
    // one passes, while a plain file of that name gives nothing.
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) return std::nullopt;
    return root;
}

bool Y3AppGroupDataUtil::isValidSharedContainerWithGroupID(const std::string& group) {
    return URLForSharedContainerDirectoryWithGroupID(group).has_value();
}

std::optional<fs::path> Y3AppGroupDataUtil::itemPath(const std::string& directory, const std::string& fileName) {
    const auto root = URLForSharedContainerDirectoryWithGroupID({});
    const std::string last = MarlowickAppGroupContainer::safeLastComponent(fileName);
    // All three must hold; a failure of any one gives no path rather than a path outside a valid
    // folder.
    if (!root || !isFixedFolderName(directory) || last.empty()) return std::nullopt;
    return *root / directory / last;
}

bool Y3AppGroupDataUtil::hasItemInSharedContainerWithGroupID(const std::string&, const std::string& directory,
                                                             const std::string& fileName) {
    const auto path = itemPath(directory, fileName);
    std::error_code ec;
    // An error from exists, such as a permission failure, counts as absent.
    return path && fs::exists(*path, ec);
}

std::string Y3AppGroupDataUtil::pathForItemInSharedContainerWithGroupID(const std::string& group,
                                                                        const std::string& directory,
                                                                        const std::string& fileName) {
    // The existence check runs first, so the dereference below follows a path that itemPath has
    // just produced.
    if (!hasItemInSharedContainerWithGroupID(group, directory, fileName)) return "";
    return itemPath(directory, fileName)->string();
}

bool Y3AppGroupDataUtil::copyItemToSharedContainerWithGroupID(const std::string&, const std::string& directory,
                                                              const fs::path& source) {
    const auto root = URLForSharedContainerDirectoryWithGroupID({});
    const std::string last = MarlowickAppGroupContainer::safeLastComponent(source.string());
    // Logs the same three lines as a failed copy, with an empty destination because none could be
    // built.
    if (!root || !isFixedFolderName(directory) || last.empty()) {
        programLogLine("error:no shared-data folder");
        programLogLine("fromURL:" + source.string());
        programLogLine("toURL:");
        return false;
    }
    const fs::path destinationDirectory = *root / directory;
    std::error_code ec;
    fs::create_directories(destinationDirectory, ec);
    // A failure here is only logged, and the copy is still attempted.
    if (ec) {
        programLogLine("error:" + ec.message());
        programLogLine("destdir:" + destinationDirectory.string());
    }
    const fs::path destination = destinationDirectory / last;
    // As every file of the program: the umask decides its mode; never over an existing file.
    const platform::FileStatus status = platform::copyToNewFile(source.string(), destination.string());
    const bool copied = status.ok();
    // Only a completed copy is marked as excluded from backup.
    if (copied) {
        MarlowickAppGroupContainer::markExcludedFromBackup(destination);
    } else {
        programLogLine("error:" + status.message());
        programLogLine("fromURL:" + source.string());
        programLogLine("toURL:" + destination.string());
    }
    return copied;
}

// Moves into the root itself: this operation has no folder argument.
bool Y3AppGroupDataUtil::moveItemToSharedContainerWithGroupID(const std::string&, const fs::path& source) {
    const auto root = URLForSharedContainerDirectoryWithGroupID({});
    const std::string last = MarlowickAppGroupContainer::safeLastComponent(source.string());
    if (!root || last.empty()) return false;
    const fs::path destination = *root / last;
    // A move never replaces a file: link the new name, then drop the old one.
    if (::link(source.c_str(), destination.c_str()) != 0) return false;
    // If the old name cannot be dropped, the new link is removed again. The file is then left
    // under its old name only, and false is returned.
    if (::unlink(source.c_str()) != 0) {
        ::unlink(destination.c_str());
        return false;
    }
    MarlowickAppGroupContainer::markExcludedFromBackup(destination);
    return true;
}

bool Y3AppGroupDataUtil::removeItemInSharedContainerWithGroupID(const std::string&, const std::string& directory,
                                                                const std::string& fileName) {
    const auto path = itemPath(directory, fileName);
    if (!path) return false;
    std::error_code ec;
    // fs::remove returns false when nothing was there, so removing a missing item gives false, as
    // does an error.
    return fs::remove(*path, ec) && !ec;
}
