#pragma once
// Low-frequency oscillator shared by the modulation, delay and reverb effects.
//
// The phase runs over -1..1; one cycle of every shape spans that whole range, so a rate of r Hz
// gives r/2 cycles per second. The step that would bring the phase to 1 or above lands exactly on
// -1 (the overshoot is dropped); a rate of 0 or below never wraps.

#include <cmath>
#include <cstdint>

namespace vex::effector {

// Ticks p = p + increment (in single precision) from phase p that can be taken at once: while p
// and every sum stay well inside p's binade (the floats of one exponent, spaced u apart) and
// below `bound` in magnitude (a power of two), each rounded sum is exactly p + d, d being the
// increment rounded to a multiple of u. Returns how many of `limit` ticks that holds for (0 when
// the next tick has to be taken on its own) and sets `step` to d; p + n d is then exact in double
// precision. A phase that wraps at `bound` wraps no earlier than after such a run.
int32_t SteadyPhaseTicks(float p, float increment, float bound, int32_t limit, double& step);

class EffectLfo {
public:
    enum Shape : int32_t {
        kShapeParabolicSine = 0,  // 2p(1 - |p|) + 0.5: 0.5 at p = 0, 1 at p = 0.5, 0 at p = -0.5
        kShapeTriangle = 1,       // |p|: 1 at the ends, 0 at p = 0
        kShapeRamp = 2,           // 0.5p + 0.5 (rising)
        kShapeSquare = 3,         // 1 for p >= 0, else 0
    };

    // sampleRate in Hz (> 0). Shape triangle, phase 0, unipolar.
    explicit EffectLfo(float sampleRate) : mSampleRate(sampleRate) {}

    // Advances the phase by rateHz / sampleRate and returns the shaped value: 0..1 unipolar,
    // -1..1 bipolar (the ramp then returns the phase itself). Unknown shapes give 0 (-1 bipolar).
    float Tick(float rateHz);
    // The phase step of a tick at rateHz, and Tick with that step: a caller whose rate holds over
    // a block forms the step once (Tick(r) is TickBy(Increment(r))).
    float Increment(float rateHz) const { return rateHz / mSampleRate; }
    float TickBy(float increment);

    // Advances the phase as `frames` calls of Tick(rateHz) would, without shaping.
    void Advance(float rateHz, int32_t frames);

    void SetShape(int32_t shape) { mShape = shape; }
    void SetPhase(float phase) { mPhase = phase; }  // -1..1
    void SetBipolar(bool bipolar) { mBipolar = bipolar; }
    void SetSampleRate(float sampleRate) { mSampleRate = sampleRate; }

    float GetPhase() const { return mPhase; }
    bool IsBipolar() const { return mBipolar; }
    float GetSampleRate() const { return mSampleRate; }

private:
    int32_t mShape = kShapeTriangle;
    float mPhase = 0.0f;
    float mSampleRate;
    bool mBipolar = false;
};

// Inline: the effects tick their LFOs every frame.
inline float EffectLfo::Tick(float rateHz) { return TickBy(Increment(rateHz)); }

inline float EffectLfo::TickBy(float increment) {
    float p = mPhase + increment;
    if (p >= 1.0f && increment > 0.0f) p = -1.0f;
    mPhase = p;

    double v;
    switch (mShape) {
        case kShapeParabolicSine: {
            const double pd = p;
            v = 2.0 * pd * (1.0 - std::fabs(pd)) + 0.5;
            break;
        }
        case kShapeTriangle:
            v = std::fabs(p);
            break;
        case kShapeRamp:
            if (mBipolar) return p;
            v = 0.5f * p + 0.5f;
            break;
        case kShapeSquare:
            v = p >= 0.0f ? 1.0 : 0.0;
            break;
        default:
            v = 0.0;
            break;
    }
    if (mBipolar) return static_cast<float>(2.0 * v - 1.0);
    return static_cast<float>(v);
}

}  // namespace vex::effector
