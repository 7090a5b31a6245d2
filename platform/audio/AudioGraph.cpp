#include "platform/audio/AudioGraph.h"

#include "platform/foundation/RunLoop.h"

namespace platform {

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
    mSession.attach(&mBackend);
}

OutputGraph::~OutputGraph() {
    uninitialize();
    mBackend.setConnectionListener(nullptr, nullptr);
    mBackend.setHostMidiCallbacks({});
    mSession.attach(nullptr);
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
    mBackend.setHostMidiCallbacks(callbacks);
    return kAudioNoErr;
}

AudioStatus OutputGraph::openStream() {
    AudioStreamConfig config;
    config.sampleRate = mFormat.sampleRate;
    config.channels = mFormat.channelsPerFrame;
    config.bufferFrames = mSession.preferredBufferFrames();
    return mBackend.open(config, &OutputGraph::process, this);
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

void OutputGraph::process(void* self, float* interleaved, uint32_t frames, uint64_t hostTime) {
    auto* me = static_cast<OutputGraph*>(self);
    AudioTimeStamp ts;
    ts.sampleTime = me->mSampleTime;
    ts.hostTime = hostTime;
    ts.flags = kTimeStampHostTimeValid;
    me->mSampleTime += frames;
    AudioBufferList list;
    list.numberBuffers = 1;
    list.buffers[0].numberChannels = me->mFormat.channelsPerFrame;
    list.buffers[0].dataByteSize = frames * me->mFormat.bytesPerFrame;
    list.buffers[0].data = interleaved;
    uint32_t flags = 0;
    me->mRender(me->mRenderContext, &flags, &ts, 0, frames, &list);
}

}  // namespace platform
