/*
 * Answers the sibling module's install and removal URLs by queuing work on the background queue.
 * That work copies or deletes each resource file in the shared-data folder, between a progress
 * alert posted to the main queue and the alert's close. Installation checks every copied file
 * against its source by size, by an all-zero test and by SHA-256 digest, reporting each mismatch
 * as an internal error code. One process-wide State, guarded by one mutex, holds the replaceable
 * pieces: alert hooks, error sink, resource folder and desktop-entry folders. Each reader copies
 * what it needs under the lock and uses it after the lock is released.
 */
#include "programs/Y3URLScheme.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkQueue.h"
#include "programs/MarlowickAppGroupContainer.h"
#include "programs/MarlowickURLScheme.h"
#include "programs/Y3AppGroupDataUtil.h"
#include "programs/Y3ApplicationPaths.h"
#include "programs/Y3LocalizedMessage.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Fields are touched only under mutex. An empty sink, an empty resources path or an unset
// applications list each select the default behaviour.
struct State {
    std::mutex mutex;
    Y3URLScheme::AlertHooks alerts;
    std::function<void(Y3InternalErrorCode)> sink;
    fs::path resources;
    std::optional<std::vector<fs::path>> applications;
};

State& state() {
    static State s;
    return s;
}

void report(Y3InternalErrorCode code) {
    std::function<void(Y3InternalErrorCode)> sink;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // The sink is copied so it runs outside the lock. A sink that called setErrorSink or
        // another setter would otherwise deadlock on the non-recursive mutex.
        sink = state().sink;
    }
    if (sink) {
        sink(code);
        return;
    }
    // The reporter lives on the main thread.
    platform::mainQueue().post([code] { Y3ErrorReporter::reportError(code); });
}

// A file of ours or of the shared-data folder, read without waiting and within bounds.
MarlowickAppGroupContainer::ItemContent readItem(const fs::path& path, const std::string& label) {
    return MarlowickAppGroupContainer::readItem(path.string(), label);
}

std::string installedPath(const std::string& name) {
    return Y3AppGroupDataUtil::pathForItemInSharedContainerWithGroupID(Y3URLScheme::kGroupIdentifier,
                                                                       Y3URLScheme::kItemDirectory, name);
}

bool present(const std::string& name) {
    return Y3AppGroupDataUtil::hasItemInSharedContainerWithGroupID(Y3URLScheme::kGroupIdentifier,
                                                                   Y3URLScheme::kItemDirectory, name);
}

// scheme://host with nothing after the host.
bool isRequest(const std::string& url, const char* host) {
    // The comparison is exact, so a trailing slash, path or query after the host means the URL is
    // not a request.
    return url == std::string(Y3URLScheme::kScheme) + "://" + host;
}

}  // namespace

void Y3URLScheme::setAlertHooks(AlertHooks hooks) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().alerts = std::move(hooks);
}

void Y3URLScheme::setErrorSink(std::function<void(Y3InternalErrorCode)> sink) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sink = std::move(sink);
}

void Y3URLScheme::setResourceDirectory(fs::path directory) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().resources = std::move(directory);
}

fs::path Y3URLScheme::resourceDirectory() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // An empty override falls through to the program's bundle resource directory.
        if (!state().resources.empty()) return state().resources;
    }
    return Y3ApplicationPaths::bundleResourceDirectory();
}

void Y3URLScheme::setApplicationDirectories(std::vector<fs::path> directories) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // An empty list restores the default XDG search in hasSchemeHandler instead of searching
    // nothing.
    if (directories.empty()) state().applications.reset();
    else state().applications = std::move(directories);
}

bool Y3URLScheme::isOwnURL(const std::string& url) {
    return isRequest(url, "InstallSharedResource") || isRequest(url, "RemoveSharedResource");
}

