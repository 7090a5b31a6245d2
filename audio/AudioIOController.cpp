/*
 * Turns audio session and application life-cycle notifications into steps on the AudioIO it is
 * given. Going to the background stops the graph and deactivates the session unless background
 * audio is allowed. Coming to the foreground re-reads the settings, reapplies the buffer size and
 * restarts the graph. Route changes refresh input channels and latency, and interruptions stop the
 * graph and later resume it. Observers are added in the constructor and in setupAudiobus, which
 * adds the routing one only once. The destructor removes them all. Until setIo is called, every
 * handler that needs mIo does nothing.
 */
#include "audio/AudioIOController.h"

#include "audio/AudioIO.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/NotificationCenter.h"

using namespace platform;

AudioIOController::AudioIOController(bool inForeground) : mInForeground(inForeground) {
    auto& center = NotificationCenter::defaultCenter();
    // The observers capture this, which is why the destructor must remove them.
    center.addObserver(this, kAudioSessionInterruptionNotification, [this](const Notification& n) {
        // Notifications without an interruption type are ignored.
        if (auto type = n.userInfo.integer(kAudioSessionInterruptionTypeKey)) sessionDidInterrupt(*type);
    });
    center.addObserver(this, kAudioSessionRouteChangeNotification, [this](const Notification&) { sessionRouteDidChange(); });
    center.addObserver(this, kApplicationDidEnterBackgroundNotification,
                       [this](const Notification&) { appHasGoneInBackground(); });
    center.addObserver(this, kApplicationWillEnterForegroundNotification,
                       [this](const Notification&) { appHasGoneForeground(); });
}

AudioIOController::~AudioIOController() {
    tearDownAudiobus();
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool AudioIOController::retrieveIAAConnection() const {
    if (!mRemoteIOUnit) return false;
    uint32_t value = 0;
    // Connected only when the query succeeds and reports a nonzero value.
    return mRemoteIOUnit->interAppConnected(value) == kAudioNoErr && value != 0;
}

bool AudioIOController::isIAAConnected() const {
    // Routing that reports an inter-app connection with its host running counts first; otherwise
    // the graph is asked.
    if (mRouting && mRouting->connectedThroughInterApp() && mRouting->hostRunning()) return true;
    return retrieveIAAConnection();
}

bool AudioIOController::backgroundAudioRunnable() const {
    if (mRouting && mRouting->connectedToHost() && mRouting->hostRunning()) return true;
    return isIAAConnected();
}

bool AudioIOController::canBackgroundAudio() const { return mEnableBackgroundAudio || backgroundAudioRunnable(); }

void AudioIOController::appHasGoneInBackground() {
    mInForeground = false;
    // Audio keeps running in the background when enabled or when a host connection needs it.
    if (canBackgroundAudio()) return;
    if (mIo && mIo->graphRunning()) {
        mIo->stopGraph();
        mIo->setSessionActive(false);
    }
}

void AudioIOController::appHasGoneForeground() {
    mInForeground = true;
    if (!mIo) return;
    // Settings are re-read each time the app returns to the foreground. Missing getters mean no
    // background audio and kDefaultBufferFrames; an unchanged size only refreshes the latency.
    mEnableBackgroundAudio = mSettings.backgroundAudio ? mSettings.backgroundAudio() : false;
    mIo->setBufferFrames(mSettings.bufferFrames ? mSettings.bufferFrames() : AudioIO::kDefaultBufferFrames);
    mIo->setSessionActive(true);
    if (mIo->graphExists() && !mIo->graphRunning()) mIo->startGraph();
}

void AudioIOController::sessionRouteDidChange() {
    if (!mIo) return;
    mIo->refreshInputChannels();
    mIo->applyBufferDuration();
}

void AudioIOController::sessionDidInterrupt(int64_t type) {
    if (!mIo) return;
    if (type == kAudioSessionInterruptionBegan) {
        // An interruption stops the graph but leaves the session active; the end of one reapplies
        // category, activation and start.
        if (mIo->graphRunning()) mIo->stopGraph();
    } else if (type == kAudioSessionInterruptionEnded) {
        mIo->resumeAfterInterruption();
    }
}

void AudioIOController::audiobusConnectionChanged() {
    const bool c = mRouting && mRouting->connected();
    if (c == mAbConnected) return;
    mAbConnected = c;
    // A lost connection stops audio only while the app is in the background.
    if (!c && !mInForeground && mIo && mIo->graphRunning()) {
        mIo->stopGraph();
        mIo->setSessionActive(false);
    }
}

void AudioIOController::setupAudiobus(AudioGraph* unit) {
    mRemoteIOUnit = unit;
    // The routing service has no client on this platform; an installed one (tests) is kept.
    // Its registration key would be read from the "routing_service_key" setting here and handed
    // to the client only.
    if (!mObservingRouting) {
        NotificationCenter::defaultCenter().addObserver(this, kRoutingServiceConnectionsChangedNotification,
                                                        [this](const Notification&) { audiobusConnectionChanged(); });
        mObservingRouting = true;
    }
}

void AudioIOController::tearDownAudiobus() {
    if (mObservingRouting) {
        // Only the routing observer is removed here; the destructor removes the rest.
        NotificationCenter::defaultCenter().removeObserver(this, kRoutingServiceConnectionsChangedNotification);
        mObservingRouting = false;
    }
    mRouting.reset();
}
