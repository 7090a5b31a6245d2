/*
 * Keeps the session's settings, and answers rate and buffer questions from the attached backend
 * while its stream is open, otherwise from the stored rate and the preferred frame count.
 */
#include "platform/audio/AudioSession.h"

#include "platform/audio/AudioBackend.h"

#include <algorithm>
#include <cmath>

namespace platform {

AudioStatus DeviceSession::setCategory(AudioSessionCategory category, uint32_t) {
    mCategory = category;
    return kAudioNoErr;
}

AudioStatus DeviceSession::setActive(bool active) {
    mActive.store(active);
    return kAudioNoErr;
}

AudioStatus DeviceSession::setPreferredIOBufferDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0) return kAudioErrInvalidParameter;
    // At 44100 Hz, 0.005 s gives round(220.5) = 221 frames, while 0.0001 s gives 4 frames and is
    // raised to 16.
    const double frames = std::clamp(std::round(seconds * sampleRate()), 16.0, 8192.0);
    mPreferredFrames.store(uint32_t(frames));
    return kAudioNoErr;
}

double DeviceSession::sampleRate() const {
    if (mBackend && mBackend->isOpen() && mBackend->sampleRate() > 0.0) return mBackend->sampleRate();
    return mRate;
}

double DeviceSession::ioBufferDuration() const {
    if (mBackend && mBackend->isOpen() && mBackend->bufferFrames() > 0)
        return double(mBackend->bufferFrames()) / sampleRate();
    return double(mPreferredFrames.load()) / sampleRate();
}

}  // namespace platform
