#pragma once
// Hand-off to the maker's sibling sound-module application: five resource files of ours are
// copied into the folder "iY3" of the shared-data folder (Y3AppGroupDataUtil), checked with
// SHA-256 against their source, and removed again, on requests that arrive as URLs of the
// sibling's scheme ("y3module://InstallSharedResource", "y3module://RemoveSharedResource").
// Every failure is one report through the error reporter (each at most once per run); the work
// runs on the background queue, one file after another, under a progress alert in the window.
//
// The program's window is above this layer: it hands in how alerts are shown (setAlertHooks).

#include "services/Y3ErrorReporter.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class Y3URLScheme {
public:
    static constexpr const char* kScheme = "y3module";
    static constexpr const char* kGroupIdentifier = "group.app.fenwox.y3module";
    static constexpr const char* kItemDirectory = "iY3";
    // In the order every operation visits them.
    static constexpr std::array<const char*, 5> kResourceFiles = {
        "y3module_expansion.dat", "preset_prog.bin", "preset_combi.bin", "preset_drumkit.bin", "preset_best.cards"};

    // Always false. An install or removal request of the sibling's scheme is queued on the
    // background queue (an install from the studio application then reopens it); any other URL
    // does nothing.
    static bool openURL(const std::string& url, const std::string& sourceApplication);
    // True when the URL is one of the sibling's scheme (what openURL takes).
    static bool isOwnURL(const std::string& url);

    static void installSharedResource();
    static void removeSharedResource();
    static void installSharedResourceFile(const std::string& name);
    static void removeSharedResourceFile(const std::string& name);
    // All five files are in "iY3".
    static bool isY3ResourceInstalled();
    // Whether the desktop has a handler for the sibling's / the studio's URL scheme.
    static bool isY3Installed();
    static bool isFenwoxInstalled();
    static bool launchFenwox();

    // Shows a progress alert (title, message, no buttons) over the key window / closes it. Both
    // hop to the main thread.
    static void popupAlert(const std::string& title, const std::string& message);
    static void closeAlert();

    // Equal SHA-256 digests (the lengths are not compared here).
    static bool isSameFile(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
    static bool isBlankFile(const std::vector<uint8_t>& data);
    static std::array<uint8_t, 32> sha256(const std::vector<uint8_t>& data);

    // ---- set by the program (and by tests) ----
    struct AlertHooks {
        std::function<void(const std::string& title, const std::string& message)> show;  // main thread
        std::function<void()> close;                                                   // main thread
    };
    static void setAlertHooks(AlertHooks hooks);
    // Where failures go; by default the error reporter, on the main thread.
    static void setErrorSink(std::function<void(Y3InternalErrorCode)> sink);
    // Folder of the resource sources (default: the program's resource directory).
    static void setResourceDirectory(std::filesystem::path directory);
    static std::filesystem::path resourceDirectory();
    // Folders searched for desktop entries (default: the XDG application folders).
    static void setApplicationDirectories(std::vector<std::filesystem::path> directories);
    // Whether a desktop entry in those folders handles the scheme.
    static bool hasSchemeHandler(const std::string& scheme);
};
