/*
 * Implements the process-wide audio output and its device callbacks. A single instance, guarded by
 * a mutex, is built on the platform set beforehand or, when that has no session, on a silent null
 * device. setupGraph registers static thunks that carry the instance pointer as context. Render,
 * property, MIDI and stream-ended callbacks from the graph therefore land back on this object.
 * render splits each device request into slices no longer than mMaxFrames, runs the listener on
 * planar buffers, and interleaves the result into the device buffer. The output latency is kept in
 * an atomic that the synth host is also told about.
 */
#include "audio/AudioIO.h"

#include "audio/AudioIOController.h"
#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "platform/audio/NullBackend.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace platform;

namespace {

// Read only when sharedInstance creates the instance; a platform without a session makes that call
// fall back to nullPlatform().
AudioPlatform gPlatform;
AudioIO* gInstance = nullptr;
std::mutex gInstanceMutex;

// Fallback when no platform was chosen: a pumped null device that nothing pumps (silent).
AudioPlatform nullPlatform() {
    struct Holder {
        NullBackend backend{NullBackend::Mode::Paced};
        DeviceSession session;
    };
    // Allocated once and never freed, so every call shares one backend and session that outlive
    // any graph made from them.
    static Holder* holder = new Holder();
    AudioPlatform p;
    p.session = &holder->session;
    // Captures nothing: the lambda reaches the static holder, so each graph it makes drives the
    // same backend and session.
    p.makeGraph = [] { return std::make_unique<OutputGraph>(holder->backend, holder->session); };
    return p;
}

}  // namespace

void AudioIO::setPlatform(AudioPlatform platform) { gPlatform = std::move(platform); }

AudioIO* AudioIO::sharedInstance(bool inputEnabled, float sampleRate) {
    std::lock_guard lock(gInstanceMutex);
    // The arguments and the platform matter only on the call that creates the instance; later
    // calls return it unchanged.
    if (!gInstance) gInstance = new AudioIO(inputEnabled, sampleRate, gPlatform.session ? gPlatform : nullPlatform());
    return gInstance;
}

void AudioIO::destroyInstance() {
    std::lock_guard lock(gInstanceMutex);
    delete gInstance;
    gInstance = nullptr;
}

AudioIO::AudioIO(bool inputEnabled, float sampleRate, AudioPlatform platform)
    : mSampleRate(sampleRate), mInputEnabled(inputEnabled), mPlatform(std::move(platform)) {
    // mBuffer is cut into four planar blocks of kMaxFrames floats: with 2048 frames the inputs
    // start at offsets 0 and 2048, the outputs at 4096 and 6144.
    mInputs = {mBuffer.data(), mBuffer.data() + kMaxFrames};
    mOutputs = {mBuffer.data() + 2 * kMaxFrames, mBuffer.data() + 3 * kMaxFrames};
    // The controller registers its notification observers on construction; setIo gives it the
    // instance that its handlers check for before acting.
    mController = std::make_unique<AudioIOController>(true);
    mController->setIo(this);
    mController->setEnableBackgroundAudio(false);
    setSessionActive(true);
    applySessionCategory();
    // The input channel count is read only with input enabled, so it stays 0 otherwise and
    // prepareBuffers lists no inputs.
    if (mInputEnabled) mInputChannels = session().inputNumberOfChannels();
    applyBufferDuration();
}

// Clearing the shared flag first stops the delayed latency refresh from running during
// destruction. The graph is then stopped, which joins the render callback, before it is
// uninitialised.
AudioIO::~AudioIO() {
    *mAlive = false;
    if (mGraph) {
        stopGraph();
        mGraph->uninitialize();
    }
    // Resetting the controller removes its observers and routing before the graph it points at is
    // destroyed.
    mController.reset();
    mGraph.reset();
}

void AudioIO::setSynthHost(SynthHost* host) {
    mHost = host;
    // The current latency is pushed at once, so a newly attached host does not wait for the next
    // storeLatency.
    if (mHost) mHost->setOutputLatencyNanos(outputLatency());
}

void AudioIO::setSessionActive(bool active) { session().setActive(active); }

void AudioIO::applySessionCategory() {
    session().setCategory(mInputEnabled ? AudioSessionCategory::PlayAndRecord : AudioSessionCategory::Playback,
                          kAudioSessionOptionMixWithOthers);
}