bool Y3URLScheme::openURL(const std::string& url, const std::string& sourceApplication) {
    if (isRequest(url, "InstallSharedResource")) {
        // Resolved before posting, because the queued task may run after the caller's
        // sourceApplication reference is gone; only the bool is captured.
        const bool fromStudio = MarlowickURLScheme::isFenwoxApp(sourceApplication);
        platform::backgroundQueue().post([fromStudio] {
            installSharedResource();
            if (fromStudio) launchFenwox();
            OPENSSL_thread_stop();  // the digest's per-thread state goes with the task
        });
    } else if (isRequest(url, "RemoveSharedResource")) {
        platform::backgroundQueue().post([] { removeSharedResource(); });
    }
    return false;
}

void Y3URLScheme::installSharedResource() {
    // Files are handled in kResourceFiles order on the calling thread, so the close is posted only
    // after the last file is done.
    popupAlert(Y3LocalizedMessage::getText(21), Y3LocalizedMessage::getText(22));
    for (const char* name : kResourceFiles) installSharedResourceFile(name);
    closeAlert();
}

void Y3URLScheme::removeSharedResource() {
    popupAlert(Y3LocalizedMessage::getText(23), Y3LocalizedMessage::getText(24));
    for (const char* name : kResourceFiles) removeSharedResourceFile(name);
    closeAlert();
}

void Y3URLScheme::installSharedResourceFile(const std::string& name) {
    try {
        const fs::path source = resourceDirectory() / name;
        std::error_code ec;
        // A missing source, or a folder or other non-regular file, is reported and nothing is
        // copied. The error code is not inspected, so an unreadable path counts as missing.
        if (!fs::is_regular_file(source, ec)) {
            report(Y3InternalErrorResourceCopyNoSource);
            return;
        }
        const std::string label = std::string(kItemDirectory) + "/" + name;
        if (present(name)) {
            // Something that is not a file of ours (a FIFO, a link to a device, an overlong file)
            // is reported and left where it is: it is neither read nor replaced.
            const auto installedContent = readItem(installedPath(name), label);
            if (installedContent.odd) return;
            const auto src = readItem(source, source.string()).bytes;
            const auto& installed = installedContent.bytes;
            // A present copy that cannot be read, or whose size or digest differs, is reported as
            // broken and deleted, so that the copy below can put a fresh one in its place.
            if (!src || !installed || src->size() != installed->size() || !isSameFile(*src, *installed)) {
                report(Y3InternalErrorResourceDetectBroken);
                Y3AppGroupDataUtil::removeItemInSharedContainerWithGroupID(kGroupIdentifier, kItemDirectory, name);
            }
        }
        // Never replaces a file that is still there, so a sound one stays in place.
        Y3AppGroupDataUtil::copyItemToSharedContainerWithGroupID(kGroupIdentifier, kItemDirectory, source);
        // The copy call's own outcome is not inspected; only whether the item exists afterwards
        // counts.
        if (!present(name)) {
            report(Y3InternalErrorResourceCopyDestNotFound);
            return;
        }
        const auto installedContent = readItem(installedPath(name), label);
        if (installedContent.odd) return;
        const auto src = readItem(source, source.string()).bytes;
        const auto& installed = installedContent.bytes;
        // The checks run from coarse to fine and report only the first that fails: unreadable or
        // empty, then a size mismatch, then all zero bytes, then a digest mismatch.
        if (!src || !installed || installed->empty()) report(Y3InternalErrorResourceCopyDestSizeZero);
        else if (installed->size() != src->size()) report(Y3InternalErrorResourceCopyDestSizeInvalid);
        else if (isBlankFile(*installed)) report(Y3InternalErrorResourceCopyDestBlank);
        else if (!isSameFile(*src, *installed)) report(Y3InternalErrorInvalidHash);
    } catch (...) {
        // Any exception from the checks, reads or copy ends this file's work with one report;
        // installSharedResource then goes on to the next file.
        report(Y3InternalErrorResourceCopyThrow);
    }
}

