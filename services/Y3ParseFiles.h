#pragma once
// Small file helpers of the cloud client.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace cloud {

// Writes bytes to a temporary file in the same folder, flushes it and renames it over `path`;
// false (and nothing changed at `path`) on any failure. The temporary is one of the program's own
// (".#<name>.XXXXXX", marked and locked while it is written, see platform::createOwnTemporaryFile),
// so only a write cut short leaves one, and the start-up sweep removes it.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// A complete copy of some bytes in a temporary file of the program's own beside `target`
// (".#<target's name>.XXXXXX"), flushed and held (locked and marked) until putInPlace renames it
// over `target`; dropped (removed) otherwise, at the latest when the object goes.
class HeldTemporary {
public:
    HeldTemporary(const std::filesystem::path& target, std::string_view bytes);
    ~HeldTemporary();
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

    // Whether the bytes are all in the temporary.
    bool written() const noexcept { return mFd >= 0; }
    const std::filesystem::path& path() const noexcept { return mPath; }
    // Unmarks the file and renames it to `target` (replacing what is there); false (and the
    // temporary removed) when that fails or nothing was written.
    bool putInPlace(const std::filesystem::path& target);

private:
    void drop();
    int mFd = -1;
    std::filesystem::path mPath;
};

// Whether the file system of `folder` has room for `bytes` more, with some to spare.
bool hasRoomFor(const std::filesystem::path& folder, std::size_t bytes);

}  // namespace cloud