void AudioIO::refreshInputChannels() {
    if (mInputEnabled) mInputChannels = session().inputNumberOfChannels();
}

// Example: a duration of 1024/48000 s gives 21333333.3 ns, truncated to 21333333 and doubled to
// 42666666. A 0.0005 s conversion latency adds 500000, giving 43166666. Negative durations count
// as 0.
void AudioIO::storeLatency(double ioBufferDuration) {
    // Whole nanoseconds of one buffer (fraction dropped), doubled: one buffer being filled and
    // one being played.
    const double ns = ioBufferDuration * 1e9;
    const double conversionNs = session().conversionLatency() * 1e9;
    const uint64_t latency = 2 * (ns > 0.0 ? uint64_t(ns) : 0) + (conversionNs > 0.0 ? uint64_t(conversionNs) : 0);
    // The value is atomic because outputLatency() may be read from any thread. It is written only
    // on a change, but the host is told on every call.
    if (latency != mLatencyNs.load(std::memory_order_acquire)) mLatencyNs.store(latency, std::memory_order_release);
    if (mHost) mHost->setOutputLatencyNanos(latency);
}

void AudioIO::applyBufferDuration() {
    // The request is frames over the session rate, e.g. 1024/48000 ≈ 21.3 ms. The latency then
    // uses the duration the session reports, not the request.
    session().setPreferredIOBufferDuration(double(mBufferFrames) / session().sampleRate());
    storeLatency(session().ioBufferDuration());
    // The latency is read again one second later on the main queue. The weak flag lets that
    // callback run only while this instance exists and is not being destroyed.
    std::weak_ptr<bool> alive = mAlive;
    mainQueue().postAfter(1.0, [this, alive] {
        if (auto a = alive.lock(); a && *a) refreshOutputLatency();
    });
}

void AudioIO::refreshOutputLatency() { storeLatency(session().ioBufferDuration()); }

void AudioIO::setBufferFrames(uint32_t frames) {
    // An unchanged size only refreshes the latency from the session.
    if (frames == mBufferFrames) {
        storeLatency(session().ioBufferDuration());
        return;
    }
    // While running, the graph is stopped (joining the render callback) and the session
    // deactivated before the size changes. Both are then restored in reverse order.
    if (graphRunning()) {
        setSessionActive(false);
        stopGraph();
        mBufferFrames = frames;
        applyBufferDuration();
        setSessionActive(true);
        startGraph();
    } else {
        mBufferFrames = frames;
        applyBufferDuration();
    }
}

bool AudioIO::graphRunning() const { return mGraph && mGraph->isRunning(); }

void AudioIO::startGraph() {
    // A no-op without a graph or when already running, so callers may call it repeatedly.
    if (!mGraph || mGraph->isRunning()) return;
    // The host is marked as rendering before the start and marked back if the start fails.
    if (mHost) mHost->setRenderingActive(true);
    if (mGraph->start() != kAudioNoErr && mHost) mHost->setRenderingActive(false);
}

void AudioIO::stopGraph() {
    if (!mGraph || !mGraph->isRunning()) return;
    mGraph->stop();  // joins the render callback
    if (mHost) mHost->setRenderingActive(false);
}

void AudioIO::start() { startGraph(); }

// The context is the instance registered in setupGraph.
void AudioIO::streamEndedThunk(void* context, const char* reason) {
    static_cast<AudioIO*>(context)->streamEnded(reason);
}

void AudioIO::streamEnded(const char* reason) {
    stopGraph();  // the device thread is out of the callback once this returns
    // The host is told even when stopGraph returned early because the graph was not running.
    if (mHost) mHost->setRenderingActive(false);
    // A null reason is replaced by a fixed message before the handler sees it.
    if (mStreamEndedHandler) mStreamEndedHandler(reason ? reason : "the audio output stopped");
}

