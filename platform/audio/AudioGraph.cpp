#include "platform/audio/AudioGraph.h"

#include "platform/foundation/HostClock.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace platform {

namespace {
// Graphs alive now, each with its serial: a notice posted by a device thread reaches its graph
// only while that very graph exists (not a later one at the same address).
std::mutex gGraphsMutex;
std::map<const OutputGraph*, uint64_t> gGraphs;
uint64_t gNextSerial = 1;

bool graphAlive(const OutputGraph* graph, uint64_t serial) {
    std::lock_guard lock(gGraphsMutex);
    auto it = gGraphs.find(graph);
    return it != gGraphs.end() && it->second == serial;
}

// Largest device cycle the converter is made for (JACK hands the graph at most this many frames
// per call; other devices use the session's buffer size, at most 8192 frames).
constexpr uint32_t kMaxConvertedCycle = 8192;
}  // namespace

AudioStreamFormat interleavedFloatStereo(double sampleRate) {
    AudioStreamFormat f;
    f.sampleRate = sampleRate;
    f.formatId = kFormatLinearPcm;
    f.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
    f.bytesPerPacket = 8;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 8;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 32;
    return f;
}

OutputGraph::OutputGraph(AudioBackend& backend, DeviceSession& session) : mBackend(backend), mSession(session) {
    {
        std::lock_guard lock(gGraphsMutex);
        mSerial = gNextSerial++;
        gGraphs[this] = mSerial;
    }
    mSession.attach(&mBackend);
    mBackend.setStreamEndedListener(&OutputGraph::backendEnded, this);
}

OutputGraph::~OutputGraph() {
    uninitialize();
    mBackend.setStreamEndedListener(nullptr, nullptr);
    mBackend.setConnectionListener(nullptr, nullptr);
    mBackend.setHostMidiCallbacks({});
    mSession.setConversionLatency(0.0);
    mSession.attach(nullptr);
    std::lock_guard lock(gGraphsMutex);
    gGraphs.erase(this);
}

AudioStatus OutputGraph::setStreamEndedListener(StreamEndedListener listener, void* context) {
    mEndedListener = listener;
    mEndedContext = context;
    return kAudioNoErr;
}

void OutputGraph::backendEnded(void* self, const char* reason) {
    // The device's thread: hand the notice to the main thread without locking or allocating.
    auto* me = static_cast<OutputGraph*>(self);
    const uint64_t serial = me->mSerial;
    mainQueue().postRealtime([me, serial, reason] {
        if (!graphAlive(me, serial)) return;
        if (me->mEndedListener) me->mEndedListener(me->mEndedContext, reason);
    });
}

AudioStatus OutputGraph::open() {
    mOpen = true;
    return kAudioNoErr;
}

AudioStatus OutputGraph::addOutputNode(const AudioComponentDescription& description) {
    if (!mOpen) return kAudioErrInvalidState;
    if (!(description == kOutputUnitDescription)) return kAudioErrInvalidComponent;
    mHasNode = true;
    return kAudioNoErr;
}

AudioStatus OutputGraph::setMaximumFramesPerSlice(uint32_t frames) {
    if (!mHasNode) return kAudioErrInvalidState;
    if (frames == 0 || frames > 8192) return kAudioErrInvalidParameter;
    mMaxFrames = frames;
    return kAudioNoErr;
}

AudioStatus OutputGraph::enableInput(bool enable) {
    if (!mHasNode) return kAudioErrInvalidState;
    return enable ? kAudioErrInvalidProperty : kAudioNoErr;
}

AudioStatus OutputGraph::setStreamFormat(AudioScope scope, uint32_t element, const AudioStreamFormat& format) {
    if (!mHasNode) return kAudioErrInvalidState;
    const bool known = (scope == AudioScope::Output && element == 1) || (scope == AudioScope::Input && element == 0);
    if (!known) return kAudioErrInvalidProperty;
    if (!(format == interleavedFloatStereo(format.sampleRate)) || !(format.sampleRate > 0.0)) return kAudioErrFormat;
    if (scope == AudioScope::Input) {
        mFormat = format;
        mHasFormat = true;
    }
    return kAudioNoErr;
}

