/*
 * Drives the program's life cycle around shared singletons. The launch runs prepareSynth, which
 * builds the environment, edit buffer and program manager, loads the settings and restores the
 * last program; startMidiAndAudio then starts MIDI and audio. loadSettingBundle pushes the stored
 * defaults into the synth host, the MIDI manager, the knobs, the idle timer and the usage reports,
 * and runs again from the settings page and on each return to the foreground. Life-cycle events
 * save the program state, openURL queues shared-resource work on the background queue, and
 * terminateApp tears the singletons down.
 */
#include "app/AppDelegate.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/CloudClientSetup.h"
#include "app/Y3AppGlobal.h"
#include "audio/AudioIO.h"
#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "midi/MidiManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/foundation/WorkQueue.h"
#include "programs/MarlowickURLScheme.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3ApplicationPaths.h"
#include "programs/Y3EditBuffer.h"
#include "programs/Y3URLScheme.h"
#include "services/Y3Parse.h"
#include "ui/controls/RotaryKnob.h"
#include "ui/panel/AppSettingsViewController.h"
#include "ui/panel/settingView.h"

#ifndef VELDRIN_VERSION
#define VELDRIN_VERSION "0.0.0"
#endif
#ifndef VELDRIN_BUILD
#define VELDRIN_BUILD "1"
#endif

namespace {

constexpr float kSampleRate = 44100.0f;

}  // namespace

AppDelegate::AppDelegate() = default;

// Undoes every hook that captured this object: the observer keyed by mAllNoteOffOwner's address,
// the settings page's apply callback, and a launch notice that has not fired yet. None of them can
// then run against a destroyed delegate.
AppDelegate::~AppDelegate() {
    platform::NotificationCenter::defaultCenter().removeObserver(&mAllNoteOffOwner);
    AppSettingsViewController::setApplySettings({});
    if (mLaunchNoticeTimer != 0) platform::mainQueue().cancelTimer(mLaunchNoticeTimer);
}

void AppDelegate::applyIdleTimer() { platform::ui::Application::shared().setIdleTimerDisabled(mIdleTimerDisabled); }

void AppDelegate::willEnterForeground() {
    loadSettingBundle();
    if (mRatingPrompt) mRatingPrompt->appEnteredForeground(true);
}

void AppDelegate::configureRatingPrompt() {
    RatingPrompt::Settings settings;
    settings.storeIdentifier = kStoreIdentifier;
    settings.daysUntilPrompt = -1;
    settings.usesUntilPrompt = 30;
    settings.significantEventsUntilPrompt = -1;
    settings.timeBeforeReminding = 5;
    settings.debug = false;
    mRatingPrompt = std::make_unique<RatingPrompt>(platform::UserDefaults::standard(), settings, VELDRIN_VERSION);
    // A second call cancels the pending notice first, so only one is ever outstanding. The
    // callback clears mLaunchNoticeTimer itself, so the destructor never cancels a timer that
    // already fired.
    if (mLaunchNoticeTimer != 0) platform::mainQueue().cancelTimer(mLaunchNoticeTimer);
    mLaunchNoticeTimer = platform::mainQueue().postAfter(RatingPrompt::kLaunchDelay, [this] {
        mLaunchNoticeTimer = 0;
        if (mRatingPrompt) mRatingPrompt->appLaunched(true);
    });
}

bool AppDelegate::didFinishLaunching(const LaunchHooks& hooks, midi::MidiStartResult* result) {
    prepareSynth(hooks);
    startMidiAndAudio(hooks, result);
    return true;
}

void AppDelegate::prepareSynth(const LaunchHooks& hooks) {
    if (hooks.startCrashReports) hooks.startCrashReports();
    mKeepStoredSound = hooks.keepStoredSound;
    // The synth: settings, environment, edit buffer (scale host, parameters at their defaults).
    Y3AppGlobal& settings = Y3AppGlobal::sharedInstance();
    mIdleTimerDisabled = settings.autoLockDisabled();
    applyIdleTimer();
    cloudsetup::configureCloudClient();  // before the environment's set-up starts the run's fetch
    AppEnvironment::setup(kSampleRate);
    Y3EditBuffer::prepareInstance();
    // The callback checks the environment and its host on every notification and does nothing
    // while either is null.
    platform::NotificationCenter::defaultCenter().addObserver(
        &mAllNoteOffOwner, kRequestAllNoteOff, [](const platform::Notification&) {
            if (gAppEnvironment != nullptr && gAppEnvironment->host() != nullptr) gAppEnvironment->host()->allNotesOff();
        });

    ProgramProcessor::prepareInstance();
    // The settings page applies a change the way a return to the foreground does.
    AppSettingsViewController::setApplySettings([this] { loadSettingBundle(); });
    // Runs after AppEnvironment::setup; loadSettingBundle skips the global parameters whenever
    // gAppEnvironment or its host is null.
    loadSettingBundle();
    Y3EditBuffer::sharedInstance().loadBackup();
    // A resource directory set before the launch is kept; only an empty one falls back to the
    // bundle's.
    if (MarlowickURLScheme::resourceDirectory().empty()) {
        MarlowickURLScheme::setResourceDirectory(Y3ApplicationPaths::bundleResourceDirectory());
    }
    installProgramSetMarkers();
    configureRatingPrompt();
    ProgramProcessor::sharedInstance().restoreState();
}

