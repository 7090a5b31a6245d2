/*
 * Plays the caller's process function through a system output stream opened with RtAudio, with
 * every callback passing through a gate. open() builds an RtAudio object while probe messages are
 * muted, picks the device and registers this backend as the one that error callbacks reach. It
 * prepares the callback thread's start and opens the stream, falling back to the device's
 * preferred rate when the config allows. start() opens the gate before the stream runs, and stop()
 * closes it first, so callbacks then write silence. close() stops, closes and releases in that
 * order, then unregisters the backend only if it is still the current one.
 */
#include "platform/audio/RtAudioBackend.h"

#include "platform/foundation/HostClock.h"
#include "platform/foundation/ThreadStart.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <rtaudio/RtAudio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

RtAudio::Api apiByName(const std::string& name) {
    if (name.empty()) return RtAudio::UNSPECIFIED;
    return RtAudio::getCompiledApiByName(name);
}

void silentAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// While probing devices the audio libraries print every API and card they fail to reach (no
// PulseAudio server, no card 0, ...). Those are ordinary cases here; the caller reports the one
// outcome that matters. ALSA takes a handler; the others write to stderr, which is muted for the
// duration of the probe (start-up and device opening only, never while playing).
class QuietProbe {
public:
    // stderr is flushed first so text already buffered reaches the real stream. It is redirected
    // only when both the saved copy and /dev/null were obtained; otherwise it stays as it was and
    // the destructor has nothing to restore. The ALSA handler is not reset by the destructor, so
    // ALSA stays silent afterwards.
    QuietProbe() {
        snd_lib_error_set_handler(silentAlsaMessage);
        std::fflush(stderr);
        mSaved = ::dup(STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (mSaved >= 0 && devNull >= 0) ::dup2(devNull, STDERR_FILENO);
        if (devNull >= 0) ::close(devNull);
    }
    // The flush sends any text written during the probe to /dev/null before the saved descriptor
    // is put back.
    ~QuietProbe() {
        std::fflush(stderr);
        if (mSaved >= 0) {
            ::dup2(mSaved, STDERR_FILENO);
            ::close(mSaved);
        }
    }
    QuietProbe(const QuietProbe&) = delete;
    QuietProbe& operator=(const QuietProbe&) = delete;

private:
    int mSaved = -1;
};

// A DUMMY current API means no real system API was reached, so it counts as failure. Exceptions
// from the constructor become the error text instead of escaping.
std::unique_ptr<RtAudio> makeAudio(const std::string& api, std::string& error) {
    try {
        auto audio = std::make_unique<RtAudio>(apiByName(api));
        audio->showWarnings(false);
        if (audio->getCurrentApi() == RtAudio::RTAUDIO_DUMMY) {
            error = "no system audio API is available";
            return nullptr;
        }
        return audio;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

// RtAudio's error callback carries no context; one system stream is open at a time.
std::atomic<RtAudioBackend*> gCurrent{nullptr};

void rtErrorCallback(RtAudioError::Type type, const std::string& text) {
    RtAudioBackend::errorCallback(int(type), text);
}

// Only a non-empty string of ASCII digits counts, so "+1" or " 1" are matched as parts of names
// instead.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

RtAudioBackend::RtAudioBackend(std::string api, std::string device)
    : mApi(std::move(api)), mDevice(std::move(device)) {}

RtAudioBackend::~RtAudioBackend() { close(); }

std::vector<std::string> RtAudioBackend::apiNames() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::vector<std::string> names;
    for (auto a : apis)
        if (a != RtAudio::RTAUDIO_DUMMY) names.push_back(RtAudio::getApiName(a));
    return names;
}

// A probe that throws ends the list with the devices gathered so far. Devices that were not probed
// or have no outputs are skipped.
std::vector<AudioDeviceInfo> RtAudioBackend::listDevices(const std::string& api) {
    std::vector<AudioDeviceInfo> list;
    std::string error;
    QuietProbe quiet;
    auto audio = makeAudio(api, error);
    if (!audio) return list;
    try {
        const unsigned count = audio->getDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
            if (!info.probed || info.outputChannels == 0) continue;
            list.push_back({info.name, info.outputChannels, info.isDefaultOutput});
        }
    } catch (const std::exception&) {
    }
    return list;
}

AudioStatus RtAudioBackend::open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) {
    if (mOpen) return kAudioErrInvalidState;
    if (!process || config.channels == 0 || config.bufferFrames == 0) return kAudioErrInvalidParameter;
    QuietProbe quiet;
    mAudio = makeAudio(mApi, mError);
    if (!mAudio) return kAudioErrNoDevice;
    try {
        const unsigned count = mAudio->getDeviceCount();
        if (count == 0) {
            mError = "no audio output device";
            mAudio.reset();
            return kAudioErrNoDevice;
        }
        // The API's default output is used when no device was named.
        unsigned device = mAudio->getDefaultOutputDevice();
        if (!mDevice.empty()) {
            bool found = false;
            // A digit string is an index only when it is below the device count. With 4 devices,
            // "12" is instead matched against names; a digit string too long for stoul throws and
            // ends in the outer catch.
            if (isNumber(mDevice) && std::stoul(mDevice) < count) {
                device = unsigned(std::stoul(mDevice));
                found = true;
            }
            // Otherwise the first probed output device whose name contains the text,
            // case-sensitively, is chosen.
            for (unsigned i = 0; i < count && !found; ++i) {
                RtAudio::DeviceInfo info = mAudio->getDeviceInfo(i);
                if (info.probed && info.outputChannels > 0 && info.name.find(mDevice) != std::string::npos) {
                    device = i;
                    found = true;
                }
            }
            if (!found) {
                mError = "no output device matches \"" + mDevice + "\"";
                mAudio.reset();
                return kAudioErrNoDevice;
            }
        }
        RtAudio::StreamParameters out;
        out.deviceId = device;
        out.nChannels = config.channels;
        out.firstChannel = 0;
        RtAudio::StreamOptions options;
        options.streamName = "veldrin";
        // RtAudio receives mBufferFrames by pointer and may change it to the size the device
        // accepts.
        mBufferFrames = config.bufferFrames;
        mProcess = process;
        mContext = context;
        mConfig = config;
        // These steps run before openStream because error callbacks find this backend through
        // gCurrent, and the callback's first call adopts the start prepared here.
        rearmStreamEnded();
        gCurrent.store(this);
        mThreadStart.prepare();
        // Rounded to the nearest hertz, so 44100.4 becomes 44100.
        unsigned rate = unsigned(config.sampleRate + 0.5);
        try {
            mAudio->openStream(&out, nullptr, RTAUDIO_FLOAT32, rate, &mBufferFrames, &RtAudioBackend::callback, this,
                               &options, &rtErrorCallback);
        } catch (const std::exception& e) {
            // A device that cannot run at the asked rate may run at its own preferred one.
            const unsigned preferred = mAudio->getDeviceInfo(device).preferredSampleRate;
            // Rethrowing reaches the outer catch, which reports kAudioErrNoDevice.
            if (!config.acceptOtherRate || preferred == 0 || preferred == rate) throw;
            rate = preferred;
            // The buffer keeps its duration at the new rate: 512 frames asked at 44100 Hz become
            // 512 * 48000 / 44100 = 557.3, rounded to 557 at 48000 Hz.
            mBufferFrames = unsigned(double(config.bufferFrames) * rate / config.sampleRate + 0.5);
            mAudio->openStream(&out, nullptr, RTAUDIO_FLOAT32, rate, &mBufferFrames, &RtAudioBackend::callback, this,
                               &options, &rtErrorCallback);
        }
        // The rate the stream really runs at is read back, and the opened rate is used when
        // RtAudio reports none.
        mConfig.sampleRate = double(mAudio->getStreamSampleRate());
        if (mConfig.sampleRate <= 0.0) mConfig.sampleRate = rate;
        if (mConfig.sampleRate != config.sampleRate && !config.acceptOtherRate) {
            mAudio->closeStream();
            mError = "the device runs at " + std::to_string(int(mConfig.sampleRate)) + " Hz, not " +
                     std::to_string(int(config.sampleRate)) + " Hz";
            mAudio.reset();
            mThreadStart.release();
            return kAudioErrFormat;
        }
        mOpen = true;
        return kAudioNoErr;
    } catch (const std::exception& e) {
        mError = e.what();
        mAudio.reset();
        mThreadStart.release();  // the stream's thread, if any, ended with it
        return kAudioErrNoDevice;
    }
}