bool AudioIO::setupGraph() {
    // An initialised graph is reused. An open one that never reached initialisation is dropped
    // after clearing the controller's pointer to it, so the controller never holds a deleted
    // graph.
    if (mGraph && mGraph->isOpen()) {
        if (mGraph->isInitialized()) return true;
        // A graph left half-built by a failed set-up is thrown away and built again.
        mController->setRemoteIOUnit(nullptr);
        mGraph.reset();
    }
    // Each step below returns false at its first failure and leaves the graph as far as it got;
    // the next call discards and rebuilds it.
    if (!mPlatform.makeGraph) return false;
    mGraph = mPlatform.makeGraph();
    if (!mGraph) return false;
    AudioGraph& g = *mGraph;
    if (g.open() != kAudioNoErr) return false;
    if (g.addOutputNode(kOutputUnitDescription) != kAudioNoErr) return false;
    mController->setRemoteIOUnit(mGraph.get());
    if (g.setMaximumFramesPerSlice(mMaxFrames) != kAudioNoErr) return false;
    if (g.enableInput(mInputEnabled) != kAudioNoErr) return false;
    // One interleaved stereo float format at the instance's sample rate is set on output scope bus
    // 1 and input scope bus 0.
    const AudioStreamFormat format = interleavedFloatStereo(mSampleRate);
    if (g.setStreamFormat(AudioScope::Output, 1, format) != kAudioNoErr) return false;
    if (g.setStreamFormat(AudioScope::Input, 0, format) != kAudioNoErr) return false;
    if (g.setRenderCallback(&AudioIO::renderThunk, this) != kAudioNoErr) return false;
    // Both properties route to propertyThunk, which acts only on the inter-app connection change.
    if (g.addPropertyListener(kPropertyInterAppConnected, &AudioIO::propertyThunk, this) != kAudioNoErr) return false;
    if (g.addPropertyListener(kPropertyHostTransportState, &AudioIO::propertyThunk, this) != kAudioNoErr) return false;
    // The two published descriptions share subtype and manufacturer and differ only in their type
    // code.
    const uint32_t manufacturer = fourCharCode("tesk"), subType = fourCharCode("ivld");
    if (g.publish({fourCharCode("aurg"), subType, manufacturer, 0, 0}, kPublishedName, 0) != kAudioNoErr) return false;
    if (g.publish({fourCharCode("auri"), subType, manufacturer, 0, 0}, kPublishedName, 0) != kAudioNoErr) return false;
    HostMidiCallbacks midi;
    midi.context = this;
    midi.event = &AudioIO::midiThunk;
    midi.sysEx = &AudioIO::sysExThunk;
    if (g.setHostMidiCallbacks(midi) != kAudioNoErr) return false;
    g.setStreamEndedListener(&AudioIO::streamEndedThunk, this);  // a graph without the notice still plays
    if (g.initialize() != kAudioNoErr) return false;
    // Called after initialisation; it sets the controller's unit and starts its routing
    // observation once.
    mController->setupAudiobus(mGraph.get());
    return g.isInitialized();
}

AudioStatus AudioIO::renderThunk(void* context, uint32_t* flags, const AudioTimeStamp* ts, uint32_t bus,
                                 uint32_t frames, AudioBufferList* data) {
    return static_cast<AudioIO*>(context)->render(flags, ts, bus, frames, data);
}

void AudioIO::propertyThunk(void* context, uint32_t property) {
    if (property == kPropertyInterAppConnected) static_cast<AudioIO*>(context)->interAppConnectionChanged();
}

void AudioIO::midiThunk(void* context, uint32_t status, uint32_t d1, uint32_t d2, uint32_t offset) {
    static_cast<AudioIO*>(context)->handleHostMidiEvent(status, d1, d2, offset);
}

void AudioIO::sysExThunk(void* context, const uint8_t* bytes, uint32_t length) {
    static_cast<AudioIO*>(context)->handleHostSysEx(bytes, length);
}

uint32_t AudioIO::prepareBuffers(const float* interleaved, uint32_t n) noexcept {
    uint32_t listed = 0;
    if (mInputEnabled) {
        // Inputs listed are the fewest of session input channels, device channels and the two
        // input buffers. Sample c of frame k is read from k*mChannels+c.
        listed = std::min({mInputChannels, mChannels, uint32_t(mInputs.size())});
        for (uint32_t c = 0; c < listed; ++c)
            for (uint32_t k = 0; k < n; ++k) mInputs[c][k] = interleaved[k * mChannels + c];
    }
    // Outputs are zeroed so a listener that writes nothing yields silence.
    for (float* out : mOutputs) std::memset(out, 0, sizeof(float) * n);
    return listed;
}

