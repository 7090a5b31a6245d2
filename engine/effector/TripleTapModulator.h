#pragma once
// One side of a three-tap modulated delay: the input (lightly smoothed) is written into three
// 128-sample lines read at |g1| f, |g2| f and |g3| f samples, where f = 2.3 ms * depth and the
// g are three related control signals derived from two LFOs (a triangle at 7x and a parabolic
// sine at 2.5x the rate) through resonant low-passes at 25 Hz and 15 Hz and 10 Hz one-poles.
// The output is the sum of the three smoothed taps (fully wet).

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/effector/EffectLfo.h"

namespace vex::effector {

class TripleTapModulator {
public:
    static constexpr int kLineSize = 128;
    static constexpr int kLineMask = kLineSize - 1;

    TripleTapModulator();

    // fs: sample rate in Hz (> 0); call Reset afterwards.
    void SetSampleRate(float fs) { mSampleRate = fs; }
    void Reset();
    // rate: control rate in 0..1 (the LFOs run at 7x and 2.5x this value in Hz).
    void Tick(float rate);
    // input: audio sample; depth: 0..1. Returns the wet output.
    float Frame(float input, float depth);

    // Silence: whether the lines, the input smoother and the smoothed taps are all below
    // `limit`; clearing them; running `frames` frames of the control path (Tick and the
    // smoothed tap delays) exactly as Tick and Frame would, without the audio.
    bool TailBelow(float limit) const;
    void ClearTail();
    void AdvanceSilent(int32_t frames, float rate, float depth);

    EffectLfo& Lfo(int index) { return index == 0 ? mLfo1 : mLfo2; }
    const EffectLfo& Lfo(int index) const { return index == 0 ? mLfo1 : mLfo2; }
    float Control(int index) const { return mG[static_cast<size_t>(index)]; }

private:
    // Resonant low-pass in the beta/gamma form:
    // y = b0 x + b1 x1 + b2 x2 + 2 gamma y1 - 2 beta y2.
    float TapSpan(float depth) const;

    struct Section {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        void Design(float fs, float f, float q);
        float Tick(float x);
    };

    EffectLfo mLfo1{44100.0f};
    EffectLfo mLfo2{44100.0f};
    Section mLow25;
    Section mLow15;
    std::array<std::array<float, kLineSize>, 3> mLine{};
    uint32_t mCounter = 0;
    float mControlCoeff = 0.0f;  // 10 Hz one-pole
    float mInputCoeff = 0.0f;
    float mTapCoeff = 0.0f;
    float mSampleRate = 44100.0f;
    float mP = 0.0f;  // h smoothed
    float mG2State = 0.0f;
    std::array<float, 3> mG{};
    float mInput = 0.0f;
    std::array<float, 3> mDelay{};
    std::array<float, 3> mTap{};
};

}  // namespace vex::effector
