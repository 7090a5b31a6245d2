#include "app/DataFolders.h"

#include "app/AppDelegate.h"
#include "app/CloudClientSetup.h"
#include "app/CrashReporter.h"
#include "app/RatingPrompt.h"
#include "app/Y3AppGlobal.h"
#include "platform/files/FileSystem.h"
#include "platform/files/FolderLock.h"
#include "platform/foundation/UserDefaults.h"
#include "programs/MarlowickAppGroupContainer.h"
#include "programs/MarlowickURLScheme.h"
#include "programs/ProgramIndex.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3AppGroupDataUtil.h"
#include "programs/Y3ApplicationPaths.h"
#include "programs/Y3EditState.h"
#include "programs/Y3URLScheme.h"
#include "ui/panel/ArpStepPanel.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The locks of this process, held for its whole run.
std::vector<platform::FolderLock>& heldLocks() {
    static std::vector<platform::FolderLock> locks;
    return locks;
}

std::string absoluteFolder(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::set<std::string> programSettingsKeys() {
    return {
        // Read at start-up and from the settings page.
        Y3AppGlobal::kNetworkMidiKey, Y3AppGlobal::kDisableAutoLockKey, Y3AppGlobal::kBackgroundAudioKey,
        Y3AppGlobal::kAudioLatencyKey, AppDelegate::kKnobGestureKey, AppDelegate::kAnalyticsKey,
        AppDelegate::kApplicationVersionKey, AppDelegate::kGlobalParametersKey,
        // The sound and the edit state that come back at the next start.
        ProgramProcessor::kSelectionKey, ProgramProcessor::kProgramKey, Y3EditState::kSettingsKey,
        ArpStepPanel::kRowKey,
        // The window, the rating prompt, the cloud store and the sibling studio's offer.
        "window_frame", RatingPrompt::kPageKey, RatingPrompt::kFirstUseKey, RatingPrompt::kUseCountKey,
        RatingPrompt::kEventCountKey, RatingPrompt::kReminderKey, RatingPrompt::kDeclinedKey, RatingPrompt::kRatedKey,
        RatingPrompt::kVersionKey, cloudsetup::kServerURLKey, cloudsetup::kApplicationIdKey,
        cloudsetup::kInstallationIdKey, "MarlowickNoThanks"};
}

DataFolderStart prepareDataFolders() {
    DataFolderStart start;

    // The settings folder: a relative override is fixed now, before the settings are first read.
    if (const char* own = std::getenv("VELDRIN_CONFIG_HOME"); own != nullptr && *own != '\0' && *own != '/') {
        ::setenv("VELDRIN_CONFIG_HOME", absoluteFolder(own).c_str(), 1);
    }
    start.settingsFolder = withoutTrailingSlash(platform::UserDefaults::defaultPath().parent_path().string());

    // The data home and the folders that follow it, fixed for the rest of the run.
    const std::string containerBase = Y3ApplicationPaths::sharedContainerBase();
    start.dataHome = Y3ApplicationPaths::dataHome();
    if (!start.dataHome.empty()) {
        start.dataHome = withoutTrailingSlash(absoluteFolder(start.dataHome));
        Y3ApplicationPaths::setDataHomeOverride(start.dataHome);
    }
    if (!containerBase.empty()) MarlowickAppGroupContainer::setBaseDirectory(absoluteFolder(containerBase));
    if (const std::string documents = Y3ApplicationPaths::documentsDirectory(); !documents.empty())
        Y3AppGroupDataUtil::setDocumentsDirectory(documents);

    // Ownership: the data home, and the settings folder when it is another folder.
    std::vector<std::string> folders;
    if (!start.dataHome.empty()) folders.push_back(start.dataHome);
    if (!start.settingsFolder.empty() && (folders.empty() || !sameFolder(folders[0], start.settingsFolder)))
        folders.push_back(start.settingsFolder);
    std::vector<platform::FolderLock> locks;
    for (const std::string& folder : folders) {
        platform::FolderLock lock = platform::FolderLock::acquire(folder);
        if (lock.outcome() == platform::FolderLock::Outcome::HeldElsewhere) {
            const std::string who =
                lock.holder() > 0 ? "another veldrin (process " + std::to_string(lock.holder()) + ")" : "another veldrin";
            start.saving = false;
            start.ownerProcess = lock.holder() > 0 ? int(lock.holder()) : 0;
            start.ownedFolder = folder;
            start.messages.push_back("veldrin: " + who + " is using " + folder +
                                     "; this one runs without saving: its edits and settings are not kept.");
            break;
        }
        if (lock.outcome() == platform::FolderLock::Outcome::NotALockFile) {
            // Not ours to open or replace: the folder is used as a second process would use it.
            start.saving = false;
            start.ownerProcess = 0;
            start.ownedFolder = folder;
            start.lockObstacle = lock.obstacle();
            start.messages.push_back("veldrin: " + lock.path() + " is " + lock.obstacle() +
                                     ", not a lock file; it is left as it is, and this one runs without saving: its "
                                     "edits and settings are not kept.");
            break;
        }
        if (lock.outcome() == platform::FolderLock::Outcome::Failed) {
            start.messages.push_back("veldrin: cannot lock " + folder + " (" + std::strerror(lock.error()) +
                                     "); a second veldrin on this folder could overwrite its edits.");
            continue;
        }
        locks.push_back(std::move(lock));
    }

    // The program's own settings are never left out to keep the settings file within its limit.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setOwnKeys(programSettingsKeys());

    if (!start.saving) {
        locks.clear();  // an owner elsewhere: hold nothing
        defaults.setSavingEnabled(false);
        ProgramProcessor::setSavingEnabled(false);
        return start;
    }

    // Leftovers of an interrupted write, in the folders this program writes into: only its own
    // marked temporaries that nobody holds (a render of another veldrin may be writing one). A
    // settings file kept as a link is written beside the file it leads to: that file's own
    // temporaries there go too (and nothing else of that folder).
    if (!start.settingsFolder.empty()) platform::removeStaleTemporaryFiles(start.settingsFolder);
    const fs::path settingsFile = defaults.path();
    const fs::path written = platform::followLinks(settingsFile.string());
    if (written != settingsFile && !written.parent_path().empty() && !written.filename().empty() &&
        !sameFolder(written.parent_path().string(), settingsFile.parent_path().string()))
        platform::removeStaleTemporaryFiles(written.parent_path().string(), written.filename().string());
    // Every folder of the data home and of the shared container that the program writes into,
    // reached without following a link out of its root; neither the container base (the user's
    // data folder when the data home is not relocated) nor any other folder of the user's.
    const std::string sharedContainer = MarlowickAppGroupContainer::kSharedGroupName;
    const std::vector<std::string> containerFolders = {sharedContainer,
                                                       sharedContainer + "/" + MarlowickURLScheme::kItemDirectory};
    const std::string containerRoot = withoutTrailingSlash(MarlowickAppGroupContainer::baseDirectory().string());
    if (!start.dataHome.empty()) {
        const std::string sharedData = std::string("Documents/") + Y3AppGroupDataUtil::kFolderName;
        std::vector<std::string> dataFolders = {"",
                                                "programs",
                                                std::string("programs/") + ProgramIndex::kStagingFolder,
                                                "EditBuffer",
                                                "Resource",
                                                "Documents",
                                                sharedData,
                                                sharedData + "/" + Y3URLScheme::kItemDirectory,
                                                CrashReporter::kFolderName};
        if (!containerRoot.empty() && sameFolder(containerRoot, start.dataHome))
            dataFolders.insert(dataFolders.end(), containerFolders.begin(), containerFolders.end());
        platform::removeStaleTemporaryFilesBelow(start.dataHome, dataFolders);
    }
    if (!containerRoot.empty() && (start.dataHome.empty() || !sameFolder(containerRoot, start.dataHome)))
        platform::removeStaleTemporaryFilesBelow(containerRoot, containerFolders);
    for (auto& lock : locks) heldLocks().push_back(std::move(lock));
    return start;
}
