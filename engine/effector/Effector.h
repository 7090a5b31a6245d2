#pragma once
// Base of every effect in the output chain.
//
// Contract for subclasses
// -----------------------
// * Construct: the base constructor (no arguments) allocates the event ring (1024 entries) and the
//   dry buffer (2 x 2048 floats). A subclass allocates all of its own delay lines, buffers and
//   tables in its constructor too; nothing may allocate, lock, log or throw afterwards.
// * Override what the effect needs:
//     Reset()                        clear signal state; never touches the base fields (on/off
//                                    state, crossfade and ring survive it).
//     Process(in, out, frames)       render `frames` (0..2048) frames. In the chain `in` and `out`
//                                    are the same buffer (in place). BEFORE computing sample k
//                                    (k = 0..frames-1) call ProcessEvents(k), so that parameter and
//                                    switch events are applied at their exact sample.
//     SetSampleRate(hz)              the base stores mSampleRate (which sets the crossfade length).
//                                    StoreSampleRateAndReset() is the shared "store, then Reset".
//     SetTempo(bpm)                  the base stores mTempo.
//     SetParameter(subIndex, v)      sub-index within the effect's parameter group and the
//                                    normalised value. Clamp v with ClampNormalized() (0..1, NaN
//                                    becomes 0) before mapping it; ignore unknown sub-indices.
//     Settled()                      true when every control glide has arrived (cheap: it is asked
//                                    on every skipped block). Base: false, which keeps the effect
//                                    running on silence.
//     SilentTail(limit)              true when all signal state (delay lines, filter
//                                    memories, modulation buffers) is below `limit` in magnitude.
//     ClearTail()                    zero that signal state (it is already below the limit).
//     AdvanceSilent(frames)          move free-running modulation (LFO phases) on by `frames`
//                                    frames exactly as Process would, without computing audio.
//     TailKernel()                   for an effect with several kernels: which one runs.
// * A sub-kernel that processes a whole block (for example a circuit model held by an effect)
//   takes a SampleHook and calls it with k before each sample k; the owner passes
//   SampleHook::ForEvents(*this) so its ring's events still land on their sample.
// * The synth calls ProcessBlock() once per render block (in place) and PushEvent() to queue
//   events due within the current block.
//
// Silence skipping: while on, an effect whose input block is exactly silent and whose output
// and tail are below -120 dBFS (kSilenceLimit, state below kTailLimit) is skipped: its tail is
// cleared and it outputs exact zeros, taking only its events, until input or an event returns.
// The tail check scans the state, so after a failed check the next one waits a few blocks.
//
// On/off switching crossfades for 100 ms against an unprocessed copy of the block: the fade gain
// g starts at 1 and is multiplied by 10^(-3/N) per frame (N = fade length in samples), so it
// reaches 0.001 (-60 dB) after N samples. A fade always covers whole blocks.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/SynthEvent.h"

namespace vex::effector {

class Effector;

// Normalised parameter value limited to 0..1; NaN becomes 0.
inline float ClampNormalized(float value) {
    if (!(value >= 0.0f)) return 0.0f;  // NaN and negatives
    return value > 1.0f ? 1.0f : value;
}

// True when every x[0..count) is below `limit` in magnitude (NaN is not). Stops at the first
// stretch that holds a larger value, so asking about a tail that still sounds costs little.
bool AllBelow(const float* x, size_t count, float limit);

// Per-sample callback for block-processing sub-kernels: call it with k before computing sample k.
// A plain function pointer plus context: copying or calling it never allocates.
struct SampleHook {
    void (*function)(void* context, int32_t sample) = nullptr;
    void* context = nullptr;

    void operator()(int32_t sample) const {
        if (function != nullptr) function(context, sample);
    }

    // A hook that applies `owner`'s due ring events (Effector::ProcessEvents) before each sample;
    // the empty hook when the ring is empty, as events are queued only between blocks.
    static SampleHook ForEvents(Effector& owner);
};

class Effector {
public:
    static constexpr int32_t kEventRingCapacity = 1024;
    static constexpr int32_t kMaxBlockFrames = kMaxRenderFrames;  // 2048
    static constexpr int32_t kDefaultFadeTimeMs = 100;
    // -120 dBFS: output below it counts as silent.
    static constexpr float kSilenceLimit = 1.0e-6f;
    // State limit for a skip: well below the output limit, so that taps summing several state
    // values still stay under it.
    static constexpr float kTailLimit = 1.0e-8f;
    static constexpr int32_t kMaxCheckWait = 16;  // blocks between tail checks at most

    Effector();
    virtual ~Effector();
    Effector(const Effector&) = delete;
    Effector& operator=(const Effector&) = delete;

