/*
 * Formats log lines and hands each one either to the installed sink or to stderr. One mutex guards
 * both the sink and every write, so replacing the sink and writing a line never overlap.
 */
#include "programs/ProgramLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
std::mutex gMutex;
ProgramLogSink gSink;
}  // namespace

void programLogLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gSink) {
        gSink(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void programLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This first call only measures, and it works on a copy because it consumes the argument list
    // that the second call still needs. A failed or empty format (length 0 or below) logs an empty
    // line.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        line.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    programLogLine(line);
}

ProgramLogSink setProgramLogSink(ProgramLogSink sink) {
    std::lock_guard<std::mutex> lock(gMutex);
    ProgramLogSink previous = std::move(gSink);
    gSink = std::move(sink);
    return previous;
}
