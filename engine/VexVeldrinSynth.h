#pragma once
// The whole sound engine: voice engine, arpeggiator, the seven-effect chain and the output
// panner. Single-threaded: every method runs on the render thread (the host applies writes made
// elsewhere at the start of the next render slice).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/SynthEvent.h"
#include "engine/arpeggiator/ArpeggiatorListener.h"

namespace vex {

class VoiceEngine;
namespace arpeggiator { class Arpeggiator; }
namespace effector { class Effector; }

// Output pan stage: gains glide toward their targets by 1/256 per frame.
class StereoPanner {
public:
    // index 0: normalised pan x (0 hard left, 0.5 centre, 1 hard right); other indexes ignored.
    void SetParameter(int32_t index, float x);
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames);

    float LeftGain() const { return mLeftGain; }
    float RightGain() const { return mRightGain; }
    float LeftTarget() const { return mLeftTarget; }
    float RightTarget() const { return mRightTarget; }

private:
    float mLeftGain = 1.0f;
    float mRightGain = 1.0f;
    float mLeftTarget = 1.0f;
    float mRightTarget = 1.0f;
};

class VexVeldrinSynth : public arpeggiator::ArpeggiatorListener {
public:
    static constexpr int32_t kNumEffects = 7;

    // `queue` receives the engine's notices for the panel; it may be null (nothing is reported).
    explicit VexVeldrinSynth(ParameterEventQueue* queue);
    ~VexVeldrinSynth() override;
    VexVeldrinSynth(const VexVeldrinSynth&) = delete;
    VexVeldrinSynth& operator=(const VexVeldrinSynth&) = delete;

    // Lowest rate the voice and effect maths stay stable at (below it the filters run away to
    // NaN): the output converts to slower devices instead of running the engine slower.
    static constexpr float kMinSampleRate = 22500.0f;
    // Highest rate the engine's buffers and tables are sized for.
    static constexpr float kMaxSampleRate = 192000.0f;
    // Sets the rate of every unit; a rate outside kMinSampleRate..kMaxSampleRate (or not a
    // number) is refused and changes nothing. True when taken.
    bool SetSampleRate(float hz);
    void Reset();
    void SetTempo(float bpm);
    // true: "Analog" tuning; false: exact equal temperament.
    void SetTuning(bool analog);
    // Global parameter index 0..8 with a normalised value; only 0 ("Master Tune") has an effect.
    void SetGlobalParameter(int32_t index, float normalised);
    // Parameter id 0..275 with a normalised value; other ids are ignored.
    void SetParameter(uint32_t id, float normalised);
    // Chain slot 0..6 with the normalised switch value; slot 6 is always on.
    void SetEffectSwitch(uint32_t slot, float normalised);
    // One MIDI message for the next rendered block, at `sampleOffset` within it. Control change
    // 120 (all sound off) ends every note there like all notes off and also cuts the effect
    // tails: from that frame on only notes begun after it are heard.
    // False when the arpeggiator's input ring is full and the message was not taken: the caller
    // keeps it for the next block. A message that maps to no event counts as taken.
    bool ReceiveMidiMessage(uint32_t status, uint32_t data1, uint32_t data2, int32_t sampleOffset);
    // Renders `frames` (1..2048) into buffer->left and buffer->right.
    void Render(uint64_t unused, StereoBuffer* buffer, int32_t frames);
    // 0: arpeggiator step row (0..15, -1 stopped); 1: LFO level + 0.548; others 0.
    float GetMonitorValue(int32_t index) const;

    void OnArpeggiatorOutput(const std::vector<SynthEvent>& events) override;

    // Component access for the host's monitors and for tests.
    VoiceEngine& GetVoiceEngine() { return *mVoiceEngine; }
    arpeggiator::Arpeggiator& GetArpeggiator() { return *mArpeggiator; }
    effector::Effector& GetEffect(int32_t slot) { return *mEffects[static_cast<size_t>(slot)]; }
    StereoPanner& GetPanner() { return mPanner; }
    float GetSampleRate() const { return mSampleRate; }

private:
    static constexpr int32_t kNoSoundOff = 2147483647;
    void RenderEffectsCutAt(const StereoBuffer& buffer, int32_t frames, int32_t cut);

    std::unique_ptr<VoiceEngine> mVoiceEngine;
    std::array<std::unique_ptr<effector::Effector>, kNumEffects> mEffects;
    std::unique_ptr<arpeggiator::Arpeggiator> mArpeggiator;
    StereoPanner mPanner;
    ParameterEventQueue* mQueue = nullptr;
    float mSampleRate = 0.0f;
    // Frame of the block's first all-sound-off (kNoSoundOff: none), and the voices' dry output
    // from there on (left, then right, kMaxRenderFrames each).
    int32_t mSoundOffAt = kNoSoundOff;
    std::unique_ptr<float[]> mSoundOffDry;
};

}  // namespace vex
