/*
 * Sends each log line to the installed sink or, when none is installed, to stderr, one line at a
 * time under one mutex.
 */
#include "programs/Y3Log.h"

#include <cstdio>
#include <mutex>

namespace y3log {
namespace {
std::mutex gMutex;
Sink gSink;
}  // namespace

void line(const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gSink) {
        // The sink runs under the non-recursive mutex, so a sink that logs would deadlock.
        gSink(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

Sink setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sink previous = std::move(gSink);
    gSink = std::move(sink);
    return previous;
}

}  // namespace y3log
