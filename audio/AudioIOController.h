#pragma once
// Follows the audio session and the application's life cycle for the AudioIO: whether the graph
// keeps running in the background, interruptions, route changes, and the inter-app routing
// service's client. On this platform the routing service has no client: it stays absent and
// reports all four of its states false. A registration key for it is a setting read at run time
// ("routing_service_key"); it is never stored in the repository, logged or shown.

#include "platform/audio/AudioGraph.h"

#include <cstdint>
#include <functional>
#include <memory>

class AudioIO;

inline constexpr const char* kRoutingServiceConnectionsChangedNotification = "RoutingServiceConnectionsChangedNotification";

// The four yes/no states the routing service reports.
class RoutingService {
public:
    virtual ~RoutingService() = default;
    virtual bool connected() const = 0;
    virtual bool connectedToHost() const = 0;
    virtual bool connectedThroughInterApp() const = 0;
    virtual bool hostRunning() const = 0;
};

// Settings read on each return to the foreground.
struct AudioSettingsSource {
    std::function<bool()> backgroundAudio;
    std::function<uint32_t()> bufferFrames;
};

class AudioIOController {
public:
    explicit AudioIOController(bool inForeground = true);
    ~AudioIOController();
    AudioIOController(const AudioIOController&) = delete;
    AudioIOController& operator=(const AudioIOController&) = delete;

    bool enableBackgroundAudio() const { return mEnableBackgroundAudio; }
    void setEnableBackgroundAudio(bool v) { mEnableBackgroundAudio = v; }
    bool abConnected() const { return mAbConnected; }
    void setAbConnected(bool v) { mAbConnected = v; }
    bool inForeground() const { return mInForeground; }
    void setInForeground(bool v) { mInForeground = v; }
    AudioIO* io() const { return mIo; }
    void setIo(AudioIO* io) { mIo = io; }
    platform::AudioGraph* remoteIOUnit() const { return mRemoteIOUnit; }
    void setRemoteIOUnit(platform::AudioGraph* unit) { mRemoteIOUnit = unit; }
    RoutingService* routingService() const { return mRouting.get(); }
    // Installs a routing-service client (absent on this platform; tests install a fake).
    void setRoutingService(std::unique_ptr<RoutingService> service) { mRouting = std::move(service); }
    void setSettingsSource(AudioSettingsSource source) { mSettings = std::move(source); }

    bool retrieveIAAConnection() const;
    bool isIAAConnected() const;
    bool backgroundAudioRunnable() const;
    bool canBackgroundAudio() const;

    void appHasGoneInBackground();
    void appHasGoneForeground();
    void sessionRouteDidChange();
    void sessionDidInterrupt(int64_t type);
    void audiobusConnectionChanged();

    void setupAudiobus(platform::AudioGraph* unit);
    void tearDownAudiobus();

private:
    bool mEnableBackgroundAudio = false;
    bool mAbConnected = false;
    bool mInForeground = true;
    AudioIO* mIo = nullptr;
    platform::AudioGraph* mRemoteIOUnit = nullptr;
    std::unique_ptr<RoutingService> mRouting;
    bool mObservingRouting = false;
    AudioSettingsSource mSettings;
};
