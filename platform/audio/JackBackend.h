#pragma once
// A native JACK client: two audio output ports ("out_1", "out_2") and a MIDI input port
// ("midi_in"). Other programs connect to it the way an inter-app host connects to a published
// instrument: a connection to an output port counts as an inter-app connection, and MIDI that
// arrives on the input port is handed to the host MIDI callbacks with its frame offset in the
// current cycle, before that cycle is rendered.
//
// The client is activated at open, so its ports exist while the stream is stopped (a stopped
// stream writes silence); start and stop only open and close the callback gate. The buffer size
// and sample rate are the server's: when the server runs at another rate than the one asked for,
// open fails unless the config accepts another rate (the output graph then converts).
//
// At open the output ports are connected to the first two physical playback ports (both to the
// one port when there is only one), unless auto-connection is off. A server that shuts down or
// drops the client ends the stream (the stream-ended listener hears "the JACK server went away").

#include "platform/audio/AudioBackend.h"

#include <atomic>
#include <string>
#include <vector>

namespace platform {

class JackBackend final : public AudioBackend {
public:
    static constexpr const char* kDefaultClientName = "VELDRIi";
    static constexpr uint32_t kMaxCycleFrames = 8192;

    explicit JackBackend(std::string clientName = kDefaultClientName);
    ~JackBackend() override;

    const char* name() const override { return "jack"; }
    AudioStatus open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) override;
    AudioStatus start() override;
    AudioStatus stop() override;
    void close() override;
    bool isOpen() const override { return mClient != nullptr; }
    bool isRunning() const override { return mGate.isOpen(); }
    uint32_t bufferFrames() const override;
    double sampleRate() const override;

    bool keepsStreamWhenStopped() const override { return true; }
    // The published name becomes the client name (used at the next open).
    void publish(const std::string& name) override;
    bool interAppConnected() const override;
    void setConnectionListener(void (*listener)(void*), void* context) override;
    void setHostMidiCallbacks(const HostMidiCallbacks& callbacks) override;

    // Connect out_1/out_2 to the physical playback ports at open (default on).
    void setAutoConnect(bool on) { mAutoConnect = on; }
    // The playback ports the outputs were connected to at open.
    const std::vector<std::string>& autoConnected() const { return mAutoConnected; }
    // Full names of the ports connected to midi_in now ("" entries never).
    std::vector<std::string> midiInputConnections() const;

    const std::string& lastError() const { return mError; }
    // The client's actual name (JACK may add a suffix when the name is taken).
    std::string clientName() const;
    // True when a JACK server answers (without starting one).
    static bool serverAvailable();

private:
    static int processThunk(uint32_t frames, void* self);
    static void connectThunk(uint32_t a, uint32_t b, int connect, void* self);
    static void shutdownThunk(void* self);
    void connectPlayback();
    int process(uint32_t frames);

    std::string mName;
    void* mClient = nullptr;  // jack_client_t*
    void* mOut[2] = {nullptr, nullptr};
    void* mMidiIn = nullptr;
    uint32_t mChannels = 2;
    AudioProcessFunction mProcess = nullptr;
    void* mContext = nullptr;
    HostMidiCallbacks mMidi;
    void (*mListener)(void*) = nullptr;
    void* mListenerContext = nullptr;
    std::vector<float> mBuffer;
    CallbackGate mGate;
    std::atomic<bool> mServerGone{false};
    bool mAutoConnect = true;
    std::vector<std::string> mAutoConnected;
    std::string mError;
};

}  // namespace platform
