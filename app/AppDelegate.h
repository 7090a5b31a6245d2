#pragma once
// The program's life cycle: the launch sequence, the settings loaders, saving the program state
// when the program goes away, and the program's own URL requests. Main thread.
//
// Launch order: settings -> environment with the synth host -> edit buffer -> all-notes-off
// observer -> MIDI -> audio output -> program manager -> settings bundle -> edit-buffer backup ->
// shared-container markers -> rating prompt -> the last program into the synth.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/RatingPrompt.h"

#include "midi/StartMidi.h"
#include "platform/foundation/UserDefaults.h"

class SynthHost;

struct LaunchHooks {
    // Step 1: starts the crash reports (the program's; tests leave it empty).
    std::function<void()> startCrashReports;
    // Builds and starts the audio output over the environment (the program picks the device);
    // false: the launch goes on without sound.
    std::function<bool()> startAudio;
    // MIDI start-up options; the listener is filled in with the environment.
    midi::MidiOptions midi;
    // A render to a file: the stored sound (the selection and the current program) is read at
    // the launch and never written back, so the controllers of one song do not become the
    // starting sound of the next render.
    bool keepStoredSound = false;
};

class AppDelegate {
public:
    static constexpr const char* kGlobalParametersKey = "globalParameters";
    static constexpr const char* kApplicationVersionKey = "application_version";
    static constexpr const char* kKnobGestureKey = "knob_gesture";
    static constexpr const char* kAnalyticsKey = "enable_analytics";
    static constexpr const char* kRequestAllNoteOff = "NotificationOfRequestAllNoteOff";

    AppDelegate();
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence (both steps below); always true. `result` receives what MIDI start-up
    // reported.
    bool didFinishLaunching(const LaunchHooks& hooks, midi::MidiStartResult* result = nullptr);
    // The launch in two steps, so that a window can show its first frame in between: the synth,
    // its settings and the last program first; then MIDI input and the audio output, which can
    // take a while (a sound server's client, a device being opened).
    void prepareSynth(const LaunchHooks& hooks);
    void startMidiAndAudio(const LaunchHooks& hooks, midi::MidiStartResult* result = nullptr);

    // Global parameters, network MIDI, knob gesture, auto-lock, usage reports; then writes
    // "application_version".
    void loadSettingBundle();

    // Reads "globalParameters" (a rectangle in text form: x tempo, y receive channel, width master
    // tune, height tuning) into the synth host; absent or unreadable: 120, -1, 440, analog; stored
    // values are clamped to their ranges (the settings view's loader).
    static void loadGlobalParameter(platform::UserDefaults& defaults, SynthHost& host);
    // Reads "knob_gesture" into every arc knob: 1 (rotary) when present and not 0, else 0
    // (vertical drag). Returns the mode.
    static int loadKnobGestureSetting(platform::UserDefaults& defaults);

    // Resign-active, background and terminate store the selection and the current program
    // (not when the launch was asked to keep the stored sound).
    void willResignActive() { saveProgramState(); }
    void didEnterBackground() { saveProgramState(); }
    // True when the settings reached the file (or another program owns them).
    bool willTerminate() { return saveProgramState(); }
    // Reloads the settings, then tells the rating prompt.
    void willEnterForeground();

    // The program's own URL scheme ("veldrin://InstallSharedResource" and
    // "veldrin://RemoveSharedResource") and the sibling sound module's
    // ("y3module://InstallSharedResource", "y3module://RemoveSharedResource"); the work runs on
    // the background queue. Always false.
    bool openURL(const std::string& url, const std::string& sourceApplication);
    // Which request a URL is: only "veldrin:" (any letter case, as URL schemes go) with the host
    // alone or followed by a path, query or fragment, and the sibling's two exact URLs.
    enum class UrlRequest { None, Install, Remove, SiblingRequest };
    static UrlRequest classifyURL(const std::string& url);
    static constexpr const char* kURLScheme = "veldrin";

    // The rating prompt with the launch settings (30 uses, 5 days before reminding); told of
    // the launch 3 s later on the main queue.
    void configureRatingPrompt();
    RatingPrompt* ratingPrompt() const { return mRatingPrompt.get(); }
    static constexpr const char* kStoreIdentifier = "org.veldrin.synth";

    // Knob gesture mode from the last settings load (0 or 1), for the panel.
    int knobGestureMode() const { return mKnobGestureMode; }
    bool idleTimerDisabled() const { return mIdleTimerDisabled; }

    // Audio output first (its callback is joined), then the MIDI manager.
    static void terminateApp();

    // "<version> (<build>)".
    static std::string applicationVersionText(const std::string& shortVersion, const std::string& build);

private:
    bool saveProgramState();
    static void installProgramSetMarkers();

    void applyIdleTimer();

    int mAllNoteOffOwner = 0;
    std::unique_ptr<RatingPrompt> mRatingPrompt;
    uint64_t mLaunchNoticeTimer = 0;
    int mKnobGestureMode = 0;
    bool mIdleTimerDisabled = true;
    bool mKeepStoredSound = false;
};
