/*
 * Keeps the session name, the scale engine's settings and a library copy in step between the synth
 * host, the stored edit state and the shared-data folder. The constructor builds the listener
 * before the scale host that reports to it, then starts a new session. At launch loadBackup
 * restores the scale settings from Y3EditState, and saveBackup writes them back. Two flags in the
 * edit state are saved before and after the launch steps, so a flag still set at the next launch
 * changes what loadBackup does. The synth host is looked up through gAppEnvironment on every call
 * and may be absent.
 */
#include "programs/Y3EditBuffer.h"

#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "programs/Y3AppGroupDataUtil.h"
#include "programs/Y3ApplicationPaths.h"
#include "programs/Y3EditState.h"
#include "programs/Y3FileName.h"
#include "services/Y3ErrorReporter.h"
#include "services/Y3Parse.h"
#include "services/Y3ParseFiles.h"
#include "platform/files/FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// The shared buffer, made once by prepareInstance and never deleted.
Y3EditBuffer* gShared = nullptr;

// Stored scale settings are clamped into the scale engine's ranges before use.
int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
// Stored octave positions are held to 0..8, so a stored 11 becomes 8.
constexpr int32_t kMinOctavePosition = 0;
constexpr int32_t kMaxOctavePosition = 8;
}  // namespace

// mListener is declared before mScaleHost, so the listener exists when the scale host receives its
// pointer. initialize then resets the synth and starts "New Session".
Y3EditBuffer::Y3EditBuffer(Y3EditState& state, Y3Parse* parse)
    : mState(state),
      mParse(parse),
      mListener(std::make_unique<tesk::y3app::scale::ScaleHostEventListener>()),
      mScaleHost(std::make_unique<ScaleHost>(mListener.get())) {
    initialize();
}

Y3EditBuffer::~Y3EditBuffer() {
    // Members are destroyed in reverse order of declaration, which would free mRetiredListener
    // before mScaleHost. Resetting here first removes the scale host while any listener it points
    // at is still alive.
    mScaleHost.reset();  // before the listener it points at
}

SynthHost* Y3EditBuffer::host() const noexcept { return gAppEnvironment ? gAppEnvironment->host() : nullptr; }

void Y3EditBuffer::setScaleHost(std::unique_ptr<ScaleHost> scaleHost) {
    if (!scaleHost) return;
    mScaleHost = std::move(scaleHost);
    // A retired listener is freed only when the new scale host no longer reports to it; otherwise
    // it is kept.
    if (mRetiredListener && mScaleHost->listener() != mRetiredListener.get()) mRetiredListener.reset();
}

void Y3EditBuffer::setScaleHostEventListener(std::unique_ptr<tesk::y3app::scale::ScaleHostEventListener> listener) {
    if (!listener) return;
    // The current listener is retired only if the scale host reports to it; otherwise the
    // assignment below frees it at once. The new listener is not attached to the scale host here.
    if (mScaleHost && mScaleHost->listener() == mListener.get()) mRetiredListener = std::move(mListener);
    mListener = std::move(listener);
}

void Y3EditBuffer::prepareInstance() {
    // Repeated calls do nothing. The edit state is prepared first because the buffer keeps a
    // reference to it.
    if (gShared) return;
    Y3EditState::prepareInstance();
    gShared = new Y3EditBuffer(Y3EditState::sharedInstance());  // lives for the run
}

Y3EditBuffer& Y3EditBuffer::sharedInstance() {
    prepareInstance();
    return *gShared;
}

void Y3EditBuffer::initScale() {
    // A new session's scale: scale 0, key 0, octave position 4, range 2, 12 steps, chord mode on.
    mScaleHost->setScale(0);
    mScaleHost->setKey(0);
    mScaleHost->setOctavePosition(4);
    mScaleHost->setOctaveRange(2);
    mScaleHost->setScaleStep(12);
    mScaleHost->setChordMode(true);
}

void Y3EditBuffer::createNew(const std::string& name) {
    SynthHost* synth = host();
    if (synth) synth->resetParameters();
    initScale();
    // The stored name is the file-name part of the free path, extension included. Without a host,
    // only the scale and that stored name change.
    const std::string path = availableSessionPathFrom(name, kSessionExtension);
    const std::string last = fs::path(path).filename().string();
    if (synth) synth->setSessionName(last);
    mState.setMainFileName(last);
}

void Y3EditBuffer::loadFrom(const std::string& path) {
    std::error_code ec;
    // Only an existing regular file is taken, and its full path is stored. Otherwise a missing
    // "/x/Song.vsession" starts a new session named "Song", and "" starts "New Session".
    if (!path.empty() && fs::is_regular_file(path, ec)) {
        if (SynthHost* synth = host()) synth->loadSession(path);
        mState.setMainFileName(path);
        return;
    }
    const std::string stem = fs::path(path).stem().string();
    createNew(stem.empty() ? "New Session" : stem);
}

std::string Y3EditBuffer::save() {
    SynthHost* synth = host();
    if (!synth) return {};
    // Unlike saveAs, no free path is sought: the path derived from the name is handed to the host
    // even when a file is already there.
    const std::string path = fullDocumentPathFrom(name(), kSessionExtension);
    synth->saveSession(path);
    return path;
}

std::optional<std::string> Y3EditBuffer::saveAs(const std::string& sessionName, const std::string& ext) {
    SynthHost* synth = host();
    // Any extension other than kSessionExtension is refused before a path is chosen.
    if (ext != kSessionExtension || !synth) return std::nullopt;
    const std::string path = availableSessionPathFrom(sessionName, ext);
    synth->saveSession(path);
    return path;
}

