#pragma once
// Pages a fork shares with the child stay write-protected in this process until each is written
// again: the next write to every one of them is a page fault, even after the child has gone. A
// library that forks once the engine is made (the window system's bus start-up forks a helper
// when no session bus is running) leaves every buffer the engine touched at construction to fault
// again on the audio thread, the first time a program change clears it. After every fork this
// process makes, the pages it had written are made its own again on the forking thread.

#include <cstddef>

namespace platform {

// Makes every page of this process's private writable memory that is in memory its own again
// (the kernel copies or takes back what a fork shared; the contents stay as they are, and other
// threads may use the memory meanwhile). Pages never written stay unbacked; reservations larger
// than a gigabyte (a sanitizer's shadow) are left alone. Returns the bytes made private, or 0
// where the kernel cannot do this (before Linux 5.14).
std::size_t ReclaimPagesSharedByFork() noexcept;

// From now on, after every fork in this process, the forking thread calls
// ReclaimPagesSharedByFork() (once installed, stays). Idempotent.
void ReclaimPagesAfterEveryFork() noexcept;

}  // namespace platform
