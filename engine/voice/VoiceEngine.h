#pragma once
// The voice section: every voice parameter in one shared block, note/damper/bend events from a
// ring, voice allocation through the VoiceManager, and the sum of all voices rendered into two
// channels sample by sample. Single-threaded (render thread).
//
// The public surface below is what the synth top calls; the implementation fills in the rest.

#include <cstdint>

#include "engine/SynthEvent.h"
#include "engine/voice/Lfo.h"
#include "engine/voice/VoiceManager.h"
#include "engine/voice/VoiceParameters.h"

namespace vex {

class VoiceEngine {
public:
    VoiceEngine();
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    void SetSampleRate(float hz);
    // Every voice cluster off at once; the event ring and the parameters stay.
    void Reset();
    void SetTempo(float bpm);
    // true: "Analog" tuning.
    void SetTuning(bool analog);
    // Voice sub-index 0..75 with a normalised value; values outside 0..1 and NaN are ignored.
    void SetParameter(uint32_t subIndex, float x);
    // Global index 0 ("Master Tune"): the master-tune offset in semitones; others nothing.
    void SetGlobalParameter(int32_t index, float x);
    // Queues an event of the current block. A full ring is first worked off at once.
    void PushEvent(const SynthEvent& event);
    // Handles the ring's events due at `sampleIndex`.
    void ProcessEvents(int32_t sampleIndex);
    void Render(uint64_t unused, StereoBuffer* buffer, int32_t frames);
    // index 0: current LFO value + 0.548; others 0.
    float GetLfoLevel(int32_t index) const;
    // Receives the voice-count corrections (67/68); may be null.
    void SetParameterEventQueue(ParameterEventQueue* queue);

    // Reseeds every lane's random sources from a deterministic generator (tests, benchmarks).
    void SeedRandomForTest(uint32_t seed);
    // While no cluster sounds (or the last one has finished and come to rest) and no parameter
    // glides, the stretches between events are written as silence with the LFO moved on at once
    // (on by default). Off, every sample runs the whole path: the output and the state it leaves
    // are the same to the bit, which the tests check.
    void SetIdleSkipping(bool on) { mIdleSkipping = on; }
    // Whether the lanes of a finished voice stop once its amplifier has shut (on by default);
    // off, they run on as long as the cluster is kept.
    void SetFinishedVoicesRest(bool on) { mVoiceManager.SetRestingAllowed(on); }
    // While the filter runs without resonance feedback (or a block's lone sounding lane runs
    // on its own) and nothing glides, the voices render a stretch of samples at a time,
    // stage by stage (on by default). Off, every sample runs the whole path in turn: the output
    // and the state it leaves are the same to the bit.
    void SetStretchRendering(bool on) { mStretches = on; }
    // While one lane of a block sounds (one voice), its stages after the mixer run on their
    // own, its rows and filter stages side by side in the vector lanes, the
    // filter's steps between the other work (on by default). Off, the stages run all four lanes
    // together: the output and the state that matters are the same to the bit.
    void SetOwnLaneStages(bool on) { mVoiceManager.SetOwnLaneStages(on); }
    const VoiceParameters& GetParameters() const { return mParams; }
    const VoiceManager& GetVoiceManager() const { return mVoiceManager; }
    const LfoState& GetLfoState() const { return mLfoState; }
    int32_t GetQueuedEventCount() const { return mEvents.Count(); }

private:
    static constexpr int32_t kEventRingCapacity = 1024;

    void HandleEvent(const SynthEvent& event);
    void ApplyVelocityRouting();
    // Nothing to compute up to the next event: every sample would be exactly 0.
    bool IsIdle() const;

    EventRing<SynthEvent> mEvents;
    VoiceParameters mParams;
    LfoState mLfoState;
    VoiceManager mVoiceManager;
    ParameterEventQueue* mQueue = nullptr;
    bool mIdleSkipping = true;
    bool mStretches = true;
    // Set by every event and setter: the rest the voice manager saw in the last sample may no
    // longer hold, so one sample runs in full before the engine idles again.
    bool mDisturbed = true;
    // Every smoothed parameter has arrived at its target (a smoothing step would change
    // nothing); cleared wherever a target or the smoothing coefficient may move.
    bool mParamsAtRest = false;
};

}  // namespace vex
