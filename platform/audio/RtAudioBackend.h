#pragma once
// System audio through RtAudio: JACK, PipeWire/PulseAudio or ALSA, whichever the chosen API
// names ("" lets RtAudio pick the first that works). A device is chosen by its index or a part
// of its name; none chooses the API's default output. A device that refuses the asked rate is
// opened at its preferred rate when the config accepts another rate. An error that stops the
// stream (anything but a warning) ends it for the stream-ended listener.

#include "platform/audio/AudioBackend.h"
#include "platform/foundation/ThreadStart.h"

#include <memory>
#include <string>
#include <vector>

class RtAudio;

namespace platform {

class RtAudioBackend final : public AudioBackend {
public:
    // api: "jack", "pulse", "alsa" or "" (any); device: index, part of a name, or "" (default).
    RtAudioBackend(std::string api, std::string device);
    ~RtAudioBackend() override;

    const char* name() const override { return "system"; }
    AudioStatus open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) override;
    AudioStatus start() override;
    AudioStatus stop() override;
    void close() override;
    bool isOpen() const override { return mOpen; }
    bool isRunning() const override { return mGate.isOpen(); }
    uint32_t bufferFrames() const override { return mOpen ? mBufferFrames : 0; }
    double sampleRate() const override { return mOpen ? mConfig.sampleRate : 0.0; }

    // The last failure, one line, for the program to show.
    const std::string& lastError() const { return mError; }

    // APIs compiled into RtAudio, by their short names.
    static std::vector<std::string> apiNames();
    // Output devices of an API ("" for RtAudio's first choice); empty when none can be probed.
    static std::vector<AudioDeviceInfo> listDevices(const std::string& api);

    static void errorCallback(int type, const std::string& text);
    static int callback(void* out, void* in, unsigned int frames, double streamTime, unsigned int status,
                        void* self);

private:
    std::string mApi;
    std::string mDevice;
    std::unique_ptr<RtAudio> mAudio;
    AudioStreamConfig mConfig;
    AudioProcessFunction mProcess = nullptr;
    void* mContext = nullptr;
    unsigned int mBufferFrames = 0;
    bool mOpen = false;
    CallbackGate mGate;
    std::string mError;
    // The callback thread's start (its alternate signal stack), prepared before the stream opens.
    PreparedThreadStart mThreadStart;
};

}  // namespace platform
