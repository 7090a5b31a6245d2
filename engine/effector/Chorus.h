#pragma once
// Stereo chorus: each side is shelved (+6 dB low shelf at 200 Hz, +6 dB high shelf at 4 kHz),
// written into a 4096-sample delay line and read at base + depth * LFO (5 ms left, 7 ms right),
// with the cross amount deciding how much of the other side's line each output hears (1.0: each
// output hears only the other side's line).
//
// Settings (the modulation stage sends 0-2 every 64 samples):
//   0 rate:  v in 0..1 -> 0.02..0.7 Hz over the first half, 0.7..10 Hz over the second
//   1 depth: v in 0..1 -> 15 v^2 ms
//   2 mix:   v in 0..2 -> dry 1 - 0.25v, wet 0.75v up to 1; dry 1.5 - 0.75v, wet 0.25v + 0.5 above
//   3 phase: right LFO phase = left phase + v/180 (wrapped into -1..1)
//   14 curve blend: v in 0..1 bends the triangle toward its square

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/dsp/Coefficients.h"
#include "engine/effector/EffectLfo.h"

namespace vex::effector {

class Chorus {
public:
    static constexpr int kLineSize = 4096;
    static constexpr int kLineMask = kLineSize - 1;

    Chorus();

    // fs: sample rate in Hz (> 0). Updates the LFOs and the shelves; call Reset afterwards.
    void SetSampleRate(float fs);
    void Reset();
    void SetSetting(uint32_t setting, float value);
    // One stereo frame; safe for in-place use.
    void Frame(float xL, float xR, float& yL, float& yR);

    // Silence: the largest magnitude in the shelves and lines; clearing them; moving the sweep
    // (LFOs and smoothed delays) on by `frames` frames exactly as Frame would.
    float TailPeak() const;
    void ClearTail();
    void AdvanceSilent(int32_t frames);

    float Rate() const { return mRate; }
    float DepthMs() const { return mDepthMs; }
    float Dry() const { return mDry; }
    float Wet() const { return mWet; }
    float CurveBlend() const { return mCurveBlend; }
    float SmoothedDelay(int channel) const { return mDelay[static_cast<size_t>(channel)]; }
    const EffectLfo& Lfo(int channel) const { return channel == 0 ? mLfoLeft : mLfoRight; }

private:
    void UpdateShelves();

    std::array<float, 2> mPrevIn{};
    std::array<float, 2> mLowOut{};
    std::array<float, 2> mHighOut{};
    ShelfCoefficients mLow{1.0f, 0.0f, 0.0f};
    ShelfCoefficients mHigh{1.0f, 0.0f, 0.0f};
    std::array<uint32_t, 2> mCounter{};
    std::array<std::array<float, kLineSize>, 2> mLine{};
    EffectLfo mLfoLeft{44100.0f};
    EffectLfo mLfoRight{44100.0f};
    std::array<float, 2> mDelay{};  // smoothed delays in samples
    float mCross = 1.0f;
    float mSampleRate = 44100.0f;
    float mCurveBlend = 0.0f;
    float mDepthMs = 1.0f;
    float mRate = 0.02f;
    float mDry = 0.5f;
    float mWet = 0.5f;
};

}  // namespace vex::effector