AudioStatus OutputGraph::setRenderCallback(AudioRenderCallback callback, void* context) {
    if (!mHasNode) return kAudioErrInvalidState;
    if (mRunning.load()) return kAudioErrInvalidState;
    mRender = callback;
    mRenderContext = context;
    return kAudioNoErr;
}

AudioStatus OutputGraph::addPropertyListener(uint32_t property, AudioPropertyListener listener, void* context) {
    if (!mHasNode) return kAudioErrInvalidState;
    if (property == kPropertyHostTransportState) return kAudioNoErr;  // no transport on this platform
    if (property != kPropertyInterAppConnected || !listener) return kAudioErrInvalidProperty;
    mListener = listener;
    mListenerContext = context;
    mBackend.setConnectionListener(&OutputGraph::connectionChanged, this);
    return kAudioNoErr;
}

void OutputGraph::connectionChanged(void* self) {
    // The backend reports from its own thread; the listener runs on the main thread.
    auto* me = static_cast<OutputGraph*>(self);
    mainQueue().post([me] {
        if (me->mListener) me->mListener(me->mListenerContext, kPropertyInterAppConnected);
    });
}

AudioStatus OutputGraph::publish(const AudioComponentDescription&, const std::string& name, uint32_t) {
    if (!mHasNode) return kAudioErrInvalidState;
    if (name.empty()) return kAudioErrInvalidParameter;
    mBackend.publish(name);
    return kAudioNoErr;
}

AudioStatus OutputGraph::setHostMidiCallbacks(const HostMidiCallbacks& callbacks) {
    if (!mHasNode) return kAudioErrInvalidState;
    mHostMidi = callbacks;
    // The graph sits between the device and the host so offsets can follow a conversion.
    HostMidiCallbacks own;
    if (callbacks.event || callbacks.sysEx) {
        own.context = this;
        own.event = callbacks.event ? &OutputGraph::hostMidiEvent : nullptr;
        own.sysEx = callbacks.sysEx ? &OutputGraph::hostSysEx : nullptr;
    }
    mBackend.setHostMidiCallbacks(own);
    return kAudioNoErr;
}

void OutputGraph::hostMidiEvent(void* self, uint32_t status, uint32_t d1, uint32_t d2, uint32_t offset) {
    auto* me = static_cast<OutputGraph*>(self);
    if (me->mConverter) offset = me->mConverter->sourceOffset(offset);
    me->mHostMidi.event(me->mHostMidi.context, status, d1, d2, offset);
}

void OutputGraph::hostSysEx(void* self, const uint8_t* bytes, uint32_t length) {
    auto* me = static_cast<OutputGraph*>(self);
    me->mHostMidi.sysEx(me->mHostMidi.context, bytes, length);
}

AudioStatus OutputGraph::openStream() {
    AudioStreamConfig config;
    config.sampleRate = mFormat.sampleRate;
    config.channels = mFormat.channelsPerFrame;
    config.bufferFrames = mSession.preferredBufferFrames();
    config.acceptOtherRate = true;
    mError.clear();
    mConverter.reset();
    mSession.setConversionLatency(0.0);
    // What the stream allocates for its callbacks (the backend's buffers, a converter) is written
    // every period: out of forks, like the engine.
    ForkExcludedScope scope;
    if (const AudioStatus s = mBackend.open(config, &OutputGraph::process, this); s != kAudioNoErr) return s;
    const double deviceRate = mBackend.sampleRate();
    if (deviceRate == mFormat.sampleRate) return kAudioNoErr;
    // The device runs at a rate of its own: convert (made here, before any callback renders).
    auto converter = std::make_unique<RateConverter>();
    const uint32_t maxCycle = std::max(kMaxConvertedCycle, mBackend.bufferFrames());
    if (!(deviceRate >= 1.0 && deviceRate <= 1e6) ||
        !converter->create(uint32_t(std::lround(mFormat.sampleRate)), uint32_t(std::lround(deviceRate)),
                           mFormat.channelsPerFrame, maxCycle, &mError)) {
        if (mError.empty()) mError = "the device's rate cannot be converted to";
        mBackend.close();
        return kAudioErrFormat;
    }
    mSession.setConversionLatency(converter->latencySeconds());
    mConverter = std::move(converter);
    return kAudioNoErr;
}

