#pragma once
// The process's address-space limit (ulimit -v), in words for a message that says why
// something could not be mapped or started.

#include <sys/resource.h>

#include <cstdio>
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

}  // namespace platform
