#include "app/CrashReporter.h"

#include "platform/foundation/ThreadStart.h"
#include "programs/Y3ApplicationPaths.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPathMax = 4096;

// Filled before any handler can run; the handler only reads them.
char gFolder[kPathMax];
char gVersion[128];
std::atomic<bool> gInstalled{false};
// The thread writing the report (0: none yet) and whether its report is complete.
std::atomic<long> gReportingThread{0};
std::atomic<bool> gReportWritten{false};
constexpr size_t kAltStackBytes = 64 * 1024;
char gAltStack[kAltStackBytes];

// The alternate signal stack of a thread the program started: mapped when the thread starts,
// given back when it ends.
struct ThreadAltStack {
    void* memory = nullptr;
    ~ThreadAltStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, kAltStackBytes);
    }
};
thread_local ThreadAltStack tAltStack;

// The alternate stack of a thread a library starts and first calls in a real-time callback: mapped
// on the stream owner's thread before the stream runs, only handed over (one sigaltstack call)
// on the callback thread, unmapped by the owner after that thread has ended.
void* mapAltStack() {
    void* memory = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void adoptAltStack(void* memory) {
    stack_t alt{};
    alt.ss_sp = memory;
    alt.ss_size = kAltStackBytes;
    ::sigaltstack(&alt, nullptr);  // on failure the thread runs on without reports of an overflow
}

void unmapAltStack(void* memory) { ::munmap(memory, kAltStackBytes); }

constexpr platform::PreparedStartHooks kPreparedAltStack{&mapAltStack, &adoptAltStack, &unmapAltStack};

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (segmentation fault)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGFPE: return "SIGFPE (arithmetic fault)";
        case SIGABRT: return "SIGABRT (abort)";
        default: return "fatal signal";
    }
}

// Appends text to buf at *n, never past cap - 1. Async-signal-safe.
void put(char* buf, size_t cap, size_t* n, const char* text) {
    while (*text != '\0' && *n + 1 < cap) buf[(*n)++] = *text++;
    buf[*n] = '\0';
}

void putNumber(char* buf, size_t cap, size_t* n, unsigned long long v) {
    char digits[24];
    int d = 0;
    do {
        digits[d++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0 && d < 24);
    char out[25];
    for (int i = 0; i < d; ++i) out[i] = digits[d - 1 - i];
    out[d] = '\0';
    put(buf, cap, n, out);
}

void writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t w = ::write(fd, text, length);
        if (w <= 0) return;
        text += w;
        length -= size_t(w);
    }
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
    // The first crashing thread writes the report. Another thread that crashes meanwhile waits
    // for it (the first one's default action then ends the process); the reporting thread
    // faulting again inside the handler goes straight to the default action.
    const long self = ::syscall(SYS_gettid);
    long none = 0;
    if (!gReportingThread.compare_exchange_strong(none, self)) {
        if (none != self) {
            const timespec pause{0, 10 * 1000 * 1000};
            for (int i = 0; i < 1000 && !gReportWritten.load(); ++i) ::nanosleep(&pause, nullptr);
        }
    } else {
        char path[kPathMax + 64];
        size_t n = 0;
        put(path, sizeof path, &n, gFolder);
        put(path, sizeof path, &n, "/crash-");
        putNumber(path, sizeof path, &n, static_cast<unsigned long long>(::time(nullptr)));
        put(path, sizeof path, &n, "-");
        putNumber(path, sizeof path, &n, static_cast<unsigned long long>(::getpid()));
        put(path, sizeof path, &n, ".txt");
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char head[512];
            size_t h = 0;
            put(head, sizeof head, &h, "veldrin crash report\nsignal: ");
            putNumber(head, sizeof head, &h, static_cast<unsigned long long>(sig));
            put(head, sizeof head, &h, " ");
            put(head, sizeof head, &h, signalName(sig));
            put(head, sizeof head, &h, "\naddress: 0x");
            // The fault address in hex.
            const unsigned long long addr =
                info != nullptr ? static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info->si_addr)) : 0;
            char hex[17];
            for (int i = 0; i < 16; ++i) hex[i] = "0123456789abcdef"[(addr >> (60 - 4 * i)) & 0xF];
            hex[16] = '\0';
            put(head, sizeof head, &h, hex);
            put(head, sizeof head, &h, "\nversion: ");
            put(head, sizeof head, &h, gVersion);
            put(head, sizeof head, &h, "\nbacktrace:\n");
            writeAll(fd, head, h);
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
        gReportWritten.store(true);
    }
    // The handler was installed to run once: the default action now ends the program.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

bool CrashReporter::install(const std::string& folder, const std::string& version) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || folder.size() + 1 > kPathMax) return false;
    std::memset(gFolder, 0, sizeof gFolder);
    std::memcpy(gFolder, folder.data(), folder.size());
    std::memset(gVersion, 0, sizeof gVersion);
    std::memcpy(gVersion, version.data(), std::min(version.size(), sizeof gVersion - 1));
    if (gInstalled.exchange(true)) return true;

    // The first backtrace loads what it needs; later ones, in the handler, allocate nothing.
    void* warm[2];
    (void)::backtrace(warm, 2);

    stack_t alt{};
    alt.ss_sp = gAltStack;
    alt.ss_size = sizeof gAltStack;
    ::sigaltstack(&alt, nullptr);  // a stack overflow can still be reported
    platform::setThreadStartHook(&CrashReporter::prepareThread);  // and so on every thread started
    platform::setPreparedStartHooks(&kPreparedAltStack);           // or prepared for

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
    return true;
}

void CrashReporter::prepareThread() {
    if (tAltStack.memory) return;
    void* memory = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;  // the thread runs on, without reports of an overflow
    stack_t alt{};
    alt.ss_sp = memory;
    alt.ss_size = kAltStackBytes;
    if (::sigaltstack(&alt, nullptr) != 0) {
        ::munmap(memory, kAltStackBytes);
        return;
    }
    tAltStack.memory = memory;
}

#ifndef VELDRIN_VERSION
#define VELDRIN_VERSION "0.0.0"
#endif
#ifndef VELDRIN_BUILD
#define VELDRIN_BUILD "1"
#endif

bool CrashReporter::installForProgram() { return install(defaultFolder(), VELDRIN_VERSION " (" VELDRIN_BUILD ")"); }

std::string CrashReporter::defaultFolder() { return Y3ApplicationPaths::dataHome() + "/" + kFolderName; }

bool CrashReporter::isInstalled() { return gInstalled.load(); }
