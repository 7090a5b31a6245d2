/*
 * Works out the program's directories from in-code overrides, environment variables and the home
 * directory, in that order of preference. The data home roots the documents, edit-buffer and
 * resource folders; each of these is "" when the data home is "". Paths are only computed, and
 * folders are created only through ensureDirectory. The environment is read again on every call,
 * so a changed variable takes effect on the next call.
 */
#include "programs/Y3ApplicationPaths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include "platform/files/FileSystem.h"

namespace {

namespace fs = std::filesystem;

// Both overrides are set and read under one mutex; an empty string means not set.
std::mutex gOverrideMutex;
std::string gDataHomeOverride;
std::string gResourceOverride;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// $HOME wins even when it differs from the password database. The passwd entry is used only when
// HOME is unset or empty.
std::string homeDirectory() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return {};
}

std::string executableDirectory() {
    std::error_code ec;
    // /proc/self/exe names the running binary on Linux. Any read error gives "", and
    // bundleResourceDirectory then falls back to the relative "presets".
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

// A relative path taken from the current folder.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // On error the path is returned as given. lexically_normal folds "." and ".." without touching
    // the disk: "data/../x" run from /home/u becomes /home/u/x.
    return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

bool Y3ApplicationPaths::dataHomeIsRelocated() {
    {
        std::lock_guard lock(gOverrideMutex);
        if (!gDataHomeOverride.empty()) return true;
    }
    // The override is checked under the lock, and the environment only after the lock is released.
    return !environment("VELDRIN_DATA_HOME").empty();
}

std::string Y3ApplicationPaths::sharedContainerBase() {
    // When the data home is relocated, the containers sit inside the data home itself. A relative
    // $XDG_DATA_HOME is ignored, as the XDG rules require.
    if (dataHomeIsRelocated()) return dataHome();
    if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
    const std::string home = homeDirectory();
    return home.empty() ? std::string() : platform::joinPath(home, ".local/share");
}

void Y3ApplicationPaths::setDataHomeOverride(const std::string& path) {
    std::lock_guard lock(gOverrideMutex);
    gDataHomeOverride = path;
}

void Y3ApplicationPaths::setResourceDirectoryOverride(const std::string& path) {
    std::lock_guard lock(gOverrideMutex);
    gResourceOverride = path;
}

std::string Y3ApplicationPaths::dataHome() {
    {
        std::lock_guard lock(gOverrideMutex);
        // An in-code override is returned as given, without being made absolute, unlike
        // $VELDRIN_DATA_HOME below.
        if (!gDataHomeOverride.empty()) return gDataHomeOverride;
    }
    if (std::string v = environment("VELDRIN_DATA_HOME"); !v.empty()) return absolutePath(v);
    if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/')
        return platform::joinPath(xdg, "veldrin");
    const std::string home = homeDirectory();
    if (home.empty()) return {};
    return platform::joinPath(home, ".local/share/veldrin");
}

std::string Y3ApplicationPaths::hiddenDataDirectory() { return dataHome(); }

std::string Y3ApplicationPaths::documentsDirectory() {
    const std::string home = dataHome();
    return home.empty() ? std::string() : platform::joinPath(home, "Documents");
}

std::string Y3ApplicationPaths::editBufferDirectory() {
    const std::string home = dataHome();
    return home.empty() ? std::string() : platform::joinPath(home, "EditBuffer");
}

std::string Y3ApplicationPaths::hiddenResourceDirectory() {
    const std::string home = dataHome();
    return home.empty() ? std::string() : platform::joinPath(home, "Resource");
}

// With create, the folder is made only when nothing exists at the path. The path is returned
// either way, even when creation failed.
std::string Y3ApplicationPaths::editBufferDirectory(bool create) {
    std::string path = editBufferDirectory();
    if (create) ensureDirectory(path);
    return path;
}

std::string Y3ApplicationPaths::hiddenResourceDirectory(bool create) {
    std::string path = hiddenResourceDirectory();
    if (create) ensureDirectory(path);
    return path;
}

void Y3ApplicationPaths::ensureDirectory(const std::string& path) {
    if (path.empty()) return;
    auto& files = platform::LocalFileSystem::shared();
    // A plain file at the path blocks creation and stays as it is; the result of createDirectories
    // is discarded.
    if (!files.exists(path)) (void)files.createDirectories(path);
}

std::string Y3ApplicationPaths::bundleResourceDirectory() {
    {
        std::lock_guard lock(gOverrideMutex);
        if (!gResourceOverride.empty()) return gResourceOverride;
    }
    // An override or $VELDRIN_PRESETS_DIR is returned without checking that it exists.
    if (std::string v = environment("VELDRIN_PRESETS_DIR"); !v.empty()) return v;
    const std::string exeDir = executableDirectory();
    if (exeDir.empty()) return "presets";
    const std::string candidates[] = {
        platform::joinPath(exeDir, "presets"),
        platform::joinPath(exeDir, "../presets"),
        platform::joinPath(exeDir, "../share/veldrin/presets"),
    };
    auto& files = platform::LocalFileSystem::shared();
    // Candidates are tried in order, so a presets folder beside the binary wins over the
    // build-tree and installed ones.
    for (const std::string& candidate : candidates) {
        if (files.isDirectory(candidate)) return fs::path(candidate).lexically_normal().string();
    }
    // When none exists, the installed path is returned anyway, normalised:
    // /opt/v/bin/../share/veldrin/presets becomes /opt/v/share/veldrin/presets.
    return fs::path(candidates[2]).lexically_normal().string();
}
