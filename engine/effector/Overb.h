#pragma once
// Room and plate reverberator: a figure-of-eight tank.
//
// Signal flow per sample: mono input (0.5 (L + R) x inputLevel) -> peaking filter -> one-pole
// low-pass -> gliding pre-delay -> four input allpasses in series -> two cross-coupled halves,
// each: modulated allpass -> multi-tap delay 1 -> damping low-pass -> low-shelf loss filter (the
// decay gain lives inside the shelf) -> multi-tap allpass 2 -> multi-tap delay 2, whose last tap,
// scaled by the decay gain, feeds the other half. Seven signed taps per side make the wet pair;
// out = in + mix (wet - in).
//
// Everything that separates Room from Plate is an OverbPreset; Time, Tone and Mix act on top.
//
// Parameters (SetParameter, value normalised 0..1, clamped; NaN is 0):
//   0 preset select  trunc(2v): 0 Room, 1 Plate, 2 preset 2; then the preset is re-applied
//   1 Time           decay D = decayScale v; loop gain g = 0.98 D + 0.01
//   2 Tone           damping poles 0.99 (dampingMin + (dampingMax - dampingMin)(1 - v))
//   3 Mix            mix target v^2

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/effector/EffectLfo.h"
#include "engine/effector/Effector.h"

namespace vex::effector {

// The 22 words that distinguish one room from another.
struct OverbPreset {
    float inputLevel;        // input gain on 0.5 (L + R)
    float inputBandwidth;    // input one-pole coefficient (x 0.99 at Reset)
    float inputEqFrequency;  // peaking centre, Hz
    float inputEqQ;          // peaking bandwidth factor
    float inputEqGainDb;     // peaking gain, dB
    float preDelayMs;        // pre-delay, ms
    float inputDiffusion1;   // input allpasses 0 and 1 (x 0.8)
    float inputDiffusion2;   // input allpasses 2 and 3 (x 0.8)
    float size;              // factor on every tank delay and tap position
    float decayDiffusion;    // modulated allpass coefficient (x -0.8)
    float unused10;
    float decayScale;        // decay D = decayScale x Time
    float initialDecay;      // decay source at construction until the first Time
    float dampingMin;        // damping at Tone 1 (before x 0.99)
    float dampingMax;        // damping at Tone 0 (before x 0.99)
    float initialDamping;    // start value of the smoothed damping
    float shelfFrequency;    // loop low-shelf corner, Hz
    float shelfGainDb;       // loop low-shelf gain, dB
    float modRate;           // modulation LFO rate, Hz
    float modDepth;          // modulation depth (peak +-5 modDepth samples)
    float initialMix;        // start value of the smoothed mix
    uint8_t flags[4];        // [0] == 1 bypasses the input peaking filter; [1] not read
};
static_assert(sizeof(OverbPreset) == 22 * 4, "a preset is 22 words");

inline constexpr int32_t kOverbPresetCount = 3;
// 0 Room, 1 Plate, 2 a bright wide space.
extern const OverbPreset kOverbPresets[kOverbPresetCount];

class Overb : public Effector {
public:
    static constexpr uint32_t kPreDelaySize = 65536;
    static constexpr uint32_t kInputDiffuserSize = 1024;
    static constexpr uint32_t kModulatedAllpassSize = 2048;
    static constexpr uint32_t kDelaySize = 8192;
    static constexpr uint32_t kAllpass2Size = 4096;
    static constexpr float kSmoothing = 0.00390625f;

    Overb();

    // Clears every line and filter state and re-derives lengths, taps and coefficients from the
    // loaded preset. The smoothed mix, damping and pre-delay and the pre-delay target stay.
    void Reset() override;
    // Own block entry (not used by the reverb stage): smoothing every sample, no event draining.
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) override;
    void SetSampleRate(float hz) override { StoreSampleRateAndReset(hz); }
    void SetParameter(uint32_t subIndex, float value) override;

    // Block kernel of the reverb stage: smoothing every 64 samples, hook(i) before sample i.
    // frames 0..2048; in == out is fine.
    void ProcessStereo(const StereoBuffer& in, const StereoBuffer& out, int32_t frames,
                       SampleHook hook = {});

    // Silence (the reverb stage asks these of the Overb it runs): the mix, damping and pre-delay
    // glides have arrived; every line and filter memory is below `limit`; clearing them; moving
    // the modulation LFOs and write positions on by `frames` frames exactly as ProcessStereo would.
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;

    // Copies `preset` into the preset fields and re-derives everything from it (no Reset).
    void LoadPreset(const OverbPreset& preset);