void Y3EditBuffer::loadBackup() {
    mState.loadState();
    // A flag still set means the previous launch never cleared it; a fresh session then replaces
    // the cache load. Otherwise the flag is saved before the load, so a crash during the load
    // leaves it set for the next launch.
    if (mState.isLoadingEditBuffer()) {
        initialize();  // the previous launch stopped here: start from a clean session
    } else {
        setLoadingEditBuffer(true);
        Y3Parse& parse = mParse ? *mParse : Y3Parse::sharedInstance();
        parse.loadPopularCache(Y3ApplicationPaths::editBufferDirectory(true));
    }
    // Stored values are clamped: a key of 15 becomes 11 and a range of 0 becomes 1. The flag is
    // cleared below on both paths.
    mScaleHost->setScale(clampTo(mState.scaleType(), 0, ScaleHost::kScaleCount - 1));
    mScaleHost->setKey(clampTo(mState.scaleKey(), 0, 11));
    mScaleHost->setOctavePosition(clampTo(mState.scalePosition(), kMinOctavePosition, kMaxOctavePosition));
    mScaleHost->setOctaveRange(clampTo(mState.scaleRange(), 1, 4));
    mScaleHost->setScaleStep(clampTo(mState.scaleSteps(), 1, ScaleHost::kMaxSteps));
    mScaleHost->setChordMode(mState.scaleChordMode());
    setLoadingEditBuffer(false);

    // A library flag left set leads to a library copy here. On a normal launch the flag is set and
    // then cleared with no work between; each change is saved.
    if (mState.isLoadingLibrary()) {
        saveLibrary();
    } else {
        setLoadingLibrary(true);
    }
    setLoadingLibrary(false);
}

void Y3EditBuffer::saveBackup() {
    // The library copy is refreshed first. saveState runs once, after the name and all six scale
    // values have been set.
    saveLibrary();
    mState.setMainFileName(name());
    mState.setScaleType(mScaleHost->scale());
    mState.setScaleKey(mScaleHost->key());
    mState.setScalePosition(mScaleHost->octavePosition());
    mState.setScaleRange(mScaleHost->octaveRange());
    mState.setScaleSteps(mScaleHost->stepCount());
    mState.setScaleChordMode(mScaleHost->chordMode());
    mState.saveState();
}

void Y3EditBuffer::saveLibrary() {
    // The new copy is made beside the old one first; the old copy is replaced only once the new
    // one is complete, so a failed copy never loses the copy other programs already have.
    const fs::path source = libraryPath();
    const auto root = Y3AppGroupDataUtil::URLForSharedContainerDirectoryWithGroupID({});
    std::error_code ec;
    // Both failures return before anything in the shared folder is touched.
    if (!root || !fs::is_regular_file(source, ec)) {
        Y3ErrorReporter::reportError(Y3InternalErrorLibraryCopyFail);
        return;
    }
    const fs::path directory = *root / kSharedDirectory;
    // Its error is not checked; the staged write below decides.
    fs::create_directories(directory, ec);
    const fs::path target = directory / kLibraryName;
    // Staged in one of the program's own temporaries, which a sweep removes if the copy is cut short.
    const platform::FileData bytes = platform::LocalFileSystem::shared().readFile(source.string());
    std::optional<cloud::HeldTemporary> staged;
    if (bytes.status.ok())
        staged.emplace(target, std::string_view(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size()));
    if (!staged || !staged->written()) {
        Y3ErrorReporter::reportError(Y3InternalErrorLibraryCopyFail);
        return;
    }
    // At this point the new copy is complete. Only putting it over the target can still fail, and
    // that failure is reported as a remove error.
    if (!staged->putInPlace(target)) Y3ErrorReporter::reportError(Y3InternalErrorLibraryRemoveFail);
}

std::string Y3EditBuffer::libraryPath() const {
    // Asking for this path creates the edit-buffer folder when it is missing.
    return (fs::path(Y3ApplicationPaths::editBufferDirectory(true)) / kLibraryName).string();
}

std::string Y3EditBuffer::backupPath() const {
    return (fs::path(Y3ApplicationPaths::editBufferDirectory(true)) / (std::string("backup.") + kSessionExtension))
        .string();
}

std::string Y3EditBuffer::bestExportPath() const {
    return (fs::path(Y3ApplicationPaths::documentsDirectory()) / "preset_best.cards").string();
}

std::string Y3EditBuffer::fullDocumentPathFrom(const std::string& name, const std::string& ext) const {
    const std::string clean = Y3FileName::stringByReplacingIllegalPathCharactersWithString(name, "_");
    // Illegal path characters become "_" before the extension is added; name "Pad" with ext
    // "vsession" gives <Documents>/Pad.vsession.
    return (fs::path(Y3ApplicationPaths::documentsDirectory()) / (clean + "." + ext)).string();
}

std::string Y3EditBuffer::availableSessionPathFrom(const std::string& name, const std::string& ext) const {
    return Y3FileName::getGoodPath(fullDocumentPathFrom(name, ext));
}

std::string Y3EditBuffer::name() const {
    const SynthHost* synth = host();
    // The host's session name wins; without a host the stored name is used. Folder and extension
    // are dropped either way, so "/x/Song.vsession" gives "Song".
    const std::string session = synth ? synth->sessionName() : mState.mainFileName();
    return fs::path(session).stem().string();
}

void Y3EditBuffer::setLoadingEditBuffer(bool flag) {
    // Each flag change is saved at once, so it is stored before the step it guards runs.
    mState.setIsLoadingEditBuffer(flag);
    mState.saveState();
}

void Y3EditBuffer::setLoadingLibrary(bool flag) {
    mState.setIsLoadingLibrary(flag);
    mState.saveState();
}
