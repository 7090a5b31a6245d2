#include "app/AppDelegate.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/CloudClientSetup.h"
#include "app/Y3AppGlobal.h"
#include "audio/AudioIO.h"
#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "midi/MidiManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WorkQueue.h"
#include "programs/MarlowickURLScheme.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3ApplicationPaths.h"
#include "programs/Y3EditBuffer.h"
#include "services/Y3Parse.h"
#include "ui/controls/RotaryKnob.h"

#ifndef VELDRIN_VERSION
#define VELDRIN_VERSION "0.0.0"
#endif
#ifndef VELDRIN_BUILD
#define VELDRIN_BUILD "1"
#endif

namespace {

constexpr float kSampleRate = 44100.0f;

// The four numbers of a rectangle in text form, "{{x, y}, {w, h}}". Anything else (a missing or
// extra number, text, a NaN or infinity, a number beyond any sensible setting) is refused.
bool ParseRectangle(const std::string& text, double out[4]) {
    const char* p = text.c_str();
    int count = 0;
    while (*p != '\0') {
        if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        if (count == 4) return false;
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
        out[count++] = v;
        p = end;
    }
    return count == 4;
}

}  // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() { platform::NotificationCenter::defaultCenter().removeObserver(&mAllNoteOffOwner); }

bool AppDelegate::didFinishLaunching(const LaunchHooks& hooks, midi::MidiStartResult* result) {
    // The synth: settings, environment, edit buffer (scale host, parameters at their defaults).
    Y3AppGlobal& settings = Y3AppGlobal::sharedInstance();
    mIdleTimerDisabled = settings.autoLockDisabled();
    cloudsetup::configureCloudClient();  // before the environment's set-up starts the run's fetch
    AppEnvironment::setup(kSampleRate);
    Y3EditBuffer::prepareInstance();
    platform::NotificationCenter::defaultCenter().addObserver(
        &mAllNoteOffOwner, kRequestAllNoteOff, [](const platform::Notification&) {
            if (gAppEnvironment != nullptr && gAppEnvironment->host() != nullptr) gAppEnvironment->host()->allNotesOff();
        });

    midi::MidiOptions midiOptions = hooks.midi;
    midiOptions.listener = gAppEnvironment;
    midiOptions.networkIncluded = settings.networkMIDIEnabled();
    midi::MidiStartResult started = midi::StartMidi(midiOptions);
    if (result != nullptr) *result = started;

    if (hooks.startAudio) hooks.startAudio();

    ProgramProcessor::prepareInstance();
    loadSettingBundle();
    Y3EditBuffer::sharedInstance().loadBackup();
    if (MarlowickURLScheme::resourceDirectory().empty()) {
        MarlowickURLScheme::setResourceDirectory(Y3ApplicationPaths::bundleResourceDirectory());
    }
    installProgramSetMarkers();
    ProgramProcessor::sharedInstance().restoreState();
    return true;
}

void AppDelegate::loadGlobalParameter(platform::UserDefaults& defaults, SynthHost& host) {
    double v[4] = {120.0, -1.0, 440.0, 0.0};
    if (const auto text = defaults.stringForKey(kGlobalParametersKey)) {
        double stored[4];
        if (ParseRectangle(*text, stored)) {
            for (int i = 0; i < 4; ++i) v[i] = stored[i];
        }
    }
    int32_t channel = static_cast<int32_t>(v[1]);
    if (channel < -1 || channel > 15) channel = -1;
    host.setTempo(static_cast<float>(v[0]));
    host.setMidiChannel(channel);
    host.setMasterTune(static_cast<float>(v[2]));
    host.setAnalogTuning(static_cast<int32_t>(v[3]) == 0);
}

void AppDelegate::loadSettingBundle() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (gAppEnvironment != nullptr && gAppEnvironment->host() != nullptr) {
        loadGlobalParameter(defaults, *gAppEnvironment->host());
    }
    if (gMidiManager != nullptr) {
        gMidiManager->setNetworkSessionIncluded(Y3AppGlobal::sharedInstance().networkMIDIEnabled());
    }
    mKnobGestureMode = defaults.hasKey(kKnobGestureKey) && defaults.integerForKey(kKnobGestureKey) != 0 ? 1 : 0;
    RotaryKnob::setKnobGestureMode(mKnobGestureMode);
    // An absent "disable_auto_lock" keeps the screen awake.
    mIdleTimerDisabled = !defaults.hasKey(Y3AppGlobal::kDisableAutoLockKey) ||
                         defaults.boolForKey(Y3AppGlobal::kDisableAutoLockKey);
    Y3Parse::sharedInstance().setIsEnabled(!defaults.hasKey(kAnalyticsKey) || defaults.boolForKey(kAnalyticsKey));
    defaults.setString(kApplicationVersionKey, applicationVersionText(VELDRIN_VERSION, VELDRIN_BUILD));
}

std::string AppDelegate::applicationVersionText(const std::string& shortVersion, const std::string& build) {
    return shortVersion + " (" + build + ")";
}

void AppDelegate::saveProgramState() {
    if (ProgramProcessor::hasInstance()) ProgramProcessor::sharedInstance().saveState();
    platform::UserDefaults::standard().synchronize();
}

void AppDelegate::installProgramSetMarkers() {
    MarlowickURLScheme::installSharedResource(0);
    MarlowickURLScheme::installSharedResource(1);
}

bool AppDelegate::openURL(const std::string& url, const std::string& sourceApplication) {
    // scheme://host[/...]: only the host selects the work.
    const size_t start = url.find("://");
    if (start == std::string::npos) return false;
    const size_t hostBegin = start + 3;
    const size_t hostEnd = url.find_first_of("/?#", hostBegin);
    const std::string host = url.substr(hostBegin, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostBegin);
    if (host == "InstallSharedResource") {
        const bool fromStudio = MarlowickURLScheme::isFenwoxApp(sourceApplication);
        platform::backgroundQueue().post([fromStudio] {
            MarlowickURLScheme::installSharedResource(2);
            installProgramSetMarkers();
            if (fromStudio) MarlowickURLScheme::launchFenwox();
        });
    } else if (host == "RemoveSharedResource") {
        platform::backgroundQueue().post([] {
            MarlowickURLScheme::removeSharedResource(2);
            MarlowickURLScheme::removeSharedResource(0);
            MarlowickURLScheme::removeSharedResource(1);
        });
    }
    return false;
}

void AppDelegate::terminateApp() {
    AudioIO::destroyInstance();
    MidiManager::destroyInstance();
    cloudsetup::shutDownCloudClient();
}
