#include "platform/audio/WavFileBackend.h"

#include "platform/foundation/HostClock.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>

namespace platform {

WavFileBackend::WavFileBackend(std::filesystem::path file, Pace pace, uint64_t frameLimit)
    : mPath(std::move(file)), mPace(pace), mLimit(frameLimit) {}

WavFileBackend::~WavFileBackend() { close(); }

AudioStatus WavFileBackend::open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) {
    if (mFile) return kAudioErrInvalidState;
    if (!process || config.channels == 0 || config.bufferFrames == 0 || !(config.sampleRate > 0.0))
        return kAudioErrInvalidParameter;
    SF_INFO info{};
    info.samplerate = int(config.sampleRate + 0.5);
    info.channels = int(config.channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(mPath.c_str(), SFM_WRITE, &info);
    if (!f) return kAudioErrNoDevice;
    mFile = f;
    mConfig = config;
    mProcess = process;
    mContext = context;
    mBuffer.assign(size_t(config.bufferFrames) * config.channels, 0.0f);
    mFrames.store(0);
    mFinished.store(false);
    rearmStreamEnded();
    return kAudioNoErr;
}

AudioStatus WavFileBackend::start() {
    if (!mFile) return kAudioErrInvalidState;
    if (mGate.isOpen()) return kAudioNoErr;
    if (mFinished.load()) return kAudioNoErr;
    mGate.open();
    mThreadRun.store(true);
    mThread = std::thread([this] { loop(); });
    return kAudioNoErr;
}

AudioStatus WavFileBackend::stop() {
    if (!mFile) return kAudioErrInvalidState;
    mGate.close();
    if (mThread.joinable()) {
        mThreadRun.store(false);
        mThread.join();
    }
    return kAudioNoErr;
}

void WavFileBackend::close() {
    if (!mFile) return;
    stop();
    sf_close(static_cast<SNDFILE*>(mFile));
    mFile = nullptr;
    mProcess = nullptr;
}

bool WavFileBackend::waitFinished(double timeoutSeconds) {
    std::unique_lock lock(mDoneMutex);
    return mDone.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return mFinished.load(); });
}

void WavFileBackend::loop() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(mConfig.bufferFrames / mConfig.sampleRate);
    auto next = Clock::now();
    auto* file = static_cast<SNDFILE*>(mFile);
    // The file's clock is its sample count: each buffer's host time is the start time plus the
    // frames written so far, so timed MIDI lands at the same place at any rendering speed.
    const uint64_t startTicks = hostTimeNow();
    const uint64_t startFrames = mFrames.load();
    while (mThreadRun.load()) {
        const uint64_t written = mFrames.load();
        uint32_t n = mConfig.bufferFrames;
        if (mLimit != 0) n = uint32_t(std::min<uint64_t>(n, mLimit - written));
        bool failed = false;
        if (n > 0 && mGate.enter()) {
            setDenormalsOff();
            const double ns = double(written - startFrames) * 1e9 / mConfig.sampleRate;
            mProcess(mContext, mBuffer.data(), n, startTicks + nanosToHostTicks(uint64_t(ns)));
            mGate.leave();
            failed = sf_writef_float(file, mBuffer.data(), sf_count_t(n)) != sf_count_t(n);
            mFrames.fetch_add(n);
        }
        if (failed || (mLimit != 0 && mFrames.load() >= mLimit)) {
            {
                std::lock_guard lock(mDoneMutex);
                mFinished.store(true);
            }
            mDone.notify_all();
            notifyStreamEnded(failed ? "the WAV file could not be written" : "the WAV file is complete");
            return;
        }
        if (mPace == Pace::RealTime) {
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }
}

}  // namespace platform
