#pragma once
// The audio output: one output graph whose render callback pulls the AudioIOListener in slices
// of at most 2048 frames, each with its own host time, and interleaves the listener's planar
// output into the device buffer. It keeps the output latency (twice the session's I/O buffer
// duration, plus what a sample-rate conversion to the device holds back) that the synth host
// adds to every MIDI time stamp, passes MIDI from an inter-app
// host on to the listener, and, through its AudioIOController, follows the audio session and the
// application's life cycle.
//
// Threads: everything runs on the main thread except render() and the two host MIDI callbacks
// (audio thread) and outputLatency() (any thread). The listener, the buffers and the graph are
// set up before the graph starts and are not changed while it runs.

#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSession.h"
#include "platform/memory/ForkExcludedMemory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AudioIOListener;
class AudioIOController;
class SynthHost;

// What the audio output runs on: the session and a maker of output graphs.
struct AudioPlatform {
    platform::AudioSession* session = nullptr;
    std::function<std::unique_ptr<platform::AudioGraph>()> makeGraph;
};

// Made out of forks: the render callback writes its buffers every period.
class AudioIO : public platform::ForkExcludedObject {
public:
    static constexpr uint32_t kMaxFrames = 2048;
    static constexpr uint32_t kChannels = 2;
    static constexpr uint32_t kDefaultBufferFrames = 1024;
    static constexpr const char* kPublishedName = "VELDRIi";

    // The platform the shared instance will use (before the first sharedInstance call).
    static void setPlatform(AudioPlatform platform);
    // The single instance, created on the first call; later calls ignore their arguments.
    static AudioIO* sharedInstance(bool inputEnabled, float sampleRate);
    // Deletes the instance (stops and uninitialises the graph) and forgets it; the next
    // sharedInstance call makes a new one (with the platform set then).
    static void destroyInstance();

    AudioIO(bool inputEnabled, float sampleRate, AudioPlatform platform);
    ~AudioIO();
    AudioIO(const AudioIO&) = delete;
    AudioIO& operator=(const AudioIO&) = delete;

    void setListener(AudioIOListener* listener) { mListener = listener; }
    // The synth host is told when rendering starts and stops and what the output latency is.
    void setSynthHost(SynthHost* host);
    void setBufferFrames(uint32_t frames);
    // Builds, configures, publishes and initialises the graph; true only for an initialised graph.
    bool setupGraph();
    // Starts the graph when it exists.
    void start();
    // Main thread: the device stopped calling back by itself (the server went away, a device
    // error, a file that is complete). The graph is stopped, the synth host told that nothing
    // renders (so the main thread applies writes itself), then the handler hears the reason.
    void streamEnded(const char* reason);
    void setStreamEndedHandler(std::function<void(const std::string& reason)> handler) {
        mStreamEndedHandler = std::move(handler);
    }
    uint64_t outputLatency() const noexcept { return mLatencyNs.load(std::memory_order_acquire); }

    // Audio thread.
    platform::AudioStatus render(uint32_t* actionFlags, const platform::AudioTimeStamp* timeStamp, uint32_t bus,
                                 uint32_t frames, platform::AudioBufferList* data) noexcept;
    void handleHostMidiEvent(uint32_t status, uint32_t data1, uint32_t data2, uint32_t sampleOffset) noexcept;
    void handleHostSysEx(const uint8_t* bytes, uint32_t length) noexcept;

    // Main thread.
    void interAppConnectionChanged();
    void applySessionCategory();
    void applyBufferDuration();
    void refreshOutputLatency();
    void resumeAfterInterruption();

    // Graph state and the steps the controller takes.
    bool graphExists() const noexcept { return mGraph != nullptr; }
    bool graphRunning() const;
    void startGraph();
    void stopGraph();
    void setSessionActive(bool active);
    void refreshInputChannels();

    bool inputEnabled() const noexcept { return mInputEnabled; }
    uint32_t bufferFrames() const noexcept { return mBufferFrames; }
    float sampleRate() const noexcept { return mSampleRate; }
    uint32_t inputChannels() const noexcept { return mInputChannels; }
    bool iaaConnected() const noexcept { return mIaaConnected; }
    AudioIOController& controller() { return *mController; }
    platform::AudioGraph* graph() { return mGraph.get(); }
    platform::AudioSession& session() { return *mPlatform.session; }

private:
    static platform::AudioStatus renderThunk(void* context, uint32_t* flags, const platform::AudioTimeStamp* ts,
                                             uint32_t bus, uint32_t frames, platform::AudioBufferList* data);
    static void propertyThunk(void* context, uint32_t property);
    static void streamEndedThunk(void* context, const char* reason);
    static void midiThunk(void* context, uint32_t status, uint32_t d1, uint32_t d2, uint32_t offset);
    static void sysExThunk(void* context, const uint8_t* bytes, uint32_t length);
    // Copies input (when enabled) and zeroes the first n frames of every output buffer; returns
    // the number of listed input channels.
    uint32_t prepareBuffers(const float* interleaved, uint32_t n) noexcept;
    void storeLatency(double ioBufferDuration);

    AudioIOListener* mListener = nullptr;
    uint32_t mMaxFrames = kMaxFrames;
    uint32_t mChannels = kChannels;
    float mSampleRate;
    bool mInputEnabled;
    uint32_t mInputChannels = 0;
    uint32_t mBufferFrames = kDefaultBufferFrames;
    std::unique_ptr<platform::AudioGraph> mGraph;
    std::array<float, 4 * kMaxFrames> mBuffer{};
    std::array<float*, 2> mInputs{};
    std::array<float*, 2> mOutputs{};
    bool mIaaConnected = false;
    std::atomic<uint64_t> mLatencyNs{0};
    std::unique_ptr<AudioIOController> mController;
    AudioPlatform mPlatform;
    SynthHost* mHost = nullptr;
    std::function<void(const std::string&)> mStreamEndedHandler;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
