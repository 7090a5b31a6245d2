#pragma once
// The crash-report kit: on a fatal signal (segmentation fault, bus error, illegal instruction,
// floating-point trap, abort) a short text report is written into a folder of the data home:
// the signal, the program's version and a backtrace. The handler uses only async-signal-safe
// calls (open, write, close, the preloaded backtrace functions), shows nothing, and then lets the
// signal end the program as it would have. Reports are named crash-<seconds>-<pid>.txt.
//
// Every thread the program starts gets an alternate signal stack (prepareThread, run through the
// platform's thread-start hook), so a stack overflow on any of them is reported; when two threads
// crash at once, the second waits while the first writes the one report. A thread a library starts
// and first calls in a real-time callback gets one through the platform's prepared start: the
// stack is mapped beforehand on the stream owner's thread and the callback thread only installs
// it (no allocation, no mapping there).

#include <string>

class CrashReporter {
public:
    // Installs the handlers (once per process; later calls change the folder and version).
    // False when the folder cannot be made; the program then runs without crash reports.
    static bool install(const std::string& folder, const std::string& version);
    // install() into defaultFolder() with the program's version.
    static bool installForProgram();
    // The folder of the data home the program uses: <data home>/crash-reports.
    static constexpr const char* kFolderName = "crash-reports";
    static std::string defaultFolder();
    static bool isInstalled();
    // Gives the calling thread its own alternate signal stack (once; freed when the thread
    // ends). Installed as the platform's thread-start hook by install().
    static void prepareThread();
};
