#pragma once
// A hook every thread the program starts runs first thing: the crash reporter sets it to give
// each thread an alternate signal stack, so a stack overflow there is still reported. Without a
// hook, threadStarted() does nothing.
//
// Some threads are started by a library that offers no start hook and call us first in a
// real-time callback (the system audio's stream thread), where the hook's work (mapping memory,
// registering a thread-exit handler) must not run. For those the owner of the stream prepares
// the thread's start on its own thread beforehand (PreparedThreadStart::prepare), and the
// library's thread only adopts what was prepared at its first call (adopt): one system call at
// most, no allocation, no mapping. The owner releases it once that thread has ended.

#include <atomic>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

using ThreadStartHook = void (*)();

// Sets the hook (any thread; threads started later run it).
void setThreadStartHook(ThreadStartHook hook) noexcept;
// Runs the hook on the calling thread: the first line of every thread function.
void threadStarted() noexcept;

// Why the system started no thread, in words: the error's text and, when the process has an
// address-space limit (each thread's stack is mapped within it), that limit ("Resource
// temporarily unavailable; this process's address space is limited to 87 MB (ulimit -v)").
std::string threadStartFailure(int error);

namespace detail {
// Tests: while not 0, startThread starts nothing and fails with this error.
void setThreadStartFailure(int error) noexcept;
int threadStartFailureSet() noexcept;
}  // namespace detail

// Starts `thread` running `body` (which calls threadStarted() first). False when no thread could
// be started (no memory for its stack or its state, too many threads): no exception leaves it,
// `thread` is left as it was, and `why` (when given) says why in words.
template <typename F>
bool startThread(std::thread& thread, F&& body, std::string* why = nullptr) {
    int error = detail::threadStartFailureSet();
    if (error == 0) {
        try {
            thread = std::thread(std::forward<F>(body));
            return true;
        } catch (const std::system_error& e) {
            error = e.code().value();
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        }
    }
    if (why != nullptr) *why = threadStartFailure(error);
    return false;
}

// The three steps of a prepared start.
struct PreparedStartHooks {
    // The owner's thread; may allocate. Returns what the started thread adopts (null: nothing).
    void* (*prepare)();
    // The started thread, once, before anything else: no allocation, no mapping, no lock.
    void (*adopt)(void* prepared);
    // The owner's thread, after the started thread has ended (or never adopted it).
    void (*release)(void* prepared);
};

// Sets the hooks (any thread; null: prepared starts do nothing). The hooks must outlive every
// PreparedThreadStart prepared with them.
void setPreparedStartHooks(const PreparedStartHooks* hooks) noexcept;

// One prepared start, for one thread a library starts.
class PreparedThreadStart {
public:
    PreparedThreadStart() = default;
    ~PreparedThreadStart() { release(); }
    PreparedThreadStart(const PreparedThreadStart&) = delete;
    PreparedThreadStart& operator=(const PreparedThreadStart&) = delete;

    // The owner, before the library's thread can call: runs the prepare hook (once until
    // release).
    void prepare();
    // The library's thread, at the top of every call: the first call takes what was prepared
    // and adopts it; every later call (or another thread's) costs one atomic load.
    void adopt() noexcept;
    // The owner, once the library's thread has ended: gives back what was prepared.
    void release();

private:
    const PreparedStartHooks* mHooks = nullptr;
    void* mPrepared = nullptr;
    std::atomic<void*> mPending{nullptr};  // what the first adopt() takes (null once taken)
};

}  // namespace platform
