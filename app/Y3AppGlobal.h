#pragma once
// Application-wide settings kept in the user defaults: network MIDI, auto-lock, background audio
// and the audio buffer size (derived once from the device generation and stored).

#include "platform/foundation/UserDefaults.h"

#include <cstdint>
#include <functional>

class Y3AppGlobal {
public:
    static constexpr const char* kNetworkMidiKey = "enable_network_midi";
    static constexpr const char* kDisableAutoLockKey = "disable_auto_lock";
    static constexpr const char* kBackgroundAudioKey = "background_audio";
    static constexpr const char* kAudioLatencyKey = "audio_latency";

    // The single instance over the standard user defaults and this machine's generation.
    static Y3AppGlobal& sharedInstance();

    // Settings in `defaults`; `generation` gives the device generation (0-6).
    Y3AppGlobal(platform::UserDefaults& defaults, std::function<int32_t()> generation);

    bool networkMIDIEnabled() const;      // default true
    bool autoLockDisabled() const;        // default false
    bool backgroundAudioEnabled() const;  // default false
    void setNetworkMIDIEnabled(bool enabled);
    void setAutoLockDisabled(bool disabled);
    void setBackgroundAudioEnabled(bool enabled);
    void setAudioIOBufferSize(int64_t frames);

    // The stored "audio_latency" as it stands; else the size derived (and stored) for this run.
    int64_t audioIOBufferSize();
    // The stored size or the device default, limited to 128/256/512/1024/2048 (else 1024); when
    // nothing was stored, the result is written back as text.
    int64_t retrieveAudioLatencySetting();
    // 2048 for generations 1-4, else 1024.
    int64_t retrieveDefaultAudioLatencyByDevice() const;

private:
    platform::UserDefaults& mDefaults;
    std::function<int32_t()> mGeneration;
    int64_t mCachedBufferSize = 0;
};