void Y3URLScheme::removeSharedResourceFile(const std::string& name) {
    try {
        Y3AppGroupDataUtil::removeItemInSharedContainerWithGroupID(kGroupIdentifier, kItemDirectory, name);
    } catch (...) {
        // A failure for one file still leaves the remaining files to be removed.
        report(Y3InternalErrorResourceRemoveThrow);
    }
}

bool Y3URLScheme::isY3ResourceInstalled() {
    for (const char* name : kResourceFiles)
        if (!present(name)) return false;
    return true;
}

bool Y3URLScheme::hasSchemeHandler(const std::string& scheme) {
    std::vector<fs::path> dirs;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // The override is copied under the lock; the directory scan below runs without it.
        if (state().applications) dirs = *state().applications;
    }
    if (dirs.empty()) {
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (dataHome && *dataHome) dirs.push_back(fs::path(dataHome) / "applications");
        else if (home && *home) dirs.push_back(fs::path(home) / ".local/share/applications");
        const char* dataDirs = std::getenv("XDG_DATA_DIRS");
        // Without XDG_DATA_DIRS the XDG defaults are searched, after the user's own folder.
        std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
        size_t start = 0;
        // Using start <= size lets a trailing colon run one more pass, which yields an empty
        // segment. Empty segments, as in "/opt/a::/usr/share", are skipped.
        while (start <= list.size()) {
            const size_t colon = list.find(':', start);
            const std::string d = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!d.empty()) dirs.push_back(fs::path(d) / "applications");
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    const std::string wanted = "x-scheme-handler/" + scheme;
    for (const fs::path& dir : dirs) {
        std::error_code ec;
        // Each folder is read one level deep. A folder that cannot be opened or read sets ec and
        // is passed over without any report.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".desktop") continue;
            std::ifstream in(it->path());
            std::string line;
            while (std::getline(in, line)) {
                // Only lines starting with "MimeType=" are read. Their value is split at ';' and
                // each entry is compared whole, so the entry must be exactly "x-scheme-handler/"
                // followed by the scheme.
                if (line.rfind("MimeType=", 0) != 0) continue;
                std::string types = line.substr(9);
                size_t s = 0;
                while (s < types.size()) {
                    const size_t semi = types.find(';', s);
                    if (types.substr(s, semi == std::string::npos ? std::string::npos : semi - s) == wanted) return true;
                    if (semi == std::string::npos) break;
                    s = semi + 1;
                }
            }
        }
    }
    return false;
}

bool Y3URLScheme::isY3Installed() { return hasSchemeHandler(kScheme); }

bool Y3URLScheme::isFenwoxInstalled() { return hasSchemeHandler("fenwox"); }

bool Y3URLScheme::launchFenwox() { return MarlowickURLScheme::launchFenwox(); }

void Y3URLScheme::popupAlert(const std::string& title, const std::string& message) {
    // Title and message are captured by value. The hook is looked up when the task runs on the
    // main thread, so hooks installed after posting still apply, and without a hook nothing is
    // shown.
    platform::mainQueue().post([title, message] {
        std::function<void(const std::string&, const std::string&)> show;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            show = state().alerts.show;
        }
        if (show) show(title, message);
    });
}

void Y3URLScheme::closeAlert() {
    platform::mainQueue().post([] {
        std::function<void()> close;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            close = state().alerts.close;
        }
        if (close) close();
    });
}

std::array<uint8_t, 32> Y3URLScheme::sha256(const std::vector<uint8_t>& data) {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    // The array is sized to SHA-256's 32-byte output; length receives the size EVP_Digest wrote
    // and is not used further.
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

// Hashes both inputs in full on every call. installSharedResourceFile compares sizes first, so
// files of different size never reach this.
bool Y3URLScheme::isSameFile(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return sha256(a) == sha256(b); }

bool Y3URLScheme::isBlankFile(const std::vector<uint8_t>& data) {
    // An empty vector counts as blank; the install check tests for emptiness before calling this.
    for (uint8_t b : data)
        if (b != 0) return false;
    return true;
}
