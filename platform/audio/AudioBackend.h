#pragma once
// A device that pulls interleaved float audio from a process function on its own thread.
//
// Life cycle: open (a stream of the asked sample rate, channel count and buffer size) -> start
// -> stop -> close. stop() returns only after a callback that was running has returned, and no
// callback starts after it. A backend may give a buffer size other than the one asked for;
// bufferFrames() tells the one in use.

#include "platform/audio/AudioTypes.h"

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
};

// Called on the device thread: fill `frames` interleaved frames of `channels` floats.
using AudioProcessFunction = void (*)(void* context, float* interleaved, uint32_t frames,
                                      uint64_t hostTime);

struct AudioDeviceInfo {
    std::string name;
    uint32_t outputChannels = 0;
    bool isDefault = false;
};

class AudioBackend {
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
