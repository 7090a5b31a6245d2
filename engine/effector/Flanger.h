#pragma once
// Stereo flanger: a 512-sample delay line per side swept from 0 to 3.5 ms by a parabolic-sine
// LFO, with negative feedback of the tap and a -3 dB low shelf at 200 Hz on the wet path.
//
// Settings (the modulation stage sends 0, 3 and 2 every 64 samples; v in 0..1):
//   0 rate:     0.02 + 9.98 v^3 Hz
//   2 mix:      x = 0.6v; wet 1.5x, dry 1 - 0.5x up to x = 0.5; wet 0.5x + 0.5, dry 1.5 - 1.5x above
//   3 feedback: -(0.52 + 0.38 v), always negative
// Other settings are ignored.

#include <array>
#include <cstdint>

#include "engine/dsp/Coefficients.h"
#include "engine/effector/EffectLfo.h"

namespace vex::effector {

class Flanger {
public:
    static constexpr int kLineSize = 512;
    static constexpr int kLineMask = kLineSize - 1;

    Flanger();

    // fs: sample rate in Hz (> 0). Recomputes the shelf; call Reset afterwards.
    void SetSampleRate(float fs);
    void Reset();
    void SetSetting(uint32_t setting, float value);
    // One stereo frame; safe for in-place use.
    void Frame(float xL, float xR, float& yL, float& yR);

    // Silence: whether the lines, the feedback samples and the shelf memories are all below
    // `limit`; clearing them; moving the sweep (LFO phases, write positions) on by `frames`
    // frames exactly as Frame would.
    bool TailBelow(float limit) const;
    void ClearTail();
    void AdvanceSilent(int32_t frames);

    float Rate() const { return mRate; }
    float Feedback() const { return mFeedback; }
    float Dry() const { return mDry; }
    float Wet() const { return mWet; }

private:
    void UpdateShelf();

    EffectLfo mLfoLeft{44100.0f};
    EffectLfo mLfoRight{44100.0f};
    std::array<uint32_t, 2> mCounter{};
    std::array<std::array<float, kLineSize>, 2> mLine{};
    float mTapSmoothK = 1.0f;
    std::array<float, 2> mShelfIn{};
    std::array<float, 2> mShelfOut{};
    ShelfCoefficients mShelf{1.0f, 0.0f, 0.0f};
    float mSampleRate = 44100.0f;
    std::array<float, 2> mFeedbackSample{};
    float mWet = 0.5f;
    float mDry = 0.5f;
    float mFeedback = 0.0f;
    float mRate = 0.5f;
    float mCurveBlend = 0.0f;
};

}  // namespace vex::effector
