#pragma once
// The program's audio session: its category, whether it is active, the preferred and actual I/O
// buffer duration and the hardware sample rate. Interruptions and route changes are announced
// on the default notification centre under the names below.

#include "platform/audio/AudioTypes.h"

#include <atomic>
#include <cstdint>

namespace platform {

class AudioBackend;

// userInfo: kAudioSessionInterruptionTypeKey = 1 (began) or 0 (ended).
inline constexpr const char* kAudioSessionInterruptionNotification = "AudioSessionInterruptionNotification";
inline constexpr const char* kAudioSessionInterruptionTypeKey = "AudioSessionInterruptionTypeKey";
inline constexpr int64_t kAudioSessionInterruptionBegan = 1;
inline constexpr int64_t kAudioSessionInterruptionEnded = 0;
inline constexpr const char* kAudioSessionRouteChangeNotification = "AudioSessionRouteChangeNotification";

// The application's life cycle, as the audio output observes it.
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";

enum class AudioSessionCategory : uint32_t { Playback, PlayAndRecord };
inline constexpr uint32_t kAudioSessionOptionMixWithOthers = 1;

class AudioSession {
public:
    virtual ~AudioSession() = default;
    virtual AudioStatus setCategory(AudioSessionCategory category, uint32_t options) = 0;
    virtual AudioStatus setActive(bool active) = 0;
    virtual AudioStatus setPreferredIOBufferDuration(double seconds) = 0;
    // Seconds per I/O buffer as the hardware runs it.
    virtual double ioBufferDuration() const = 0;
    virtual double sampleRate() const = 0;
    virtual uint32_t inputNumberOfChannels() const = 0;
    // Seconds the output's sample-rate conversion holds back (0 when the device runs at the
    // rendering rate); part of the output latency.
    virtual double conversionLatency() const { return 0.0; }
};

// The session over one backend: the preferred duration becomes the buffer size the output graph
// asks the backend for when it next opens its stream; the actual duration is the open stream's
// buffer size, or the preferred one while no stream is open.
class DeviceSession final : public AudioSession {
public:
    explicit DeviceSession(double sampleRate = 44100.0) : mRate(sampleRate) {}

    void attach(const AudioBackend* backend) noexcept { mBackend = backend; }

    AudioStatus setCategory(AudioSessionCategory category, uint32_t options) override;
    AudioStatus setActive(bool active) override;
    AudioStatus setPreferredIOBufferDuration(double seconds) override;
    double ioBufferDuration() const override;
    double sampleRate() const override;
    uint32_t inputNumberOfChannels() const override { return 0; }
    double conversionLatency() const override { return mConversionLatency.load(); }
    // Set by the output graph when it opens its stream.
    void setConversionLatency(double seconds) noexcept { mConversionLatency.store(seconds); }

    // Buffer size in frames for the preferred duration (at least 16, at most 8192).
    uint32_t preferredBufferFrames() const noexcept { return mPreferredFrames.load(); }
    bool isActive() const noexcept { return mActive.load(); }
    AudioSessionCategory category() const noexcept { return mCategory; }

private:
    double mRate;
    const AudioBackend* mBackend = nullptr;
    std::atomic<uint32_t> mPreferredFrames{1024};
    std::atomic<bool> mActive{false};
    std::atomic<double> mConversionLatency{0.0};
    AudioSessionCategory mCategory = AudioSessionCategory::Playback;
};

}  // namespace platform
