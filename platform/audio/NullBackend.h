#pragma once
// A device with no sound card behind it. Paced: a thread calls the process function once per
// buffer at the rate real time would. Pumped: nothing runs by itself; the test calls pump() to
// render a given number of frames on its own thread, buffer by buffer.

#include "platform/audio/AudioBackend.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class NullBackend final : public AudioBackend {
public:
    enum class Mode { Paced, Pumped };
    // deviceRate > 0: a device fixed at that rate (as many sound cards are); it opens at it when
    // the config accepts another rate and refuses any other rate otherwise.
    explicit NullBackend(Mode mode = Mode::Pumped, double deviceRate = 0.0) : mMode(mode), mDeviceRate(deviceRate) {}
    ~NullBackend() override { close(); }

    const char* name() const override { return "null"; }
    AudioStatus open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) override;
    AudioStatus start() override;
    AudioStatus stop() override;
    void close() override;
    bool isOpen() const override { return mOpen; }
    bool isRunning() const override { return mGate.isOpen(); }
    uint32_t bufferFrames() const override { return mOpen ? mConfig.bufferFrames : 0; }
    double sampleRate() const override { return mOpen ? mConfig.sampleRate : 0.0; }

    // Pumped mode: renders `frames` frames in buffers of bufferFrames() (the last may be shorter);
    // each buffer's host time is the current host time. When `capture` is given, the interleaved
    // output is appended to it (reserve it first to keep the pump allocation-free). Returns the
    // frames rendered: 0 unless the stream runs.
    uint64_t pump(uint64_t frames, std::vector<float>* capture = nullptr);
    // Makes the device stop calling back by itself, as a device that fails does: no callback
    // runs afterwards until the next open, and the stream-ended listener hears `reason` (from the
    // device thread when paced, from the caller when pumped).
    void endStream(const char* reason = "the audio device stopped");
    bool ended() const noexcept { return mEnded.load(); }
    // Why the last start() failed (its thread could not be started), in one line; "" otherwise.
    const std::string& lastError() const noexcept { return mLastError; }
    // Frames rendered since open.
    uint64_t framesRendered() const noexcept { return mFrames.load(); }

private:
    void renderOne(uint32_t frames);
    void pacedLoop();

    const Mode mMode;
    const double mDeviceRate;
    AudioStreamConfig mConfig;
    AudioProcessFunction mProcess = nullptr;
    void* mContext = nullptr;
    bool mOpen = false;
    std::vector<float> mBuffer;
    CallbackGate mGate;
    std::atomic<bool> mThreadRun{false};
    std::thread mThread;
    std::atomic<uint64_t> mFrames{0};
    std::atomic<bool> mEnded{false};
    std::atomic<const char*> mEndReason{nullptr};
    std::string mLastError;
};

}  // namespace platform
