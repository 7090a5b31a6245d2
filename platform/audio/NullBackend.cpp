/*
 * Implements a backend with no hardware, whose renders run either on its own thread (Paced) or on
 * a caller's thread (Pumped). open checks the config, applies an optional fixed device rate and
 * sizes one interleaved buffer. Each render passes through mGate and counts its frames in mFrames.
 * endStream sets mEnded, which stops both the pump and the paced loop until the next open clears
 * it.
 */
#include "platform/audio/NullBackend.h"
#include "platform/foundation/ThreadStart.h"

#include "platform/foundation/HostClock.h"

#include <algorithm>
#include <chrono>

namespace platform {

AudioStatus NullBackend::open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) {
    if (mOpen) return kAudioErrInvalidState;
    // !(rate > 0.0) also rejects NaN, which fails every comparison.
    if (!process || config.channels == 0 || config.bufferFrames == 0 || !(config.sampleRate > 0.0))
        return kAudioErrInvalidParameter;
    mConfig = config;
    // For example, asking for 44100 Hz from a 48000 Hz device fails without acceptOtherRate; with
    // it, the stream opens at 48000 Hz.
    if (mDeviceRate > 0.0 && mDeviceRate != config.sampleRate) {
        if (!config.acceptOtherRate) return kAudioErrFormat;
        mConfig.sampleRate = mDeviceRate;
    }
    mProcess = process;
    mContext = context;
    // Sized for one buffer, e.g. 512 frames × 2 channels = 1024 floats.
    mBuffer.assign(size_t(config.bufferFrames) * config.channels, 0.0f);
    // Reopening resets the frame count and lifts an earlier endStream.
    mFrames.store(0);
    mEnded.store(false);
    rearmStreamEnded();
    mOpen = true;
    return kAudioNoErr;
}

AudioStatus NullBackend::start() {
    if (!mOpen) return kAudioErrInvalidState;
    // Starting twice starts no second thread.
    if (mGate.isOpen()) return kAudioNoErr;
    mLastError.clear();
    mGate.open();
    if (mMode == Mode::Paced) {
        mThreadRun.store(true);
        std::string why;
        if (!startThread(
                mThread,
                [this] {
                    platform::threadStarted();
                    pacedLoop();
                },
                &why)) {
            // Undoes the run flag and the gate so the stream reads as stopped after a failed
            // start.
            mThreadRun.store(false);
            mGate.close();
            mLastError = "the null device's thread could not start: " + why;
            return kAudioErrDevice;
        }
    }
    return kAudioNoErr;
}

AudioStatus NullBackend::stop() {
    if (!mOpen) return kAudioErrInvalidState;
    // Closing the gate first stops renders at once; the join then waits for the loop, at most one
    // sleep, to see mThreadRun false.
    mGate.close();
    if (mThread.joinable()) {
        mThreadRun.store(false);
        mThread.join();
    }
    return kAudioNoErr;
}

void NullBackend::close() {
    if (!mOpen) return;
    // Stopping first ensures the paced thread has exited before mProcess is cleared.
    stop();
    mOpen = false;
    mProcess = nullptr;
}

void NullBackend::renderOne(uint32_t frames) {
    setDenormalsOff();
    mProcess(mContext, mBuffer.data(), frames, hostTimeNow());
    mFrames.fetch_add(frames);
}

uint64_t NullBackend::pump(uint64_t frames, std::vector<float>* capture) {
    if (mMode != Mode::Pumped || !mOpen) return 0;
    uint64_t done = 0;
    while (done < frames) {
        // Stops on an ended stream or a closed gate. For 1000 frames with bufferFrames 256, it
        // renders 256, 256, 256 and then 232.
        if (mEnded.load() || !mGate.enter()) break;
        const auto n = uint32_t(std::min<uint64_t>(mConfig.bufferFrames, frames - done));
        renderOne(n);
        mGate.leave();
        // Only the n frames just rendered are appended, interleaved.
        if (capture) capture->insert(capture->end(), mBuffer.begin(), mBuffer.begin() + size_t(n) * mConfig.channels);
        done += n;
    }
    return done;
}

void NullBackend::endStream(const char* reason) {
    // The reason is stored before the flag, so the paced loop sees a reason once it sees the flag.
    mEndReason.store(reason);
    mEnded.store(true);
    // Pumped streams notify on the caller's thread; paced streams leave it to pacedLoop.
    if (mMode == Mode::Pumped && mOpen) notifyStreamEnded(reason);
}

void NullBackend::pacedLoop() {
    using Clock = std::chrono::steady_clock;
    // One buffer's duration, e.g. 480 / 48000 = 10 ms.
    const auto period = std::chrono::duration<double>(mConfig.bufferFrames / mConfig.sampleRate);
    auto next = Clock::now();
    while (mThreadRun.load()) {
        if (mEnded.load()) {
            notifyStreamEnded(mEndReason.load());
            return;
        }
        if (mGate.enter()) {
            renderOne(mConfig.bufferFrames);
            mGate.leave();
        }
        // Deadlines advance from the first one rather than from each wake, so a late wake does not
        // shift later renders; sleep_until returns at once when behind.
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
}

}  // namespace platform
