#pragma once
// Headless player: turns a list of timed MIDI messages and parameter writes into stereo audio
// by driving a VexVeldrinSynth block by block. For tests, benchmarks and offline rendering.
// Not for the render thread (it allocates its output).

#include <cstdint>
#include <vector>

#include "engine/VexVeldrinSynth.h"

namespace vex {

struct PlayerEvent {
    enum Kind : int32_t { kMidi, kParameter };
    int64_t frame = 0;  // absolute frame at which the event applies
    Kind kind = kMidi;
    uint8_t status = 0, data1 = 0, data2 = 0;  // kMidi
    int32_t parameterId = 0;                   // kParameter
    float value = 0.0f;                        // kParameter (normalised)

    static PlayerEvent Midi(int64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
        PlayerEvent e;
        e.frame = frame;
        e.status = status;
        e.data1 = data1;
        e.data2 = data2;
        return e;
    }
    static PlayerEvent NoteOn(int64_t frame, uint8_t note, uint8_t velocity = 100) {
        return Midi(frame, 0x90, note, velocity);
    }
    static PlayerEvent NoteOff(int64_t frame, uint8_t note) { return Midi(frame, 0x80, note, 0); }
    static PlayerEvent Parameter(int64_t frame, int32_t id, float value) {
        PlayerEvent e;
        e.frame = frame;
        e.kind = kParameter;
        e.parameterId = id;
        e.value = value;
        return e;
    }
};

struct StereoRecording {
    std::vector<float> left;
    std::vector<float> right;
    size_t Frames() const { return left.size(); }
};

class HeadlessPlayer {
public:
    // A synth set up as the host does: sample rate, reset, tempo, 440 Hz, analog tuning, and every
    // parameter at its catalogue default.
    explicit HeadlessPlayer(float sampleRate = 44100.0f, int32_t blockFrames = 512);

    VexVeldrinSynth& Synth() { return mSynth; }

    // Writes every parameter's catalogue default.
    void ResetParametersToDefaults();

    // Renders `frames` frames, applying `events` (sorted or not) at their frames. Parameter writes
    // apply at the start of the block that contains their frame; MIDI at its exact sample.
    // Frames count from the player's running position.
    StereoRecording Play(const std::vector<PlayerEvent>& events, int64_t frames);

    int64_t Position() const { return mPosition; }

private:
    ParameterEventQueue mQueue;
    VexVeldrinSynth mSynth;
    int32_t mBlockFrames;
    int64_t mPosition = 0;
};

}  // namespace vex
