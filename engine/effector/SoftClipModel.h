#pragma once
// Fixed circuit model of a soft-clipping overdrive: a band-limiting input cascade, a drive stage
// with a tone-controlled band-pass feedback path (filter B) and a drive-controlled low-pass
// (filter A), a hard-limited sum, a second cascade and a tone network of three biquads with two
// crossfades. Its coefficient tables are fixed (designed for 44100 Hz).
//
// Only the left input feeds the wet path; the mono wet signal is added to both channels over the
// dry signal scaled by (1 - mix).

#include <cstdint>

#include "engine/SynthEvent.h"
#include "engine/effector/Effector.h"

namespace vex::effector {

class SoftClipModel {
public:
    enum Setting : int32_t {
        kSettingDrive = 0,   // d, 0..1 (the distortion sends 0..0.75)
        kSettingTone = 1,    // 0..1
        kSettingMix = 2,     // wet share 0..1, not smoothed
        kSettingUnlock = 3,  // >= 0.5 unlocks the raw settings 4..10
        // Raw settings, only while unlocked: 4 input gain (v^2), 5 mix, 6 t1, 7 t2,
        // 8 filter-A parameter, 9 t3, 10 output gain.
    };

    SoftClipModel();

    // Setting values are limited to 0..1 (NaN becomes 0); unknown settings are ignored.
    void SetSetting(int32_t setting, float value);
    // Clears every filter history; the smoothed tone values survive.
    void Reset();
    // Processes frames (0..2048) frames of `buffer` in place, calling hook(k) before sample k.
    void ProcessBlock(const StereoBuffer& buffer, int32_t frames, SampleHook hook = {});

    // Silence: whether every filter memory is below `limit`; clearing them; running the tone
    // smoothers as `frames` frames of ProcessBlock would (they stop costing once at rest).
    bool TailBelow(float limit) const;
    void ClearTail();
    void AdvanceSilent(int32_t frames);

    float InputGain() const { return mInputGain; }
    float OutputGain() const { return mOutputGain; }
    float Mix() const { return mMix; }

    struct Biquad {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        float Tick(float x);
        void Clear() { x1 = x2 = y1 = y2 = 0.0f; }
        bool Below(float limit) const;
        void SetCoefficients(const float (&row)[5]);
    };
    // Third-order section with coefficients already divided by G:
    // y = n0 x + n1 x1 + n2 x2 + n3 x3 - d1 y1 - d2 y2 - d3 y3.
    struct ThirdOrder {
        float n[4] = {0, 0, 0, 0};
        float d[3] = {0, 0, 0};
        float x[3] = {0, 0, 0};
        float y[3] = {0, 0, 0};
        float Tick(float in);
        void Clear();
        bool Below(float limit) const;
    };

private:
    void RecomputeFilterA();
    void RecomputeFilterB();
    void RefreshToneNetwork();
    void Update();

    float mOutputGain = 0.0f;
    float mMix = 1.0f;
    float mT1 = 0.0f, mT2 = 0.0f;
    float mFilterAParameter = 0.0f;
    float mT3 = 0.0f;
    float mInputGain = 1.0f;
    float mBlend2 = 1.0f, mBlend1 = 1.0f;
    bool mUnlocked = false;
    float mS1 = 0.0f, mS2 = 0.0f, mS3 = 0.0f;
    Biquad mCascade1[3];
    Biquad mCascade2[3];
    ThirdOrder mFilterA;
    ThirdOrder mFilterB;
    Biquad mBiquad1, mBiquad2, mBiquad3;
};

}  // namespace vex::effector
