#pragma once
// The one logging function of the program store: one line on stderr per failure, a short fixed
// text with its arguments. Tests capture the lines instead. Used on the main thread and on the
// shared-container queue; lines never interleave.

#include <functional>
#include <string>

// printf-style; writes the formatted text and a newline to stderr (or to the capture sink).
void programLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a line already formatted.
void programLogLine(const std::string& text);

using ProgramLogSink = std::function<void(const std::string&)>;
// Sends every later line to sink instead of stderr (an empty function: stderr again); returns
// the previous sink.
ProgramLogSink setProgramLogSink(ProgramLogSink sink);
