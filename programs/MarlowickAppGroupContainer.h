#pragma once
// File access to the container that the program shares with other programs of one app group.
//
// On Linux the container of a group is the folder named by the group id under
// Y3ApplicationPaths::sharedContainerBase() (beside the data home, or inside a relocated one);
// start-up and tests can set the base with setBaseDirectory.
// A group id that is empty, ".", ".." or holds a "/" has no container, nor has one whose folder
// cannot be created: rootdir() is then empty and every item operation fails.
//
// Item paths are root/directory/name, where only the last path component of `name` is used, so
// an outside name never leaves its directory. `directory` is one of our own fixed folder names.
//
// Other programs write into a shared container too: what is read back from one (readItem) is
// read as the bank reads its program files, a regular file of bounded length opened without
// waiting; a FIFO, a device, a link to either or an overlong file is reported and left alone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class MarlowickAppGroupContainer {
public:
    // The app group the program shares with the studio application.
    static constexpr const char* kSharedGroupName = "group.veldrin.shared";
    // Longest file read back from a container: the largest file handed over (the sibling
    // hand-off's sound sets, at most a few hundred bytes as shipped) with a wide margin.
    static constexpr std::size_t kMaxItemBytes = 1u << 20;

    // What readItem found: the bytes of a regular file, or why there are none. `odd` is set for
    // something that is not ours to read or replace (not a regular file, or longer than
    // kMaxItemBytes); it has been reported in one line.
    struct ItemContent {
        std::optional<std::vector<uint8_t>> bytes;
        bool odd = false;
    };

    explicit MarlowickAppGroupContainer(std::string groupName) : mGroupName(std::move(groupName)) {}
    static MarlowickAppGroupContainer containerForName(const std::string& groupName) {
        return MarlowickAppGroupContainer(groupName);
    }
    static MarlowickAppGroupContainer sharedContainer() { return MarlowickAppGroupContainer(kSharedGroupName); }

    // Base under which group containers live (empty: the platform's data directory).
    static void setBaseDirectory(std::filesystem::path base);
    static std::filesystem::path baseDirectory();

    const std::string& group() const noexcept { return mGroupName; }
    const std::string& groupName() const noexcept { return mGroupName; }
    void setGroupName(std::string name) { mGroupName = std::move(name); }

    // The container folder (created when missing), or none when there is no container.
    std::optional<std::filesystem::path> rooturl() const;
    std::string rootdir() const;

    // Empty when there is no container or `name` has no usable last component.
    std::string directoryPath(const std::string& directory) const;
    std::string filePath(const std::string& directory, const std::string& name) const;

    bool hasItem(const std::string& directory, const std::string& name) const;
    // Copies `sourcePath` into root/directory (never replacing a file) and marks the item
    // excluded from backup either way; true only when both succeeded.
    bool copyItem(const std::string& directory, const std::string& sourcePath) const;
    bool removeItem(const std::string& directory, const std::string& name) const;
    bool excludeFromBackup(const std::string& directory, const std::string& name) const;

    // Marks a file excluded from backup: an extended attribute where the file system has them,
    // a successful no-op where it has none; false when the file is missing.
    static bool markExcludedFromBackup(const std::filesystem::path& path);
    // The last path component of `name` when it is a usable file name, else empty.
    static std::string safeLastComponent(const std::string& name);
    // Reads a file of a container (or a source to compare it with): never waits on a FIFO, never
    // reads a device or more than kMaxItemBytes and one byte. An odd item is reported with the
    // line "skipped <label>:<why>".
    static ItemContent readItem(const std::string& path, const std::string& label);

private:
    std::string mGroupName;
};
