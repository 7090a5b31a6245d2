#pragma once
// Small file helpers of the cloud client.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace cloud {

// Writes bytes to a temporary file in the same folder (".<name>.XXXXXX"), flushes it and renames
// it over `path`; false (and nothing changed at `path`) on any failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// A new empty temporary file in `folder` named "<stem>XXXXXX"; empty path on failure.
std::filesystem::path makeTemporaryFile(const std::filesystem::path& folder, const std::string& stem,
                                        std::string_view bytes);

// Whether the file system of `folder` has room for `bytes` more, with some to spare.
bool hasRoomFor(const std::filesystem::path& folder, std::size_t bytes);

}  // namespace cloud
