#pragma once
// Small file helpers of the cloud client.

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

}  // namespace cloud