    // Inspection.
    const OverbPreset& Preset() const { return mPreset; }
    float DecayGain() const { return mDecayGain; }
    float Allpass2Coefficient() const { return mAllpass2Coefficient; }
    float ShelfGain() const { return mShelfGain; }
    float DampingPoleA() const { return mDampingA; }
    float DampingPoleB() const { return mDampingB; }
    float MixTarget() const { return mMixTarget; }
    float SmoothedMix() const { return mSmoothedMix; }
    float SmoothedPreDelay() const { return mSmoothedPreDelay; }
    float PreDelayTarget() const { return mPreDelayTarget; }
    float ModulationDepth() const { return mModDepth; }

private:
    // Ring of float samples; the write position advances after each write.
    struct Line {
        std::vector<float> data;
        uint32_t mask = 0;
        uint32_t write = 0;

        explicit Line(uint32_t size) : data(size, 0.0f), mask(size - 1) {}
        void Clear() {
            std::fill(data.begin(), data.end(), 0.0f);
            write = 0;
        }
        void Put(float v) { data[write] = v; }
        void Advance() { write = (write + 1) & mask; }
        void Advance(uint32_t frames) { write = (write + frames) & mask; }
        bool Below(float limit) const { return AllBelow(data.data(), data.size(), limit); }
        void Zero() { std::fill(data.begin(), data.end(), 0.0f); }
        float At(uint32_t i) const { return data[(write - i) & mask]; }
        // Linear interpolation at a fractional position p >= 0: between (write - i) and
        // (write - i - 1), i = trunc(p).
        float Read(float p) const {
            const uint32_t i = static_cast<uint32_t>(p);
            const float f = p - static_cast<float>(i);
            const float a = At(i);
            const float b = At(i + 1);
            return a + (b - a) * f;
        }
    };

    // Every line of the reverberator, for the silence checks.
    template <typename Self, typename F>
    static void ForEachLine(Self& self, F&& f);

    struct Half {
        Line modulated{kModulatedAllpassSize};
        Line delay1{kDelaySize};
        Line allpass2{kAllpass2Size};
        Line delay2{kDelaySize};
        float base = 0.0f;        // modulated allpass base position
        float yPrev = 0.0f;       // interpolating allpass state
        float lowPass = 0.0f;
        float shelf = 0.0f;
        float crossFeed = 0.0f;   // from the other half's delay 2, previous sample
        float allpass2Input = 0.0f;
        float modulation = 0.0f;
        std::array<float, 4> delay1Taps{};
        std::array<float, 3> allpass2Taps{};
        std::array<float, 3> delay2Taps{};
        std::array<float, 4> delay1Out{};
        std::array<float, 3> allpass2Out{};
        std::array<float, 3> delay2Out{};
    };

    void ApplyPreset();
    void ApplyTime(float time);
    void UpdateLoopShelf();
    void UpdateTapPositions();
    void SmoothStep();
    void RunHalf(Half& half, float lfoValue, float x, float damping);
    template <bool kEveryFrame>
    void Run(const StereoBuffer& in, const StereoBuffer& out, int32_t frames, SampleHook hook);

    OverbPreset mPreset;
    float mTime = 0.5f;
    float mOneMinusTone = 0.333f;
    float mMixTarget = 0.0f;
    float mDecay = 0.0f;
    float mDecayGain = 0.0f;
    float mAllpass2Coefficient = 0.25f;
    float mDampingTarget = 0.0f;
    float mDampingA = 0.0f;
    float mDampingB = 0.0f;
    float mShelfB0 = 0.0f;
    float mShelfB1 = 0.0f;
    float mShelfA1 = 0.0f;
    float mShelfGain = 1.0f;
    float mPreDelayTarget = 0.0f;
    float mSmoothedMix = 0.0f;
    float mSmoothedDamping = 0.0f;
    float mSmoothedPreDelay = 0.0f;
    // Input peaking filter and one-pole.
    float mEqB0 = 1.0f, mEqB1 = 0.0f, mEqB2 = 0.0f, mEqA1 = 0.0f, mEqA2 = 0.0f;
    float mEqX1 = 0.0f, mEqX2 = 0.0f, mEqY1 = 0.0f, mEqY2 = 0.0f;
    float mInputCoefficient = 0.0f;
    float mInputState = 0.0f;
    Line mPreDelay{kPreDelaySize};
    std::array<Line, 4> mDiffusers{Line{kInputDiffuserSize}, Line{kInputDiffuserSize},
                                   Line{kInputDiffuserSize}, Line{kInputDiffuserSize}};
    std::array<uint32_t, 4> mDiffuserLengths{447, 611, 173, 229};
    std::array<float, 4> mDiffuserCoefficients{};
    std::array<float, 3> mDiffuserLinks{};
    EffectLfo mLfoA{44100.0f};
    EffectLfo mLfoB{44100.0f};
    float mModDepth = 0.0f;
    float mModulatedCoefficient = 0.0f;
    Half mA;
    Half mB;
};

}  // namespace vex::effector