AudioStatus AudioIO::render(uint32_t* actionFlags, const AudioTimeStamp* timeStamp, uint32_t, uint32_t frames,
                            AudioBufferList* data) noexcept {
    // Without a writable first buffer nothing is written and success is returned.
    if (!data || data->numberBuffers == 0 || !data->buffers[0].data) return kAudioNoErr;
    float* out = static_cast<float*>(data->buffers[0].data);
    if (!mGraph || !mGraph->isRunning() || !mListener) {
        // Nothing renders: the device plays silence.
        std::memset(out, 0, sizeof(float) * size_t(frames) * mChannels);
        return kAudioNoErr;
    }
    // Input is pulled into the same buffer list, which prepareBuffers then reads back from out.
    if (mInputEnabled) mGraph->renderInput(actionFlags, timeStamp, frames, data);
    // The time stamp's host time is used when flagged valid, otherwise the current host time.
    uint64_t t = (timeStamp && (timeStamp->flags & kTimeStampHostTimeValid)) ? timeStamp->hostTime : hostTimeNow();
    const TimeBase base = hostTimeBase();
    uint32_t remaining = frames;
    // Example at 48000 Hz: 4096 frames run as two 2048-frame slices. The second slice's time is
    // advanced by 2048·1e9/48000, which rounds to 42666668 ns in single precision.
    while (remaining > 0) {
        const uint32_t n = std::min(remaining, mMaxFrames);
        const uint32_t inputCount = prepareBuffers(out, n);
        mListener->renderAudio(t, std::span<float* const>(mInputs.data(), inputCount),
                               std::span<float* const>(mOutputs.data(), mOutputs.size()), n);
        // Each planar output channel is written back at stride mChannels, overwriting the input
        // that was read from the same frames.
        for (uint32_t c = 0; c < mChannels; ++c) {
            const float* src = mOutputs[c];
            for (uint32_t k = 0; k < n; ++k) out[size_t(k) * mChannels + c] = src[k];
        }
        remaining -= n;
        if (remaining > 0) {
            // The slice's length in nanoseconds, computed in single precision and truncated.
            const float sliceNs = float(n) * 1e9f / mSampleRate;
            t += nanosToHostTicks(uint64_t(sliceNs), base);
        }
        out += size_t(n) * mChannels;
    }
    return kAudioNoErr;
}

void AudioIO::handleHostMidiEvent(uint32_t status, uint32_t data1, uint32_t data2, uint32_t sampleOffset) noexcept {
    if (!mListener) return;
    uint8_t bytes[3] = {uint8_t(status), uint8_t(data1), uint8_t(data2)};
    size_t count = 0;
    switch (status) {
        // These single-byte statuses are passed on alone.
        case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
            count = 1;
            break;
        default:
            // Data bytes and values above one byte are dropped. E.g. 0x93 has high nibble 9 and
            // sends three bytes, 0xC5 sends two, and 0xF2 falls to the default and is dropped.
            if (status < 0x80 || status > 0xFF) return;
            switch (status >> 4) {
                case 0x8: case 0x9: case 0xA: case 0xB: case 0xE: count = 3; break;
                case 0xC: case 0xD: count = 2; break;
                default: return;
            }
    }
    // Offsets above INT32_MAX are clamped rather than wrapping negative.
    const int32_t offset = sampleOffset > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(sampleOffset);
    mListener->handleHostMidi(offset, std::span<const uint8_t>(bytes, count));
}

void AudioIO::handleHostSysEx(const uint8_t* bytes, uint32_t length) noexcept {
    if (!mListener || !bytes || length == 0) return;
    // The whole message goes to the listener at offset 0; a null or empty message is dropped.
    mListener->handleHostMidi(0, std::span<const uint8_t>(bytes, length));
}

void AudioIO::interAppConnectionChanged() {
    const bool c = mController->isIAAConnected();
    // Only a change of state is acted on.
    if (c == mIaaConnected) return;
    mIaaConnected = c;
    if (c) {
        setSessionActive(true);
        // On connection a running graph is stopped and started again; otherwise it is just
        // started.
        if (graphRunning()) stopGraph();
        if (mGraph && !mGraph->isRunning()) startGraph();
    } else {
        if (graphRunning()) stopGraph();
        // On disconnection the graph restarts only in the foreground or with background audio
        // enabled.
        if (mController->inForeground() || mController->enableBackgroundAudio()) {
            startGraph();
            setSessionActive(true);
        }
    }
}

void AudioIO::resumeAfterInterruption() {
    // Category, activation and start are reapplied in that order after an interruption ends.
    applySessionCategory();
    setSessionActive(true);
    startGraph();
}
