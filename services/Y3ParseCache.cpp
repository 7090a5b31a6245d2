// Popular-list cache files of the cloud client.
//
// Layout (native little-endian, no header): int32 n, then n pairs of int32 (card, index). The
// reader trusts nothing in the file: a file shorter than its count, a negative count or a count
// beyond what the file can hold yields only the whole pairs actually present.

#include "services/Y3Parse.h"
#include "services/Y3ParseFiles.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

constexpr const char* kProgramCacheName = "popular.program";
constexpr const char* kCombinationCacheName = "popular.combination";

int32_t readInt32LE(const uint8_t* p) {
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

void appendInt32LE(std::string& out, int32_t value) {
    uint32_t v;
    std::memcpy(&v, &value, sizeof v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

void Y3Parse::loadPopularCache(const std::filesystem::path& directory) {
    loadPopularSound(directory, true);
    loadPopularSound(directory, false);
}

void Y3Parse::loadPopularSound(const std::filesystem::path& directory, bool isProgram) {
    if (directory.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const std::filesystem::path path = directory / (isProgram ? kProgramCacheName : kCombinationCacheName);
    if (!std::filesystem::is_regular_file(path, ec)) return;

    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::vector<PopularPair> pairs;
    if (bytes.size() >= 4) {
        const int32_t count = readInt32LE(bytes.data());
        const std::size_t available = (bytes.size() - 4) / 8;
        const std::size_t n = count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), available) : 0;
        pairs.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const uint8_t* p = bytes.data() + 4 + 8 * i;
            pairs.emplace_back(readInt32LE(p), readInt32LE(p + 4));
        }
    }
    (isProgram ? mPrograms : mCombinations) = std::move(pairs);
}

void Y3Parse::save(bool isProgram) {
    if (mPaths.cacheDirectory.empty()) return;
    const std::vector<PopularPair>& list = isProgram ? mPrograms : mCombinations;
    std::string bytes;
    bytes.reserve(4 + 8 * list.size());
    appendInt32LE(bytes, static_cast<int32_t>(list.size()));
    for (const PopularPair& p : list) {
        appendInt32LE(bytes, p.first);
        appendInt32LE(bytes, p.second);
    }
    const char* name = isProgram ? kProgramCacheName : kCombinationCacheName;
    std::error_code ec;
    std::filesystem::create_directories(mPaths.cacheDirectory, ec);
    const std::filesystem::path path = mPaths.cacheDirectory / name;
    if (!cloud::writeFileAtomically(path, bytes)) return;  // silent: the earlier file stays

    if (mPaths.sharedDirectory.empty()) return;
    std::filesystem::create_directories(mPaths.sharedDirectory, ec);
    // Staged beside the earlier copy, which is replaced only by a complete one.
    if (!cloud::writeFileAtomically(mPaths.sharedDirectory / name, bytes)) {
        std::fprintf(stderr, "veldrin: could not copy %s into %s\n", name, mPaths.sharedDirectory.c_str());
    }
}
