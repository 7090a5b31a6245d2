#pragma once
// An audio processing graph with one output unit. Each step of building it returns a status, so
// a caller can stop at the first failure. The graph is either stopped or running; start and stop
// run on the main thread, and stop returns only after a render callback in progress has returned.

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioTypes.h"
#include "platform/audio/RateConverter.h"
#include "platform/memory/ForkExcludedMemory.h"

#include <atomic>
#include <memory>
#include <string>

namespace platform {

class AudioGraph {
public:
    virtual ~AudioGraph() = default;

    virtual AudioStatus open() = 0;
    virtual bool isOpen() const = 0;
    // Adds the output unit's node; only kOutputUnitDescription is known.
    virtual AudioStatus addOutputNode(const AudioComponentDescription& description) = 0;
    virtual AudioStatus setMaximumFramesPerSlice(uint32_t frames) = 0;
    virtual AudioStatus enableInput(bool enable) = 0;
    // element 1 output scope: audio from the input; element 0 input scope: audio to the output.
    virtual AudioStatus setStreamFormat(AudioScope scope, uint32_t element, const AudioStreamFormat& format) = 0;
    virtual AudioStatus setRenderCallback(AudioRenderCallback callback, void* context) = 0;
    virtual AudioStatus addPropertyListener(uint32_t property, AudioPropertyListener listener, void* context) = 0;
    virtual AudioStatus publish(const AudioComponentDescription& description, const std::string& name,
                                uint32_t version) = 0;
    virtual AudioStatus setHostMidiCallbacks(const HostMidiCallbacks& callbacks) = 0;
    virtual AudioStatus initialize() = 0;
    virtual bool isInitialized() const = 0;
    virtual AudioStatus start() = 0;
    virtual AudioStatus stop() = 0;
    virtual bool isRunning() const = 0;
    virtual AudioStatus uninitialize() = 0;
    // The is-inter-app-connected property (0 or 1).
    virtual AudioStatus interAppConnected(uint32_t& value) const = 0;
    // Called on the main thread, with a one-line reason, when the device stopped calling back by
    // itself (the server went away, a device error, a file that is complete).
    virtual AudioStatus setStreamEndedListener(StreamEndedListener /*listener*/, void* /*context*/) {
        return kAudioErrInvalidProperty;
    }
    // Pulls the unit's input element; this system has no input, so it only fails politely.
    virtual AudioStatus renderInput(uint32_t* /*flags*/, const AudioTimeStamp* /*ts*/, uint32_t /*frames*/,
                                    AudioBufferList* /*data*/) {
        return kAudioErrInvalidState;
    }
};

// The graph over a device backend. initialize() opens the backend's stream with the session's
// preferred buffer size; stop() also closes the stream, so the next start() opens it again with
// the buffer size preferred then. The backend's callback is turned into the render callback
// with one interleaved buffer and a valid host time.
//
// A device that runs at another rate than the stream format's gets converted audio: the render
// callback still runs at the format's rate, the session reports the converter's latency, and
// MIDI offsets from an inter-app host (device frames) become offsets in the rendered stream.
class OutputGraph final : public AudioGraph, public ForkExcludedObject {
public:
    OutputGraph(AudioBackend& backend, DeviceSession& session);
    ~OutputGraph() override;

    AudioStatus open() override;
    bool isOpen() const override { return mOpen; }
    AudioStatus addOutputNode(const AudioComponentDescription& description) override;
    AudioStatus setMaximumFramesPerSlice(uint32_t frames) override;
    AudioStatus enableInput(bool enable) override;
    AudioStatus setStreamFormat(AudioScope scope, uint32_t element, const AudioStreamFormat& format) override;
    AudioStatus setRenderCallback(AudioRenderCallback callback, void* context) override;
    AudioStatus addPropertyListener(uint32_t property, AudioPropertyListener listener, void* context) override;
    AudioStatus publish(const AudioComponentDescription& description, const std::string& name,
                        uint32_t version) override;
    AudioStatus setHostMidiCallbacks(const HostMidiCallbacks& callbacks) override;
    AudioStatus initialize() override;
    bool isInitialized() const override { return mInitialized; }
    AudioStatus start() override;
    AudioStatus stop() override;
    bool isRunning() const override { return mRunning.load(); }
    AudioStatus uninitialize() override;
    AudioStatus interAppConnected(uint32_t& value) const override;
    AudioStatus setStreamEndedListener(StreamEndedListener listener, void* context) override;

    AudioBackend& backend() { return mBackend; }
    // True while the open stream is converted from the format's rate to the device's.
    bool converting() const noexcept { return mConverter != nullptr; }
    // Why the last stream could not be opened at all (empty when it could).
    const std::string& lastError() const { return mError; }

private:
    static void process(void* self, float* interleaved, uint32_t frames, uint64_t hostTime);
    static void pullConverted(void* self, float* interleaved, uint32_t frames, uint32_t framesBefore);
    static void connectionChanged(void* self);
    static void backendEnded(void* self, const char* reason);
    static void hostMidiEvent(void* self, uint32_t status, uint32_t d1, uint32_t d2, uint32_t offset);
    static void hostSysEx(void* self, const uint8_t* bytes, uint32_t length);
    void renderSlice(float* interleaved, uint32_t frames, uint64_t hostTime);
    AudioStatus openStream();

    AudioBackend& mBackend;
    DeviceSession& mSession;
    bool mOpen = false;
    bool mHasNode = false;
    bool mInitialized = false;
    std::atomic<bool> mRunning{false};
    uint32_t mMaxFrames = 1156;
    AudioStreamFormat mFormat;
    bool mHasFormat = false;
    AudioRenderCallback mRender = nullptr;
    void* mRenderContext = nullptr;
    AudioPropertyListener mListener = nullptr;
    void* mListenerContext = nullptr;
    double mSampleTime = 0.0;
    std::unique_ptr<RateConverter> mConverter;
    uint64_t mCycleHostTime = 0;
    HostMidiCallbacks mHostMidi;
    StreamEndedListener mEndedListener = nullptr;
    void* mEndedContext = nullptr;
    uint64_t mSerial = 0;
    std::string mError;
};

// The stream format this system renders: 32-bit float, packed, interleaved stereo.
AudioStreamFormat interleavedFloatStereo(double sampleRate);

}  // namespace platform
