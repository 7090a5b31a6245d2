/*
 * Finds the mapping that holds an address by reading /proc/self/maps with raw open and read into a
 * stack buffer and parsing it one character at a time, so nothing is allocated. The parse state
 * (the field, the column and the partial values) lives outside the read loop, so a line split
 * across two reads still parses. Reading stops at the first match.
 */
#include "platform/memory/ProcessMappings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

bool FindMapping(std::uintptr_t address, MappingInfo& mapping) noexcept {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Each line: "start-end perms offset device inode path", the addresses in hexadecimal.
    char buffer[1024];
    std::uintptr_t start = 0, end = 0;
    int protection = 0;
    int field = 0;   // 0: start, 1: end, 2: the permissions, 3: the rest of the line
    int column = 0;  // within the permissions
    bool found = false;
    for (ssize_t n; !found && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                // The end address is exclusive: on a line "7f00-7f10 ...", 0x7f0f matches and
                // 0x7f10 does not.
                if (start <= address && address < end) {
                    mapping = {start, end, protection};
                    found = true;
                    break;
                }
                start = end = 0;
                protection = 0;
                field = column = 0;
            } else if (field < 2) {
                // Only lowercase hex is accepted, as the kernel writes it. The first non-digit
                // ends the field ('-' after start, ' ' after end), so "7f00-7f10 rw-p" gives start
                // 0x7f00 and end 0x7f10.
                const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
                std::uintptr_t& value = field == 0 ? start : end;
                if (digit >= 0) value = (value << 4) | std::uintptr_t(digit);
                else ++field;
            } else if (field == 2) {
                if (c == ' ') {
                    field = 3;
                    continue;
                }
                // The columns read "rwxp"; a '-' leaves its bit clear, so "r-xp" gives PROT_READ |
                // PROT_EXEC.
                if (column == 0 && c == 'r') protection |= PROT_READ;
                if (column == 1 && c == 'w') protection |= PROT_WRITE;
                if (column == 2 && c == 'x') protection |= PROT_EXEC;
                ++column;
            }
        }
    }
    ::close(fd);
    return found;
}

}  // namespace platform
