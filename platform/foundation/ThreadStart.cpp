#include "platform/foundation/ThreadStart.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<ThreadStartHook> gHook{nullptr};
}

void setThreadStartHook(ThreadStartHook hook) noexcept { gHook.store(hook, std::memory_order_release); }

void threadStarted() noexcept {
    if (const ThreadStartHook hook = gHook.load(std::memory_order_acquire)) hook();
}

}  // namespace platform