// Only a non-warning error ends the stream. It reaches the backend registered in gCurrent, or
// nothing once close() has cleared it.
void RtAudioBackend::errorCallback(int type, const std::string& text) {
    // Warnings (an underrun, a late buffer) leave the stream running; anything else ends it.
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    (void)text;
    if (RtAudioBackend* me = gCurrent.load()) me->notifyStreamEnded("the audio device stopped");
}

// Returning 0 keeps the stream running on both paths.
int RtAudioBackend::callback(void* out, void*, unsigned int frames, double, unsigned int, void* self) {
    auto* me = static_cast<RtAudioBackend*>(self);
    // RtAudio starts the thread that calls back here and offers no start hook: its first call
    // takes over the start prepared before the stream opened (no allocation or mapping here).
    me->mThreadStart.adopt();
    auto* buffer = static_cast<float*>(out);
    // While the gate is closed (stopped, or not yet started), the buffer is zeroed and process is
    // not called.
    if (!me->mGate.enter()) {
        std::memset(buffer, 0, sizeof(float) * frames * me->mConfig.channels);
        return 0;
    }
    setDenormalsOff();
    me->mProcess(me->mContext, buffer, frames, hostTimeNow());
    me->mGate.leave();
    return 0;
}

// The gate opens before startStream so that the first callbacks are not silenced. If the start
// fails, the gate is closed again so that isRunning() stays false.
AudioStatus RtAudioBackend::start() {
    if (!mOpen) return kAudioErrInvalidState;
    if (mGate.isOpen()) return kAudioNoErr;
    mGate.open();
    try {
        mAudio->startStream();
    } catch (const std::exception& e) {
        mGate.close();
        mError = e.what();
        return kAudioErrDevice;
    }
    return kAudioNoErr;
}

AudioStatus RtAudioBackend::stop() {
    if (!mOpen) return kAudioErrInvalidState;
    // Closing the gate first makes any callback that runs during stopStream write silence.
    mGate.close();
    try {
        if (mAudio->isStreamRunning()) mAudio->stopStream();
    } catch (const std::exception& e) {
        mError = e.what();
        return kAudioErrDevice;
    }
    return kAudioNoErr;
}

// The whole teardown is skipped when nothing is open, so calling it again, or from the destructor
// after an explicit close, does nothing.
void RtAudioBackend::close() {
    if (!mOpen) return;
    stop();
    try {
        if (mAudio->isStreamOpen()) mAudio->closeStream();
    } catch (const std::exception&) {
    }
    mAudio.reset();
    mThreadStart.release();  // the stream's thread has ended with the stream
    mOpen = false;
    RtAudioBackend* self = this;
    // The compare-exchange clears gCurrent only if it still points here, so another backend
    // registered since then stays registered.
    gCurrent.compare_exchange_strong(self, nullptr);
}

}  // namespace platform
