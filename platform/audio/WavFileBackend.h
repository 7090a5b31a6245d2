#pragma once
// A device that writes what it renders into a WAV file (32-bit float). A thread pulls buffer
// after buffer, either at the pace of real time or as fast as the process function allows,
// until the frame limit is reached (0: no limit, until stop()). Host times follow the frames
// written, not the wall clock.

#include "platform/audio/AudioBackend.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class WavFileBackend final : public AudioBackend {
public:
    enum class Pace { RealTime, AsFastAsPossible };
    WavFileBackend(std::filesystem::path file, Pace pace, uint64_t frameLimit);
    ~WavFileBackend() override;

    const char* name() const override { return "wav"; }
    // Creates the file; fails with kAudioErrNoDevice when it cannot be created.
    AudioStatus open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) override;
    AudioStatus start() override;
    AudioStatus stop() override;
    // Finishes the file.
    void close() override;
    bool isOpen() const override { return mFile != nullptr; }
    bool isRunning() const override { return mGate.isOpen(); }
    uint32_t bufferFrames() const override { return isOpen() ? mConfig.bufferFrames : 0; }
    double sampleRate() const override { return isOpen() ? mConfig.sampleRate : 0.0; }

    uint64_t framesWritten() const noexcept { return mFrames.load(); }
    // True once the frame limit has been written (or a write failed).
    bool finished() const noexcept { return mFinished.load(); }
    // Waits until finished() or the timeout; true when finished.
    bool waitFinished(double timeoutSeconds);

private:
    void loop();

    std::filesystem::path mPath;
    Pace mPace;
    uint64_t mLimit;
    AudioStreamConfig mConfig;
    AudioProcessFunction mProcess = nullptr;
    void* mContext = nullptr;
    void* mFile = nullptr;  // SNDFILE*
    std::vector<float> mBuffer;
    CallbackGate mGate;
    std::atomic<bool> mThreadRun{false};
    std::thread mThread;
    std::atomic<uint64_t> mFrames{0};
    std::atomic<bool> mFinished{false};
    std::mutex mDoneMutex;
    std::condition_variable mDone;
};

}  // namespace platform
