#pragma once
// A device that pulls interleaved float audio from a process function on its own thread.
//
// Life cycle: open (a stream of the asked sample rate, channel count and buffer size) -> start
// -> stop -> close. stop() returns only after a callback that was running has returned, and no
// callback starts after it. A backend may give a buffer size other than the one asked for;
// bufferFrames() tells the one in use. When the config allows it, a device that cannot run at
// the asked rate opens at its own rate instead; sampleRate() tells the rate in use.
//
// A stream can also stop calling back by itself (the server went away, a device error, a file
// that is complete): the backend then calls its stream-ended listener once, from its own thread,
// with a one-line reason. The listener must neither lock nor allocate.

#include "platform/audio/AudioTypes.h"
#include "platform/memory/ForkExcludedMemory.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct AudioStreamConfig {
    double sampleRate = 44100.0;
    uint32_t channels = 2;
    uint32_t bufferFrames = 1024;
    // True: a device that cannot run at sampleRate may open at a rate of its own.
    bool acceptOtherRate = false;
};

using StreamEndedListener = void (*)(void* context, const char* reason);

// Called on the device thread: fill `frames` interleaved frames of `channels` floats.
using AudioProcessFunction = void (*)(void* context, float* interleaved, uint32_t frames,
                                      uint64_t hostTime);

struct AudioDeviceInfo {
    std::string name;
    uint32_t outputChannels = 0;
    bool isDefault = false;
};

// Made out of forks: a backend writes its own state and buffers every period.
class AudioBackend : public ForkExcludedObject {
public:
    virtual ~AudioBackend() = default;
    virtual const char* name() const = 0;

    virtual AudioStatus open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) = 0;
    virtual AudioStatus start() = 0;
    virtual AudioStatus stop() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isRunning() const = 0;

    // The stream's buffer size and rate while open (0 when closed).
    virtual uint32_t bufferFrames() const = 0;
    virtual double sampleRate() const = 0;

    // True when the stream stays open while stopped (other programs stay connected to it).
    virtual bool keepsStreamWhenStopped() const { return false; }

    // Inter-app hosting: only a backend that other programs can connect to has any.
    virtual void publish(const std::string& /*name*/) {}
    virtual bool interAppConnected() const { return false; }
    // Called (from any thread) when interAppConnected() may have changed.
    virtual void setConnectionListener(void (*/*listener*/)(void*), void* /*context*/) {}
    virtual void setHostMidiCallbacks(const HostMidiCallbacks& /*callbacks*/) {}

    // Set before open, cleared after close.
    void setStreamEndedListener(StreamEndedListener listener, void* context) noexcept {
        mEndedContext.store(context);
        mEndedListener.store(listener);
    }

protected:
    // For the backend's own threads: tells the listener, once per open stream.
    void notifyStreamEnded(const char* reason) noexcept {
        if (mEndedNotified.exchange(true)) return;
        if (auto listener = mEndedListener.load()) listener(mEndedContext.load(), reason);
    }
    // For open(): a new stream may end again.
    void rearmStreamEnded() noexcept { mEndedNotified.store(false); }

private:
    std::atomic<StreamEndedListener> mEndedListener{nullptr};
    std::atomic<void*> mEndedContext{nullptr};
    std::atomic<bool> mEndedNotified{false};
};

// Lets a device thread enter the process function only while the stream runs, and lets stop()
// wait for a callback in progress without locking the device thread.
class CallbackGate {
public:
    void open() noexcept { mRunning.store(true); }
    // Closes the gate and waits until no callback is inside.
    void close() noexcept {
        mRunning.store(false);
        while (mInside.load() != 0) std::this_thread::yield();
    }
    bool isOpen() const noexcept { return mRunning.load(); }
    bool enter() noexcept {
        mInside.fetch_add(1);
        if (mRunning.load()) return true;
        mInside.fetch_sub(1);
        return false;
    }
    void leave() noexcept { mInside.fetch_sub(1); }

private:
    std::atomic<bool> mRunning{false};
    std::atomic<int> mInside{0};
};

}  // namespace platform
