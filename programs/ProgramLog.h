#pragma once
// The one logging function of the program files: one line on stderr per failure. Tests can
// capture the lines instead.

#include <functional>
#include <string>

// printf-style; writes the formatted text and a newline to stderr (or to the capture sink).
void programLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends every later line to sink instead of stderr; an empty function restores stderr.
// Main thread only, like everything that logs through it.
void setProgramLogSink(std::function<void(const std::string&)> sink);
