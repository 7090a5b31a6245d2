/*
 * Reads and writes app settings in a user-defaults store. Each boolean falls back to a fixed
 * default when its key is absent, and each setter synchronizes at once. The audio buffer size is
 * the stored key when present; otherwise it is derived from the device generation, snapped to an
 * allowed size, written back and cached for later calls.
 */
#include "app/Y3AppGlobal.h"

#include "app/UIDeviceHardware.h"

#include <string>

Y3AppGlobal& Y3AppGlobal::sharedInstance() {
    // Built on the first call; the lambda delays the hardware query until a buffer size is first
    // derived.
    static Y3AppGlobal instance(platform::UserDefaults::standard(), [] { return UIDeviceHardware::generation(); });
    return instance;
}

Y3AppGlobal::Y3AppGlobal(platform::UserDefaults& defaults, std::function<int32_t()> generation)
    : mDefaults(defaults), mGeneration(std::move(generation)) {}

bool Y3AppGlobal::networkMIDIEnabled() const {
    return mDefaults.hasKey(kNetworkMidiKey) ? mDefaults.boolForKey(kNetworkMidiKey) : true;
}

bool Y3AppGlobal::autoLockDisabled() const {
    return mDefaults.hasKey(kDisableAutoLockKey) ? mDefaults.boolForKey(kDisableAutoLockKey) : false;
}

bool Y3AppGlobal::backgroundAudioEnabled() const {
    return mDefaults.hasKey(kBackgroundAudioKey) ? mDefaults.boolForKey(kBackgroundAudioKey) : false;
}

void Y3AppGlobal::setNetworkMIDIEnabled(bool enabled) {
    mDefaults.setBool(kNetworkMidiKey, enabled);
    mDefaults.synchronize();
}

void Y3AppGlobal::setAutoLockDisabled(bool disabled) {
    mDefaults.setBool(kDisableAutoLockKey, disabled);
    mDefaults.synchronize();
}

void Y3AppGlobal::setBackgroundAudioEnabled(bool enabled) {
    mDefaults.setBool(kBackgroundAudioKey, enabled);
    mDefaults.synchronize();
}

void Y3AppGlobal::setAudioIOBufferSize(int64_t frames) {
    mDefaults.setInteger(kAudioLatencyKey, frames);
    mDefaults.synchronize();
}

int64_t Y3AppGlobal::audioIOBufferSize() {
    if (mDefaults.hasKey(kAudioLatencyKey)) return mDefaults.integerForKey(kAudioLatencyKey);
    // Zero marks the cache as empty; a stored key always wins over it.
    if (mCachedBufferSize != 0) return mCachedBufferSize;
    mCachedBufferSize = retrieveAudioLatencySetting();
    return mCachedBufferSize;
}

int64_t Y3AppGlobal::retrieveAudioLatencySetting() {
    const bool stored = mDefaults.hasKey(kAudioLatencyKey);
    int64_t v = stored ? mDefaults.integerForKey(kAudioLatencyKey) : retrieveDefaultAudioLatencyByDevice();
    // Any other size becomes 1024: a stored 300 yields 1024.
    if (v != 128 && v != 256 && v != 512 && v != 1024 && v != 2048) v = 1024;
    if (!stored) {
        mDefaults.setString(kAudioLatencyKey, std::to_string(v));
        mDefaults.synchronize();
    }
    return v;
}

int64_t Y3AppGlobal::retrieveDefaultAudioLatencyByDevice() const {
    // With no generation function the generation is 0, giving 1024; generation 3 gives 2048.
    const int32_t g = mGeneration ? mGeneration() : 0;
    return (g >= 1 && g <= 4) ? 2048 : 1024;
}