AudioStatus OutputGraph::initialize() {
    if (!mHasNode || !mHasFormat || !mRender) return kAudioErrInvalidState;
    if (mInitialized) return kAudioNoErr;
    if (const AudioStatus s = openStream(); s != kAudioNoErr) return s;
    mInitialized = true;
    return kAudioNoErr;
}

AudioStatus OutputGraph::start() {
    if (!mInitialized) return kAudioErrInvalidState;
    if (mRunning.load()) return kAudioNoErr;
    if (!mBackend.isOpen())
        if (const AudioStatus s = openStream(); s != kAudioNoErr) return s;
    mRunning.store(true);
    if (const AudioStatus s = mBackend.start(); s != kAudioNoErr) {
        mRunning.store(false);
        return s;
    }
    return kAudioNoErr;
}

AudioStatus OutputGraph::stop() {
    if (!mInitialized) return kAudioErrInvalidState;
    if (!mRunning.load()) return kAudioNoErr;
    const AudioStatus s = mBackend.stop();
    mRunning.store(false);
    // A backend that others connect to keeps its stream (and its connections) while stopped.
    if (!mBackend.keepsStreamWhenStopped()) mBackend.close();
    return s;
}

AudioStatus OutputGraph::uninitialize() {
    if (!mInitialized) return kAudioNoErr;
    stop();
    mBackend.close();
    mInitialized = false;
    return kAudioNoErr;
}

AudioStatus OutputGraph::interAppConnected(uint32_t& value) const {
    if (!mHasNode) return kAudioErrInvalidState;
    value = mBackend.interAppConnected() ? 1u : 0u;
    return kAudioNoErr;
}

void OutputGraph::renderSlice(float* interleaved, uint32_t frames, uint64_t hostTime) {
    AudioTimeStamp ts;
    ts.sampleTime = mSampleTime;
    ts.hostTime = hostTime;
    ts.flags = kTimeStampHostTimeValid;
    mSampleTime += frames;
    AudioBufferList list;
    list.numberBuffers = 1;
    list.buffers[0].numberChannels = mFormat.channelsPerFrame;
    list.buffers[0].dataByteSize = frames * mFormat.bytesPerFrame;
    list.buffers[0].data = interleaved;
    uint32_t flags = 0;
    mRender(mRenderContext, &flags, &ts, 0, frames, &list);
}

void OutputGraph::process(void* self, float* interleaved, uint32_t frames, uint64_t hostTime) {
    auto* me = static_cast<OutputGraph*>(self);
    // The render path's frames go on the part of the audio thread's stack that forks leave out.
    RunOnForkExcludedStack([me, interleaved, frames, hostTime] {
        if (me->mConverter) {
            me->mCycleHostTime = hostTime;
            me->mConverter->process(interleaved, frames, &OutputGraph::pullConverted, me);
        } else {
            me->renderSlice(interleaved, frames, hostTime);
        }
    });
}

void OutputGraph::pullConverted(void* self, float* interleaved, uint32_t frames, uint32_t framesBefore) {
    // Each chunk's host time follows the rendered frames from the start of the device cycle.
    auto* me = static_cast<OutputGraph*>(self);
    const double ns = double(framesBefore) * 1e9 / me->mFormat.sampleRate;
    me->renderSlice(interleaved, frames, me->mCycleHostTime + nanosToHostTicks(uint64_t(ns)));
}

}  // namespace platform