void AppDelegate::startMidiAndAudio(const LaunchHooks& hooks, midi::MidiStartResult* result) {
    midi::MidiOptions midiOptions = hooks.midi;
    // The listener in the hooks is always replaced by gAppEnvironment as prepareSynth left it.
    midiOptions.listener = gAppEnvironment;
    midiOptions.networkIncluded = Y3AppGlobal::sharedInstance().networkMIDIEnabled();
    midi::MidiStartResult started = midi::StartMidi(midiOptions);
    // The caller's result is filled only when a pointer was given. startAudio's return value is
    // not checked, so the launch carries on without sound.
    if (result != nullptr) *result = started;
    if (hooks.startAudio) hooks.startAudio();
}

void AppDelegate::loadGlobalParameter(platform::UserDefaults& defaults, SynthHost& host) {
    settingView::loadGlobalParameter(defaults, host);
}

void AppDelegate::loadSettingBundle() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (gAppEnvironment != nullptr && gAppEnvironment->host() != nullptr) {
        loadGlobalParameter(defaults, *gAppEnvironment->host());
    }
    if (gMidiManager != nullptr) {
        gMidiManager->setNetworkSessionIncluded(Y3AppGlobal::sharedInstance().networkMIDIEnabled());
    }
    mKnobGestureMode = loadKnobGestureSetting(defaults);
    // An absent "disable_auto_lock" keeps the screen awake.
    mIdleTimerDisabled = !defaults.hasKey(Y3AppGlobal::kDisableAutoLockKey) ||
                         defaults.boolForKey(Y3AppGlobal::kDisableAutoLockKey);
    applyIdleTimer();
    // Usage reports follow the auto-lock rule: an absent "enable_analytics" means enabled, and
    // only a stored false turns them off.
    Y3Parse::sharedInstance().setIsEnabled(!defaults.hasKey(kAnalyticsKey) || defaults.boolForKey(kAnalyticsKey));
    // Rewritten on every load, e.g. "0.0.0 (1)" with the default version and build.
    defaults.setString(kApplicationVersionKey, applicationVersionText(VELDRIN_VERSION, VELDRIN_BUILD));
}

int AppDelegate::loadKnobGestureSetting(platform::UserDefaults& defaults) {
    // Any stored non-zero integer selects mode 1: a stored 2 gives 1, while an absent key or 0
    // gives 0.
    const int mode = defaults.hasKey(kKnobGestureKey) && defaults.integerForKey(kKnobGestureKey) != 0 ? 1 : 0;
    RotaryKnob::setKnobGestureMode(mode);
    return mode;
}

std::string AppDelegate::applicationVersionText(const std::string& shortVersion, const std::string& build) {
    return shortVersion + " (" + build + ")";
}

bool AppDelegate::saveProgramState() {
    // The program state is written only when the launch did not ask to keep the stored sound and a
    // ProgramProcessor exists. The defaults are synchronized either way, and their result is
    // returned.
    if (!mKeepStoredSound && ProgramProcessor::hasInstance()) ProgramProcessor::sharedInstance().saveState();
    return platform::UserDefaults::standard().synchronize();
}

void AppDelegate::installProgramSetMarkers() {
    MarlowickURLScheme::installSharedResource(0);
    MarlowickURLScheme::installSharedResource(1);
}

AppDelegate::UrlRequest AppDelegate::classifyURL(const std::string& url) {
    // Requests of the sibling sound module's scheme are its hand-off's.
    if (Y3URLScheme::isOwnURL(url)) return UrlRequest::SiblingRequest;
    // veldrin://host[/...]: only our own scheme, and then only the host selects the work.
    const size_t start = url.find("://");
    if (start == std::string::npos) return UrlRequest::None;
    const std::string scheme = url.substr(0, start);
    if (scheme.size() != std::char_traits<char>::length(kURLScheme) ||
        !std::equal(scheme.begin(), scheme.end(), kURLScheme,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        return UrlRequest::None;
    const size_t hostBegin = start + 3;
    const size_t hostEnd = url.find_first_of("/?#", hostBegin);
    const std::string host = url.substr(hostBegin, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostBegin);
    if (host == "InstallSharedResource") return UrlRequest::Install;
    if (host == "RemoveSharedResource") return UrlRequest::Remove;
    return UrlRequest::None;
}

bool AppDelegate::openURL(const std::string& url, const std::string& sourceApplication) {
    switch (classifyURL(url)) {
        case UrlRequest::SiblingRequest: return Y3URLScheme::openURL(url, sourceApplication);
        case UrlRequest::Install: {
            // The source application is tested on the calling thread and captured by value, so the
            // queued task needs nothing from this call.
            const bool fromStudio = MarlowickURLScheme::isFenwoxApp(sourceApplication);
            platform::backgroundQueue().post([fromStudio] {
                MarlowickURLScheme::installSharedResource(2);
                installProgramSetMarkers();
                if (fromStudio) MarlowickURLScheme::launchFenwox();
            });
            break;
        }
        case UrlRequest::Remove:
            platform::backgroundQueue().post([] {
                MarlowickURLScheme::removeSharedResource(2);
                MarlowickURLScheme::removeSharedResource(0);
                MarlowickURLScheme::removeSharedResource(1);
            });
            break;
        case UrlRequest::None: break;
    }
    // Only a sibling request returns a result of its own. Every other case returns false at once,
    // without waiting for queued work.
    return false;
}

void AppDelegate::terminateApp() {
    AudioIO::destroyInstance();
    MidiManager::destroyInstance();
    cloudsetup::shutDownCloudClient();
}
