#pragma once
// Memory that a fork leaves out of the child.
//
// fork() shares every private page of the process with the child and write-protects it in both:
// the next write to each such page in this process is a page fault (the kernel copies the page,
// or takes it back once the child has gone), however briefly the child lives. A library that
// forks a helper while the synth plays (the window system's bus start-up forks one when no
// session bus runs) would leave every page the render thread writes to fault again on the audio
// thread; a fork taking place while the render thread writes a page stalls the thread until the
// whole address space has been copied.
//
// What the audio thread writes is therefore kept in mappings that fork() and clone() do not copy
// into the child (MADV_WIPEONFORK: the child sees zero-filled pages; before Linux 4.14,
// MADV_DONTFORK: the child has no pages there):
//   - everything allocated with operator new while a ForkExcludedScope lives on the
//     constructing thread: the engine and its host, the environment around it, the audio
//     output and its buffers, the sample-rate converter (with the converter library's own
//     malloc'd filters and buffers, whose allocation calls are routed here), the output meter,
//     the main run loop with its real-time ring, and the JACK MIDI driver's ring;
//   - the render thread's stack below the frame that enters the render path
//     (RunOnForkExcludedStack).
// The parent's pages there are never shared, so no fork (fork(), a double fork, _Fork, a raw
// clone) makes them fault, and the fork copies none of it.
//
// What stays in the fork, and what it costs: the top of each thread's stack (the thread's
// descriptor and its thread-local storage, which the child's C library walks; the kernel writes
// the thread's restartable-sequence record there when it preempts the thread), the frames a
// library's thread keeps above the point where it calls into the render path, memory that other
// libraries malloc for themselves (the audio and MIDI libraries' client state) and static data.
// A thread's stack is put back into forks when the thread ends (the C library keeps it for a
// later thread, which may fork). As measured (Release build, a chord and a note with a mapped
// controller every 250 ms, playing at 48 kHz through the JACK client and its rate converter, a
// fork from the main thread): the audio thread takes 2 page faults after the fork (the
// restartable-sequence record, and the page of the JACK library's own frames above the render
// path), against 47-48 while the converter's library buffers, the run loop, the environment and
// the meter were still shared, and none in the following seconds while notes and controllers
// keep coming. A render thread that enters the render path as the audio output's callback does,
// with no library's frames above it, takes 1, and no program change after a fork costs it any.
// Under the race detector nothing is left out: it keeps a record of every byte, which forks share
// anyway.
//
// The children of this process never touch that memory: they are helpers started with
// posix_spawn (which shares the address space until it execs) or a library's fork that execs or
// exits. A child that read the render path's memory would find zeros, or no pages at all.
//
// Address space: a scope's memory is mapped in chunks as it is handed out (the first of 64 KiB,
// each later one as large as the scope's memory so far, up to 4 MiB, or larger for a larger
// block), and what a scope has not handed out when it ends is unmapped, so the program reserves
// about what it uses (a process's address-space limit counts every mapping, and a JACK client
// maps its server's shared memory within it). Chunks are only mapped while constructing, on the
// constructing thread, never by the render path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

// While one lives on a thread, operator new on that thread takes its memory from a region of
// its own that forks leave out (in programs that route operator new through
// AllocateForkExcluded: the synth program and the test binaries). Its pages are backed as they
// are handed out, so nothing allocated here faults on first use. The region grows in chunks as
// it is used, while the scope is open; its unused end is given back when the scope ends, and the
// rest when the last of its allocations is freed (from any thread). Scopes nest; the innermost is
// used. Made and ended on the same thread.
class ForkExcludedScope {
public:
    ForkExcludedScope() noexcept;
    ~ForkExcludedScope();
    ForkExcludedScope(const ForkExcludedScope&) = delete;
    ForkExcludedScope& operator=(const ForkExcludedScope&) = delete;

    // False when no region could be made (the kernel refused to keep memory out of forks; said
    // once on standard error): allocations then come from the ordinary heap.
    bool active() const noexcept { return mRegion >= 0; }

private:
    int mRegion;
    int mOuter;
};

// An object made with operator new inside a ForkExcludedScope: the object and every allocation
// its construction makes (a host with its engine, queues and buffers) live out of forks.
template <typename T, typename... Args>
std::unique_ptr<T> MakeForkExcluded(Args&&... args) {
    ForkExcludedScope scope;
    return std::make_unique<T>(std::forward<Args>(args)...);
}

// A base for a class whose objects the render thread writes (an audio output with the buffers it
// holds by value): `new` places the object out of forks (not what its constructor allocates).
struct ForkExcludedObject {
    static void* operator new(std::size_t size) {
        ForkExcludedScope scope;
        return ::operator new(size);
    }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
};

// For the program's operator new and delete. Memory from the current thread's innermost scope,
// or nullptr when no scope is open (or no more memory can be mapped for it): the caller then
// uses malloc.
void* AllocateForkExcluded(std::size_t size, std::size_t alignment) noexcept;
// True when `p` came from AllocateForkExcluded (and is now released); false for any other
// pointer, which the caller frees as usual.
bool ReleaseForkExcluded(void* p) noexcept;
// True when `p` points into memory that AllocateForkExcluded handed out (any thread).
bool IsForkExcluded(const void* p) noexcept;

// The bodies of a replaced global operator new and delete (the program's, and the test
// binaries' allocation guard): the current thread's region while a scope is open, else malloc
// (aligned_alloc beyond the standard alignment); std::bad_alloc when there is no memory.
void* OperatorNew(std::size_t size, std::size_t alignment);
void OperatorDelete(void* p) noexcept;

// Marks [data, data + bytes) (page-aligned) to be left out of every later fork; false when the
// kernel refuses both ways. Under AddressSanitizer the range's shadow is left out as well.
bool ExcludeFromForks(void* data, std::size_t bytes) noexcept;

namespace detail {
// Address space mapped for scopes' memory at this moment, in bytes.
std::size_t ReservedBytes() noexcept;

// The system call that marks memory (madvise); tests put a refusing one in its place.
using AdviseFunction = int (*)(void*, std::size_t, int);
void SetAdviseFunction(AdviseFunction advise) noexcept;

// This thread's stack below the returned address is left out of forks (set up on the thread's
// first call); 0 when it could not be.
std::uintptr_t ForkExcludedStackTop() noexcept;
}  // namespace detail

// Runs f() (on the calling thread) with all its frames on the part of this thread's stack that
// forks leave out: the audio callback enters the render path through this. The first call on a
// thread marks the stack below the calling frame's page (one system call, no allocation); each
// call then moves the stack pointer down to that boundary before calling f.
template <typename F>
[[gnu::noinline]] void RunOnForkExcludedStack(F&& f) {
    constexpr std::uintptr_t kLargestStep = 256 * 1024;  // a call from elsewhere than the usual entry
    const std::uintptr_t top = detail::ForkExcludedStackTop();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::size_t step = (top != 0 && here > top && here - top <= kLargestStep) ? here - top : 0;
    void* below = __builtin_alloca(step);
    asm volatile("" : : "r"(below) : "memory");  // keeps the step
    f();
}

}  // namespace platform
