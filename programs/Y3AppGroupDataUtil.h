#pragma once
// The program's private shared-data folder: the directory ".ivldrin.d" in the Documents
// directory, created with its parents whenever it is asked for. Files that other programs may
// pick up (the library copy, the popular-list caches) are copied here. Every operation takes a
// group identifier and ignores it. `directory` is one of our own fixed folder names; of an
// outside file name only its last path component is used. Main thread.

#include <filesystem>
#include <optional>
#include <string>

class Y3AppGroupDataUtil {
public:
    // The folder's name in the Documents directory.
    static constexpr const char* kFolderName = ".ivldrin.d";

    // Documents directory the folder lives in (empty: the platform default).
    static void setDocumentsDirectory(std::filesystem::path documents);
    static std::filesystem::path documentsDirectory();

    static std::optional<std::filesystem::path> URLForSharedContainerDirectoryWithGroupID(const std::string& group);
    static bool isValidSharedContainerWithGroupID(const std::string& group);
    static bool hasItemInSharedContainerWithGroupID(const std::string& group, const std::string& directory,
                                                    const std::string& fileName);
    // The item's path when it exists, otherwise "".
    static std::string pathForItemInSharedContainerWithGroupID(const std::string& group, const std::string& directory,
                                                               const std::string& fileName);
    // Copies `source` into root/directory, never replacing a file; logs and returns false on failure.
    static bool copyItemToSharedContainerWithGroupID(const std::string& group, const std::string& directory,
                                                     const std::filesystem::path& source);
    static bool moveItemToSharedContainerWithGroupID(const std::string& group, const std::filesystem::path& source);
    static bool removeItemInSharedContainerWithGroupID(const std::string& group, const std::string& directory,
                                                       const std::string& fileName);

private:
    static std::optional<std::filesystem::path> itemPath(const std::string& directory, const std::string& fileName);
};
