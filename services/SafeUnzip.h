#pragma once
// Unpacks a zip archive that came from the network into a folder, refusing anything that could
// reach outside it or exhaust the disk.
//
// The whole archive is checked before anything is written: an absolute path, a ".." or "."
// component, a backslash, a control character, an empty component, a symbolic link or other
// special entry, an encrypted entry, too many entries, too many bytes (declared) or a declared
// compression ratio beyond the limit refuses it. The entries are then written into a new staging
// folder beside the destination, through directory descriptors opened without following links,
// counting the bytes really inflated against the same limits; only a complete unpacking replaces
// the destination (a link planted at the destination is replaced, never followed). A refused or
// failed unpacking leaves the destination as it was and removes the staging folder.

#include <cstddef>
#include <cstdint>
#include <string>

namespace cloud {

struct UnzipLimits {
    std::size_t maxEntries = 1000;
    uint64_t maxTotalBytes = 64ull << 20;
    // Inflated size over compressed size, checked for entries larger than ratioFloorBytes.
    double maxRatio = 100.0;
    uint64_t ratioFloorBytes = 1ull << 20;
};

enum class UnzipResult {
    Ok,
    CannotOpen,
    TooManyEntries,
    UnsafeName,
    SpecialEntry,  // symbolic link, device, encrypted
    TooLarge,
    RatioTooHigh,
    Damaged,
    WriteFailed,
};

const char* describe(UnzipResult result);

// True when `name` is a relative path of plain components (what unzipSafely accepts).
bool isSafeArchivePath(const std::string& name);

UnzipResult unzipSafely(const std::string& archive, const std::string& destination,
                        const UnzipLimits& limits = UnzipLimits{});

}  // namespace cloud
