/*
 * Breaks the copy-on-write sharing a fork leaves on this process's memory, so that later writes do
 * not fault. ReclaimPagesSharedByFork reads /proc/self/maps line by line through a fixed stack
 * buffer, picks the private read-write mappings of at most kLargestMapping bytes, and hands each
 * to ReclaimRange. ReclaimRange asks mincore which pages are resident and asks the kernel to
 * populate each run of resident pages for writing. ReclaimPagesAfterEveryFork registers the same
 * walk as a pthread_atfork handler, exactly once per process.
 */
#include "platform/audio/ForkedPages.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {

namespace {

// Mappings longer than this, 2^30 bytes or one gigabyte, are skipped whole.
constexpr std::uintptr_t kLargestMapping = std::uintptr_t(1) << 30;
// One mincore query covers this many pages, one residency byte each; at 4 KiB pages a chunk spans
// 16 MiB.
constexpr std::size_t kChunkPages = 4096;

// Makes the resident pages of [start, end) private, in runs. A mapping the kernel will not fill
// this way (device memory; any mapping on a kernel without the request) is passed over.
void ReclaimRange(std::uintptr_t start, std::uintptr_t end, std::size_t page, std::size_t* bytes) {
    std::array<unsigned char, kChunkPages> resident{};
    for (std::uintptr_t chunk = start; chunk < end;) {
        // A tail shorter than one page gives 0 pages and ends the range.
        const std::size_t pages = std::min<std::size_t>(kChunkPages, (end - chunk) / page);
        if (pages == 0) return;
        if (::mincore(reinterpret_cast<void*>(chunk), pages * page, resident.data()) != 0) return;  // gone meanwhile
        std::size_t i = 0;
        while (i < pages) {
            // Bit 0 of a mincore byte marks a resident page; non-resident pages are skipped, so
            // pages never written stay unbacked.
            if (!(resident[i] & 1)) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < pages && (resident[j] & 1)) ++j;
            void* run = reinterpret_cast<void*>(chunk + i * page);
            const std::size_t length = (j - i) * page;
            // One madvise per run of resident pages; only successful runs add to the byte count.
            // EINVAL abandons the rest of this mapping, while other errors skip only this run.
            if (::madvise(run, length, MADV_POPULATE_WRITE) == 0) *bytes += length;
            else if (errno == EINVAL) return;
            i = j;
        }
        chunk += pages * page;
    }
}

// One line of /proc/self/maps: "start-end perms offset dev inode [path]".
bool ParseLine(const char* line, std::uintptr_t* start, std::uintptr_t* end, const char** perms, const char** path) {
    char* rest = nullptr;
    *start = std::strtoull(line, &rest, 16);
    // Both addresses are hexadecimal; the line is rejected unless a '-' follows the start and a
    // space follows the end.
    if (rest == nullptr || *rest != '-') return false;
    *end = std::strtoull(rest + 1, &rest, 16);
    if (rest == nullptr || *rest != ' ') return false;
    *perms = rest + 1;
    // Callers index perms[0] through perms[3], so at least four characters are required.
    if (std::strlen(*perms) < 4) return false;
    const char* p = *perms;
    for (int field = 0; field < 5 && *p; ++field) {  // perms, offset, dev, inode
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    *path = p;
    return true;
}

// A plain void() wrapper, as pthread_atfork takes, which discards the byte count.
void ReclaimAfterFork() { ReclaimPagesSharedByFork(); }

}  // namespace

std::size_t ReclaimPagesSharedByFork() noexcept {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return 0;
    const std::size_t page = std::size_t(pageSize);
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t bytes = 0;
    // Read line by line through a fixed buffer (this runs right after a fork: no allocation).
    std::array<char, 8192> buffer{};
    std::size_t filled = 0;
    bool more = true;
    // Continues while the file may still have data or the buffer still holds unparsed bytes.
    while ((more || filled > 0)) {
        // Reads only while there is room, always keeping one byte free for the terminator written
        // below.
        if (more && filled < buffer.size() - 1) {
            const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - 1 - filled);
            if (n <= 0) more = false;
            else filled += std::size_t(n);
        }
        buffer[filled] = '\0';
        char* newline = static_cast<char*>(std::memchr(buffer.data(), '\n', filled));
        if (newline == nullptr) {
            // No newline seen yet and more can be read: read again before parsing.
            if (more && filled < buffer.size() - 1) continue;
            newline = buffer.data() + filled;  // the last line, or one longer than the buffer
        }
        *newline = '\0';
        std::uintptr_t start = 0, end = 0;
        const char* perms = nullptr;
        const char* path = nullptr;
        // Mappings pass only when readable, writable, private ('p' as the fourth permission
        // character), non-empty and no larger than kLargestMapping.
        if (ParseLine(buffer.data(), &start, &end, &perms, &path) && perms[0] == 'r' && perms[1] == 'w' &&
            perms[3] == 'p' && end > start && end - start <= kLargestMapping && std::strncmp(path, "/dev/", 5) != 0) {
            ReclaimRange(start, end, page, &bytes);
        }
        // Drops the parsed line and its newline. For example, with filled 100 and the newline at
        // offset 40, used is 41 and 59 bytes move to the front. The cap applies when the line
        // ended at the buffer's end rather than at a newline.
        const std::size_t used = std::min(filled, std::size_t(newline - buffer.data()) + 1);
        std::memmove(buffer.data(), buffer.data() + used, filled - used);
        filled -= used;
    }
    ::close(fd);
    return bytes;
}

void ReclaimPagesAfterEveryFork() noexcept {
    static std::once_flag once;
    // The second pthread_atfork slot is the parent handler, so the walk runs in the forking
    // process after each fork; call_once keeps repeated calls from registering it again.
    std::call_once(once, [] { ::pthread_atfork(nullptr, &ReclaimAfterFork, nullptr); });
}

}  // namespace platform
