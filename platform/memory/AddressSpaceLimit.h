#pragma once
// The process's address-space limit (ulimit -v), in words for a message that says why
// something could not be mapped or started.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// A note on the process's address-space limit when it has one ("" otherwise), to follow a
// reason: a thread's stack, a buffer, a JACK server's shared memory are all mapped within it,
// and any of them fails under a tight limit.
inline std::string AddressSpaceLimitNote() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "";
    char text[128];
    std::snprintf(text, sizeof text, "; this process's address space is limited to %llu MB (ulimit -v)",
                  static_cast<unsigned long long>(limit.rlim_cur >> 20));
    return text;
}

// Bytes the process can still map under its address-space limit, or nullopt when it has none
// (or the size in use cannot be read).
inline std::optional<uint64_t> AddressSpaceLeft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return std::nullopt;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read) return std::nullopt;
    const uint64_t used = uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
    return used < limit.rlim_cur ? uint64_t(limit.rlim_cur) - used : 0;
}

}  // namespace platform
