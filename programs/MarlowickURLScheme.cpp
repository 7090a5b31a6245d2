/*
 * Installs, checks and removes the marker files in the shared container, and records in user
 * defaults that the installation was declined. num2FileName turns a number into a marker name.
 * installSharedResourceFile copies a marker from the resource directory when it is absent.
 * Otherwise it reads the installed copy and the source, re-marks a matching copy, or removes a
 * differing one and logs why. launchFenwox spawns xdg-open with the studio URL and waits for it to
 * exit.
 */
#include "programs/MarlowickURLScheme.h"

#include "platform/foundation/UserDefaults.h"
#include "programs/MarlowickAppGroupContainer.h"
#include "programs/ProgramLog.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// Guards gResourceDirectory; while it is empty, every install logs "no exist".
std::mutex gResourceMutex;
fs::path gResourceDirectory;

constexpr const char* kNoThanksKey = "MarlowickNoThanks";

}  // namespace

void MarlowickURLScheme::setResourceDirectory(fs::path directory) {
    std::lock_guard<std::mutex> lock(gResourceMutex);
    gResourceDirectory = std::move(directory);
}

fs::path MarlowickURLScheme::resourceDirectory() {
    std::lock_guard<std::mutex> lock(gResourceMutex);
    return gResourceDirectory;
}

std::optional<std::string> MarlowickURLScheme::num2FileName(int32_t number) {
    switch (number) {
        case 0: return std::string("programSetRev1");
        case 1: return std::string("programSetRev2");
        case 2: return std::string("appInstalled");
        default: return std::nullopt;
    }
}

void MarlowickURLScheme::installSharedResource(int32_t number) {
    if (const auto name = num2FileName(number)) installSharedResourceFile(*name);
}

// Each outcome is logged except a sound or odd existing marker; exceptions end in the catch, so
// none reach the caller.
void MarlowickURLScheme::installSharedResourceFile(const std::string& name) {
    try {
        const MarlowickAppGroupContainer container = MarlowickAppGroupContainer::sharedContainer();
        const std::string last = MarlowickAppGroupContainer::safeLastComponent(name);
        const fs::path resources = resourceDirectory();
        std::error_code ec;
        if (last.empty() || resources.empty() || !fs::is_regular_file(resources / last, ec)) {
            programLogLine("Error:no exist:" + name);
            return;
        }
        const fs::path source = resources / last;
        // Success is judged by hasItem rather than copyItem's return, so a copied file whose
        // backup mark failed is not reported.
        if (!container.hasItem(kItemDirectory, last)) {
            container.copyItem(kItemDirectory, source.string());
            if (!container.hasItem(kItemDirectory, last)) programLogLine("Error:copy error:" + name);
            return;
        }
        // Something that is not a file of ours (a FIFO, a link to a device, an overlong file) is
        // reported and left where it is: it is neither read nor replaced.
        const MarlowickAppGroupContainer::ItemContent content = MarlowickAppGroupContainer::readItem(
            container.filePath(kItemDirectory, last), std::string(kItemDirectory) + "/" + last);
        if (content.odd) return;
        const auto sourceBytes = MarlowickAppGroupContainer::readItem(source.string(), source.string()).bytes;
        const auto& installedBytes = content.bytes;
        // A failed read on either side leaves an empty optional and falls through to removal, just
        // like differing bytes.
        if (sourceBytes && installedBytes && isSameFile(*sourceBytes, *installedBytes)) {
            // Sound: the copy leaves the existing file alone and marks it excluded again.
            container.copyItem(kItemDirectory, source.string());
            return;
        }
        // The broken copy is removed now and copied again only at the next install. The checks run
        // in order: empty, size unlike the source's (0 when the source was unreadable), all zero
        // bytes, else differing content. Example: a 40-byte all-zero copy beside a 40-byte source
        // logs "copy bad".
        container.removeItem(kItemDirectory, last);
        programLogLine("Error:dummy file broken:" + name);
        const std::vector<uint8_t> installed = installedBytes.value_or(std::vector<uint8_t>());
        const std::size_t sourceSize = sourceBytes ? sourceBytes->size() : 0;
        if (installed.empty()) {
            programLogLine("Error:copy but 0:" + name);
        } else if (installed.size() != sourceSize) {
            programLogLine("Error:copy failure:" + name);
        } else if (isBlankFile(installed)) {
            programLogLine("Error:copy bad:" + name);
        } else {
            programLogLine("Error:copy but difference:" + name);
        }
    } catch (...) {
        programLogLine("Error:copy error!?:" + name);
    }
}

// Unlike removeSharedResourceFile, exceptions are swallowed without a log, and removeItem's result
// is ignored.
void MarlowickURLScheme::removeSharedResource(int32_t number) {
    const auto name = num2FileName(number);
    if (!name) return;
    try {
        MarlowickAppGroupContainer::sharedContainer().removeItem(kItemDirectory, *name);
    } catch (...) {
    }
}

void MarlowickURLScheme::removeSharedResourceFile(const std::string& name) {
    try {
        MarlowickAppGroupContainer::sharedContainer().removeItem(kItemDirectory, name);
    } catch (...) {
        programLogLine("Error:delete error!?:" + name);
    }
}

bool MarlowickURLScheme::isSharedResourceInstalled(int32_t number) {
    const auto name = num2FileName(number);
    return name && MarlowickAppGroupContainer::sharedContainer().hasItem(kItemDirectory, *name);
}

bool MarlowickURLScheme::launchFenwox() {
    // The URL is a fixed text of ours; it is passed as one argument, never through a shell.
    char opener[] = "xdg-open";
    char url[] = "fenwox://";
    char* argv[] = {opener, url, nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for xdg-open and passes the current environment; nonzero means it
    // could not start.
    if (::posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Blocks until xdg-open exits; true only for a normal exit with status 0, so a signal or a
    // nonzero exit gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An empty vector counts as blank; the install check tests for emptiness before this.
bool MarlowickURLScheme::isBlankFile(const std::vector<uint8_t>& data) {
    return std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; });
}

// Only the key's presence counts, not the value stored under it.
bool MarlowickURLScheme::isMarlowickNoThanks(platform::UserDefaults& defaults) { return defaults.hasKey(kNoThanksKey); }

void MarlowickURLScheme::declineInstallation(platform::UserDefaults& defaults) {
    defaults.setString(kNoThanksKey, "YES");
}
