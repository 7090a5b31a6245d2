#pragma once
// Stereo delay with separate left and right times, free (20..1000 ms) or synchronised to the
// tempo in note values from 1/64 to 1/1. Each line (131072 samples) is read through a fractional
// tap drifting by up to 1 ms with a 0.02 Hz triangle; the tap passes a 20 Hz high-pass; the wet
// signal is added to the full dry signal. The feedback is normalised to the delay time: per repeat
// it is amount^(time / 250 ms), so echoes fade at the same rate in time at any delay length.
//
// Parameters (sub-index: normalised v, clamped to 0..1, NaN as 0):
//   0 sync: step index of 2 ("Off", "On")      1 feedback amount 0.95v
//   2, 3 free time left/right 20 + 980v ms     4, 5 synced note value left/right (14 steps)
//   6 wet level v (linear)
// Times glide toward their targets (coefficient 35.15625 / rate per sample); feedback and level
// by 1/256 per sample.

#include <cstdint>
#include <memory>

#include "engine/effector/EffectLfo.h"
#include "engine/effector/Effector.h"

namespace vex::effector {

class Delay : public Effector {
public:
    static constexpr int32_t kLineLength = 131072;
    static constexpr uint32_t kLineMask = kLineLength - 1;
    static constexpr int32_t kNumNoteValues = 14;
    static constexpr float kMinTimeMs = 20.0f;
    static constexpr float kMaxTimeMs = 1000.0f;
    static constexpr float kLfoRateHz = 0.02f;
    static constexpr float kLfoDepthMs = 1.0f;
    static constexpr float kHighPassHz = 20.0f;
    // Note values "1/64" .. "1/1" as length in beats times 60 (a whole note is 240).
    static constexpr float kNoteTable[kNumNoteValues] = {3.75f, 7.5f, 10.0f, 15.0f, 20.0f, 30.0f, 40.0f,
                                                         45.0f, 60.0f, 80.0f, 90.0f, 120.0f, 180.0f, 240.0f};

    // Allocates both lines (about 1 MB); the level starts at 0.
    Delay();

    // Jumps the glides to their targets and clears the lines, taps and high-passes.
    void Reset() override;
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) override;
    void SetSampleRate(float hz) override;
    // Tempo in BPM (finite, > 0; others are ignored). With sync on the synced times follow at
    // once; the feedback per repeat follows at the next change of a delay parameter.
    void SetTempo(float bpm) override;
    void SetParameter(uint32_t subIndex, float value) override;

    // Synced time in ms of note value `step` at `bpm`: the longest value from `step` down to 1/64
    // that fits the line at `rate` Hz.
    static float SyncedTime(int32_t step, float bpm, float rate);

    bool IsSynced() const { return mSync; }
    float FreeTimeLeft() const { return mFreeTimeLeft; }
    float FreeTimeRight() const { return mFreeTimeRight; }
    float SyncedTimeLeft() const { return mSyncedTimeLeft; }
    float SyncedTimeRight() const { return mSyncedTimeRight; }
    float FeedbackTargetLeft() const { return mFeedbackTargetLeft; }
    float FeedbackTargetRight() const { return mFeedbackTargetRight; }
    float SmoothedTimeLeft() const { return mTimeLeft; }

protected:
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;

private:
    struct Line {
        uint32_t counter = 0;
        std::unique_ptr<float[]> samples;
        // Writes x (clipped to -1..1), returns the tap `delay` samples back (0..131071).
        float WriteAndRead(float x, float delay);
    };

    void RecomputeSyncedTimes();
    void RecomputeFeedbackTargets();

    Line mLeft, mRight;
    float mTapLeft = 0.0f, mHighPassLeft = 0.0f, mTapRight = 0.0f, mHighPassRight = 0.0f;
    EffectLfo mLfoLeft, mLfoRight;
    float mTimeLeft = 0.0f, mTimeRight = 0.0f;
    float mFeedbackLeft = 0.0f, mFeedbackRight = 0.0f;
    float mLevel = 0.0f;
    float mLevelTarget = 0.0f;
    float mFeedbackAmount = 0.0f;
    float mFeedbackTargetLeft = 0.0f, mFeedbackTargetRight = 0.0f;
    float mFreeTimeLeft = 0.0f, mFreeTimeRight = 0.0f;
    float mSyncedTimeLeft = 0.0f, mSyncedTimeRight = 0.0f;
    float mFeedbackSampleLeft = 0.0f, mFeedbackSampleRight = 0.0f;
    float mTimeSmoothing = 0.0f;
    float mHighPassPole = 0.0f;
    bool mSync = false;
    int32_t mSyncedStepLeft = 0, mSyncedStepRight = 0;
};

}  // namespace vex::effector