    // Clears the effect's signal state. Base: nothing.
    virtual void Reset() {}
    // Renders frames (0..2048) frames from in to out (may be the same buffer). Base: nothing.
    virtual void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames);
    // Sample rate in Hz; rates that are not finite and in (0, 1e6] are ignored.
    virtual void SetSampleRate(float hz);
    // Tempo in beats per minute. Base: stores it.
    virtual void SetTempo(float bpm) { mTempo = bpm; }
    // Parameter by sub-index within the effect's group, normalised value 0..1. Base: nothing.
    virtual void SetParameter(uint32_t subIndex, float value);

    // Renders one block in place: full processing while on, a crossfade against the dry input while
    // a switch fade runs, and only the ring's events while off. frames is limited to 0..2048.
    void ProcessBlock(const StereoBuffer& buffer, int32_t frames);

    // Applies every queued event whose sampleOffset is at most `until`, in push order:
    // EffectSwitch -> SetEnabled(payload != 0); ParameterChange -> SetParameter(payload, value);
    // other types are dropped. Effects call it before every frame, so the empty ring is decided
    // here, inline, and only a waiting event costs a call.
    void ProcessEvents(int32_t until) {
        if (!mEventRing.IsEmpty()) ApplyDueEvents(until);
    }

    // The first frame after `from` at which ProcessEvents may take an event (the front event's
    // offset), limited to `frames`. Frames from `from` up to it have no event to take.
    int32_t NextEventFrame(int32_t from, int32_t frames) const { return NextDueFrame(mEventRing, from, frames); }

    // All sound off: clears every signal state at once (Reset, then the tail the silence skip
    // clears), so silence in gives exact silence out from the next frame processed.
    void CutTail() {
        Reset();
        ClearTail();
        mSkipping = false;
    }

    // Switch rule: a repeat of the current state does nothing; switching on calls Reset; either way
    // a new crossfade of mFadeTimeMs starts at gain 1.
    void SetEnabled(bool on);

    // Queues an event of the current block. When the ring is full, everything queued is applied at
    // once first; if it is still full the event is dropped and false is returned.
    bool PushEvent(const SynthEvent& event);

    // Blocks rendered while on and not fading: run through Process, or skipped as silent.
    uint64_t BlocksRun() const { return mBlocksRun; }
    uint64_t BlocksSkipped() const { return mBlocksSkipped; }
    bool IsSkippingSilence() const { return mSkipping; }
    // Turns silence skipping off (for comparisons against an unskipped run). Default on.
    void SetSilenceSkipping(bool allowed) {
        mSkipAllowed = allowed;
        mSkipping = false;
    }

    bool IsEnabled() const { return mEnabled; }
    float SampleRate() const { return mSampleRate; }
    float Tempo() const { return mTempo; }
    int32_t FadeTimeMs() const { return mFadeTimeMs; }
    int32_t FadeSamplesLeft() const { return mFadeSamplesLeft; }
    float FadeGain() const { return mFadeGain; }
    float FadeFactor() const { return mFadeFactor; }
    bool IsFading() const { return mFadeSamplesLeft >= 1; }
    const EventRing<SynthEvent>& Events() const { return mEventRing; }

protected:
    virtual bool Settled() const { return false; }
    virtual bool SilentTail(float /*limit*/) const { return false; }
    // Largest magnitude in x[0..count) (NaN is ignored).
    static float PeakOf(const float* x, int32_t count);
    virtual void ClearTail() {}
    virtual void AdvanceSilent(int32_t /*frames*/) {}
    // Which of several kernels runs (a type or mode). A skip lasts only while the kernel whose
    // tail was found silent is the one that runs: another may still hold a tail of its own.
    virtual int32_t TailKernel() const { return 0; }

    // Shared SetSampleRate of several effects: store the rate (if valid), then Reset.
    void StoreSampleRateAndReset(float hz);
    static bool IsUsableSampleRate(float hz);

    float mSampleRate = 44100.0f;
    float mTempo = 120.0f;
    int32_t mFadeTimeMs = kDefaultFadeTimeMs;
    bool mEnabled = false;
    // Construction leaves a short pending fade (100 samples at g = 0.9, factor 0.9).
    int32_t mFadeSamplesLeft = 100;
    float mFadeGain = 0.9f;
    float mFadeFactor = 0.9f;
    EventRing<SynthEvent> mEventRing;
    // Unprocessed copy of the block: left in [0, 2048), right in [2048, 4096).
    std::unique_ptr<float[]> mDryBuffer;

private:
    void ProcessOrSkip(const StereoBuffer& buffer, int32_t frames);
    // ProcessEvents past its empty-ring check.
    void ApplyDueEvents(int32_t until);

    uint64_t mBlocksRun = 0;
    uint64_t mBlocksSkipped = 0;
    bool mSkipAllowed = true;
    bool mSkipping = false;
    int32_t mCheckWait = 0;      // blocks left before the next tail check
    int32_t mCheckBackoff = 1;   // wait after the next failed check
    int32_t mSkipKernel = 0;     // TailKernel() when the skip began
};

}  // namespace vex::effector
