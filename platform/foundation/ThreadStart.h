#pragma once
// A hook every thread the program starts runs first thing: the crash reporter sets it to give
// each thread an alternate signal stack, so a stack overflow there is still reported. Without a
// hook, threadStarted() does nothing.

namespace platform {

using ThreadStartHook = void (*)();

// Sets the hook (any thread; threads started later run it).
void setThreadStartHook(ThreadStartHook hook) noexcept;
// Runs the hook on the calling thread: the first line of every thread function.
void threadStarted() noexcept;

}  // namespace platform
