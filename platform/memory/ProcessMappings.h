#pragma once
// This process's memory mappings, as the kernel lists them in /proc/self/maps.

#include <cstdint>

namespace platform {

struct MappingInfo {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    int protection = 0;  // PROT_READ, PROT_WRITE and PROT_EXEC as the mapping has them
};

// The mapping that holds `address`; false when none does or the list cannot be read. Reads
// through a fixed buffer on the stack: no allocation, so it may run on an audio thread.
bool FindMapping(std::uintptr_t address, MappingInfo& mapping) noexcept;

}  // namespace platform
