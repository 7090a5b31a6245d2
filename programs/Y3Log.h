#pragma once
// One log line of the program-store layer: a short fixed text with its arguments already put in.
// Lines go to stderr; tests install a sink to see them. Main thread, or the shared-container
// queue; the sink is swapped only while nothing logs.

#include <functional>
#include <string>

namespace y3log {

using Sink = std::function<void(const std::string&)>;

void line(const std::string& text);
// Replaces the sink (null: stderr again); returns the previous one.
Sink setSink(Sink sink);

}  // namespace y3log
